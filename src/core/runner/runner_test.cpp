/*
 * Tests the runner end to end against /bin/sh scripts and two fixture scripts, tree.sh and
 * escape.sh, which write a grandchild's process id to a file and print "started". The first group
 * feeds the line splitter and cleaner directly. The rest run real jobs, captured runs and detached
 * starts and check their Result fields, the tagged lines and the log files. They also check that
 * cancels, time limits and interrupts end the whole process tree, and that an escaped process
 * cannot hold a job open. The interrupt cases run in child processes, because the interrupt state
 * lasts for the whole process.
 */
#include "core/runner/runner.hpp"
#include "testsupport.hpp"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "core/platform/platform.hpp"
#include "core/runner/lines.hpp"

namespace tarn::runner {
namespace {

using testsupport::processGone;
using testsupport::eventually;

using testsupport::TempDir;
using testsupport::readFile;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A bound on how long a test waits for a job before it calls it hung: a
// liveness guard, not a measurement.
constexpr auto kHang = 60s;

// Fixture scripts are located through TARN_SOURCE_ROOT, so the tests do not depend on the working
// folder.
std::string fixture(const char* name) {
  return std::string(TARN_SOURCE_ROOT) + "/tests/fixtures/runner/" + name;
}

std::vector<std::string> sh(const std::string& script) { return {"/bin/sh", "-c", script}; }

// Gives 0 when the file is missing or holds no number, which the callers' checks for a value
// greater than 0 reject.
int readPid(const fs::path& file) {
  int pid = 0;
  std::ifstream(file) >> pid;
  return pid;
}

// Collects the lines a runner hands out.
struct LineLog {
  // Locked because OnLine may be called from both reader threads at once.
  std::mutex mu;
  std::vector<Line> lines;
  void add(const Line& l) {
    std::lock_guard lk(mu);
    lines.push_back(l);
  }
  std::vector<std::string> texts(const std::string& stream) {
    std::lock_guard lk(mu);
    std::vector<std::string> out;
    for (const auto& l : lines)
      if (l.Stream == stream) out.push_back(l.Text);
    return out;
  }
  bool has(const std::string& text) {
    std::lock_guard lk(mu);
    return std::ranges::any_of(lines, [&](const Line& l) { return l.Text == text; });
  }
};

// When a job hangs past kHang, the test records a failure, cancels the job and still waits. The
// bounded drain after a cancel lets that final Wait return.
Result waitOrFail(Running& r) {
  auto res = r.Done().TakeFor(kHang);
  if (!res) {
    ADD_FAILURE() << "job did not end";
    r.Cancel();
    return r.Wait();
  }
  return std::move(*res);
}

// ---- Line reading -------------------------------------------------------------

std::vector<std::string> splitAll(const std::vector<std::string>& chunks) {
  detail::LineSplitter sp;
  std::vector<std::string> out;
  auto emit = [&](std::string_view l) {
    std::string s;
    detail::appendCleanLine(s, l);
    out.push_back(s);
  };
  for (const auto& c : chunks) sp.feed(c, emit);
  sp.finish(emit);
  return out;
}

TEST(RunnerLines, SplitAndClean) {
  using V = std::vector<std::string>;
  // CRLF ends a line and a CR inside a line is kept; "a\r\r\n" gives "a", so every CR just before
  // the LF is dropped.
  EXPECT_EQ(splitAll({"a\r\nb\rc\n"}), (V{"a", "b\rc"}));
  EXPECT_EQ(splitAll({"x"}), (V{"x"}));
  EXPECT_EQ(splitAll({"one\ntw", "o\nthr", "ee"}), (V{"one", "two", "three"}));
  // Two bare LFs give two empty lines, not none.
  EXPECT_EQ(splitAll({"\n\n"}), (V{"", ""}));
  EXPECT_EQ(splitAll({"a\r\r\n"}), (V{"a"}));
  EXPECT_EQ(splitAll({"p\xff\xfeq\n"}), (V{"p\xEF\xBF\xBDq"})) << "one U+FFFD per invalid run";
  EXPECT_EQ(splitAll({"\xff" "a\xfe\n"}), (V{"\xEF\xBF\xBD" "a\xEF\xBF\xBD"}));
  EXPECT_EQ(splitAll({"caf\xc3\xa9 \xe2\x82\xac\n"}), (V{"caf\xc3\xa9 \xe2\x82\xac"}));
  EXPECT_EQ(splitAll({"\xed\xa0\x80!\n"}), (V{"\xEF\xBF\xBD!"})) << "an encoded surrogate is invalid";
  // A multi-byte character split across two feeds is joined again and not replaced.
  EXPECT_EQ(splitAll({"caf\xc3", "\xa9\n"}), (V{"caf\xc3\xa9"})) << "a sequence split across reads";
}

TEST(RunnerLines, LongLinesAreCutAfterFourMiB) {
  // 10,000,000 bytes with no LF, fed one read chunk at a time; the splitter must cut it into
  // pieces instead of holding it all.
  const std::size_t total = 10'000'000;
  const std::string chunk(detail::kReadChunk, 'a');
  detail::LineSplitter sp;
  std::vector<std::size_t> pieces;
  auto emit = [&](std::string_view l) { pieces.push_back(l.size()); };
  std::size_t fed = 0;
  while (fed < total) {
    std::size_t n = std::min(chunk.size(), total - fed);
    sp.feed(std::string_view(chunk).substr(0, n), emit);
    fed += n;
  }
  sp.finish(emit);
  // Two forced cuts each past kMaxPendingLine, then the rest at finish, with no byte lost.
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_GT(pieces[0], detail::kMaxPendingLine);
  EXPECT_GT(pieces[1], detail::kMaxPendingLine);
  EXPECT_EQ(pieces[0] + pieces[1] + pieces[2], total);

  // Exactly 4 MiB stays pending.
  detail::LineSplitter exact;
  int emitted = 0;
  // A pending line of exactly kMaxPendingLine bytes is not cut, so the cut happens only once the
  // line is longer than that.
  exact.feed(std::string(detail::kMaxPendingLine, 'b'), [&](std::string_view) { ++emitted; });
  EXPECT_EQ(emitted, 0);
}

// ---- Jobs ---------------------------------------------------------------------

TEST(RunnerJob, StreamsTaggedLinesAndCollectsOutput) {
  LineLog log;
  std::atomic<int> startedPid{0};
  std::atomic<bool> lineBeforeStart{false};
  Options opts;
  opts.OnLine = [&](const Line& l) {
    // A line arriving while startedPid is still 0 would mean OnLine ran before OnStart.
    if (startedPid == 0) lineBeforeStart = true;
    log.add(l);
  };
  opts.OnStart = [&](Running& r) { startedPid = r.Pid(); };
  Runner runner(opts);
  Job job{.Kind = "lint", .Engine = "verilator", .Label = "lint (verilator)",
          .Argv = sh("echo one; echo two >&2; printf 'a\\r\\nb\\rc\\n'; printf '\\377\\376z\\n'; printf x")};
  auto res = runner.RunJob(job);
  ASSERT_TRUE(res) << res.error().text();
  EXPECT_TRUE(res->OK());
  EXPECT_EQ(res->ExitCode, 0);
  EXPECT_FALSE(res->Err);
  EXPECT_GT(startedPid.load(), 0);
  EXPECT_FALSE(lineBeforeStart);
  // The two bytes \377\376 become one U+FFFD, and the final "x" is flushed at end of stream.
  EXPECT_EQ(log.texts("out"), (std::vector<std::string>{"one", "a", "b\rc", "\xEF\xBF\xBDz", "x"}));
  EXPECT_EQ(log.texts("err"), (std::vector<std::string>{"two"}));
  for (const auto& l : log.lines) {
    EXPECT_EQ(l.Kind, "lint");
    EXPECT_EQ(l.Engine, "verilator");
  }
  // Both streams, each line with one LF; lines of one stream in order.
  std::string outOnly = res->Output;
  auto two = outOnly.find("two\n");
  ASSERT_NE(two, std::string::npos) << res->Output;
  // The stderr line must begin at a line start, so no other line was split around it.
  ASSERT_TRUE(two == 0 || outOnly[two - 1] == '\n') << res->Output;
  outOnly.erase(two, 4);
  EXPECT_EQ(outOnly, "one\na\nb\rc\n\xEF\xBF\xBDz\nx\n");
  EXPECT_EQ(res->Kind, "lint");
  EXPECT_EQ(res->Label, "lint (verilator)");
  EXPECT_EQ(res->Argv, job.Argv);
  EXPECT_FALSE(runner.Busy());
}

TEST(RunnerJob, ExitCodesAndStartErrors) {
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    int exitCode;
    const char* err;  // "" = none; for start errors the text of RunJob's error
    bool startFails;
  };
  // "kill -TERM $$" makes the shell end itself by signal 15, hence exit code 128+15 = 143 and
  // "exit status 143".
  const std::vector<Case> cases = {
      {"ok", sh("exit 0"), 0, "", false},
      {"exit code", sh("exit 3"), 3, "exit status 3", false},
      {"signal", sh("kill -TERM $$"), 128 + SIGTERM, "exit status 143", false},
      {"not found", {"tarn-no-such-program-xyz"}, 0,
       "start tarn-no-such-program-xyz: executable file not found in PATH", true},
      {"blank program", {"  ", "x"}, 0, "empty command for simulate", true},
      {"empty argv", {}, 0, "empty command for simulate", true},
  };
  Runner runner;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto res = runner.RunJob(Job{.Kind = "simulate", .Label = "simulate", .Argv = c.argv});
    // The runner is idle as soon as RunJob returns, for start failures and finished jobs alike.
    EXPECT_FALSE(runner.Busy());
    if (c.startFails) {
      ASSERT_FALSE(res);
      EXPECT_EQ(res.error().text(), c.err);
      continue;
    }
    ASSERT_TRUE(res) << res.error().text();
    EXPECT_EQ(res->ExitCode, c.exitCode);
    EXPECT_EQ(res->Err ? res->Err->text() : "", c.err);
    EXPECT_EQ(res->OK(), c.exitCode == 0);
  }
}

