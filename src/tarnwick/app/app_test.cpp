// The App's creation, log queue, UI tick, structural hand-off and change
// polling, against a recording window and a fake UI thread.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "tarnwick/app/process.hpp"

namespace tarn::app {
namespace {

namespace fs = std::filesystem;
using testing::AppTest;
using testing::fakeTools;
using testsupport::readFile;
using testsupport::writeFile;

// ---- Creation -----------------------------------------------------------------

TEST_F(AppTest, WorkingFolderFromTheConfigurationOnlyWhenItIsAFolder) {
  std::error_code ec;
  // The process's current folder is what the App falls back to when the configured working folder
  // is not a folder.
  const std::string cwd = fs::current_path().string();
  struct Case {
    std::string name;
    std::string workdir;
    std::string want;
  };
  // Only "proj" is an existing folder; "afile.v" is a regular file and "gone" is never created, so
  // only the first case keeps the configured path.
  writeFile(tmp.path / "afile.v", "");
  fs::create_directories(tmp.path / "proj");
  for (const Case& c : std::vector<Case>{
           {"folder", path("proj"), path("proj")},
           {"file", path("afile.v"), cwd},
           {"missing", path("gone"), cwd},
       }) {
    config::Config cfg = config::Default();
    cfg.Workdir = c.workdir;
    cfg.Filelist = std::vector<std::string>{"a.v", "a.v"};  // taken unchanged
    start(cfg);
    EXPECT_EQ(app->dir(), c.want) << c.name;
    // The duplicate entry survives creation: the file list is taken without removing repeats,
    // whatever the working folder turned out to be.
    EXPECT_EQ(app->filelist(), (std::vector<std::string>{"a.v", "a.v"})) << c.name;
    // Destroying the App cancels any job and waits for its tasks, so the next case starts a fresh
    // App on a new configuration.
    app.reset();
  }
}

TEST_F(AppTest, StartUpLogsDisabledToolsNotesThenTheConfigurationProblem) {
  // slang gets a reason for being disabled and gxx a note; the expected lines show the disabled
  // tool first, then the note, and the configuration problem last.
  tools::Set set = fakeTools({"slang", "gxx"});
  set.Tools["slang"].Unsupported = true;
  set.Tools["slang"].UnsupportedReason = "needs the UTF-8 code page";
  set.Tools["gxx"].Note = "replaced by /opt/g++";
  config::LoadResult load;
  // A load that failed to parse still carries its path, so cfgPath reports that file even though
  // the defaults are in force.
  load.error = Error("parse tarnwick.json: unexpected end of JSON input");
  load.path = path("bin/tarnwick.json");
  start(config::Default(), set, load);
  EXPECT_EQ(app->cfgPath(), path("bin/tarnwick.json"));
  EXPECT_EQ(drainLog(), (std::vector<std::string>{
                            "[Tools] slang disabled: needs the UTF-8 code page",
                            "[Tools] gxx: replaced by /opt/g++",
                            "[Config] configuration problem: parse tarnwick.json: unexpected end of JSON input "
                            "(defaults are used)",
                        }));
}

// ---- Log queue ------------------------------------------------------------------

TEST_F(AppTest, LogLinesAndRunnerTags) {
  start();
  // An empty tag gives the bare text; a non-empty tag is wrapped in brackets.
  app->log("", "x");
  app->log("View", "x");
  // The runner tag is kind, then ":engine" only when the engine is non-empty, then ":err" only for
  // the error stream; "out" adds nothing, as the second expected line shows.
  app->logStream("lint", "verible", "err", "a");
  app->logStream("lint", "", "out", "b");
  app->logStream("compile", "verilator", "err", "c");
  EXPECT_EQ(drainLog(), (std::vector<std::string>{"x", "[View] x", "[lint:verible:err] a", "[lint] b",
                                                  "[compile:verilator:err] c"}));
}

TEST_F(AppTest, JobEndLines) {
  start();
  struct Case {
    std::string name;
    runner::Result r;
    std::vector<std::string> want;
  };
  // Each case starts from a simulate result lasting 1250 ms, which appears as "1.2s" in every
  // expected line, and edits one field.
  auto result = [](auto edit) {
    runner::Result r;
    r.Kind = "simulate";
    r.Duration = std::chrono::milliseconds(1250);
    edit(r);
    return r;
  };
  // Cancelled wins over timed out; an error with exit code 0 does not appear in the end line; a
  // log path adds a second line after it.
  for (const Case& c : std::vector<Case>{
           {"cancelled and timed out", result([](auto& r) { r.Cancelled = r.TimedOut = true; }),
            {"[simulate] cancelled after 1.2s"}},
           {"timed out", result([](auto& r) { r.TimedOut = true; }), {"[simulate] timed out after 1.2s"}},
           {"exit code", result([](auto& r) { r.ExitCode = 3; }), {"[simulate] finished in 1.2s with exit code 3"}},
           {"exit 0 with an error", result([](auto& r) { r.Err = Error("read error"); }),
            {"[simulate] finished in 1.2s (exit 0)"}},
           {"log file", result([](auto& r) { r.LogPath = "/w/.tarnwick/x.log"; }),
            {"[simulate] finished in 1.2s (exit 0)", "[simulate] output saved to /w/.tarnwick/x.log"}},
       }) {
    // The log is drained after each result, so every case is compared against its own lines only.
    app->onJobDone(c.r);
    EXPECT_EQ(drainLog(), c.want) << c.name;
  }
}

TEST_F(AppTest, AFloodKeepsTheNewestLines) {
  start();
  for (int i = 1; i <= 25000; ++i) app->log("", std::to_string(i));
  // The trim at the 20001st line keeps 10002..20001; 4999 more follow.
  ASSERT_EQ(app->queuedLines(), 14999u);
  // The drain returns exactly what queuedLines counted, oldest surviving line first.
  auto lines = drainLog();
  ASSERT_EQ(lines.size(), 14999u);
  EXPECT_EQ(lines.front(), "10002");
  EXPECT_EQ(lines.back(), "25000");
}

TEST_F(AppTest, EachTickHandsOverAtMost200LinesOldestFirst) {
  start();
  // 450 lines over four ticks: 200 and 200, then the remaining 50 followed by "late", 51 in all;
  // the fourth tick hands over nothing.
  for (int i = 1; i <= 450; ++i) app->log("", std::to_string(i));
  app->uiTick();
  // Lines logged between ticks come after the ones still queued.
  app->log("", "late");
  app->uiTick();
  app->uiTick();
  app->uiTick();
  ASSERT_EQ(win.appended.size(), 3u);
  EXPECT_EQ(win.appended[0].size(), 200u);
  EXPECT_EQ(win.appended[1].size(), 200u);
  EXPECT_EQ(win.appended[2].size(), 51u);
  EXPECT_EQ(win.appended[0].front(), "1");
  EXPECT_EQ(win.appended[1].front(), "201");
  EXPECT_EQ(win.appended[2][49], "450");
  EXPECT_EQ(win.appended[2][50], "late");
  EXPECT_EQ(win.count("setBusy"), 4);  // every tick, with or without lines
  EXPECT_EQ(win.count("refreshStatus"), 4);
}

TEST_F(AppTest, EchoedLinesPrintInQueueOrder) {
  start();
  // Echo is switched on before any thread logs, as setEchoStdout requires.
  app->setEchoStdout(true);
  // Standard output into a file while two threads log.
  const fs::path out = tmp.path / "stdout.txt";
  // Pending stdio output is flushed first, so nothing written before the redirect lands in the
  // capture file.
  std::fflush(stdout);
  const int saved = ::dup(1);
  FILE* f = std::fopen(out.c_str(), "w");
  ASSERT_NE(f, nullptr);
  ::dup2(::fileno(f), 1);
  // Each writer logs 3000 lines, 6000 in all, interleaved; the App holds one lock across queueing
  // and printing, so the file's order must match the queue's.
  auto writer = [&](char who) {
    for (int i = 0; i < 3000; ++i) app->log("", std::string(1, who) + std::to_string(i));
  };
  std::thread a(writer, 'a'), b(writer, 'b');
  a.join();
  b.join();
  // Flushed before descriptor 1 is restored, so the buffered echo reaches the file rather than the
  // terminal.
  std::fflush(stdout);
  ::dup2(saved, 1);
  ::close(saved);
  std::fclose(f);

  std::string printed;
  // The expected text is built from the queue's order, one line per entry with a newline, as the
  // echo prints them.
  for (const auto& l : drainLog()) printed += l + "\n";
  EXPECT_EQ(win.logLines().size(), 6000u);
  EXPECT_EQ(readFile(out), printed);
}

TEST_F(AppTest, WithoutAWindowLinesGoToStandardOutputAndTheTickStopsEarly) {
  // Without a main window, log lines are printed on standard output.
  start(config::Default(), fakeTools(), {}, /*withWindow=*/false);
  ::testing::internal::CaptureStdout();
  app->log("View", "headless");
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "[View] headless\n");
  // With no window the tick leaves nothing queued and posts no unit to the UI services, though
  // problems were marked.
  app->markProblems();
  app->uiTick();
  EXPECT_EQ(app->queuedLines(), 0u);
  EXPECT_EQ(ui.queued(), 0u);
}

// ---- Tick and structural work -----------------------------------------------

TEST_F(AppTest, StructuralWorkRunsAsOneQueuedUnit) {
  start();
  app->markProblems();
  app->markTodos(true);
  app->uiTick();
  // Queued, not run inside the tick.
  EXPECT_EQ(win.count("showProblemsFromReport"), 0);
  // The tick only posts the unit; structuralBusy stays on until the fake loop runs it.
  EXPECT_TRUE(app->structuralBusy());
  EXPECT_EQ(ui.pump(), 1);
  EXPECT_FALSE(app->structuralBusy());
  EXPECT_EQ(win.count("showProblemsFromReport"), 1);
  EXPECT_EQ(win.count("fillTodoList"), 1);
  EXPECT_EQ(win.pages, std::vector<Page>{Page::Todo});
  app->uiTick();
  // The unit cleared the flags it took, so a tick with nothing marked posts no unit.
  EXPECT_EQ(ui.pump(), 0);  // nothing new: no unit
}

TEST_F(AppTest, ATodoPageRequestWaitsForItsMarkers) {
  start();
  // A scan asks for the page when it starts; its markers come later.
  app->requestTodoPage();
  app->uiTick();
  EXPECT_EQ(ui.pump(), 0);
  app->uiTick();
  app->markTodos();
  app->uiTick();
  ui.pump();
  // The earlier request is honoured by the refill that markTodos triggers, without a show flag
  // passed again.
  EXPECT_EQ(win.count("fillTodoList"), 1);
  EXPECT_EQ(win.pages, std::vector<Page>{Page::Todo});
}

TEST_F(AppTest, WorkOfATickWhileAUnitRunsIsKeptForTheNextTick) {
  config::Config cfg = config::Default();
  // Polling every second; with re-lint off, a detected change only reloads the file.
  cfg.PollSeconds = 1;
  cfg.Lint.AutoAfterChange = false;
  writeFile(tmp.path / "top.v", "module top; endmodule\n");
  cfg.Filelist = std::vector<std::string>{path("top.v")};
  start(cfg);
  app->uiTick();  // the first poll records the file
  app->markProblems();
  app->uiTick();  // unit 1 queued, not yet run
  ASSERT_TRUE(app->structuralBusy());

  // Waiting past the poll interval makes the poll due and gives the rewrite a later modification
  // time.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  writeFile(tmp.path / "top.v", "module top; wire w; endmodule\n");
  app->markTodos();
  // Unit 1 is still waiting, so this tick logs the change but keeps the changed file and the
  // marker refill for a later tick.
  app->uiTick();  // finds the change while unit 1 is still waiting
  EXPECT_TRUE(logged("[Change] top.v was modified on disk"));

  ui.pump();  // unit 1: only what it was given
  EXPECT_TRUE(win.reloaded.empty());
  EXPECT_EQ(win.count("fillTodoList"), 0);
  // Unit 1 runs with only the problems flag it was given.
  EXPECT_EQ(win.count("showProblemsFromReport"), 1);

  app->uiTick();  // hands over what the busy tick kept
  ui.pump();
  EXPECT_EQ(win.reloaded, std::vector<std::string>{path("top.v")});
  EXPECT_EQ(win.count("fillTodoList"), 1);
  // Problems were not marked again, so the count stays at one.
  EXPECT_EQ(win.count("showProblemsFromReport"), 1);
}

TEST_F(AppTest, NoTickAfterShutdown) {
  start();
  app->log("", "queued");
  app->markProblems();
  // After shutdown the tick touches nothing: no window call, the queued line stays, and no unit is
  // posted.
  app->beginShutdown();
  app->uiTick();
  EXPECT_TRUE(win.calls.empty());
  EXPECT_EQ(app->queuedLines(), 1u);
  EXPECT_EQ(ui.queued(), 0u);
}

TEST_F(AppTest, AUnitTheLoopNeverRunsDoesNotBlockLaterOnes) {
  start();
  // The fake loop has ended, so a posted unit can never run; structuralBusy must not stay on and
  // block later ticks.
  ui.end();
  app->markProblems();
  app->uiTick();
  EXPECT_FALSE(app->structuralBusy());
}

// ---- Change polling ---------------------------------------------------------------

TEST_F(AppTest, PollingFindsChangesOfTimeOrSizeOnce) {
  config::Config cfg = config::Default();
  cfg.PollSeconds = 1;
  cfg.Lint.AutoAfterChange = false;
  const fs::path a = tmp.path / "a.v";
  const fs::path b = tmp.path / "b.v";
  writeFile(a, "module a; endmodule\n");
  writeFile(b, "module b; endmodule\n");
  const auto when = fs::last_write_time(a);
  // Both files get the same modification time, so b's later change differs in size only.
  fs::last_write_time(b, when);
  cfg.Filelist = std::vector<std::string>{a.string(), b.string()};
  start(cfg);
  // a is both in the file list and in an open tab; it is tracked twice but reported and logged
  // once.
  win.openTabs = {a.string()};  // in the list and open: reported once

  auto poll = [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1050));
    return app->pollChanges();
  };
  EXPECT_TRUE(app->pollChanges().empty());  // the first poll only records
  // Under a second after the first poll, no look is due.
  EXPECT_TRUE(app->pollChanges().empty());  // not due yet

  writeFile(a, "module a; wire w; endmodule\n");
  writeFile(b, "module b; wire longer_name; endmodule\n");
  fs::last_write_time(b, when);  // same time, other size
  EXPECT_EQ(poll(), (std::vector<std::string>{a.string(), b.string()}));
  EXPECT_EQ(loggedCount("[Change] a.v was modified on disk"), 1);
  EXPECT_TRUE(logged("[Change] b.v was modified on disk"));

  fs::remove(a);
  // A file that vanished is not reported, and its reappearance is recorded without a report.
  EXPECT_TRUE(poll().empty());
  writeFile(a, "back\n");  // gone, then back: recorded silently
  EXPECT_TRUE(poll().empty());

  writeFile(b, "module b; endmodule // ours\n");
  // resetStamp forgets b's stamp, so the next poll records the new state silently.
  app->resetStamp(b.string());  // our own write
  EXPECT_TRUE(poll().empty());
}

