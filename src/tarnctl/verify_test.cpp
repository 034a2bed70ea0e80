// The verify command end to end with the real tools.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "ctl_run.hpp"

namespace tarn::ctl {
namespace {

namespace fs = std::filesystem;
using testing::CtlOptions;
using testing::runCtl;
using testing::TempDir;

using Json = nlohmann::ordered_json;

// Collects each entry's "step" name from the JSON "steps" array in order, so a test can check both
// which steps ran and which were left out after a failure.
std::vector<std::string> stepNames(const Json& j) {
  std::vector<std::string> out;
  for (const auto& s : j["steps"]) out.push_back(s["step"]);
  return out;
}

// Each test works on its own recursive copy of examples/counter inside a temporary folder and runs
// tarnctl as a separate process; every test is skipped when iverilog or vvp cannot be found.
class Verify : public ::testing::Test {
 protected:
  TempDir tmp;
  CtlOptions opts;
  fs::path design;
  void SetUp() override {
    if (!platform::findExecutable("iverilog") || !platform::findExecutable("vvp")) {
      GTEST_SKIP() << "iverilog not found";
    }
    opts.exe = testing::isolatedCtl(tmp.path);
    opts.extraEnv = {"APPDATA=" + (tmp.path / "appdata").string()};
    design = tmp.path / "counter";
    // The copy is made per test, so a test that breaks counter.v or leaves sim.vvp and counter.vcd
    // behind never touches the source tree or another test.
    fs::copy(fs::path(TARN_SOURCE_ROOT) / "examples/counter", design, fs::copy_options::recursive);
  }
  // Puts "verify --dir <design> --json" in front of the given arguments; a wrong exit code is only
  // an EXPECT, so the output is still parsed and a run that printed no JSON fails inside
  // Json::parse.
  Json verifyJSON(std::vector<std::string> args, int wantCode) {
    args.insert(args.begin(), {"verify", "--dir", design.string(), "--json"});
    auto r = runCtl(args, opts);
    EXPECT_EQ(r.code, wantCode) << r.err << r.out;
    return Json::parse(r.out);
  }
};

TEST_F(Verify, CounterPassesWithIcarus) {
  auto j = verifyJSON({"--backend", "iverilog", "--engine", "iverilog", "--simulate", "--expect-vcd", "counter.vcd",
                       "--expect-text", "PASS"},
                      0);
  std::vector<std::string> keys;
  for (auto& [k, v] : j.items()) keys.push_back(k);
  // ordered_json keeps insertion order, so this checks the envelope's fields and their order;
  // "messages" is absent because a passing run adds none.
  EXPECT_EQ(keys, (std::vector<std::string>{"schema", "tool", "version", "command", "ok", "exitCode", "durationMs",
                                            "dir", "steps", "problems"}));
  // No --format-check was given, so no format step appears; simulate comes after compile.
  EXPECT_EQ(stepNames(j), (std::vector<std::string>{"env", "lint", "compile", "simulate"}));
  // The env step carries no problem list (null) while lint always carries one, even if empty; the
  // merged top-level list is null because no step found anything.
  EXPECT_TRUE(j["steps"][0]["problems"].is_null());
  EXPECT_TRUE(j["steps"][1]["problems"].is_array());
  EXPECT_TRUE(j["problems"].is_null());
  EXPECT_EQ(j["steps"][3]["verdict"], "passed");
  // Both files are left in the design folder: the waveform from the simulation and the model built
  // by the iverilog compile.
  EXPECT_TRUE(fs::exists(design / "counter.vcd"));
  EXPECT_TRUE(fs::exists(design / "sim.vvp"));
}

TEST_F(Verify, CounterPassesWithVerilatorAndEngineArgsStayWithLint) {
  if (!platform::findExecutable("verilator") || !platform::findExecutable("make")) {
    GTEST_SKIP() << "verilator or make not found";
  }
  // "verilator=--timing" reaches the lint engine and the build alike; the
  // build's own "--trace" still makes it write its waveform.
  auto r = runCtl({"verify", "--dir", design.string(), "--backend", "verilator", "--engine", "verilator", "--args",
                   "verilator=--timing", "--top", "tb_counter", "--simulate", "--expect-text", "PASS"},
                  opts);
  EXPECT_EQ(r.code, 0) << r.err << r.out;
  // Text lines are "  ok   " plus the step name padded to 8 columns, so "compile" gets one space
  // of padding and "simulate" (8 letters) is followed directly by the separator and its summary
  // "passed".
  EXPECT_NE(r.out.find("  ok   compile "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  ok   simulate passed"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nverdict   : ok\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(design / "obj_dir"));
}

TEST_F(Verify, FailingTestBenchGivesFindingsVerdict) {
  fs::remove_all(design);
  // The failing fixture replaces the counter design entirely, so the run compiles but its test
  // bench fails.
  fs::copy(fs::path(TARN_SOURCE_ROOT) / "tests/fixtures/ctl/build/failing", design, fs::copy_options::recursive);
  auto r = runCtl({"verify", "--dir", design.string(), "--engine", "iverilog", "--backend", "iverilog", "--simulate"},
                  opts);
  EXPECT_EQ(r.code, 1) << r.err << r.out;
  EXPECT_NE(r.out.find("  FAIL simulate failed"), std::string::npos) << r.out;
  // Lines starting with "        | " come from the output tail a failed step keeps, printed one
  // per non-blank line.
  EXPECT_NE(r.out.find("        | "), std::string::npos) << "the output tail of a failed step is shown";
  EXPECT_NE(r.out.find("verdict   : findings: the steps above name them\n"), std::string::npos);
  EXPECT_NE(r.err.find("tarnctl verify: the design has problems\n"), std::string::npos);
}

// Under --all a simulation whose compile failed in the same run is not run:
// a model left by an earlier build would pass where this design cannot
// build, and a missing one is no fault of the tool chain. The verdict is
// the compile's.
TEST_F(Verify, AFailedCompileRunsNoSimulationOldModelOrNot) {
  // --all lets the chain go on after the compile fails, which is the case where simulate must
  // still refuse to run.
  const std::vector<std::string> args = {"--engine", "iverilog", "--backend", "iverilog", "--all", "--simulate",
                                         "--expect-text", "PASS"};
  // First pass: no model exists; second pass: a standalone compile of the good design leaves a
  // sim.vvp that a careless simulate could run and pass.
  for (const bool oldModel : {false, true}) {
    if (oldModel) {
      ASSERT_EQ(runCtl({"compile", "--dir", design.string(), "--backend", "iverilog"}, opts).code, 0);
    }
    ASSERT_EQ(fs::exists(design / "sim.vvp"), oldModel);
    // Appending an unclosed module makes this run's compile fail.
    std::ofstream(design / "counter.v", std::ios::app) << "\nmodule broken(;\n";

    auto j = verifyJSON(args, 1);
    ASSERT_EQ(stepNames(j), (std::vector<std::string>{"env", "lint", "compile", "simulate"})) << j.dump(2);
    // The compile's exit code 1 is a finding about the design, not an unusable tool.
    EXPECT_EQ(j["steps"][2]["exitCode"], 1) << oldModel;
    const Json& sim = j["steps"][3];
    EXPECT_EQ(sim["summary"], "not run: the compile step failed");
    EXPECT_EQ(sim["skipped"], true);
    // A skipped step keeps exit code 0, so the run's verdict of 1 comes from the steps that did
    // run.
    EXPECT_EQ(sim["exitCode"], 0);
    EXPECT_FALSE(sim.contains("verdict")) << "nothing ran to give one";
    // "messages" is only written for an interrupt or a tool or usage verdict, so a findings
    // verdict has none.
    EXPECT_FALSE(j.contains("messages")) << "a design failure, not the environment's";

    auto r = runCtl({"verify", "--dir", design.string(), "--engine", "iverilog", "--backend", "iverilog", "--all",
                     "--simulate"},
                    opts);
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find("\n  skip simulate not run: the compile step failed\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nverdict   : findings: the steps above name them\n"), std::string::npos) << r.out;
    // No "PASS" anywhere shows the old model was not run even on the pass where it exists.
    EXPECT_EQ(r.out.find("PASS"), std::string::npos) << "no model ran";

    // counter.v now holds the broken module, so the next pass needs a fresh copy before its
    // standalone compile can succeed.
    fs::remove_all(design);
    fs::copy(fs::path(TARN_SOURCE_ROOT) / "examples/counter", design, fs::copy_options::recursive);
  }
}

// A simulation's summary is one line; a note of several lines follows it once.
TEST_F(Verify, ASimulationSummaryIsOneLine) {
  // --no-compile with no earlier build leaves nothing to simulate, so the simulate step fails with
  // exit code 3.
  auto r = runCtl({"verify", "--dir", design.string(), "--engine", "iverilog", "--backend", "iverilog",
                   "--no-compile", "--simulate"},
                  opts);
  EXPECT_EQ(r.code, 3) << r.out;
  const std::string model = (design / "sim.vvp").string();
  // The summary is the verdict plus the first line of the first message only; the full note
  // follows once more, indented by 8 spaces, with its second line keeping its own extra indent.
  EXPECT_NE(r.out.find("\n  FAIL simulate error: there is no sim.vvp to run: " + model + " does not exist\n"
                       "        there is no sim.vvp to run: " + model + " does not exist\n"
                       "          sim only runs what a compile step already built"),
            std::string::npos)
      << r.out;
  auto j = verifyJSON({"--engine", "iverilog", "--backend", "iverilog", "--no-compile", "--simulate"}, 3);
  EXPECT_EQ(j["steps"].back()["summary"], "error: there is no sim.vvp to run: " + model + " does not exist");
}

TEST_F(Verify, NoToolChainStopsAfterEnv) {
  // An empty PATH leaves no lint engine and nothing to build with, so the env step fails.
  opts.extraEnv.push_back("PATH=");
  auto r = runCtl({"verify", "--dir", design.string()}, opts);
  EXPECT_EQ(r.code, 3);
  EXPECT_NE(r.out.find("  FAIL env      no usable tool chain: run 'tarnctl env' for the missing pieces\n"),
            std::string::npos)
      << r.out;
  // Without --all the chain stops at the first failed step.
  EXPECT_EQ(r.out.find(" lint "), std::string::npos) << "nothing runs after a failed step";
  EXPECT_NE(r.out.find("verdict   : not usable: the environment or an input file is in the way\n"), std::string::npos);
  EXPECT_EQ(r.err, "tarnctl verify: the tool chain is not usable\n");

  // With --all, lint and compile still run after env fails; format and simulate were not asked
  // for, and the verdict 3 brings the environment message.
  auto j = verifyJSON({"--all"}, 3);
  EXPECT_EQ(stepNames(j), (std::vector<std::string>{"env", "lint", "compile"}));
  EXPECT_EQ(j["messages"][0], "a step could not run: that is an environment problem, not a design problem");
}

TEST_F(Verify, StepRefusingItsOptionsIsNeverAPass) {
  // "1e3" is not accepted as a number, so the lint step cannot run and returns a usage code; 2
  // outranks findings, so the run is never reported as ok.
  auto r = runCtl({"verify", "--dir", design.string(), "--engine", "iverilog", "--timeout", "1e3"}, opts);
  EXPECT_EQ(r.code, 2) << r.out;
  EXPECT_NE(r.err.find("tarnctl verify: --timeout expects a number, got \"1e3\""), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("  FAIL lint     the lint step could not run\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("verdict   : ok"), std::string::npos);
  auto j = verifyJSON({"--engine", "iverilog", "--timeout", "x"}, 2);
  EXPECT_EQ(j["ok"], false);
  EXPECT_EQ(j["exitCode"], 2);
}

// "--args" reaches the lint step and also replaces the compiler's
// arguments, unless it is keyed for another engine or backend. A stand-in
// iverilog records every call.
TEST_F(Verify, ArgsReachLintAndReplaceCompilerArgsUnlessKeyedForAnother) {
  // A shell script takes iverilog's place and appends the arguments of each call as one line to
  // calls.log; tarnwick.json next to the executable points the iverilog tool at it.
  const fs::path log = tmp.path / "calls.log";
  const fs::path tool = tmp.path / "stand-in/iverilog";
  fs::create_directories(tool.parent_path());
  std::ofstream(tool) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << log.string() << "'\n";
  fs::permissions(tool, fs::perms::owner_all);
  std::ofstream(opts.exe.parent_path() / "tarnwick.json")
      << Json{{"tools", {{"iverilog", tool.string()}}}}.dump();

  struct Case {
    std::string args;
    bool lintGetsMark;
    // A case expecting the mark in the compiler call also expects the configured "-g2012 -Wall" to
    // be gone, because --args replaces the compiler's arguments.
    bool compilerGetsMark;  // and then loses the configured "-g2012 -Wall"
  };
  // Unkeyed, keyed for iverilog, keyed with spaces around the key, and keyed for another engine.
  for (const auto& c : std::vector<Case>{
           {"-DMARK=1", true, true},
           {"iverilog=-DMARK=1", true, true},
           {" iverilog =-DMARK=1", true, true},
           {"verilator=-DMARK=1", false, false},
       }) {
    // The log is cleared so each case reads only its own two calls.
    fs::remove(log);
    auto r = runCtl({"verify", "--dir", design.string(), "--engine", "iverilog", "--backend", "iverilog", "--all",
                     "--args", c.args},
                    opts);
    std::ifstream in(log);
    std::string lintCall, compileCall;
    // The lint call is told apart by its leading "-t null ", the compile call by its leading "-o
    // ".
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("-t null ")) lintCall = line;
      if (line.starts_with("-o ")) compileCall = line;
    }
    ASSERT_FALSE(lintCall.empty()) << c.args << "\n" << r.out << r.err;
    ASSERT_FALSE(compileCall.empty()) << c.args << "\n" << r.out << r.err;
    EXPECT_EQ(lintCall.find("-DMARK=1") != std::string::npos, c.lintGetsMark) << c.args << ": " << lintCall;
    EXPECT_EQ(compileCall.find("-DMARK=1") != std::string::npos, c.compilerGetsMark) << c.args << ": " << compileCall;
    EXPECT_EQ(compileCall.find("-g2012 -Wall") == std::string::npos, c.compilerGetsMark) << c.args << ": "
                                                                                           << compileCall;
    // "$*" holds only the arguments, so a leftover "iverilog" would mean the key was passed
    // through instead of stripped.
    EXPECT_EQ(compileCall.find("iverilog"), std::string::npos) << c.args << ": " << compileCall;
  }
}

TEST_F(Verify, UnusableDirIsAUsageError) {
  // Pointing --dir at a file is a usage error (exit 2) with one exact line on standard error.
  auto r = runCtl({"verify", "--dir", (design / "counter.v").string()}, opts);
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "tarnctl verify: --dir " + (design / "counter.v").string() + " is not a directory\n");
}

}  // namespace
}  // namespace tarn::ctl