TEST(RunnerJob, EnvironmentDefaultsAndExplicit) {
  const char* oldTerm = std::getenv("TERM");
  std::string saved = oldTerm ? oldTerm : "";
  ::setenv("TERM", "xterm", 1);
  Runner runner;
  auto res = runner.RunJob(Job{.Kind = "k", .Argv = sh("echo \"$NO_COLOR $TERM\"")});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->Output, "1 dumb\n");
  // An explicit Env is the whole environment: NO_COLOR is absent and only ONLY is set.
  res = runner.RunJob(Job{.Kind = "k", .Argv = sh("echo \"[$NO_COLOR] $ONLY\""), .Env = {"ONLY=me"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->Output, "[] me\n");
  if (oldTerm) ::setenv("TERM", saved.c_str(), 1);
  else ::unsetenv("TERM");
}

TEST(RunnerJob, WorkingFolder) {
  TempDir tmp;
  Runner runner;
  auto res = runner.RunJob(Job{.Kind = "k", .Argv = sh("pwd"), .Dir = tmp.path.string()});
  ASSERT_TRUE(res);
  // The shell reports the resolved path, hence canonical; Result.Dir keeps the text exactly as it
  // was given.
  EXPECT_EQ(res->Output, fs::canonical(tmp.path).string() + "\n");
  EXPECT_EQ(res->Dir, tmp.path.string());
}

TEST(RunnerJob, SecondStartIsRefusedWithTheBusyText) {
  Runner runner;
  auto first = runner.Start(Job{.Kind = "compile", .Label = "compile (iverilog)", .Argv = sh("sleep 30")});
  ASSERT_TRUE(first) << first.error().text();
  auto second = runner.Start(Job{.Kind = "lint", .Label = "lint (slang)", .Argv = sh("exit 0")});
  ASSERT_FALSE(second);
  EXPECT_TRUE(IsBusy(second.error()));
  // The message names the running job's label and its elapsed time with one decimal.
  EXPECT_TRUE(RE2::FullMatch(second.error().text(),
                             R"(another job is already running: compile \(iverilog\) \(\d+\.\ds elapsed\); cancel it first)"))
      << second.error().text();
  // The first job is unaffected.
  EXPECT_EQ(runner.Current(), *first);
  // The refused start must not have disturbed the first job, which is still running.
  EXPECT_FALSE((*first)->Done().Ready());
  EXPECT_TRUE(runner.CancelCurrent());
  Result r = waitOrFail(**first);
  EXPECT_TRUE(r.Cancelled);
  EXPECT_FALSE(r.TimedOut);
  EXPECT_FALSE(r.OK());
  EXPECT_FALSE(runner.Busy());
  EXPECT_FALSE(runner.CancelCurrent()) << "idle";
}

TEST(RunnerJob, DoneRunsWhenIdleAndBeforeRunJobReturns) {
  std::atomic<bool> busyInDone{true};
  std::atomic<bool> doneReturned{false};
  std::atomic<bool> startedFromDone{false};
  Runner* self = nullptr;
  Options opts;
  opts.OnDone = [&](const Result& r) {
    // Inside OnDone the runner must already report idle.
    busyInDone = self->Busy();
    if (r.Kind == "first") {
      // The runner is idle here: the next job may start from the callback.
      auto next = self->Start(Job{.Kind = "second", .Argv = sh("exit 0")});
      startedFromDone = next.has_value();
    }
    // The pause widens the window: if RunJob returned before OnDone had finished, doneReturned
    // would still be false at the check below.
    std::this_thread::sleep_for(50ms);
    if (r.Kind == "first") doneReturned = true;
  };
  Runner runner(opts);
  self = &runner;
  auto res = runner.RunJob(Job{.Kind = "first", .Argv = sh("exit 0")});
  ASSERT_TRUE(res);
  EXPECT_TRUE(doneReturned);
  EXPECT_FALSE(busyInDone);
  EXPECT_TRUE(startedFromDone);
  // The job started from inside OnDone must finish as well, leaving the runner idle.
  EXPECT_TRUE(eventually([&] { return !runner.Busy(); }));
}

TEST(RunnerJob, TimeLimit) {
  Runner runner;
  auto res = runner.RunJob(Job{.Kind = "k", .Argv = sh("echo before; sleep 30; echo after"), .Timeout = 300ms});
  ASSERT_TRUE(res);
  EXPECT_TRUE(res->TimedOut);
  EXPECT_FALSE(res->Cancelled);
  EXPECT_FALSE(res->OK());
  // The time limit kills the tree with SIGKILL (9), giving 128+9 = 137, and "after" is never
  // printed.
  EXPECT_EQ(res->ExitCode, 128 + SIGKILL);
  EXPECT_EQ(res->Output, "before\n");

  // A job that ends well inside its limit is never marked, and nothing is
  // killed after it.
  res = runner.RunJob(Job{.Kind = "k", .Argv = sh("exit 0"), .Timeout = 60s});
  ASSERT_TRUE(res);
  EXPECT_FALSE(res->TimedOut);
  EXPECT_TRUE(res->OK());
}

TEST(RunnerJob, CancelEndsTheWholeTree) {
  TempDir tmp;
  fs::path pidfile = tmp.path / "grandchild";
  LineLog log;
  Runner runner(Options{.OnLine = [&](const Line& l) { log.add(l); }});
  auto run = runner.Start(Job{.Kind = "simulate", .Argv = {"/bin/sh", fixture("tree.sh"), pidfile.string()}});
  ASSERT_TRUE(run) << run.error().text();
  // The id file is read only after the "started" line has arrived.
  ASSERT_TRUE(eventually([&] { return log.has("started"); }));
  int grandchild = readPid(pidfile);
  ASSERT_GT(grandchild, 0);
  ASSERT_FALSE(processGone(grandchild));
  EXPECT_TRUE(runner.CancelCurrent());
  Result r = waitOrFail(**run);
  EXPECT_TRUE(r.Cancelled);
  EXPECT_FALSE(r.OK());
  // The grandchild belongs to the tree, so the cancel must end it too, not just the shell.
  EXPECT_TRUE(eventually([&] { return processGone(grandchild); })) << "grandchild " << grandchild << " survived";
  // A cancel after the end changes nothing.
  (*run)->Cancel();
  EXPECT_FALSE(runner.Busy());
}

// A grandchild that left the process group keeps the pipes open for ever; the
// job must still end once it has been cancelled or timed out.
struct EscapeCase {
  const char* name;
  bool timeout;
};

TEST(RunnerJob, EscapedGrandchildHoldingThePipesDoesNotHoldTheJob) {
  for (auto c : {EscapeCase{"cancel", false}, EscapeCase{"time limit", true}}) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    fs::path pidfile = tmp.path / "escaped";
    LineLog log;
    Runner runner(Options{.OnLine = [&](const Line& l) { log.add(l); }});
    Job job{.Kind = "simulate", .Argv = {"/bin/sh", fixture("escape.sh"), pidfile.string()}};
    // The time-limit case makes no Cancel call; only the 1 s deadline ends the job.
    if (c.timeout) job.Timeout = 1s;
    auto run = runner.Start(job);
    ASSERT_TRUE(run) << run.error().text();
    ASSERT_TRUE(eventually([&] { return log.has("started"); }));
    int escaped = readPid(pidfile);
    ASSERT_GT(escaped, 0);
    if (!c.timeout) (*run)->Cancel();
    // The escaped process still holds the pipes, so the job can only end through the grace period
    // after which the readers are given up.
    Result r = waitOrFail(**run);
    EXPECT_EQ(r.Cancelled, !c.timeout);
    EXPECT_EQ(r.TimedOut, c.timeout);
    EXPECT_EQ(r.Output, "started\n");
    EXPECT_FALSE(runner.Busy());
    // It must still be alive: the runner ends only its own tree, so the test kills it itself.
    EXPECT_FALSE(processGone(escaped)) << "the escaped process was outside the tree";
    ::kill(escaped, SIGKILL);
  }
}

