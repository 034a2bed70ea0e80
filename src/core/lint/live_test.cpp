// The lint driver with the real job runner: the installed engines on the
// fixture designs, and stand-in programs for a hanging and a crashing tool.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "core/lint/lint.hpp"
#include "core/platform/platform.hpp"
#include "project_tools.hpp"
#include "testsupport.hpp"

namespace tarn::lint {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Fixture designs are found through the compile-time TARN_SOURCE_ROOT, so the tests do not depend
// on the folder they run from.
const fs::path kDesigns = fs::path(TARN_SOURCE_ROOT) / "tests/fixtures/ctl/lint";

using testsupport::findTool;

// Ties a lint engine name to the tools::Set key it is looked up under and to the executable
// searched for; the three can differ, as the verible row shows.
struct EngineTool {
  std::string engine;
  std::string key;
  std::string program;
};
const EngineTool kTools[] = {
    {"verilator", "verilator", "verilator"},
    {"verible", "verible_lint", "verible-verilog-lint"},
    {"slang", "slang", "slang"},
    {"iverilog", "iverilog", "iverilog"},
};

// Builds a set with one entry per kTools row, found or not, so every key is present. Each program
// not found is appended to `missing` when it is given. Example: with only slang absent, the set
// has four tools, three with Found set, and missing holds {"slang"}.
tools::Set detectedSet(std::vector<std::string>* missing) {
  tools::Set s;
  for (const auto& t : kTools) {
    tools::Tool tool;
    tool.Key = t.key;
    if (auto p = findTool(t.program)) {
      tool.Path = p->string();
      tool.Found = true;
    } else if (missing) {
      missing->push_back(t.program);
    }
    s.Tools[t.key] = tool;
  }
  return s;
}

TEST(LintLive, EveryEngineFindsTheSyntaxErrorAndTheMergeFoldsIt) {
  std::vector<std::string> missing;
  tools::Set s = detectedSet(&missing);
  if (!missing.empty()) GTEST_SKIP() << missing.front() << " not found";
  runner::Runner exec;
  Options o;
  o.Engines = {"verilator", "verible", "slang", "iverilog"};
  o.Dir = (kDesigns / "broken").string();
  o.Files = {(kDesigns / "broken/broken.v").string()};
  o.Timeout = 120s;
  Report rep = lint::Run(exec, s, o);
  ASSERT_EQ(rep.Engines.size(), 4u);
  for (const auto& e : rep.Engines) {
    SCOPED_TRACE(e.Engine + ":\n" + e.Output);
    EXPECT_FALSE(e.Skipped) << e.SkipReason;
    EXPECT_FALSE(e.Failed) << e.FailReason;
    EXPECT_NE(e.ExitCode, 0);
    EXPECT_GT(e.Duration.count(), 0);
    ASSERT_FALSE(e.Diags.empty());
    bool atLine5 = false;
    for (const auto& d : e.Diags) {
      EXPECT_EQ(d.Engine, e.Engine);
      // File is compared as a bare name, so diagnostics are expected relative to o.Dir.
      if (d.File == "broken.v" && d.Line == 5 && d.Severity == diag::Severity::Error) atLine5 = true;
    }
    EXPECT_TRUE(atLine5);
  }
  // The engines word the error differently; at least two of them agree
  // closely enough to share one merged entry.
  bool shared = false;
  for (const auto& d : rep.Merged) {
    if (d.Line == 5 && d.Engines.size() > 1) shared = true;
  }
  EXPECT_TRUE(shared);
  // A non-zero exit with parsed diagnostics must not count as an engine error.
  EXPECT_TRUE(rep.EngineErr.empty());
}

// The testbench sits in tb/ and the design in rtl/core/, and verilator gets an extra --timing
// argument through Args. Every engine must exit 0 with no diagnostics.
TEST(LintLive, CleanDesignInNestedFoldersWithTimingForVerilator) {
  std::vector<std::string> missing;
  tools::Set s = detectedSet(&missing);
  if (!missing.empty()) GTEST_SKIP() << missing.front() << " not found";
  runner::Runner exec;
  Options o;
  o.Engines = {"verilator", "verible", "slang", "iverilog"};
  o.Dir = (kDesigns / "clean").string();
  o.Files = {(kDesigns / "clean/rtl/core/counter.v").string(), (kDesigns / "clean/tb/counter_tb.v").string()};
  o.Top = "counter_tb";
  o.Args = {{"verilator", "--timing"}};
  Report rep = lint::Run(exec, s, o);
  for (const auto& e : rep.Engines) {
    SCOPED_TRACE(e.Engine + ":\n" + e.Output);
    EXPECT_FALSE(e.Failed) << e.FailReason;
    EXPECT_EQ(e.ExitCode, 0);
    EXPECT_TRUE(e.Diags.empty());
  }
  EXPECT_TRUE(rep.Merged.empty());
  // The files go relative to the folder, with forward slashes.
  const auto& argv = rep.Engines[0].Argv;
  // Engines[0] is verilator, the first in o.Engines; the two files are its last two arguments, in
  // the order given.
  ASSERT_GE(argv.size(), 2u);
  EXPECT_EQ(argv[argv.size() - 2], "rtl/core/counter.v");
  EXPECT_EQ(argv.back(), "tb/counter_tb.v");
}

// Fixture with a temporary folder holding a minimal top.v; withScript installs a shell script as
// the only tool, under the iverilog key.
class StandIn : public ::testing::Test {
 protected:
  testsupport::TempDir tmp{"tarn-lint-live"};
  fs::path dir = tmp.path;
  void SetUp() override { testsupport::writeFile(dir / "top.v", "module top; endmodule\n"); }
  // A program that stands in for iverilog.
  tools::Set withScript(const std::string& body) {
    const fs::path p = testsupport::writeScript(dir / "fake-iverilog", body);
    tools::Set s;
    tools::Tool t;
    t.Key = "iverilog";
    t.Path = p.string();
    t.Found = true;
    s.Tools["iverilog"] = t;
    return s;
  }
};

// The one-second timeout stops the sleeping script, and the output printed before that is kept.
// The second engine is still processed; here it is skipped because the set holds no verible_lint.
TEST_F(StandIn, HangingToolTimesOutAndTheNextEngineStillRuns) {
  tools::Set s = withScript("echo starting; sleep 30");
  runner::Runner exec;
  Options o;
  o.Engines = {"iverilog", "verible"};
  o.Dir = dir.string();
  o.Files = {"top.v"};
  o.Timeout = 1s;
  Report rep = lint::Run(exec, s, o);
  ASSERT_EQ(rep.Engines.size(), 2u);
  EXPECT_TRUE(rep.Engines[0].Failed);
  EXPECT_EQ(rep.Engines[0].FailReason, "timed out after 1s");
  EXPECT_EQ(rep.Engines[0].Output, "starting\n");
  EXPECT_TRUE(rep.Engines[1].Skipped);
  // The skip reason names the tools key, not the engine name.
  EXPECT_EQ(rep.Engines[1].SkipReason, "verible_lint not found (Tools -> Toolchain)");
}

// The script prints plain text only, with no diagnostics, and exits 3. The failure reason is its
// error output, the merged list gets one engine-failure entry, and exactly one log file appears
// under logs/.tarnwick.
TEST_F(StandIn, SilentCrashBecomesEngineFailureAndLogFileIsWritten) {
  tools::Set s = withScript("echo 'reading top.v' ; echo 'Error: cannot open file top.v' >&2; exit 3");
  runner::Runner exec;
  Options o;
  o.Engines = {"iverilog"};
  o.Dir = dir.string();
  o.Files = {(dir / "top.v").string()};
  o.LogDir = (dir / "logs").string();
  o.Env = {"PATH=/usr/bin:/bin", "LINT_MARK=base"};
  o.EnvByEngine = {{"iverilog", {"LINT_MARK=engine"}}};
  Report rep = lint::Run(exec, s, o);
  const auto& e = rep.Engines.at(0);
  EXPECT_TRUE(e.Failed);
  EXPECT_EQ(e.ExitCode, 3);
  EXPECT_EQ(e.FailReason, "Error: cannot open file top.v");
  ASSERT_EQ(rep.Merged.size(), 1u);
  EXPECT_EQ(rep.Merged[0].Code, "engine-failure");
  EXPECT_EQ(rep.Merged[0].Message, "iverilog failed: Error: cannot open file top.v");
  int logs = 0;
  for (const auto& f : fs::directory_iterator(dir / "logs" / ".tarnwick")) {
    (void)f;
    ++logs;
  }
  EXPECT_EQ(logs, 1);
}

// The script echoes LINT_MARK as an error line, so FailReason shows which value reached the job:
// the per-engine entry wins over the base Env.
TEST_F(StandIn, EngineEnvironmentReachesTheJob) {
  tools::Set s = withScript("echo \"Error: mark=$LINT_MARK\"; exit 1");
  runner::Runner exec;
  Options o;
  o.Engines = {"iverilog"};
  o.Dir = dir.string();
  o.Files = {"top.v"};
  o.Env = {"PATH=/usr/bin:/bin", "LINT_MARK=base"};
  o.EnvByEngine = {{"iverilog", {"LINT_MARK=engine"}}};
  Report rep = lint::Run(exec, s, o);
  EXPECT_EQ(rep.Engines.at(0).FailReason, "Error: mark=engine");
}

}  // namespace
}  // namespace tarn::lint
