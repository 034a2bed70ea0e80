// Lint from the window: refusals, one lint at a time, runs that fill the App.
#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "core/textutil/textutil.hpp"
#include "core/tools/cmdline.hpp"
#include "tarnwick/app/text.hpp"

namespace tarn::app {
namespace {

using testing::AppTest;
using testing::fakeTools;
using testsupport::writeFile;

// The three refusals shown here all return before claimKind and setBusy, so each one leaves the
// App idle with an empty status note and nothing to release.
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
  // An empty change list returns in autoLint before lintFiles is reached. The automatic call below
  // passes the idle check and then stops at the missing engine, and the automatic path suppresses
  // that message.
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
  // Busy and the status note are set on the UI thread before the task is started, so they are
  // visible right after LintFileList returns.
  EXPECT_TRUE(app->wantBusy());
  EXPECT_EQ(app->statusNoteText(), "lint running: file list");
  // waitTasks returns true once the App's count of background tasks drops to zero, and that count
  // falls only after the task's work, including setBusy(false), has run.
  ASSERT_TRUE(app->waitTasks(std::chrono::seconds(60)));
  EXPECT_FALSE(app->wantBusy());
  EXPECT_EQ(app->statusNoteText(), "");
  ASSERT_TRUE(app->report());
  EXPECT_EQ(app->report()->Engines.size(), 2u);
  // The task only marks the problems. The window's Problems page is refilled once a tick and a
  // pump of the UI queue have run.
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

// All engines over a fixture with faults: one report, one refill of the
// Problems page; a second lint and a re-lint meanwhile wait their turn.
TEST_F(AppTest, OneLintAtATime) {
  const auto& set = testing::machineTools();
  std::vector<std::string> engines;
  for (const char* e : {"verilator", "verible", "slang"}) {
    if (set.Found(tools::EngineToolKey(e))) engines.emplace_back(e);
  }
  // With a single engine there would be no gap between two engines for a second job to slip into.
  if (engines.size() < 2) GTEST_SKIP() << "fewer than two lint engines";
  const std::filesystem::path fixture = std::filesystem::path(TARN_SOURCE_ROOT) / "tests/fixtures/ctl/lint/dirty/dirty.v";
  std::filesystem::copy_file(fixture, tmp.path / "dirty.v");
  config::Config cfg = config::Default();
  cfg.Lint.Engines = engines;
  cfg.SaveLogs = false;
  start(cfg, set);
  app->AddFile(path("dirty.v"));

  app->LintFileList();
  EXPECT_TRUE(app->wantBusy());
  // ensureIdle finds the lint's runner job, or its claim between engines, and refuses with the
  // Cancel advice. Compile is expected to produce the very same text.
  app->LintFileList();  // while the first runs
  // A build started between two engines would have the next engine refused.
  app->Compile();
  ASSERT_EQ(ui.messages().size(), 2u);
  EXPECT_TRUE(ui.messages()[0].starts_with("Cannot start a new job: lint (")) << ui.messages()[0];
  EXPECT_TRUE(ui.messages()[0].ends_with(" is still running.\nPress Cancel (Esc) to stop it first."));
  EXPECT_EQ(ui.messages()[1], ui.messages()[0]);
  // A job is running, so lintFiles defers these paths. Only the first deferred path logs the wait
  // line, and any duplicate path is added just once.
  app->autoLint({path("dirty.v")});  // a change on disk meanwhile
  EXPECT_TRUE(logged("[Change] re-linting 1 changed file(s)"));
  EXPECT_FALSE(lineStarting("[Change] the re-lint waits until lint (").empty());

  ASSERT_TRUE(settle());
  ASSERT_TRUE(app->report());
  const auto first = app->report();
  EXPECT_EQ(first->Engines.size(), engines.size());
  for (const auto& e : first->Engines) EXPECT_FALSE(e.Failed) << e.Engine << ": " << e.FailReason;
  EXPECT_FALSE(first->Merged.empty());
  for (const auto& e : engines) {
    EXPECT_FALSE(lineStarting("[Lint] " + e + " reported ").empty()) << e;
  }
  // The deferred re-lint has not run yet, so exactly one result line belongs to this report.
  EXPECT_EQ(loggedCount("[Lint] result: " + diag::Summary(first->Merged)), 1);
  app->uiTick();
  ui.pump();
  EXPECT_EQ(win.count("showProblemsFromReport"), 1);

  // Now idle: that tick started the waiting re-lint, once.
  EXPECT_TRUE(logged("[Lint] changed files: 1 file(s) with " + textutil::Join(engines, ", ")));
  ASSERT_TRUE(settle());
  // The re-lint stores a report of its own, replacing the pointer held by the first lint.
  EXPECT_NE(app->report(), first);
  for (const auto& e : app->report()->Engines) EXPECT_FALSE(e.Failed) << e.Engine << ": " << e.FailReason;
  app->uiTick();
  ui.pump();
  EXPECT_EQ(win.count("showProblemsFromReport"), 2);
  // The pending list is started only once, so later ticks do not log another start.
  EXPECT_EQ(loggedCount("[Lint] changed files: 1 file(s) with " + textutil::Join(engines, ", ")), 1);
}

// A re-lint waiting for a job is dropped when the automatic lint is switched
// off before the job ends.
TEST_F(AppTest, AWaitingReLintIsDroppedWhenAutomaticLintIsSwitchedOff) {
  const auto& set = testing::machineTools();
  if (!set.Found("verilator")) GTEST_SKIP() << "no verilator";
  const std::filesystem::path fixture = std::filesystem::path(TARN_SOURCE_ROOT) / "tests/fixtures/ctl/lint/dirty/dirty.v";
  std::filesystem::copy_file(fixture, tmp.path / "dirty.v");
  config::Config cfg = config::Default();
  cfg.Lint.Engines = {"verilator"};
  cfg.Lint.AutoAfterChange = true;
  cfg.SaveLogs = false;
  start(cfg, set);
  app->AddFile(path("dirty.v"));

  app->LintFileList();
  app->autoLint({path("dirty.v")});
  EXPECT_FALSE(lineStarting("[Change] the re-lint waits until lint (").empty());
  // Switching the setting off while the lint still holds its job is meant to leave the pending
  // paths with nothing to start them.
  app->editCfg([](config::Config& c) { c.Lint.AutoAfterChange = false; });
  ASSERT_TRUE(settle());
  // Several ticks give any surviving re-lint every chance to start before the log is checked.
  for (int i = 0; i < 3; ++i) {
    app->uiTick();
    ui.pump();
  }
  ASSERT_TRUE(settle());
  EXPECT_TRUE(lineStarting("[Lint] changed files: ").empty()) << "the waiting re-lint ran";
}

TEST_F(AppTest, CancelStopsTheWholeLint) {
  const auto& set = testing::machineTools();
  if (!set.Found("verilator") || !set.Found("verible_lint")) GTEST_SKIP() << "needs verilator and verible";
  writeFile(tmp.path / "top.v", "module top; endmodule\n");
  config::Config cfg = config::Default();
  cfg.Lint.Engines = {"verilator", "verible"};
  start(cfg, set);
  app->AddFile(path("top.v"));
  app->LintFileList();
  // Cancel marks the lint's claim. RunJob refuses every engine not yet started, and an engine
  // already started is cancelled, so every engine in the report is marked Failed.
  app->Cancel();
  ASSERT_TRUE(settle());
  ASSERT_TRUE(app->report());
  for (const auto& e : app->report()->Engines) EXPECT_TRUE(e.Failed) << e.Engine;
  EXPECT_FALSE(lineStarting("[Cancel] stopping lint (").empty());
  // verible is the second engine, so it meets the cancelled claim before starting and fails with
  // the refusal text that lintFiles passes to ClaimedJobs.
  EXPECT_TRUE(logged("[Lint] verible failed: the lint was cancelled"));
  EXPECT_FALSE(app->wantBusy());
  EXPECT_EQ(app->statusNoteText(), "");
}

}  // namespace
}  // namespace tarn::app
