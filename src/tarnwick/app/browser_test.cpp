/*
 * Tests the filter's text round trip, what each mode lists from a prepared temporary folder, how
 * an unreadable or missing folder fails, and that the App takes its mode from the configuration.
 */
#include "tarnwick/app/browser.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "core/tools/cmdline.hpp"

namespace tarn::app {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::writeFile;
using Names = std::vector<std::string>;

TEST(BrowserFilter, ParseAndTexts) {
  struct Case {
    std::string text;
    browserFilter want;
  };
  // Surrounding spaces and letter case are ignored; empty and unknown words both give Hdl.
  for (const Case& c : std::vector<Case>{{" AllHidden ", browserFilter::AllHidden},
                                         {"ALL", browserFilter::All},
                                         {"hdl", browserFilter::Hdl},
                                         {"", browserFilter::Hdl},
                                         {"everything", browserFilter::Hdl}}) {
    EXPECT_EQ(parseBrowserFilter(c.text), c.want) << c.text;
  }
  EXPECT_EQ(String(browserFilter::AllHidden), "allHidden");
  // Out-of-range enum values fall to the default branch of both text functions.
  EXPECT_EQ(String(static_cast<browserFilter>(7)), "hdl");
  EXPECT_EQ(describe(browserFilter::All), "all files");
  EXPECT_EQ(describe(static_cast<browserFilter>(-1)), "Verilog source files");
}

TEST(BrowserEntries, WhatEachModeLists) {
  TempDir tmp;
  // "top.V" checks that the extension is lowered before matching. ".v" and ".hidden.sv" carry
  // listed extensions but are hidden outside AllHidden. "Makefile" has no dot, and "notes.txt" has
  // an unlisted extension.
  for (const char* f : {"top.V", "tb.sv", "run.f", "wave.vcd", "notes.txt", "Makefile", ".v", ".hidden.sv"}) {
    writeFile(tmp.path / f, "");
  }
  // The build folder Verilator writes is one of the folders the browser hides.
  const std::string buildDir(tools::kVerilatorBuildDir);
  // "sim.v" is a folder, so Hdl mode lists it despite its extension. The build folder and
  // "Node_Modules" are dropped by the skip check, and ".git" by its dot, except in AllHidden.
  for (const std::string& d : {std::string("rtl"), std::string("sim.v"), buildDir, std::string("Node_Modules"),
                               std::string(".git")}) {
    fs::create_directories(tmp.path / d);
  }
  struct Case {
    browserFilter mode;
    Names folders;
    Names files;
  };
  // Expected lists are in byte order, so names starting with "." or an upper-case letter come
  // first; the AllHidden folder list places buildDir between "Node_Modules" and "rtl".
  for (const Case& c : std::vector<Case>{
           {browserFilter::Hdl, {"rtl", "sim.v"}, {"run.f", "tb.sv", "top.V", "wave.vcd"}},
           {browserFilter::All, {"rtl", "sim.v"}, {"Makefile", "notes.txt", "run.f", "tb.sv", "top.V", "wave.vcd"}},
           {browserFilter::AllHidden,
            {".git", "Node_Modules", buildDir, "rtl", "sim.v"},
            {".hidden.sv", ".v", "Makefile", "notes.txt", "run.f", "tb.sv", "top.V", "wave.vcd"}},
       }) {
    auto got = browserEntries(tmp.path.string(), c.mode);
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(got->folders, c.folders) << String(c.mode);
    EXPECT_EQ(got->files, c.files) << String(c.mode);
  }
}

TEST(BrowserEntries, AFolderThatCannotBeReadGivesItsError) {
  TempDir tmp;
  auto missing = browserEntries((tmp.path / "gone").string(), browserFilter::All);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is(std::errc::no_such_file_or_directory)) << missing.error().text();
  // Mode 0 denies a non-root user to open the folder; the permissions are restored afterwards so
  // TempDir can remove it.
  if (::geteuid() != 0) {  // root reads any folder
    fs::create_directories(tmp.path / "locked");
    ::chmod((tmp.path / "locked").c_str(), 0);
    EXPECT_FALSE(browserEntries((tmp.path / "locked").string(), browserFilter::All));
    ::chmod((tmp.path / "locked").c_str(), 0755);
  }
}

using testing::AppTest;

TEST_F(AppTest, BrowserModeComesFromTheConfiguration) {
  config::Config cfg = config::Default();
  // A leading space and lower case still parse as AllHidden once start applies the configuration.
  cfg.Browser.Filter = " allhidden";
  start(cfg);
  EXPECT_EQ(app->browserFilterMode(), browserFilter::AllHidden);
}

}  // namespace
}  // namespace tarn::app
