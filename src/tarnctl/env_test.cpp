// The env command on this machine, and with nothing on PATH.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ctl_run.hpp"

namespace tarn::ctl {
namespace {

namespace fs = std::filesystem;
using testing::CtlOptions;
using testing::runCtl;
using testing::TempDir;

// Each test runs an isolated tarnctl inside its own temporary folder, with APPDATA pointing into
// that folder.
class Env : public ::testing::Test {
 protected:
  TempDir tmp;
  CtlOptions opts;
  void SetUp() override {
    opts.exe = testing::isolatedCtl(tmp.path);
    opts.extraEnv = {"APPDATA=" + (tmp.path / "appdata").string()};
  }
};

// Skipped without iverilog. The expected OS name, iverilog version string and verilator root are
// those of a Linux install.
TEST_F(Env, ThisMachineIsReady) {
  if (!platform::findExecutable("iverilog")) GTEST_SKIP() << "iverilog not found";
  auto r = runCtl({"env", "--json"}, opts);
  ASSERT_EQ(r.code, 0) << r.err << r.out;
  auto j = nlohmann::ordered_json::parse(r.out);
  std::vector<std::string> keys;
  for (auto& [k, v] : j.items()) keys.push_back(k);
  // ordered_json keeps the emitted key order. The first 17 keys are the envelope plus the fields
  // cmdEnv always writes; optional keys may follow.
  ASSERT_GE(keys.size(), 17u);
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 17),
            (std::vector<std::string>{"schema", "tool", "version", "command", "ok", "exitCode", "durationMs",
                                      "programDir", "configPath", "backend", "os", "ready", "canBuild",
                                      "canSimulate", "lintEngines", "tools", "remedies"}));
  EXPECT_EQ(j["os"], "linux");
  EXPECT_EQ(j["ready"], true);
  EXPECT_EQ(j["ok"], true);
  EXPECT_FALSE(j.contains("osBuild"));  // no build number on this system
  // Eleven tool rows in ToolKeys order, iverilog first and make last.
  ASSERT_EQ(j["tools"].size(), 11u);
  EXPECT_EQ(j["tools"][0]["key"], "iverilog");
  EXPECT_EQ(j["tools"][0]["version"], "11.0 (stable) ()");
  EXPECT_EQ(j["tools"][10]["key"], "make");
  EXPECT_EQ(j["programDir"], opts.exe.parent_path().string());
  if (platform::findExecutable("verilator")) {
    EXPECT_EQ(j["verilatorRoot"], "/usr/share/verilator");
  }
  if (platform::findExecutable("verible-verilog-lint") && platform::findExecutable("slang")) {
    EXPECT_EQ(j["lintEngines"], nlohmann::ordered_json({"iverilog", "verilator", "verible", "slang"}));
  }

  // A second run without --json checks the text table's padded header and the verdict line.
  auto t = runCtl({"env"}, opts);
  EXPECT_EQ(t.code, 0);
  EXPECT_NE(t.out.find("TOOL         STATUS  VERSION                        PATH\n"), std::string::npos) << t.out;
  EXPECT_NE(t.out.find("\nplatform          : linux\n"), std::string::npos);
  EXPECT_NE(t.out.find("\nverdict           : ready\n"), std::string::npos);
}

// An empty PATH finds nothing, so there are no engines, no build and no simulation, and the exit
// code is 3.
TEST_F(Env, NothingOnPathIsNotReady) {
  opts.extraEnv.push_back("PATH=");
  auto r = runCtl({"env"}, opts);
  EXPECT_EQ(r.code, 3);
  EXPECT_NE(r.out.find("lint engines      : -\ncan compile       : false\ncan simulate      : false\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("no tools were found: put them in " + (opts.exe.parent_path() / "tools").string() +
                       " or add them to PATH\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("todo              : iverilog/vvp missing: put them in " +
                       (opts.exe.parent_path() / "tools/iverilog/bin").string()),
            std::string::npos);
  EXPECT_NE(r.out.find("todo              : verilator missing: put it in "), std::string::npos);
  EXPECT_NE(r.out.find("verdict           : not ready: the steps above are needed before a design can be built\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("iverilog     missing"), std::string::npos);

  auto j = nlohmann::ordered_json::parse(runCtl({"env", "--json", "--quiet"}, opts).out);
  EXPECT_EQ(j["exitCode"], 3);
  EXPECT_EQ(j["ok"], false);
  EXPECT_TRUE(j["lintEngines"].is_array() && j["lintEngines"].empty());
  // Only the iverilog and verilator hints apply: the lint and make hints need verilator to be
  // found.
  EXPECT_EQ(j["remedies"].size(), 2u);
  EXPECT_FALSE(j.contains("verilatorRoot"));
}

// A symlink to verilator is the only entry on PATH, so verilator is found without make. This
// selects the non-Windows toolchain hint.
TEST_F(Env, VerilatorWithoutMakeNamesTheMissingPieces) {
  auto verilator = platform::findExecutable("verilator");
  if (!verilator) GTEST_SKIP() << "verilator not found";
  // PATH holds verilator alone: no make, no compiler, no iverilog.
  fs::create_directories(tmp.path / "path");
  fs::create_symlink(*verilator, tmp.path / "path/verilator");
  opts.extraEnv.push_back("PATH=" + (tmp.path / "path").string());
  auto r = runCtl({"env"}, opts);
  EXPECT_EQ(r.code, 3) << r.out << r.err;
  EXPECT_NE(r.out.find("can compile       : false\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("todo              : verilator needs a C++ compiler and make for --binary simulation: put "
                       "g++ and make on PATH, then run 'tarnctl toolchains'\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("--msys2"), std::string::npos) << "no Windows folders to record here";
}

// With --quiet the text report goes to standard error and standard output stays empty.
TEST_F(Env, QuietMovesTheReportToStandardError) {
  opts.extraEnv.push_back("PATH=");
  auto r = runCtl({"env", "--quiet"}, opts);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("verdict           : not ready"), std::string::npos);
}

}  // namespace
}  // namespace tarn::ctl
