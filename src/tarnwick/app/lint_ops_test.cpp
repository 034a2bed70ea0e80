// Lint from the window: refusals, one lint at a time, runs that fill the App.
#include <gtest/gtest.h>

#include "app_fixture.hpp"

namespace tarn::app {
namespace {

using testing::AppTest;
using testing::fakeTools;
using testsupport::writeFile;

TEST_F(AppTest, LintRefusesWithAMessageAndStaysIdle) {
  start(config::Default(), fakeTools());
  app->LintFileList();
  EXPECT_EQ(ui.messages(), std::vector<std::string>{"Nothing to lint: the file list is empty."});
  writeFile(tmp.path / "a.v", "module a; endmodule\n");
  app->AddFile(path("a.v"));
  app->LintFileList();  // no engine of the configuration is usable
  EXPECT_EQ(ui.messages().back(),
            "No lint engine is available.\nInstall verilator, verible or slang, then check Tools -> Toolchain Status.");
  app->SetDir(path("empty"));
  std::filesystem::create_directories(tmp.path / "empty");
  app->LintDirectory();
  EXPECT_EQ(ui.messages().back(), "No .v/.sv/.vh/.svh files found in " + path("empty"));
  EXPECT_FALSE(app->wantBusy());
  EXPECT_EQ(app->statusNoteText(), "");

  // The automatic re-lint says nothing at all.
  const auto shown = ui.messages().size();
  app->autoLint({});
  app->lintFiles({path("a.v")}, "changed files", true, "");
  EXPECT_EQ(ui.messages().size(), shown);
}

TEST_F(AppTest, LintOfTheFileListStoresTheReportAndMarksTheProblems) {
  if (!testing::machineTools().Found("verible_lint")) GTEST_SKIP() << "verible not found";
  config::Config cfg = config::Default();
  cfg.Lint.Engines = {"verible", "slang"};
  cfg.Lint.TimeoutSec = 0;  // the default limit
  cfg.SaveLogs = false;
  start(cfg, testing::machineTools());
  writeFile(tmp.path / "top.v", "module top;   \n  wire w;\nendmodule\n");
  app->AddFile(path("top.v"));
  app->LintFileList();
  EXPECT_TRUE(app->wantBusy());
  EXPECT_EQ(app->statusNoteText(), "lint running: file list");
  ASSERT_TRUE(app->waitTasks(std::chrono::seconds(60)));
  EXPECT_FALSE(app->wantBusy());
  EXPECT_EQ(app->statusNoteText(), "");
  ASSERT_TRUE(app->report());
  EXPECT_EQ(app->report()->Engines.size(), 2u);
  app->uiTick();
  ui.pump();
  EXPECT_EQ(win.count("showProblemsFromReport"), 1);
  EXPECT_TRUE(logged("[Lint] file list: 1 file(s) with verible, slang"));
  EXPECT_TRUE(logged("[Lint] result: " + diag::Summary(app->report()->Merged)));
  // Every output line of the engines came through the runner's callback.
  bool engineLine = false;
  for (const auto& l : win.logLines()) engineLine = engineLine || l.starts_with("[lint:verible");
  EXPECT_TRUE(engineLine);
}

}  // namespace
}  // namespace tarn::app
