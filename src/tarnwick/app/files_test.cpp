// Backend, file list, working folder and top module.
#include <gtest/gtest.h>

#include "app_fixture.hpp"

namespace tarn::app {
namespace {

using testing::AppTest;
using testing::fakeTools;
using testsupport::writeFile;

TEST_F(AppTest, AddingASameFileTwiceChangesNothing) {
  start();
  EXPECT_TRUE(app->AddFile(path("src/top.v")));
  win.calls.clear();
  EXPECT_FALSE(app->AddFile(path("src//./top.v")));
  EXPECT_FALSE(app->AddFile(path("src/x/../top.v")));
  EXPECT_TRUE(app->AddFile(path("src/Top.v")));  // another file here: case counts
  EXPECT_EQ(app->filelist(), (std::vector<std::string>{path("src/top.v"), path("src/Top.v")}));
  EXPECT_EQ(drainLog(), (std::vector<std::string>{"[Filelist] added " + path("src/top.v"),
                                                  "[Filelist] added " + path("src/Top.v")}));
  EXPECT_EQ(app->cfg()->Filelist, app->filelist());
  EXPECT_EQ(win.count("refreshFileList"), 1);
  EXPECT_EQ(win.count("updateCommandPreview"), 1);
}

TEST_F(AppTest, RemoveAndClear) {
  start();
  for (const char* f : {"a.v", "b.v", "c.v", "d.v", "e.v"}) app->AddFile(path(f));
  drainLog();
  win.calls.clear();
  app->RemoveFile(5);
  app->RemoveFile(-1);
  EXPECT_TRUE(win.calls.empty());
  app->RemoveFile(1);
  EXPECT_EQ(app->filelist().size(), 4u);
  EXPECT_EQ(app->filelist()[1], path("c.v"));
  EXPECT_EQ(drainLog().back(), "[Filelist] removed " + path("b.v"));
  app->ClearFiles();
  EXPECT_TRUE(app->filelist().empty());
  EXPECT_EQ(app->cfg()->Filelist, std::vector<std::string>{});
  EXPECT_EQ(drainLog().back(), "[Filelist] cleared");
  win.calls.clear();
  app->ClearFiles();  // already empty: nothing at all
  EXPECT_TRUE(win.calls.empty());
  EXPECT_EQ(app->queuedLines(), 0u);
}

TEST_F(AppTest, BackendSwitch) {
  start(config::Default(), fakeTools({"verilator"}));
  EXPECT_EQ(app->Backend(), "iverilog");
  EXPECT_EQ(app->backendVersion(), "not found");
  app->SetBackend("Verilator");  // only the exact word selects verilator
  EXPECT_EQ(win.count("applyConfig"), 0);
  app->SetBackend("verilator");
  EXPECT_EQ(app->Backend(), "verilator");
  EXPECT_EQ(win.count("applyConfig"), 1);
  EXPECT_EQ(drainLog(), std::vector<std::string>{"[Backend] switched to verilator (verilator 1.0)"});
  app->SetBackend("verilator");
  EXPECT_EQ(win.count("applyConfig"), 1);

  app->SetArgs(" -Wall ");
  EXPECT_EQ(app->cfg()->BackendArgs.at("verilator"), " -Wall ");
  EXPECT_EQ(app->Args(), "-Wall");
}

TEST_F(AppTest, BackendVersionWithoutAVersionLine) {
  tools::Set set = fakeTools({"iverilog"});
  set.Tools["iverilog"].Version.clear();
  start(config::Default(), set);
  EXPECT_EQ(app->backendVersion(), "found");
}

TEST_F(AppTest, WorkingFolderIsCleanedAndChangedOnlyWhenItDiffers) {
  start();
  app->SetDir("/data/a/../b//c/");
  EXPECT_EQ(app->dir(), "/data/b/c");
  EXPECT_EQ(app->cfg()->Workdir, "/data/b/c");
  EXPECT_EQ(drainLog(), std::vector<std::string>{"[Directory] /data/b/c"});
  EXPECT_EQ(win.count("refreshDirList"), 1);
  app->SetDir("/data/b/c");
  app->SetDir("");
  EXPECT_EQ(win.count("refreshDirList"), 1);
  app->SetDir("/data/B/c");  // another folder on this system
  EXPECT_EQ(app->dir(), "/data/B/c");
}

TEST_F(AppTest, TopModuleIsGuessedOnceUntilTheListChanges) {
  writeFile(tmp.path / "core.v", "module core(input a);\nendmodule\n");
  writeFile(tmp.path / "tb.v", "module tb;\n  core u (.a(1'b0));\nendmodule\n");
  writeFile(tmp.path / "none.v", "// nothing declared\n");
  start();
  app->AddFile(path("none.v"));
  EXPECT_EQ(app->TopModule(), "");
  EXPECT_EQ(app->TopModule(), "");
  app->AddFile(path("core.v"));
  app->AddFile(path("tb.v"));
  drainLog();
  EXPECT_EQ(app->TopModule(), "tb");
  EXPECT_EQ(app->TopModule(), "tb");
  auto lines = drainLog();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("[Top module] guessed tb (")) << lines[0];
  app->RemoveFile(2);
  EXPECT_EQ(app->topName(), "");
  EXPECT_EQ(app->TopModule(), "core");
  app->SetTopModule("");
  EXPECT_EQ(app->topName(), "");
}

TEST_F(AppTest, CommandFilesAreRelativeToTheWorkingFolder) {
  start();
  app->AddFile(path("src/a.v"));
  app->AddFile("/elsewhere/b.v");
  EXPECT_EQ(app->cmdFiles(), (std::vector<std::string>{"src/a.v", "/elsewhere/b.v"}));
}

}  // namespace
}  // namespace tarn::app