TEST_F(AppTest, PollSecondsZeroNeverLooks) {
  config::Config cfg = config::Default();
  // Zero turns polling off: the rewrite is never seen and no unit is posted.
  cfg.PollSeconds = 0;
  writeFile(tmp.path / "a.v", "x");
  cfg.Filelist = std::vector<std::string>{path("a.v")};
  start(cfg);
  app->uiTick();
  writeFile(tmp.path / "a.v", "xy");
  app->uiTick();
  EXPECT_TRUE(app->pollChanges().empty());
  EXPECT_EQ(ui.queued(), 0u);
}

TEST_F(AppTest, AChangedFileIsReloadedAndRelintedWhenAutoLintIsOn) {
  config::Config cfg = config::Default();
  cfg.PollSeconds = 1;
  cfg.Lint.AutoAfterChange = true;
  cfg.Lint.Engines = {"verible"};
  writeFile(tmp.path / "a.v", "module a; endmodule\n");
  cfg.Filelist = std::vector<std::string>{path("a.v")};
  start(cfg, testing::machineTools());
  app->uiTick();
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  // The new text lacks the semicolon after the wire, so the lint's merged findings cannot be
  // empty.
  writeFile(tmp.path / "a.v", "module a; wire w endmodule\n");
  app->uiTick();
  ui.pump();
  EXPECT_EQ(win.reloaded, std::vector<std::string>{path("a.v")});
  EXPECT_TRUE(logged("[Change] re-linting 1 changed file(s)"));
  // Waits until a report is stored and, with a zero limit, checks without blocking that every task
  // has ended.
  ASSERT_TRUE(ui.pumpUntil([&] { return app->report() != nullptr && app->waitTasks(std::chrono::milliseconds(0)); }));
  // Only one engine was configured, so the report holds one engine's results.
  EXPECT_EQ(app->report()->Engines.size(), 1u);
  EXPECT_FALSE(app->report()->Merged.empty());
  EXPECT_TRUE(logged("[Lint] changed files: 1 file(s) with verible"));
}