TEST(RunnerJob, CancelRacingTheEndAlwaysFinishes) {
  Runner runner;
  for (int i = 0; i < 100; ++i) {
    auto run = runner.Start(Job{.Kind = "k", .Argv = sh("exit 0")});
    ASSERT_TRUE(run) << run.error().text();
    // The cancel races the job's own end, so either side may win.
    std::thread canceller([&] { runner.CancelCurrent(); });
    Result r = waitOrFail(**run);
    canceller.join();
    (*run)->Cancel();  // after the end: must never signal the collected id
    // 0 when the shell exited first, 137 when the kill came first; both must produce a Result.
    EXPECT_TRUE(r.ExitCode == 0 || r.ExitCode == 128 + SIGKILL) << r.ExitCode;
    ASSERT_TRUE(eventually([&] { return !runner.Busy(); }));
  }
}

TEST(RunnerJob, ChattyJobIsKeptWhole) {
  // 2,000,000 lines of 31 bytes: 62 MB collected and handed out line by line.
  std::atomic<long> lines{0};
  Runner runner(Options{.OnLine = [&](const Line&) { ++lines; }});
  auto res = runner.RunJob(
      Job{.Kind = "k", .Argv = sh("yes 0123456789abcdef0123456789abcd | head -n 2000000")});
  ASSERT_TRUE(res);
  EXPECT_EQ(lines.load(), 2'000'000);
  EXPECT_EQ(res->Output.size(), 2'000'000u * 31);
  EXPECT_EQ(res->Output.substr(res->Output.size() - 31), "0123456789abcdef0123456789abcd\n");
}

