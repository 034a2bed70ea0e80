// tarnctl under Ctrl-C, SIGTERM and a closed terminal, as the real program in
// a session of its own on a pseudo-terminal: while a child runs (a bench that
// never ends, a Verilator build, a lint engine that never ends), the signal
// ends the whole tree, nothing further starts, the report says so, the exit
// status is 128 + the signal, and no process of the session is left.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/platform/platform.hpp"
#include "ctl_files.hpp"
#include "terminal_run.hpp"

namespace tarn::ctl {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::has;
using testing::Scratch;
using testsupport::readFile;
using testsupport::writeFile;
using testsupport::TerminalRun;
using Clock = std::chrono::steady_clock;

const fs::path kFixtures = fs::path(TARN_SOURCE_ROOT) / "tests" / "fixtures" / "ctl" / "build";

// The bound on the end of an interrupted run, from the signal to the last
// process of its session gone.
constexpr auto kEndBound = 5s;

bool haveTool(const char* name) { return platform::findExecutable(name).has_value(); }

std::vector<std::string> withProgram(std::vector<std::string> args) {
  args.insert(args.begin(), TARNCTL_EXE);
  return args;
}

using How = TerminalRun::How;

struct SignalCase {
  How how;
  int exitCode;
  const char* name;  // as the report names it
};

const SignalCase kSignals[] = {
    {How::CtrlC, 130, "SIGINT"},
    {How::Term, 143, "SIGTERM"},
    {How::HangUp, 129, "SIGHUP"},
};

// One interrupted run: started in the folder, signalled once `needle` runs,
// then checked for its exit status, its report and what it left running.
struct RunCase {
  std::string name;
  std::vector<std::string> args;
  // A part of the command line of the child to interrupt, which no version
  // probe of the tool detection has.
  std::string needle;
  std::vector<std::string> say;  // what the terminal shows after the signal (not after a hang-up)
  std::vector<std::string> never = {};  // what it must not show
  std::chrono::seconds startLimit = 120s;
};

void interruptAndCheck(const Scratch& s, const RunCase& rc, const SignalCase& sc) {
  SCOPED_TRACE(rc.name + " / " + sc.name);
  TerminalRun t(withProgram(rc.args), s.src(), {"APPDATA=" + (s.root() / "cfg").string()});
  ASSERT_TRUE(t.started());
  ASSERT_TRUE(t.waitForChild(rc.needle, rc.startLimit)) << "no " << rc.needle << " came:\n" << t.output();
  const auto signalled = Clock::now();
  t.end(sc.how);
  auto code = t.collect(std::chrono::duration_cast<std::chrono::seconds>(kEndBound));
  ASSERT_TRUE(code) << "still running " << kEndBound.count() << "s after the signal:\n" << t.output();
  EXPECT_EQ(*code, sc.exitCode) << t.output();
  const auto left = t.leftovers(std::chrono::duration_cast<std::chrono::seconds>(
      std::max(0s, std::chrono::duration_cast<std::chrono::seconds>(kEndBound - (Clock::now() - signalled)))));
  for (const auto& p : left) ADD_FAILURE() << "left running: " << p.pid << " " << p.cmdline;
  // Nobody reads a closed terminal; a program killed outright says nothing.
  if (sc.how == How::HangUp || sc.how == How::Kill) return;
  t.pump(100ms);
  const std::string& out = t.output();
  EXPECT_FALSE(has(out, "passed")) << out;
  EXPECT_TRUE(has(out, std::string("interrupted by ") + sc.name)) << out;
  for (const auto& line : rc.say) EXPECT_TRUE(has(out, line)) << line << "\n" << out;
  for (const auto& text : rc.never) EXPECT_FALSE(has(out, text)) << text << "\n" << out;
}

// The never-ending bench, built on first use and kept for the suite's other
// tests run in the same process (a Verilator build takes a while).
class Interrupts : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { built_.reset(); }

  // The folder with sim.vvp (iverilog) or obj_dir's model (verilator) built;
  // null with the reason in `why` when the backend cannot build here.
  static const Scratch* built(const std::string& backend, std::string& why) {
    const bool verilator = backend == "verilator";
    for (const char* tool : verilator ? std::vector<const char*>{"verilator", "make", "g++"}
                                      : std::vector<const char*>{"iverilog", "vvp"}) {
      if (!haveTool(tool)) {
        why = std::string(tool) + " not found";
        return nullptr;
      }
    }
    if (!built_) {
      built_ = std::make_unique<Scratch>();
      fs::copy(kFixtures / "forever", built_->src(), fs::copy_options::recursive);
    }
    auto& done = verilator ? vlBuilt_ : ivBuilt_;
    if (!done) {
      auto c = built_->run({"compile", "--backend", backend});
      if (c.code != 0) {
        why = c.out + c.err;
        return nullptr;
      }
      done = true;
    }
    return built_.get();
  }

  static std::unique_ptr<Scratch> built_;
  static bool ivBuilt_, vlBuilt_;
};
std::unique_ptr<Scratch> Interrupts::built_;
bool Interrupts::ivBuilt_ = false;
bool Interrupts::vlBuilt_ = false;

TEST_F(Interrupts, IverilogSimulation) {
  std::string why;
  const Scratch* b = built("iverilog", why);
  if (!b) GTEST_SKIP() << why;
  for (const auto& sc : kSignals) {
    interruptAndCheck(*b, {"sim iverilog", {"sim"}, "sim.vvp", {"verdict   : interrupted\n"}}, sc);
  }
}

TEST_F(Interrupts, VerilatorModel) {
  std::string why;
  if (!haveTool("verilator") || !haveTool("make") || !haveTool("g++")) GTEST_SKIP() << "verilator not usable";
  const Scratch* b = built("verilator", why);
  ASSERT_TRUE(b) << why;
  for (const auto& sc : kSignals) {
    interruptAndCheck(*b, {"sim verilator", {"sim", "--backend", "verilator"}, "simV",
                                {"verdict   : interrupted\n"}},
                      sc);
  }
}

