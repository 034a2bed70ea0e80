// Cancel of a running job, the external editor and the source view.
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "core/platform/platform.hpp"
#include "core/runner/runner.hpp"

namespace tarn::app {
namespace {

namespace fs = std::filesystem;
using testing::AppTest;
using testsupport::readFile;
using testsupport::writeFile;

// With no activity and no runner job, Cancel only logs; it sets no status note and shows no
// message.
TEST_F(AppTest, CancelWithoutAJobOnlyLogs) {
  start();
  app->Cancel();
  EXPECT_EQ(drainLog(), std::vector<std::string>{"[Cancel] no job is running"});
  EXPECT_EQ(app->statusNoteText(), "");
  EXPECT_TRUE(ui.messages().empty());
}

// Builds a testbench that never ends, runs vvp through startJob, then cancels it. The done
// callback must see Cancelled, busy and the status note must clear, and no process of the job's
// group may remain.
TEST_F(AppTest, CancelEndsASimulationThatRunsForeverAndItsGroup) {
  if (!platform::findExecutable("iverilog") || !platform::findExecutable("vvp")) GTEST_SKIP() << "no iverilog";
  writeFile(tmp.path / "forever.v", "module forever_tb;\n  initial forever #1;\nendmodule\n");
  auto built = runner::RunCaptured({"iverilog", "-o", path("sim.vvp"), path("forever.v")}, tmp.path.string(),
                                   std::chrono::seconds(60), "");
  ASSERT_FALSE(built.Err) << built.Output;
  start();

  runner::Job job;
  job.Kind = "simulate";
  job.Engine = "iverilog";
  job.Label = "simulate (iverilog)";
  job.Argv = {"vvp", path("sim.vvp")};
  job.Dir = tmp.path.string();
  bool doneRan = false;
  app->startJob([&](const runner::Result& r) { doneRan = r.Cancelled; }, job);
  EXPECT_TRUE(app->wantBusy());
  auto current = app->runner().Current();
  ASSERT_TRUE(current);
  // The process id is used only once it is above zero; polling covers the time before the process
  // is up.
  ASSERT_TRUE(testsupport::eventually([&] { return current->Pid() > 0; }));
  const int pid = current->Pid();

  // A second job is refused while this one runs.
  EXPECT_FALSE(app->ensureIdle());
  // ensureIdle shows exactly this one message, built from the running job's label.
  EXPECT_EQ(ui.messages(), std::vector<std::string>{
                               "Cannot start a new job: simulate (iverilog) is still running.\nPress Cancel (Esc) "
                               "to stop it first."});

  app->Cancel();
  EXPECT_TRUE(app->waitTasks(std::chrono::seconds(20)));
  EXPECT_TRUE(doneRan);
  auto lines = drainLog();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "[Cancel] stopping simulate (iverilog)");
  EXPECT_TRUE(lines.back().starts_with("[simulate] cancelled after ")) << lines.back();
  EXPECT_FALSE(app->wantBusy());
  EXPECT_EQ(app->statusNoteText(), "");
  EXPECT_TRUE(testsupport::processGone(pid));
  errno = 0;
  // kill with a negative pid and signal 0 probes the whole process group without sending anything;
  // -1 with ESRCH means no member is left.
  EXPECT_EQ(::kill(-pid, 0), -1);  // no process of its group is left
  EXPECT_EQ(errno, ESRCH);
  // Once the job has ended, ensureIdle accepts a new start again.
  EXPECT_TRUE(app->ensureIdle());
}

// finish must end a 30-second sleep job well within its 2-second limit, mark the App as shutting
// down and leave the runner idle.
TEST_F(AppTest, TheEndOfTheProgramCancelsTheJobAndWaitsForTheTasks) {
  start();
  runner::Job job;
  job.Kind = "compile";
  job.Label = "compile (verilator)";
  job.Argv = {"sleep", "30"};
  app->startJob(nullptr, job);
  auto current = app->runner().Current();
  ASSERT_TRUE(current);
  ASSERT_TRUE(testsupport::eventually([&] { return current->Pid() > 0; }));
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(app->finish(std::chrono::seconds(2)));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  EXPECT_TRUE(app->shuttingDown());
  EXPECT_FALSE(app->runner().Busy());

  // A task that does not end in time is left to the end of the process.
  std::atomic<bool> release{false};
  // A task that spins until released makes finish time out after 100 ms and return false;
  // releasing it lets waitTasks end.
  app->startTask([&] {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  EXPECT_FALSE(app->finish(std::chrono::milliseconds(100)));
  release = true;
  EXPECT_TRUE(app->waitTasks(std::chrono::seconds(5)));
}

// The job's program does not exist, so startJob must leave busy off and show one message naming
// the program.
TEST_F(AppTest, ARefusedJobStartClearsBusyAndSaysWhy) {
  start();
  runner::Job job;
  job.Kind = "compile";
  job.Argv = {path("no-such-tool")};
  app->startJob(nullptr, job);
  EXPECT_FALSE(app->wantBusy());
  ASSERT_EQ(ui.messages().size(), 1u);
  EXPECT_NE(ui.messages()[0].find("no-such-tool"), std::string::npos) << ui.messages()[0];
}

TEST_F(AppTest, TheEditorGetsTheExpandedArguments) {
  // editor.sh writes each argument on its own line to args.txt.part, then renames the file. The
  // test therefore sees args.txt only once it is complete.
  const fs::path script = tmp.path / "bin" / "editor.sh";
  writeFile(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args.txt.part\"\n"
                    "mv \"$(dirname \"$0\")/args.txt.part\" \"$(dirname \"$0\")/args.txt\"\n");
  ::chmod(script.c_str(), 0755);
  config::Config cfg = config::Default();
  cfg.Editor.Command = script.string();
  // "{file}:{line}" expands to the path and 12, and "{name}" to the base name. The log quotes each
  // argument, escaping quotes inside it.
  cfg.Editor.Args = std::vector<std::string>{"--goto", "{file}:{line}", "{name}"};
  start(cfg);
  const std::string file = path("src/a \"b\".v");
  app->OpenInEditor(file, 12);
  const fs::path args = tmp.path / "bin" / "args.txt";
  ASSERT_TRUE(testsupport::eventually([&] { return fs::exists(args); }));
  EXPECT_EQ(readFile(args), "--goto\n" + file + ":12\na \"b\".v\n");
  EXPECT_EQ(drainLog(), std::vector<std::string>{"[Editor] " + script.string() +
                                                 R"( with 3 argument(s): "--goto" ")" + path("src/a \\\"b\\\".v") +
                                                 R"(:12" "a \"b\".v")"});
  EXPECT_TRUE(ui.messages().empty());
}

// A command of blanks falls back to "code", and an empty template list passes the file alone. PATH
// points at the temporary folder, so "code" is not found and the start fails with one message.
TEST_F(AppTest, TheDefaultEditorWithNoTemplatesGetsTheFileAlone) {
  config::Config cfg = config::Default();
  cfg.Editor.Command = "  ";
  cfg.Editor.Args = std::vector<std::string>{};
  start(cfg);
  testsupport::ScopedEnv noPath("PATH", tmp.path.string());  // no "code" to be found
  app->OpenInEditor("/w/top.v", 3);
  EXPECT_EQ(drainLog(), std::vector<std::string>{R"([Editor] code with 1 argument(s): "/w/top.v")"});
  ASSERT_EQ(ui.messages().size(), 1u);
  EXPECT_TRUE(ui.messages()[0].starts_with("Could not start the editor:\n")) << ui.messages()[0];
  EXPECT_TRUE(ui.messages()[0].ends_with(
      "\n\nConfigure it in Tools -> Edit Configuration File (editor.command / editor.args)."));
}

// An empty path is ignored without touching the window, and an existing file opens at its line. A
// missing file is logged and reported, and nothing is opened.
TEST_F(AppTest, SourceView) {
  start();
  writeFile(tmp.path / "a.v", "module a; endmodule\n");
  app->ShowInView("", 1, 1);
  EXPECT_TRUE(win.calls.empty());
  app->ShowInView(path("a.v"), 4, 2);
  ASSERT_EQ(win.opened.size(), 1u);
  EXPECT_EQ(win.opened[0].path, path("a.v"));
  EXPECT_EQ(win.opened[0].line, 4);
  app->ShowInView(path("gone.v"), 1, 0);
  EXPECT_EQ(win.opened.size(), 1u);
  EXPECT_EQ(drainLog(), std::vector<std::string>{"[View] file no longer exists: " + path("gone.v")});
  EXPECT_EQ(ui.messages(), std::vector<std::string>{"The file does not exist (any more):\n" + path("gone.v")});
}

}  // namespace
}  // namespace tarn::app