TEST(RunnerJob, CleansLinesWhereverTheReadsSplitThem) {
  // Plain lines mixed with CRs, invalid bytes, multi-byte characters and lines
  // longer than one read, so lines of every kind straddle read boundaries.
  TempDir tmp;
  std::string raw, want;
  std::vector<std::string> wantLines;
  for (int i = 0; i < 60000; ++i) {
    std::string line, clean;
    // Every thirteen lines bring one CR-terminated line, one with invalid bytes, one with
    // multi-byte characters and one with an inner CR.
    switch (i % 13) {
      case 3: line = "cr " + std::to_string(i) + "\r"; clean = "cr " + std::to_string(i); break;
      case 5: line = "bad \xff\xfe" + std::to_string(i); clean = "bad \xEF\xBF\xBD" + std::to_string(i); break;
      case 7: line = "caf\xc3\xa9 \xe2\x82\xac " + std::to_string(i); clean = line; break;
      case 11: line = "in\rner"; clean = line; break;
      default: line = "plain line " + std::to_string(i); clean = line;
    }
    // Every 5000th line is replaced by 100,000 + i 'L' characters, so some lines are longer than
    // one read.
    if (i % 5000 == 4999) line = clean = std::string(100000 + i, 'L');
    raw += line + "\n";
    want += clean + "\n";
    wantLines.push_back(clean);
  }
  // The last line has a cut-off multi-byte start and no LF: at end of stream it becomes U+FFFD and
  // is collected with an LF.
  raw += "tail without LF \xc3";
  want += "tail without LF \xEF\xBF\xBD\n";
  wantLines.push_back("tail without LF \xEF\xBF\xBD");
  std::ofstream(tmp.path / "mixed.txt", std::ios::binary) << raw;

  std::vector<std::string> got;
  Runner runner(Options{.OnLine = [&](const Line& l) { got.push_back(l.Text); }});
  auto res = runner.RunJob(Job{.Kind = "k", .Argv = {"/bin/cat", (tmp.path / "mixed.txt").string()}});
  ASSERT_TRUE(res);
  // Compared with == so that a mismatch does not print tens of megabytes.
  EXPECT_TRUE(res->Output == want) << "collected output differs";
  ASSERT_EQ(got.size(), wantLines.size());
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], wantLines[i]) << "line " << i;
}