// Killed outright, tarnctl can end nothing itself: the simulation it runs
// still ends with it (the system ends a job's process when its parent dies).
TEST_F(Interrupts, KilledOutrightTheSimulationEndsToo) {
  const SignalCase kill9{How::Kill, 128 + SIGKILL, "SIGKILL"};
  for (const std::string backend : {"iverilog", "verilator"}) {
    std::string why;
    const Scratch* b = built(backend, why);
    if (!b) {
      std::cout << "skipped " << backend << ": " << why << "\n";
      continue;
    }
    interruptAndCheck(*b, {"sim " + backend, {"sim", "--backend", backend}, backend == "verilator" ? "simV" : "sim.vvp", {}},
                      kill9);
  }
}

TEST_F(Interrupts, VerilatorBuild) {
  if (!haveTool("verilator") || !haveTool("make") || !haveTool("g++")) GTEST_SKIP() << "verilator not usable";
  for (const auto& sc : kSignals) {
    Scratch s;
    fs::copy(kFixtures / "forever", s.src(), fs::copy_options::recursive);
    // make runs below verilator: the signal comes while the tree is deep.
    // A build cut short says nothing of the tool chain: no diagnosis of it.
    interruptAndCheck(s, {"compile verilator", {"compile", "--backend", "verilator"}, "Vtb_forever.mk",
                          {"total     : the run was interrupted by "}, {"C++ tool chain", "verilator runtime"}},
                      sc);
    // The build folder is free again for the next build.
    auto lock = platform::tryLockFile(s.src() / "obj_dir" / ".tarnwick-build.lock");
    ASSERT_TRUE(lock);
    EXPECT_TRUE(lock->held());
  }
}

// A lint engine that never ends (no real engine can be made to), followed by
// one that must then never start.
TEST_F(Interrupts, LintEngines) {
  if (!haveTool("iverilog")) GTEST_SKIP() << "iverilog not found";
  for (const auto& sc : kSignals) {
    Scratch s;
    fs::copy(kFixtures / "forever", s.src(), fs::copy_options::recursive);
    const std::string engine = s.script("slang-forever",
                                        "if [ \"$1\" = --version ]; then echo 'slang version 9.9.9'; exit 0; fi\n"
                                        "echo linting\nsleep 600 &\nwait");
    s.config({{"tools", {{"slang", engine}}}});
    interruptAndCheck(s, {"lint", {"lint", "--engine", "slang,iverilog"}, "tb_forever.v",
                          {"engine slang     FAILED (interrupted)",
                           "engine iverilog  skipped: not run: the run was interrupted"}},
                      sc);
  }
}

// Waiting for a file list nobody types: Ctrl-C still ends the command.
TEST_F(Interrupts, WaitingForTheFileListOnTheTerminal) {
#if !defined(__x86_64__)
  GTEST_SKIP() << "tells a blocked read by x86-64 system call numbers";
#endif
  Scratch s;
  TerminalRun t(withProgram({"lint", "--engine", "iverilog", "--files-from", "-"}), s.src(),
                {"APPDATA=" + (s.root() / "cfg").string()});
  ASSERT_TRUE(t.started());
  ASSERT_TRUE(t.waitForTerminalRead(60s)) << t.output();
  t.typeInterrupt();
  auto code = t.collect(5s);
  ASSERT_TRUE(code) << "still waiting for its input after Ctrl-C:\n" << t.output();
  EXPECT_EQ(*code, 130);
  t.pump(100ms);
  EXPECT_TRUE(has(t.output(), "tarnctl lint: interrupted by SIGINT\n")) << t.output();
}

TEST_F(Interrupts, VerifyStopsAtTheStepItCameIn) {
  std::string why;
  const Scratch* b = built("iverilog", why);
  if (!b) GTEST_SKIP() << why;
  for (const auto& sc : kSignals) {
    interruptAndCheck(*b, {"verify", {"verify", "--engine", "iverilog", "--no-compile", "--simulate"}, "sim.vvp",
                                {"FAIL simulate", "verdict   : interrupted by "}},
                      sc);
  }
}

// The JSON report of an interrupted run: not ok, the signal's exit code, the
// verdict "interrupted".
TEST_F(Interrupts, JsonReportSaysInterrupted) {
  std::string why;
  const Scratch* b = built("iverilog", why);
  if (!b) GTEST_SKIP() << why;
  TerminalRun t(withProgram({"sim", "--json"}), b->src(), {"APPDATA=" + (b->root() / "cfg").string()});
  ASSERT_TRUE(t.started());
  ASSERT_TRUE(t.waitForChild("sim.vvp", 60s)) << t.output();
  t.signal(SIGTERM);
  auto code = t.collect(5s);
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 143);
  t.pump(100ms);
  const std::string& out = t.output();
  auto open = out.find("{\n");
  auto close = out.rfind("\n}");
  ASSERT_TRUE(open != std::string::npos && close != std::string::npos && open < close) << out;
  auto j = nlohmann::ordered_json::parse(out.substr(open, close + 2 - open), nullptr, false);
  ASSERT_FALSE(j.is_discarded()) << out;
  EXPECT_EQ(j["ok"], false);
  EXPECT_EQ(j["exitCode"], 143);
  EXPECT_EQ(j["verdict"], "interrupted");
  EXPECT_EQ(j["summary"], "interrupted");
  EXPECT_EQ(j["messages"], nlohmann::json::array({"the simulation was interrupted by SIGTERM and stopped"}));
}

}  // namespace
}  // namespace tarn::ctl