// ---- Format preview hand-off ----------------------------------------------------

class PreviewTest : public AppTest {
 protected:
  fs::path file;
  void SetUp() override {
    // The preview tests need the real formatter; without it they are skipped instead of failing.
    if (!testing::machineTools().Found("verible_format")) GTEST_SKIP() << "verible-verilog-format not found";
    file = tmp.path / "ugly.v";
    writeFile(file, "module   ugly ( input a ,output b );\nassign b=a;\nendmodule\n");
    config::Config cfg = config::Default();
    cfg.Lint.AutoAfterChange = false;
    start(cfg, testing::machineTools());
  }
  void TearDown() override {
    // smokeAutoConfirm is process-wide, so it is reset before the next test can see it.
    smokeAutoConfirm = false;
    AppTest::TearDown();
  }
  // A preview of the file as a formatting task leaves it.
  void preview(std::vector<std::string> files) {
    format::FileResult r = format::FormatFile(file.string(), 3, app->formatOptions());
    // The file is written in an unformatted layout, so formatting it must give a preview rather
    // than a no-change status.
    ASSERT_EQ(r.Status, format::StatusPreview);
    app->storePendingDiff(r, std::move(files));
    // The stored preview reaches the window only through a tick and the unit it posts.
    app->uiTick();
    ui.pump();
  }
};