// A process that ends its jobs on interrupts, as tarnctl does: the signal
// ends the running job's whole tree as a time limit would and marks it
// interrupted; afterwards no job, captured run or supervised child starts.
// Returns 0 or the number of the first check that failed.
int interruptScenario(int sig) {
  // Interrupts are caught first, then jobs are set to end on them, so the signal sent below is
  // handled and not fatal.
  platform::catchInterrupts();
  EndJobsOnInterrupt();
  TempDir tmp;
  const fs::path pidfile = tmp.path / "grandchild";
  LineLog log;
  Runner runner(Options{.OnLine = [&](const Line& l) { log.add(l); }});
  if (runner.Interrupted()) return 1;
  auto run = runner.Start(Job{.Kind = "simulate", .Argv = {"/bin/sh", fixture("tree.sh"), pidfile.string()}});
  if (!run) return 2;
  if (!eventually([&] { return log.has("started"); })) return 3;
  const int grandchild = readPid(pidfile);
  if (grandchild <= 0 || processGone(grandchild)) return 4;
  ::kill(::getpid(), sig);
  auto res = (*run)->Done().TakeFor(10s);
  if (!res) return 5;
  // An interrupted job is also cancelled, but neither timed out nor OK.
  if (!res->Interrupted || !res->Cancelled || res->TimedOut || res->OK()) return 6;
  if (!eventually([&] { return processGone(grandchild); })) return 7;
  if (platform::interruptSignal() != sig || !Interrupted() || !runner.Interrupted()) return 8;
  auto again = runner.Start(Job{.Kind = "k", .Argv = sh("true")});
  // After the interrupt, a start is refused with the interrupted cause and exactly
  // kInterruptedText.
  if (again || !IsInterrupted(again.error()) || again.error().text() != kInterruptedText) return 9;
  if (runner.Busy()) return 10;
  // Captured runs are refused as well, and report it through Interrupted and Err.
  auto cap = RunCaptured({"/bin/true"}, "", 0ns, {});
  if (!cap.Interrupted || !cap.Err) return 11;
  // A second signal changes nothing: the first one is the run's.
  ::kill(::getpid(), sig == SIGINT ? SIGTERM : SIGINT);
  if (platform::interruptSignal() != sig) return 12;
  return 0;
}

