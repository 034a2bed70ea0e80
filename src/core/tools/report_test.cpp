#include "core/tools/report.hpp"
#include "testsupport.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "core/platform/platform.hpp"

namespace tarn::tools {
namespace {

using testsupport::TempDir;
using testsupport::setEnvVar;
using testsupport::ScopedEnv;

namespace fs = std::filesystem;

// Same suffix rule as the report, so expected Names match what it produces on each system.
std::string exe(std::string_view stem) { return std::string(stem) + std::string(platform::exeSuffix()); }

// A program that prints one version line.
std::string fakeTool(const std::string& dir, std::string_view stem, const std::string& version) {
  const std::string p = (fs::path(dir) / exe(stem)).string();
  fs::create_directories(dir);
  // An empty version writes a script that prints nothing, used for a program found with an empty
  // version line.
  std::ofstream(p) << "#!/bin/sh\n" << (version.empty() ? "" : "echo '" + version + "'\n");
  // Mode 0755 makes the script runnable, so it can be executed for its version.
  fs::permissions(p, fs::perms(0755));
  return p;
}

// Same texts the report produces after nativeSeparators, hence the backslashes on Windows.
const std::string kShellNote =
    platform::kWindows
        ? "not found: set Git for Windows (or msys2) in Tools -> Toolchains... (looked in <Git>\\usr\\bin)"
        : "not found: install sh and uname (looked in <Git>/usr/bin, then on PATH)";

TEST(ToolchainReport, FoldersDecideInTheirOrder) {
  if constexpr (platform::kWindows) GTEST_SKIP() << "uses shell scripts as programs";
  TempDir t;
  const std::string msys = t / "msys64";
  // c++ in the first compiler folder wins over g++ in a later one; make under
  // its plain name fills the make row.
  const std::string cxx = fakeTool(msys + "/ucrt64/bin", "c++", "c++ (Rev1) 13.2.0");
  // A g++ placed in a different compiler folder that must lose to the c++ above.
  fakeTool(msys + "/clang64/bin", "g++", "g++ 13.2.0");
  const std::string make = fakeTool(msys + "/mingw64/bin", "make", "GNU Make 4.4.1");
  // PATH points at an empty folder below, so this ar can only be found through the root's compiler
  // folders.
  const std::string ar = fakeTool(msys + "/bin", "ar", "GNU ar 2.41");
  const std::string sh = fakeTool(t / "Git/usr/bin", "sh", "GNU bash, version 5.2");
  // A second sh under MSYS2's usr/bin; the Git one must be chosen instead.
  fakeTool(msys + "/usr/bin", "sh", "other shell 1.0");
  // PATH is replaced so no program on the machine can fill a row.
  ScopedEnv path("PATH", t / "empty-path");

  // A folder picked inside the installation stands for its root.
  std::vector<ToolchainRow> rows = ToolchainReport(msys + "/ucrt64/bin", t / "Git/usr/bin", "/ignored");
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].Name, exe("g++"));
  EXPECT_EQ(rows[0].Path, cxx);
  EXPECT_NE(rows[0].Version.find("13.2.0"), std::string::npos) << rows[0].Version;
  EXPECT_EQ(rows[0].Note, "");
  EXPECT_EQ(rows[1].Name, exe(kMakeRowName));
  EXPECT_EQ(rows[1].Path, make);
  EXPECT_NE(rows[1].Version.find("4.4.1"), std::string::npos) << rows[1].Version;
  // Version is copied from the row, so Name, Path and Note are compared exactly and the version
  // only by substring below.
  EXPECT_EQ(rows[2], (ToolchainRow{exe("ar"), ar, rows[2].Version, ""}));
  EXPECT_NE(rows[2].Version.find("2.41"), std::string::npos);
  // The Git folder's shell comes before the MSYS2 one.
  EXPECT_EQ(rows[3].Name, exe("sh"));
  EXPECT_EQ(rows[3].Path, sh);
  // uname is nowhere: missing with the shell note.
  EXPECT_EQ(rows[4], (ToolchainRow{exe("uname"), "", "", kShellNote}));
  // uname missing does not block readiness.
  EXPECT_TRUE(ToolchainReportReady(rows));

  // PATH is still searched, name by name; a silent program is found with an
  // empty version line.
  const std::string onPath = t / "path";
  const std::string uname = fakeTool(onPath, "uname", "");
  ScopedEnv path2("PATH", onPath);
  // Roots are now passed directly; uname, absent from every folder, is found through PATH only.
  rows = ToolchainReport(msys, t / "Git", "");
  EXPECT_EQ(rows[4], (ToolchainRow{exe("uname"), uname, "", ""}));
}