TEST_F(PreviewTest, DeclinedWritesNothing) {
  const std::string before = readFile(file);
  // The window declines the preview, so neither the file nor a .bak copy may be written.
  win.acceptDiff = false;
  preview({file.string()});
  ASSERT_EQ(win.diffInfos.size(), 1u);
  EXPECT_EQ(win.diffInfos[0], "File: " + file.string() +
                                  "\na .bak copy of every file is written first. Applying rewrites the file (in place).");
  EXPECT_TRUE(logged("[Format] preview cancelled, nothing was written"));
  EXPECT_EQ(readFile(file), before);
  EXPECT_FALSE(fs::exists(file.string() + ".bak"));
}

TEST_F(PreviewTest, AutoConfirmFormatsTheResultsFileWhenNoListWasStored) {
  smokeAutoConfirm = true;
  const std::string before = readFile(file);
  // An empty file list: on auto-confirm the App formats the file named in the preview result
  // itself.
  preview({});
  EXPECT_EQ(win.count("showDiff"), 0);
  // The formatting runs on a task, so the test pumps until the undo list holds the file.
  ASSERT_TRUE(ui.pumpUntil([&] { return app->lastFormatted().size() == 1; }));
  EXPECT_TRUE(logged("[Smoke] auto-confirming the formatting preview"));
  EXPECT_NE(readFile(file), before);
  EXPECT_EQ(readFile(file.string() + ".bak"), before);
  EXPECT_EQ(app->lastFormatted(), std::vector<std::string>{file.string()});
  EXPECT_EQ(win.reloaded, std::vector<std::string>{file.string()});
  EXPECT_EQ(win.count("refreshAll"), 1);
  EXPECT_TRUE(logged("[Format] undo is available: Run -> Undo Last Format restores the .bak copies"));
}