TEST(RunnerInterrupt, EndsTheJobTreeAndStartsNothingAfter) {
  // The interrupt state is the process's for good: each case runs in a
  // process of its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    // _Exit skips destructors and exit handlers, so the scenario's return value becomes the
    // child's exit code; any non-zero code names the failed check.
    EXPECT_EXIT(std::_Exit(interruptScenario(sig)), ::testing::ExitedWithCode(0), "");
  }
  // This process never asked for it: an interrupt state it does not have.
  EXPECT_FALSE(Interrupted());
}

// ---- Log files ----------------------------------------------------------------

std::string expectedStamp(std::chrono::system_clock::time_point t) {
  // The stamp is worked out independently with localtime_r and strftime, to check fileStamp.
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

TEST(RunnerLog, NameAndHeader) {
  struct Case {
    const char* tz;
    const char* offset;  // how the started line must end
  };
  // POSIX TZ signs are inverted: "XYZ-2" is two hours east of UTC, so "+02:00", and "ABC+3:30"
  // gives "-03:30".
  for (auto c : {Case{"UTC0", "Z"}, Case{"XYZ-2", "+02:00"}, Case{"ABC+3:30", "-03:30"}}) {
    SCOPED_TRACE(c.tz);
    ::setenv("TZ", c.tz, 1);
    ::tzset();
    TempDir tmp;
    Runner runner;
    Job job{.Kind = "lint", .Engine = "verilator", .Argv = {"/bin/sh", "-c", "echo hi; exit 2"},
            .Dir = tmp.path.string(), .LogDir = tmp.path.string()};
    auto res = runner.RunJob(job);
    ASSERT_TRUE(res);
    ASSERT_FALSE(res->LogPath.empty());
    fs::path expected = tmp.path / ".tarnwick" / ("lint_verilator_" + expectedStamp(res->StartedAt) + ".log");
    EXPECT_EQ(fs::path(res->LogPath), expected);
    std::string text = readFile(expected);
    std::string started, duration;
    ASSERT_TRUE(RE2::FullMatch(text,
                               "# command: /bin/sh -c echo hi; exit 2\n"
                               "# dir: " + RE2::QuoteMeta(tmp.path.string()) + "\n"
                               "# started: (\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(?:Z|[+-]\\d\\d:\\d\\d))\n"
                               "# duration: (\\d+\\.\\d\\d)s\n"
                               "# exit: 2 cancelled=false timedOut=false\n"
                               "\n"
                               "hi\n",
                               &started, &duration))
        << text;
    EXPECT_TRUE(started.ends_with(c.offset)) << started;
    // umask(umask(0)) reads the umask and puts it back; the folder must have 0755 less the umask.
    EXPECT_EQ(fs::status(tmp.path / ".tarnwick").permissions() & fs::perms::all,
              fs::perms(0755) & ~fs::perms(::umask(::umask(0))));
  }
  ::unsetenv("TZ");
  ::tzset();
}

TEST(RunnerLog, WithoutEngineAndSameSecondReplaces) {
  TempDir tmp;
  Runner runner;
  Job job{.Kind = "compile", .Argv = sh("echo first"), .LogDir = tmp.path.string()};
  auto a = runner.RunJob(job);
  ASSERT_TRUE(a);
  EXPECT_TRUE(RE2::FullMatch(fs::path(a->LogPath).filename().string(), R"(compile_\d{8}-\d{6}\.log)"))
      << a->LogPath;
  job.Argv = sh("echo second");
  auto b = runner.RunJob(job);
  ASSERT_TRUE(b);
  // The two names coincide only when both jobs started in the same second, and only then can the
  // test check that the later log replaced the earlier one.
  if (a->LogPath == b->LogPath) {
    EXPECT_TRUE(readFile(b->LogPath).ends_with("\nsecond\n")) << "the later job replaces the file";
  }
}

TEST(RunnerLog, UnwritableFolderLeavesResultAlone) {
  TempDir tmp;
  // LogDir is a regular file, so .tarnwick cannot be created beneath it.
  fs::path blocker = tmp.path / "file";
  std::ofstream(blocker) << "x";
  Runner runner;
  auto res = runner.RunJob(Job{.Kind = "lint", .Argv = sh("echo ok"), .LogDir = blocker.string()});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->LogPath, "");
  EXPECT_TRUE(res->OK());
  EXPECT_EQ(res->Output, "ok\n");
}

