// The lint driver against a scripted executor: what each engine's job looks
// like, how skips, start failures, time-outs, cancels and silent failures
// become reasons, and how findings of several engines come together.
#include "core/lint/lint.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include <deque>
#include <functional>

#include "core/tools/advice.hpp"

namespace tarn::lint {
namespace {

using namespace std::chrono_literals;

// Builds a tool record whose key and name are the same; a found one gets a path under
// /opt/hdl/bin, and a missing one keeps Path empty.
tools::Tool tool(const std::string& key, bool found = true) {
  tools::Tool t;
  t.Key = key;
  t.Name = key;
  t.Found = found;
  if (found) t.Path = "/opt/hdl/bin/" + key;
  return t;
}

// Finds all four tools. verible_lint's path is the real binary name, unlike its key, because the
// verible engine's tool key is verible_lint, not the engine name.
tools::Set fullSet() {
  tools::Set s;
  for (auto key : {"verilator", "verible_lint", "slang", "iverilog"}) s.Tools[key] = tool(key);
  s.Tools["verible_lint"].Path = "/opt/hdl/bin/verible-verilog-lint";
  return s;
}

// One scripted answer per job, in order; the jobs are recorded.
class FakeExecutor : public Executor {
 public:
  using Answer = std::function<Expected<runner::Result>(const runner::Job&)>;
  // Answers are taken from the front, one per job. Once they run out, every further job exits 0
  // with no output, so tests that check only a job's shape script nothing.
  std::deque<Answer> answers;
  // Every job is recorded before its answer, refused ones included, so jobs.size() counts the
  // engines that reached the executor.
  std::vector<runner::Job> jobs;
  // A scripted answer sets this to simulate an interrupt that arrives during a job; Run reads it
  // before each engine.
  bool interrupted = false;  // what Interrupted() answers

  bool Interrupted() const override { return interrupted; }

  Expected<runner::Result> RunJob(const runner::Job& job) override {
    jobs.push_back(job);
    if (answers.empty()) return exited(0, "")(job);
    auto a = answers.front();
    answers.pop_front();
    return a(job);
  }