TEST(FormatPreviewInfo, OneFileOrSeveral) {
  EXPECT_EQ(formatPreviewInfo({"/w/a.v"}, false),
            "File: /w/a.v\nno backup will be written. Applying rewrites the file (in place).");
  // With several paths the text gives the count and "/w/src", the first path's folder; the backup
  // flag only changes the wording of the middle sentence.
  EXPECT_EQ(formatPreviewInfo({"/w/src/a.v", "/w/b.v"}, true),
            "2 file(s) under /w/src\na .bak copy of every file is written first. Applying rewrites them (in place).");
}

// ---- Tasks reaching the UI thread -----------------------------------------------

TEST_F(AppTest, AMessageFromATaskWaitsForTheUiThreadAndAfterTheLoopGoesToTheLog) {
  start();
  // A message from a task is sent to the UI thread, and the task waits there until the fake loop
  // shows it.
  app->startTask([&] { app->showMessage("from a task"); });
  ASSERT_TRUE(ui.pumpUntil([&] { return !ui.messages().empty(); }));
  EXPECT_EQ(ui.messages(), std::vector<std::string>{"from a task"});
  EXPECT_TRUE(app->waitTasks(std::chrono::seconds(5)));

  ui.end();
  // Once the loop has ended the message cannot be shown; it is logged under Message instead and
  // the task still ends.
  app->startTask([&] { app->showMessage("too late"); });
  EXPECT_TRUE(app->waitTasks(std::chrono::seconds(5)));
  EXPECT_TRUE(logged("[Message] too late"));
}

}  // namespace
}  // namespace tarn::app
