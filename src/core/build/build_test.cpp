/*
 * Tests of the build steps at three levels. SummarizeToolRun and ToolMessages are checked on
 * runner results built by hand, with no process started. The IverilogSteps fixture copies a
 * fixture folder into a temporary work folder and runs Compile and Simulate with the installed
 * Icarus tools; it skips when they are missing. The Hooks test hands both steps a ScriptedRunner
 * and a cancel mark over a fake tool set. It checks that the caller's runner is used, that cancels
 * and refusals reach the outcome, and that the request's job names reach the job.
 */
#include "core/build/build.hpp"

#include <gtest/gtest.h>

#include "testsupport.hpp"

namespace tarn::build {
namespace {

using namespace std::chrono_literals;
using testsupport::TempDir;
using testsupport::writeFile;

// Each fixture named by a test is a folder below this one; IverilogSteps::request copies it whole
// into the work folder.
const fs::path kFixtures = fs::path(TARN_SOURCE_ROOT) / "tests" / "fixtures" / "ctl" / "build";

TEST(SummarizeToolRun, FirstMatchWins) {
  diag::Diagnostic err;
  err.Severity = diag::Severity::Error;
  diag::Diagnostic warn;
  warn.Severity = diag::Severity::Warning;
  diag::Diagnostic note;
  note.Severity = diag::Severity::Note;
  diag::Diagnostic verilatorWarn = warn;
  verilatorWarn.Engine = "verilator";

  // An exit code of 0 together with an error stands for a process that never started, as the
  // "never started" case shows. Any other code with an error stands for a run that ended badly.
  auto result = [](int64_t code, bool withErr) {
    runner::Result r;
    r.ExitCode = code;
    if (withErr) r.Err = Error(code == 0 ? "fork/exec: no such file" : "exit status 1");
    return r;
  };
  struct Case {
    std::string name;
    diag::List diags;
    runner::Result res;
    std::string summary;
    int code;
  };
  // A Duration of 2600ms is expected to read "3s", and 1200ms reads "1s" in ToolMessages below, so
  // the shown time is rounded to the nearest second. The case also carries an Error finding and
  // still gets 3, because the time-out is matched before any finding.
  runner::Result timedOut = result(137, true);
  timedOut.TimedOut = true;
  timedOut.Duration = 2600ms;
  runner::Result cancelled = result(137, true);
  cancelled.Cancelled = true;
  // A warning with exit code 0 still gives 0 ("clean"). Warnings alone with a non-zero exit give 1
  // and the "are fatal" note. One Verilator warning among the two is enough to add the -Wno-fatal
  // hint, and both warnings are counted.
  const std::vector<Case> cases = {
      {"timed out", {err}, timedOut, "the tool was stopped after 3s", 3},
      {"cancelled", {}, cancelled, "the run was cancelled", 3},
      {"never started", {}, result(0, true), "the tool could not be started: fork/exec: no such file", 3},
      {"errors", {err, warn, note}, result(1, true), "1 error(s), 1 warning(s), 1 note(s)", 1},
      {"clean", {warn}, result(0, false), "0 error(s), 1 warning(s), 0 note(s)", 0},
      {"non-zero without findings",
       {},
       result(2, true),
       "0 error(s), 0 warning(s), 0 note(s); the tool exited non-zero without a parsed diagnostic",
       1},
      {"non-zero on warnings alone", {warn, warn, note}, result(1, true),
       "0 error(s), 2 warning(s), 1 note(s); failed: 2 warning(s) are fatal", 1},
      {"non-zero on Verilator's warnings", {verilatorWarn, warn}, result(1, true),
       "0 error(s), 2 warning(s), 0 note(s); failed: 2 warning(s) are fatal; -Wno-fatal lets them pass", 1},
  };
  // Each case is checked for both the text and the exit code; the case name goes into any failure
  // message.
  for (const auto& c : cases) {
    auto [summary, code] = SummarizeToolRun(c.diags, c.res);
    EXPECT_EQ(summary, c.summary) << c.name;
    EXPECT_EQ(code, c.code) << c.name;
  }
}

// The notes come in a fixed order: the exit code, then the time-out, then the log file. A result
// that never started (ExitCode 0 with an error) gives only the start message, and an empty Result
// gives no notes at all.
TEST(ToolMessages, InOrder) {
  runner::Result r;
  r.ExitCode = 137;
  r.Err = Error("signal: killed");
  r.TimedOut = true;
  r.Duration = 1200ms;
  r.LogPath = "/tmp/x/.tarnwick/compile.log";
  EXPECT_EQ(ToolMessages(r), (std::vector<std::string>{"the tool exited with code 137", "stopped after 1s",
                                                       "raw output: /tmp/x/.tarnwick/compile.log"}));
  runner::Result notStarted;
  notStarted.Err = Error("cannot start x: not found");
  EXPECT_EQ(ToolMessages(notStarted),
            (std::vector<std::string>{"the tool could not be started: cannot start x: not found"}));
  EXPECT_TRUE(ToolMessages(runner::Result{}).empty());
}

// The steps end to end with the real Icarus Verilog: a bench that passes,
// one with a syntax error, and a simulation without a build.
class IverilogSteps : public ::testing::Test {
 protected:
  // The context is detected on the empty work folder with an empty LoadResult, so no configuration
  // file takes part.
  void SetUp() override {
    if (!platform::findExecutable("iverilog") || !platform::findExecutable("vvp"))
      GTEST_SKIP() << "iverilog/vvp not found";
    config::LoadResult loaded;
    ctx = context::Context::Detect(work.path, loaded);
  }
  // Every .v file below the work folder becomes a source. The list is sorted because directory
  // iteration order is unspecified, which keeps the command line the same from run to run.
  CompileRequest request(const std::string& fixture) {
    fs::copy(kFixtures / fixture, work.path, fs::copy_options::recursive);
    CompileRequest req;
    req.Backend = "iverilog";
    req.Dir = work.path;
    for (const auto& e : fs::recursive_directory_iterator(work.path))
      if (e.path().extension() == ".v") req.Files.push_back(e.path());
    std::sort(req.Files.begin(), req.Files.end());
    req.ExtraArgs = "-g2012";
    req.TimeoutSec = 60;
    return req;
  }
  TempDir work{"tarn-build"};
  context::Context ctx;
};

TEST_F(IverilogSteps, CompileThenSimulate) {
  SimRequest sim;
  sim.Backend = "iverilog";
  sim.Dir = work.path;
  sim.TimeoutSec = 60;
  // This runs before any build, so the model is missing. The step must report
  // no_such_file_or_directory and start nothing, which leaves Argv empty.
  auto before = Simulate(ctx, sim);
  EXPECT_EQ(before.Verdict, "error");
  EXPECT_EQ(before.ModelError, std::errc::no_such_file_or_directory);
  EXPECT_TRUE(before.Argv.empty()) << "nothing may run without a build";

  auto built = Compile(ctx, request("nowave"));
  ASSERT_FALSE(built.CommandError);
  EXPECT_EQ(built.ExitCode, 0) << built.Summary << built.Result.Output;
  EXPECT_EQ(built.Artifact, (work.path / "sim.vvp").string());
  EXPECT_TRUE(built.Top.empty()) << "iverilog takes no guessed top";
  EXPECT_FALSE(built.Toolchain);

  // The "nowave" fixture writes no waveform. The run therefore exits 0 yet is judged "failed" with
  // ExitCode 1: WaveformNotWritten comes first, then the cause the sources give (no dump calls).
  sim.ExpectVcd = work.path / "wave.vcd";
  auto ran = Simulate(ctx, sim);
  EXPECT_EQ(ran.Result.ExitCode, 0) << ran.Result.Output;
  EXPECT_EQ(ran.Verdict, "failed");
  ASSERT_GE(ran.Findings.size(), 2u);
  EXPECT_EQ(ran.Findings[0].What, SimFinding::WaveformNotWritten);
  EXPECT_EQ(ran.Findings[1].What, SimFinding::WaveformCause);
  EXPECT_EQ(ran.Findings[1].Cause.Cause, hdl::WaveformCause::NoDumpCalls);
  EXPECT_EQ(ran.ExitCode, 1);
}

// A source that does not parse is a finding (ExitCode 1 with an Error diagnostic) and not a tool
// failure (3).
TEST_F(IverilogSteps, SyntaxErrorIsAFinding) {
  auto out = Compile(ctx, request("syntax"));
  ASSERT_FALSE(out.CommandError);
  EXPECT_EQ(out.ExitCode, 1);
  ASSERT_FALSE(out.Diags.empty());
  EXPECT_EQ(out.Diags.front().Severity, diag::Severity::Error);
}

// What a front end hands a step: its runner, its cancel mark and the names
// its log gives the job. The runner here answers as it is told and keeps
// the jobs it was asked to run.
class ScriptedRunner final : public runner::Executor {
 public:
  // Jobs are recorded before the answer is asked for, so a job the runner refuses is still
  // counted.
  std::vector<runner::Job> jobs;
  std::function<Expected<runner::Result>(const runner::Job&)> answer;
  Expected<runner::Result> RunJob(const runner::Job& job) override {
    jobs.push_back(job);
    return answer(job);
  }
};

// The tools are marked found under /fake and are never started: every job goes to the
// ScriptedRunner. The file sim.vvp is written so that Simulate's model check passes and its job is
// handed over.
TEST(Hooks, TheCallersRunnerCancelMarkAndJobNames) {
  tools::Set set;
  for (const char* key : {"iverilog", "vvp"}) {
    tools::Tool t;
    t.Key = key;
    t.Found = true;
    t.Path = std::string("/fake/") + key;
    set.Tools[key] = t;
  }
  const context::Context ctx({}, config::LoadResult{}, set);
  TempDir work{"tarn-build-hooks"};
  writeFile(work.path / "sim.vvp", "#! vvp\n");

  struct Case {
    std::string name;
    bool markFirst;        // the cancel mark is set before the step begins
    bool refuse;           // the runner refuses the start
    bool markOnRefusal;    // ... because a Cancel came just then
    std::size_t jobs;
    bool cancelled;
    std::string startError;
  };
  // In "refused for a cancel" the runner refuses and sets the mark in the same call. The step then
  // reports Cancelled with no StartError, so a refusal that comes with a set mark counts as a
  // cancel. The job count is still 1, because the job was handed over.
  for (const Case& c : std::vector<Case>{
           {"runs on the caller's runner", false, false, false, 1, false, ""},
           {"cancelled first", true, false, false, 0, true, ""},
           {"refused", false, true, false, 1, false, "another job is already running"},
           {"refused for a cancel", false, true, true, 1, true, ""},
       }) {
    // The mark is captured by reference in both lambdas, so the runner can set it while the step
    // is running.
    bool mark = c.markFirst;
    ScriptedRunner exec;
    // The answer is a failed run with one syntax-error line. The step is expected to parse it into
    // exactly one diagnostic.
    exec.answer = [&](const runner::Job& job) -> Expected<runner::Result> {
      if (c.refuse) {
        mark = mark || c.markOnRefusal;
        return failf("another job is already running");
      }
      runner::Result r;
      r.Kind = job.Kind;
      r.ExitCode = 1;
      r.Err = Error("exit status 1");
      r.Output = "a.v:3: syntax error\n";
      return r;
    };
    Hooks hooks;
    hooks.Exec = &exec;
    hooks.Cancelled = [&] { return mark; };

    CompileRequest req;
    req.Backend = "iverilog";
    req.Dir = work.path;
    // The file a.v is never written; the scripted runner makes its existence irrelevant.
    req.Files = {"a.v"};
    req.TimeoutSec = 900;
    req.JobLabel = "compile (iverilog)";
    req.JobEngine = "iverilog";
    const CompileOutcome built = Compile(ctx, req, hooks);
    EXPECT_EQ(exec.jobs.size(), c.jobs) << c.name;
    EXPECT_EQ(built.Cancelled, c.cancelled) << c.name;
    EXPECT_EQ(built.StartError ? built.StartError->text() : "", c.startError) << c.name;
    // When the step was cancelled or refused, nothing was judged: ExitCode 3 and no diagnostics,
    // even though the runner's answer would have held one.
    if (c.cancelled || !c.startError.empty()) {
      EXPECT_EQ(built.ExitCode, 3) << c.name;
      EXPECT_TRUE(built.Diags.empty()) << c.name;
    } else {
      EXPECT_EQ(built.ExitCode, 1) << c.name;
      EXPECT_EQ(built.Diags.size(), 1u) << c.name << ": the caller's runner's output is judged";
    }
    if (!exec.jobs.empty()) {
      const runner::Job& job = exec.jobs.front();
      EXPECT_EQ(job.Kind, "compile");
      EXPECT_EQ(job.Label, "compile (iverilog)");
      EXPECT_EQ(job.Engine, "iverilog");
      EXPECT_EQ(job.Dir, work.path.string());
      EXPECT_EQ(job.Timeout, std::chrono::seconds(900));
      EXPECT_EQ(job.Argv.front(), "/fake/iverilog");
    }

    // The mark and the job list are reset so that Simulate starts from the same state as Compile
    // and the count covers its own job alone.
    mark = c.markFirst;
    exec.jobs.clear();
    SimRequest sim;
    sim.Backend = "iverilog";
    sim.Dir = work.path;
    sim.JobLabel = "simulate (iverilog)";
    sim.JobEngine = "iverilog";
    const SimOutcome ran = Simulate(ctx, sim, hooks);
    EXPECT_EQ(exec.jobs.size(), c.jobs) << c.name;
    EXPECT_EQ(ran.Cancelled, c.cancelled) << c.name;
    EXPECT_EQ(ran.StartError ? ran.StartError->text() : "", c.startError) << c.name;
    // The verdict is "failed" only when the scripted run took place (exit code 1). A step that
    // started nothing, was cancelled or was refused gives "error".
    EXPECT_EQ(ran.Verdict, c.jobs == 0 || c.cancelled || !c.startError.empty() ? "error" : "failed") << c.name;
    if (!exec.jobs.empty()) {
      EXPECT_EQ(exec.jobs.front().Label, "simulate (iverilog)");
      EXPECT_EQ(exec.jobs.front().Argv,
                (std::vector<std::string>{"/fake/vvp", "-n", (work.path / "sim.vvp").string()}));
    }
  }
}

}  // namespace
}  // namespace tarn::build