// ---- Captured runs and detached starts ------------------------------------------

TEST(RunnerCaptured, MergedSplitStdinAndErrors) {
  auto c = RunCaptured(sh("printf a; printf b >&2; printf c"), "", 0s, "");
  // One merged pipe keeps the write order across both streams: "abc".
  EXPECT_EQ(c.Output, "abc");
  EXPECT_EQ(c.ExitCode, 0);
  EXPECT_FALSE(c.Err);

  auto s = RunCapturedSplit(sh("echo out; echo err >&2; exit 3"), "", 0s, "");
  EXPECT_EQ(s.Stdout, "out\n");
  EXPECT_EQ(s.Stderr, "err\n");
  EXPECT_EQ(s.ExitCode, 3);
  ASSERT_TRUE(s.Err);
  EXPECT_EQ(s.Err->text(), "exit status 3");

  auto in = RunCaptured({"/bin/cat"}, "", 0s, "module m;\nendmodule\n");
  EXPECT_EQ(in.Output, "module m;\nendmodule\n");
  // With empty input text, cat reads the null device and ends at once.
  auto noIn = RunCaptured(sh("cat; echo end"), "", 0s, "");
  EXPECT_EQ(noIn.Output, "end\n") << "empty input text means the null device";

  // Input the program never reads does not hold the run.
  auto unread = RunCaptured(sh("exit 0"), "", 0s, std::string(1 << 20, 'x'));
  EXPECT_EQ(unread.ExitCode, 0);

  auto env = RunCaptured(sh("echo \"$NO_COLOR $TERM\""), "", 0s, "");
  EXPECT_EQ(env.Output, "1 dumb\n");

  auto empty = RunCaptured({}, "", 0s, "");
  EXPECT_EQ(empty.Output, "");
  EXPECT_EQ(empty.ExitCode, -1);
  ASSERT_TRUE(empty.Err);
  EXPECT_EQ(empty.Err->text(), "empty command");
  auto emptySplit = RunCapturedSplit({}, "", 0s, "");
  EXPECT_EQ(emptySplit.ExitCode, -1);

  auto missing = RunCaptured({"tarn-no-such-program-xyz"}, "", 0s, "");
  // A missing program gives a start error with the no_such_file_or_directory cause and leaves
  // ExitCode at 0, unlike the -1 for an empty list.
  EXPECT_EQ(missing.ExitCode, 0);
  ASSERT_TRUE(missing.Err);
  EXPECT_TRUE(missing.Err->is(std::errc::no_such_file_or_directory));
}