  // A nonzero code also sets Err, yet the Expected still holds a value, so the driver treats it as
  // a finished job with an exit code, not a start failure.
  static Answer exited(std::int64_t code, std::string output) {
    return [=](const runner::Job& job) -> Expected<runner::Result> {
      runner::Result r;
      r.Kind = job.Kind;
      r.Engine = job.Engine;
      r.ExitCode = code;
      r.Output = output;
      if (code != 0) r.Err = errorf("exit status {}", code);
      return r;
    };
  }
  // The Expected holds an error: the driver fails the engine with this text, keeping ExitCode 0
  // and no output.
  static Answer refused(std::string text) {
    return [=](const runner::Job&) -> Expected<runner::Result> { return fail(Error(text)); };
  }
  // Exit 137 plus TimedOut; the output is still returned, so partial findings can be checked.
  static Answer timedOut(std::string output) {
    return [=](const runner::Job& job) -> Expected<runner::Result> {
      auto r = exited(137, output)(job);
      r->TimedOut = true;
      return r;
    };
  }
  // Exit 143 plus Cancelled, the same shape as a time-out.
  static Answer cancelled(std::string output) {
    return [=](const runner::Job& job) -> Expected<runner::Result> {
      auto r = exited(143, output)(job);
      r->Cancelled = true;
      return r;
    };
  }
};

// Three lines make two findings: the indented middle line continues the first warning, which is
// why the cases that use it expect 2.
const std::string kVerilatorTwoWarnings =
    "%Warning-WIDTH: top.v:9:12: Operator ASSIGNW expects 4 bits on the Assign RHS\n"
    "                            : ... In instance top\n"
    "%Warning-UNUSEDSIGNAL: top.v:7:14: Signal is not used: 'sum'\n";

TEST(LintDriver, DefaultEnginesLeaveIverilogOut) {
  EXPECT_EQ(DefaultEngines(), (std::vector<std::string>{"verilator", "verible", "slang"}));
}

// verible is dropped as not found and slang as unsupported; gcc stays as no engine, and the
// repeated verilator stays twice. A null set drops every engine that has a tool, yet still keeps
// gcc.
TEST(LintDriver, EnginesAvailableKeepsUsableAndUnknownNames) {
  tools::Set s = fullSet();
  s.Tools["verible_lint"].Found = false;
  s.Tools["slang"].Unsupported = true;
  s.Tools["slang"].UnsupportedReason = "needs a newer system";
  EXPECT_EQ(EnginesAvailable(s, {"slang", "gcc", "verible", "verilator", "iverilog", "verilator"}),
            (std::vector<std::string>{"gcc", "verilator", "iverilog", "verilator"}));
  auto none = EnginesAvailable(nullptr, {"verilator", "verible"});
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(EnginesAvailable(nullptr, {"gcc"}), (std::vector<std::string>{"gcc"}));
}

// With no engines Run starts no job, yet the report still carries Dir and Files.
TEST(LintDriver, NoEnginesRunsNoJob) {
  FakeExecutor ex;
  tools::Set s = fullSet();
  Options o;
  o.Dir = "/work/design";
  o.Files = {"/work/design/top.v"};
  Report rep = lint::Run(ex, s, o);
  EXPECT_TRUE(ex.jobs.empty());
  EXPECT_TRUE(rep.Engines.empty());
  EXPECT_TRUE(rep.Merged.empty());
  EXPECT_EQ(rep.Dir, "/work/design");
  EXPECT_EQ(rep.Files, o.Files);
}

// One Run with two engines: the first job is checked field by field, the second only for its
// environment and label.
TEST(LintDriver, JobCarriesEngineCommandFolderLimitLogAndEnvironment) {
  FakeExecutor ex;
  tools::Set s = fullSet();
  Options o;
  o.Engines = {"verilator", "slang"};
  o.Dir = "/work/design";
  o.Files = {"/work/design/rtl/top.v", "sub/alu.v", "/elsewhere/lib.v"};
  o.Top = "top";
  o.Args = {{"verilator", "--timing -DW=8"}};
  o.Timeout = 45s;
  o.LogDir = "/tmp/logs";
  o.Env = {"PATH=/usr/bin", "NO_COLOR=1", "HOME=/root"};
  o.EnvByEngine = {{"verilator", {"PATH=/opt/v/bin", "VERILATOR_ROOT=/opt/v"}}};
  Report rep = lint::Run(ex, s, o);
  ASSERT_EQ(ex.jobs.size(), 2u);
  const auto& j = ex.jobs[0];
  EXPECT_EQ(j.Kind, "lint");
  EXPECT_EQ(j.Engine, "verilator");
  EXPECT_EQ(j.Label, "lint (verilator)");
  EXPECT_EQ(j.Dir, "/work/design");
  EXPECT_EQ(j.Timeout, std::chrono::nanoseconds(45s));
  EXPECT_EQ(j.LogDir, "/tmp/logs");
  // The command's order: fixed flags, -I of the folder, the top module, the split extra text, then
  // the files, made relative to Dir when under it and left absolute otherwise.
  EXPECT_EQ(j.Argv, (std::vector<std::string>{"/opt/hdl/bin/verilator", "--lint-only", "-Wall", "-Wno-fatal",
                                              "--error-limit", "100", "-I/work/design", "--top-module", "top",
                                              "--timing", "-DW=8", "rtl/top.v", "sub/alu.v",
                                              "/elsewhere/lib.v"}));
  // PATH is replaced in place by verilator's own entry, and VERILATOR_ROOT, new to the base, is
  // appended at the end.
  EXPECT_EQ(j.Env, (std::vector<std::string>{"PATH=/opt/v/bin", "NO_COLOR=1", "HOME=/root", "VERILATOR_ROOT=/opt/v"}));
  // slang has no entries of its own: the base environment as it is.
  EXPECT_EQ(ex.jobs[1].Env, o.Env);
  EXPECT_EQ(ex.jobs[1].Label, "lint (slang)");
  ASSERT_EQ(rep.Engines.size(), 2u);
  EXPECT_EQ(rep.Engines[0].Argv, j.Argv);
  EXPECT_FALSE(rep.Engines[0].Skipped);
  EXPECT_FALSE(rep.Engines[0].Failed);
}

// One row of the outcome table; reason is compared with SkipReason for a skip and with FailReason
// otherwise.
struct OutcomeCase {
  std::string name;
  std::string engine;
  FakeExecutor::Answer answer;  // empty: no job expected
  bool skipped;
  bool failed;
  std::string reason;
  std::int64_t exitCode;
  size_t diags;
  bool engineFailure;  // the one finding is the engine-failure one
};
// Test names in ctest's list: the case's own name, not a byte dump.
void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.name; }

class LintOutcome : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(LintOutcome, EngineResult) {
  const auto& c = GetParam();
  FakeExecutor ex;
  tools::Set s = fullSet();
  // verible (tool missing) and slang (unsupported) are set up to skip before any job, which the
  // first two cases rely on.
  s.Tools["verible_lint"].Found = false;
  s.Tools["verible_lint"].Path.clear();
  s.Tools["slang"].Unsupported = true;
  s.Tools["slang"].UnsupportedReason = "slang needs the UTF-8 code page";
  if (c.answer) ex.answers.push_back(c.answer);
  Options o;
  o.Engines = {c.engine};
  o.Dir = "/work/design";
  o.Files = {"/work/design/top.v"};
  o.Timeout = 120s;
  Report rep = lint::Run(ex, s, o);
  // A skip never reaches the executor: only cases with an answer see a job.
  EXPECT_EQ(ex.jobs.size(), c.answer ? 1u : 0u);
  ASSERT_EQ(rep.Engines.size(), 1u);
  const auto& e = rep.Engines[0];
  EXPECT_EQ(e.Engine, c.engine);
  EXPECT_EQ(e.Skipped, c.skipped);
  EXPECT_EQ(e.Failed, c.failed);
  EXPECT_EQ(c.skipped ? e.SkipReason : e.FailReason, c.reason);
  EXPECT_EQ(e.ExitCode, c.exitCode);
  if (c.skipped) {
    EXPECT_TRUE(e.Argv.empty());
    // Skips return before the clock starts, so no time is counted.
    EXPECT_EQ(e.Duration.count(), 0);
  }
  if (c.skipped || c.failed) {
    // EngineErr holds the same reason text; a clean engine, or one that is merely nonzero, gets no
    // entry.
    EXPECT_EQ(rep.EngineErr.at(c.engine), c.reason);
  } else {
    EXPECT_FALSE(rep.EngineErr.contains(c.engine));
  }
  ASSERT_EQ(e.Diags.size(), c.diags);
  if (c.engineFailure) {
    const auto& d = e.Diags[0];
    EXPECT_EQ(d.Severity, diag::Severity::Error);
    EXPECT_EQ(d.Code, "engine-failure");
    EXPECT_EQ(d.Engine, c.engine);
    // The engine-failure finding has no location, so it is tied to no source line.
    EXPECT_EQ(d.File, "");
    EXPECT_EQ(d.Line, 0);
    EXPECT_EQ(d.Col, 0);
    // The message is the engine name, " failed: " and the reason, with no hint for these outputs.
    EXPECT_EQ(d.Message, c.engine + " failed: " + c.reason);
  }
  // With a single engine Merge has nothing to fold, so Merged holds exactly the engine's findings.
  EXPECT_EQ(rep.Merged.size(), c.diags);
}

// Cases with a nullptr answer expect a skip before any job; those with an answer expect exactly
// one job.
INSTANTIATE_TEST_SUITE_P(
    Table, LintOutcome,
    ::testing::Values(
        OutcomeCase{"ToolMissing", "verible", nullptr, true, false, "verible_lint not found (Tools -> Toolchain)",
                    0, 0, false},
        OutcomeCase{"ToolUnsupported", "slang", nullptr, true, false, "slang needs the UTF-8 code page", 0, 0,
                    false},
        OutcomeCase{"UnknownEngine", "gcc", nullptr, true, false, "unknown lint engine \"gcc\"", 0, 0, false},
        OutcomeCase{"StartRefused", "verilator",
                    FakeExecutor::refused("another job is already running: lint (slang) for 3s, cancel it first"),
                    false, true, "another job is already running: lint (slang) for 3s, cancel it first", 0, 0,
                    false},
        OutcomeCase{"TimedOutKeepsPartialFindings", "verilator", FakeExecutor::timedOut(kVerilatorTwoWarnings),
                    false, true, "timed out after 120s", 137, 2, false},
        OutcomeCase{"TimedOutSilent", "iverilog", FakeExecutor::timedOut(""), false, true,
                    "timed out after 120s", 137, 0, false},
        OutcomeCase{"CancelledKeepsPartialFindings", "verilator", FakeExecutor::cancelled(kVerilatorTwoWarnings),
                    false, true, "cancelled", 143, 2, false},
        OutcomeCase{"NonZeroWithFindingsIsNormal", "verilator", FakeExecutor::exited(1, kVerilatorTwoWarnings),
                    false, false, "", 1, 2, false},
        OutcomeCase{"NonZeroUnparsedLine", "verilator",
                    FakeExecutor::exited(3, "starting\nError: cannot open file top.v\n"), false, true,
                    "Error: cannot open file top.v", 3, 1, true},
        OutcomeCase{"NonZeroNoOutput", "iverilog", FakeExecutor::exited(2, ""), false, true,
                    "exit code 2 with no diagnostics", 2, 1, true},
        OutcomeCase{"NonZeroFirstLineWhenNothingSaysError", "iverilog",
                    FakeExecutor::exited(4, "\r\n   \r\nusage: iverilog [options]\r\nsee the manual\r\n"), false,
                    true, "usage: iverilog [options]", 4, 1, true},
        OutcomeCase{"CleanExit", "iverilog", FakeExecutor::exited(0, ""), false, false, "", 0, 0, false}),
    [](const auto& p) { return p.param.name; });

// The output matches "error", so the whole line becomes the reason; the hint comes from the same
// advice function the driver calls and is appended to the finding after a newline.
TEST(LintDriver, FailedToolGetsAdviceInHintAndFinding) {
  const std::string out = "error while loading: VCRUNTIME140.dll was not found\n";
  FakeExecutor ex;
  ex.answers.push_back(FakeExecutor::exited(3, out));
  tools::Set s = fullSet();
  Options o;
  o.Engines = {"slang"};
  o.Dir = "/w";
  Report rep = lint::Run(ex, s, o);
  const auto& e = rep.Engines.at(0);
  const std::string hint = tools::ExplainToolFailure("slang", out);
  // This output must draw advice; an empty hint would let the later checks pass for the wrong
  // reason.
  ASSERT_FALSE(hint.empty());
  EXPECT_EQ(e.Hint, hint);
  EXPECT_EQ(e.FailReason, "error while loading: VCRUNTIME140.dll was not found");
  ASSERT_EQ(e.Diags.size(), 1u);
  EXPECT_EQ(e.Diags[0].Message, "slang failed: " + e.FailReason + "\n" + hint);
}

// Answers are consumed by jobs, not engines: verilator is refused, verible skips without a job,
// slang gets the second answer and the repeated verilator falls back to a clean exit.
TEST(LintDriver, FailedEngineDoesNotStopTheOthers) {
  FakeExecutor ex;
  ex.answers.push_back(FakeExecutor::refused("another job is already running"));
  ex.answers.push_back(FakeExecutor::exited(0, "top.v:3:1: warning: unused variable 'x' [-Wunused-variable]\n"));
  tools::Set s = fullSet();
  Options o;
  o.Engines = {"verilator", "verible", "slang", "verilator"};
  o.Dir = "/w";
  o.Files = {"top.v"};
  s.Tools["verible_lint"].Found = false;
  Report rep = lint::Run(ex, s, o);
  ASSERT_EQ(rep.Engines.size(), 4u);
  EXPECT_TRUE(rep.Engines[0].Failed);
  EXPECT_TRUE(rep.Engines[1].Skipped);
  EXPECT_FALSE(rep.Engines[2].Failed);
  EXPECT_EQ(rep.Engines[2].Diags.size(), 1u);
  // A name given twice runs twice.
  EXPECT_EQ(rep.Engines[3].Engine, "verilator");
  // Three jobs for four engines: the skipped verible never reached the executor.
  EXPECT_EQ(ex.jobs.size(), 3u);
}

// An interrupt ends the engine it comes in (its findings so far stay) and
// starts no further engine.
TEST(LintDriver, InterruptStopsTheRunAtTheEngineItCameIn) {
  FakeExecutor ex;
  ex.answers.push_back(FakeExecutor::exited(0, ""));
  // The second job raises the executor's flag itself, so Run sees the interrupt when it checks
  // before the third engine.
  ex.answers.push_back([&ex](const runner::Job& job) -> Expected<runner::Result> {
    auto r = FakeExecutor::exited(137, "top.v:3:1: warning: unused variable 'x' [-Wunused-variable]\n")(job);
    // Both flags are set; because the driver checks Interrupted first, the reason is
    // "interrupted", not "cancelled".
    r->Cancelled = r->Interrupted = true;
    ex.interrupted = true;
    return r;
  });
  tools::Set s = fullSet();
  Options o;
  o.Engines = {"verilator", "slang", "verible", "iverilog"};
  o.Dir = "/w";
  o.Files = {"top.v"};
  Report rep = lint::Run(ex, s, o);
  ASSERT_EQ(rep.Engines.size(), 4u);
  EXPECT_EQ(ex.jobs.size(), 2u) << "no engine starts after the interrupt";
  EXPECT_FALSE(rep.Engines[0].Failed || rep.Engines[0].Skipped);
  EXPECT_TRUE(rep.Engines[1].Failed);
  EXPECT_EQ(rep.Engines[1].FailReason, kInterruptedReason);
  EXPECT_EQ(rep.Engines[1].Diags.size(), 1u) << "what it found before stays";
  // verible and iverilog are both found, so their skip can only come from the interrupt.
  for (std::size_t i : {2u, 3u}) {
    EXPECT_TRUE(rep.Engines[i].Skipped) << i;
    EXPECT_EQ(rep.Engines[i].SkipReason, kNotRunReason);
    EXPECT_TRUE(rep.Engines[i].Argv.empty());
  }
}

TEST(LintDriver, MergeFoldsSharedFindingsAndKeepsEngineLists) {
  FakeExecutor ex;
  ex.answers.push_back(FakeExecutor::exited(
      1, "%Warning-UNUSEDSIGNAL: rtl/top.v:7:14: Signal is not used: 'sum'\n"
         "%Warning-WIDTH: rtl/top.v:9:12: Operator ASSIGNW expects 4 bits on the Assign RHS\n"));
  ex.answers.push_back(FakeExecutor::exited(0, "rtl/top.v:7:14: warning: signal is not used: 'sum' [-Wunused]\n"));
  // Exit 5 with no output gives an engine-failure Error finding, the only finding with no file.
  ex.answers.push_back(FakeExecutor::exited(5, ""));  // iverilog: engine failure
  tools::Set s = fullSet();
  Options o;
  o.Engines = {"verilator", "slang", "iverilog"};
  o.Dir = "/w";
  o.Files = {"/w/rtl/top.v"};
  Report rep = lint::Run(ex, s, o);
  ASSERT_EQ(rep.Engines[0].Diags.size(), 2u);
  ASSERT_EQ(rep.Engines[1].Diags.size(), 1u);
  ASSERT_EQ(rep.Engines[2].Diags.size(), 1u);
  // Four engine findings become three merged ones: the shared line-7 warning counts once.
  ASSERT_EQ(rep.Merged.size(), 3u);
  // The engine failure has no file: it sorts first.
  EXPECT_EQ(rep.Merged[0].Code, "engine-failure");
  EXPECT_EQ(rep.Merged[1].Line, 7);
  EXPECT_EQ(rep.Merged[1].Engines, (std::vector<std::string>{"verilator", "slang"}));
  EXPECT_EQ(rep.Merged[2].Line, 9);
  // A finding from one engine labels itself with that engine alone.
  EXPECT_EQ(rep.Merged[2].EngineLabel(), "verilator");
  // Each engine's own list keeps its own finding.
  EXPECT_EQ(rep.Engines[1].Diags[0].Engine, "slang");
}

TEST(LintDriver, FirstMeaningfulLine) {
  struct Case {
    std::string output;
    std::string want;
  } cases[] = {
      {"", ""},
      {"\n  \n\t\n", ""},
      {"loading\r\nFATAL ERROR: no input\r\n", "FATAL ERROR: no input"},
      {"hello\nslang: command not found\n", "slang: command not found"},
      {"  first  \nsecond\n", "first"},
      {"one\ncompilation Error here\nerror two\n", "compilation Error here"},
  };
  // The cases cover empty and all-blank output, CR LF lines, case-insensitive matches, trimming,
  // and the first of several matching lines.
  for (const auto& c : cases) EXPECT_EQ(firstMeaningfulLine(c.output), c.want) << c.output;
}

TEST(LintDriver, LongReasonIsCutAt200Bytes) {
  // "error: " is 7 bytes, so 293 x's make a 300-byte line, which is cut to its first 200 bytes.
  std::string line = "error: " + std::string(293, 'x');
  ASSERT_EQ(line.size(), 300u);
  EXPECT_EQ(firstMeaningfulLine(line + "\n"), line.substr(0, 200) + "...");
  // Never in the middle of a character: 199 ASCII bytes, then a two-byte one.
  std::string utf = "error " + std::string(193, 'y') + "\xC3\xA9" + "tail";
  // "error " plus 193 y's is 199 ASCII bytes; the two-byte character would straddle byte 200, so
  // the cut backs up to 199.
  EXPECT_EQ(truncate(utf, 200), utf.substr(0, 199) + "...");
  // A string under the limit comes back unchanged, with no "...".
  EXPECT_EQ(truncate("short", 200), "short");
}

TEST(ArgsFor, EngineKeysOnlyForEngineNames) {
  config::Config cfg;
  // slang's configured text has spaces around it, and every case that keeps it expects
  // "-Weverything"; verible is not listed, so its blank text is never asked for.
  cfg.Lint.Args["slang"] = "  -Weverything ";
  cfg.Lint.Args["verible"] = "   ";
  const std::vector<std::string> vs = {"verilator", "slang"};
  using M = std::map<std::string, std::string>;
  struct Case {
    std::string name;
    std::vector<std::string> values;
    M want;
  } cases[] = {
      {"configured only, trimmed; blank entries left out", {}, M{{"slang", "-Weverything"}}},
      {"a bare value goes to every listed engine", {"-Wall"}, M{{"verilator", "-Wall"}, {"slang", "-Wall"}}},
      {"the last value for one engine wins",
       {"verilator=-Wall", "verilator=-Wno-fatal"},
       M{{"verilator", "-Wno-fatal"}, {"slang", "-Weverything"}}},
      {"key and text trimmed, text may hold '='",
       {" verilator = -DW=8 "},
       M{{"verilator", "-DW=8"}, {"slang", "-Weverything"}}},
      {"an empty text replaces the configured one", {"slang="}, M{{"slang", ""}}},
      {"a value starting with '=' is no key", {"=x"}, M{{"verilator", "=x"}, {"slang", "=x"}}},
      {"a define is no engine key", {"-DWIDTH=8"}, M{{"verilator", "-DWIDTH=8"}, {"slang", "-DWIDTH=8"}}},
      {"an unknown name is no engine key", {"gcc=-O2"}, M{{"verilator", "gcc=-O2"}, {"slang", "gcc=-O2"}}},
      {"engine names are exact", {"Slang=-x"}, M{{"verilator", "Slang=-x"}, {"slang", "Slang=-x"}}},
      {"an engine outside the list still keeps its entry",
       {"iverilog=-g2005"},
       M{{"iverilog", "-g2005"}, {"slang", "-Weverything"}}},
      {"a bare value is not trimmed",
       {" --timing ", "slang=-Wextra"},
       M{{"verilator", " --timing "}, {"slang", "-Wextra"}}},
      {"an empty value changes nothing", {""}, M{{"slang", "-Weverything"}}},
  };
  // Each case starts from the same configuration and the same two engines, so no value carries
  // over between cases.
  for (const auto& c : cases) EXPECT_EQ(ArgsFor(cfg, vs, c.values), c.want) << c.name;
}

}  // namespace
}  // namespace tarn::lint