TEST(ToolchainReport, NothingFoundGivesEveryNote) {
  // On Windows the machine's own MSYS2 roots would be discovered and fill rows.
  if constexpr (platform::kWindows) GTEST_SKIP() << "the machine's MSYS2 installations would be found";
  TempDir t;
  ScopedEnv path("PATH", t / "empty-path");
  const std::string setMsys = "not found: install g++ and make (looked on PATH)";
  // A git folder of only spaces must behave like none, giving the shell note. With no MSYS2
  // folder, other systems get the PATH note.
  std::vector<ToolchainRow> rows = ToolchainReport("", "  ", "");
  std::vector<ToolchainRow> want = {
      {exe("g++"), "", "", setMsys},
      {exe(kMakeRowName), "", "", setMsys},
      {exe("ar"), "", "",
       "not found; verilated.mk needs it to archive the model (binutils come with the compiler's environment)"},
      {exe("sh"), "", "", kShellNote},
      {exe("uname"), "", "", kShellNote},
  };
  EXPECT_EQ(rows, want);
  EXPECT_FALSE(ToolchainReportReady(rows));

  // With a folder given, the note names its root.
  rows = ToolchainReport(t / "msys64/ucrt64/bin", "", "");
  EXPECT_EQ(rows[0].Note, "not found under " + (t / "msys64") +
                              " (looked in ucrt64/bin, mingw64/bin, clang64/bin); pick the folder that contains ucrt64");
  EXPECT_EQ(rows[1].Note, rows[0].Note);
}

// Debian's sh (dash) refuses --version with a complaint and status 2: the
// complaint is not shown as its version.
TEST(ToolchainReport, AToolThatRefusesTheVersionSwitchHasNoVersion) {
  if constexpr (platform::kWindows) GTEST_SKIP() << "shell scripts as tools";
  TempDir t;
  const std::string bin = t / "Git/usr/bin";
  const std::string sh = fakeTool(bin, "sh", "");
  // Overwrites the silent script with one that complains on stderr and exits 2, like dash.
  std::ofstream(sh) << "#!/bin/sh\necho 'sh: 0: Illegal option --' >&2\nexit 2\n";
  const std::string uname = fakeTool(bin, "uname", "uname (GNU coreutils) 9.1");
  std::vector<ToolchainRow> rows = ToolchainReport("", t / "Git", "");
  EXPECT_EQ(rows[3], (ToolchainRow{exe("sh"), sh, "", ""}));
  EXPECT_EQ(rows[4], (ToolchainRow{exe("uname"), uname, "uname (GNU coreutils) 9.1", ""}));
}

TEST(ToolchainReport, RealToolsOnPath) {
  if (!platform::findExecutable(exe("g++")) || !platform::findExecutable(exe("make"))) {
    GTEST_SKIP() << "g++ or make not found";
  }
  std::vector<ToolchainRow> rows = ToolchainReport("", "", "");
  ASSERT_EQ(rows.size(), 5u);
  for (const auto& r : rows) {
    // uname may be missing on a real machine; every other row must be found.
    if (r.Name == exe("uname") && r.Path.empty()) continue;
    EXPECT_FALSE(r.Path.empty()) << r.Name << ": " << r.Note;
    // A shell may refuse --version (dash does); the others answer it.
    if (r.Name != exe("sh")) {
      EXPECT_FALSE(r.Version.empty()) << r.Name;
    }
    // An error text must never be taken as a version line.
    EXPECT_EQ(r.Version.find("Illegal option"), std::string::npos) << r.Name;
  }
  EXPECT_TRUE(ToolchainReportReady(rows));
}

TEST(ToolchainReportReady, CountsCompilerMakeAndShellOnly) {
  auto row = [](const char* stem, bool found) {
    // A found row gets a made-up path; only emptiness of Path matters to readiness.
    return ToolchainRow{exe(stem), found ? "/x/" + exe(stem) : "", "", ""};
  };
  struct Case {
    std::vector<ToolchainRow> rows;
    bool want;
  } cases[] = {
      {{row("g++", true), row("mingw32-make", true), row("ar", false), row("sh", true), row("uname", false)}, true},
      {{row("clang++", true), row("make", true), row("sh", true)}, true},
      {{row("c++", true), row("make", true), row("sh", false)}, false},
      {{row("g++", true), row("mingw32-make", false), row("sh", true)}, false},
      {{row("g++", false), row("mingw32-make", true), row("sh", true)}, false},
      {{}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(ToolchainReportReady(c.rows), c.want);
}

TEST(LookPathAny, FindsOrSaysWhy) {
  if constexpr (platform::kWindows) GTEST_SKIP() << "uses shell scripts as programs";
  TempDir t;
  const std::string p = fakeTool(t / "bin", "tool", "1.0");
  ScopedEnv path("PATH", t / "bin");
  auto found = lookPathAny("tool");
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, p);
  auto missing = lookPathAny("absent");
  ASSERT_FALSE(missing);
  // The message names "absent.exe" because that is the last form lookPathAny tries.
  EXPECT_NE(missing.error().text().find("absent.exe"), std::string::npos) << missing.error().text();
  // The empty entry and the absent folder are passed over and the third folder answers.
  EXPECT_EQ(findInDirs({"", t / "none", t / "bin"}, "tool"), p);
  EXPECT_EQ(findInDirs({t / "none"}, "tool"), "");
}

}  // namespace
}  // namespace tarn::tools
