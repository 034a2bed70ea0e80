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

// The browser's Delete once the user has confirmed it: what goes, what
// stays, and what the log and the file list show.
TEST_F(AppTest, DeletingABrowserEntry) {
  namespace fs = std::filesystem;
  using Lines = std::vector<std::string>;
  start();
  writeFile(tmp.path / "rtl/a.v", "module a; endmodule\n");
  writeFile(tmp.path / "rtl/sub/b.v", "module b; endmodule\n");
  writeFile(tmp.path / "keep/c.v", "module c; endmodule\n");
  fs::create_directory_symlink(tmp.path / "keep", tmp.path / "rtl/link");
  writeFile(tmp.path / "top.v", "module top; endmodule\n");
  app->AddFile(path("rtl/a.v"));
  app->AddFile(path("top.v"));
  drainLog();
  auto present = [](const fs::path& p) { return fs::exists(fs::symlink_status(p)); };

  // A folder goes with all it holds; the link inside it goes as a link, so
  // the folder it points to stays; list entries inside the folder stay.
  ASSERT_TRUE(app->DeleteEntry(path("rtl"), true));
  EXPECT_FALSE(present(tmp.path / "rtl"));
  EXPECT_EQ(testsupport::readFile(tmp.path / "keep/c.v"), "module c; endmodule\n");
  EXPECT_EQ(app->filelist(), (Lines{path("rtl/a.v"), path("top.v")}));
  EXPECT_EQ(drainLog(), (Lines{"[Delete] " + path("rtl")}));

  // A file goes and leaves the list, however the path is spelt.
  ASSERT_TRUE(app->DeleteEntry(path("./top.v"), false));
  EXPECT_FALSE(present(tmp.path / "top.v"));
  EXPECT_EQ(app->filelist(), (Lines{path("rtl/a.v")}));
  EXPECT_EQ(drainLog(), (Lines{"[Delete] " + path("./top.v"), "[Filelist] removed " + path("top.v")}));

  // A link to a folder, deleted as a folder: the link goes, the folder stays.
  fs::create_directory_symlink(tmp.path / "keep", tmp.path / "alias");
  ASSERT_TRUE(app->DeleteEntry(path("alias"), true));
  EXPECT_FALSE(present(tmp.path / "alias"));
  EXPECT_TRUE(present(tmp.path / "keep/c.v"));
  drainLog();

  // A removal that fails changes nothing, logs nothing and says why.
  auto refused = app->DeleteEntry(path("keep"), false);  // a full folder, taken as a file
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().text().starts_with("remove " + path("keep") + ": ")) << refused.error().text();
  EXPECT_TRUE(refused.error().is(std::errc::directory_not_empty));
  EXPECT_TRUE(present(tmp.path / "keep/c.v"));
  EXPECT_TRUE(drainLog().empty());
  EXPECT_EQ(app->filelist(), (Lines{path("rtl/a.v")}));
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