TEST(RunnerCaptured, TimeLimitEndsTheWholeGroup) {
  TempDir tmp;
  fs::path pidfile = tmp.path / "grandchild";
  auto c = RunCaptured({"/bin/sh", fixture("tree.sh"), pidfile.string()}, "", 500ms, "");
  ASSERT_TRUE(c.Err);
  // FormatDuration writes 500 ms as "500ms" and 1500 ms below as "1.5s".
  EXPECT_EQ(c.Err->text(), "timed out after 500ms");
  EXPECT_EQ(c.Output, "started\n");
  // The tree is ended with SIGKILL, hence 128+9.
  EXPECT_EQ(c.ExitCode, 128 + SIGKILL);
  int grandchild = readPid(pidfile);
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(eventually([&] { return processGone(grandchild); })) << "grandchild " << grandchild << " survived";

  auto s = RunCapturedSplit(sh("echo before; sleep 30"), "", 1500ms, "");
  ASSERT_TRUE(s.Err);
  EXPECT_EQ(s.Err->text(), "timed out after 1.5s");
  EXPECT_EQ(s.Stdout, "before\n");
}

TEST(RunnerCaptured, EscapedGrandchildDoesNotHoldATimedRun) {
  TempDir tmp;
  fs::path pidfile = tmp.path / "escaped";
  // The escaped process keeps the pipes open, so the timed run can end only through the grace
  // period.
  auto c = RunCaptured({"/bin/sh", fixture("escape.sh"), pidfile.string()}, "", 1s, "");
  ASSERT_TRUE(c.Err);
  EXPECT_EQ(c.Err->text(), "timed out after 1s");
  EXPECT_EQ(c.Output, "started\n");
  int escaped = readPid(pidfile);
  ASSERT_GT(escaped, 0);
  ::kill(escaped, SIGKILL);
}

TEST(RunnerDetached, StartsWithoutBeingAJob) {
  TempDir tmp;
  // The script writes to a temporary name and then renames it, so once marker exists its content
  // is complete.
  auto pid = StartDetached(sh("echo \"$NO_COLOR\" > marker.tmp; mv marker.tmp marker"), tmp.path.string());
  ASSERT_TRUE(pid) << pid.error().text();
  EXPECT_GT(*pid, 0);
  ASSERT_TRUE(eventually([&] { return fs::exists(tmp.path / "marker"); }));
  EXPECT_EQ(readFile(tmp.path / "marker"), "1\n");

  auto empty = StartDetached({}, "");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().text(), "empty command");
  // A missing program fails at the start and no process id is returned.
  EXPECT_FALSE(StartDetached({"tarn-no-such-program-xyz"}, ""));
}

}  // namespace
}  // namespace tarn::runner
