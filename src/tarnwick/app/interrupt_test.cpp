// The window program ended from outside while it simulates a bench that
// never ends: SIGTERM, SIGHUP (its terminal closed) and SIGINT (Ctrl-C typed
// there) close the window as a confirmed close does and end the job; killed
// outright, it leaves nothing running either. The real program, offscreen,
// under the GUI self-test (which starts the simulation), in a session of its
// own on a pseudo-terminal; what is left is read from /proc.
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/platform/platform.hpp"
#include "core/tools/cmdline.hpp"
#include "run_program.hpp"
#include "terminal_run.hpp"
#include "testsupport.hpp"

namespace tarn::app {
namespace {

namespace fs = std::filesystem;
using testsupport::TerminalRun;
using Clock = std::chrono::steady_clock;

// From the signal to the last process of the session gone.
constexpr std::chrono::seconds kEndBound{5};

const fs::path kBench = fs::path(TARN_SOURCE_ROOT) / "tests/fixtures/ctl/build/forever/tb_forever.v";

using How = TerminalRun::How;

struct SignalCase {
  How how;
  int exitCode;
  const char* name;
};

const SignalCase kSignals[] = {
    {How::Term, 128 + SIGTERM, "SIGTERM"},
    {How::CtrlC, 128 + SIGINT, "SIGINT"},
    {How::HangUp, 128 + SIGHUP, "SIGHUP"},
    {How::Kill, 128 + SIGKILL, "SIGKILL"},
};

// The program with its configuration beside it, and a working folder with
// the bench built for one backend (kept for every signal: a Verilator build
// takes a while).
class WindowInterrupts : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { tmp_.reset(); }

  // The working folder with the bench built for the backend; empty with the
  // reason in `why` when it cannot be built here.
  static fs::path built(const std::string& backend, std::string& why) {
    const bool verilator = backend == "verilator";
    for (const char* tool : verilator ? std::vector<const char*>{"verilator", "make", "g++"}
                                      : std::vector<const char*>{"iverilog", "vvp"}) {
      if (!platform::findExecutable(tool)) {
        why = std::string(tool) + " not found";
        return {};
      }
    }
    if (!tmp_) {
      tmp_ = std::make_unique<testsupport::TempDir>("tarnwick-signals");
      fs::create_directories(tmp_->path / "bin");
      fs::create_directories(tmp_->path / "home");
      fs::copy_file(TARNWICK_EXE, tmp_->path / "bin" / "tarnwick");
      testsupport::writeFile(tmp_->path / "bin" / "tarnwick.json", "{\"backend\": \"iverilog\"}\n");
    }
    const fs::path work = tmp_->path / backend;
    if (fs::exists(work)) return work;
    fs::create_directories(work);
    fs::copy_file(kBench, work / "tb_forever.v");
    std::vector<std::string> argv =
        verilator ? std::vector<std::string>{platform::findExecutable("verilator")->string(), "--binary", "--timing",
                                             "-j", "0", "--Mdir", std::string(tools::kVerilatorBuildDir), "-o", "simV", "tb_forever.v"}
                  : std::vector<std::string>{platform::findExecutable("iverilog")->string(), "-o", "sim.vvp",
                                             "tb_forever.v"};
    testsupport::ProgramOptions o;
    o.dir = work.string();
    const auto r = testsupport::runProgram(argv, o);
    if (r.code != 0) {
      why = r.out + r.err;
      fs::remove_all(work);
      return {};
    }
    return work;
  }

  // The window simulating the bench until it is signalled: it ends within
  // the bound with 128 + the signal and leaves nothing of its session.
  static void interruptAndCheck(const fs::path& work, const std::string& backend, const SignalCase& sc) {
    SCOPED_TRACE(backend + " / " + sc.name);
    const fs::path home = tmp_->path / "home";
    TerminalRun t({(tmp_->path / "bin" / "tarnwick").string(), "--gui-selftest"}, work,
                  {"QT_QPA_PLATFORM=offscreen", "HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
                   "TARNWICK_SMOKE_ACTION=simulate", "TARNWICK_SMOKE_BACKEND=" + backend,
                   "TARNWICK_SMOKE_FILES=tb_forever.v", "TARNWICK_SMOKE_HOLD=120"});
    ASSERT_TRUE(t.started());
    const std::string needle = backend == "verilator" ? "obj_dir/simV" : "sim.vvp";
    ASSERT_TRUE(t.waitForChild(needle, std::chrono::seconds(60))) << "no simulation came:\n" << t.output();
    const auto signalled = Clock::now();
    switch (sc.how) {
      case How::CtrlC: t.typeInterrupt(); break;
      case How::Term: t.signal(SIGTERM); break;
      case How::HangUp: t.hangUp(); break;
      case How::Kill: t.signal(SIGKILL); break;
    }
    const auto code = t.collect(kEndBound);
    ASSERT_TRUE(code) << "still running " << kEndBound.count() << " s after the signal:\n" << t.output();
    EXPECT_EQ(*code, sc.exitCode) << t.output();
    const auto rest = kEndBound - std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - signalled);
    for (const auto& p : t.leftovers(std::max(std::chrono::seconds(0), rest))) {
      ADD_FAILURE() << "left running: " << p.pid << " " << p.cmdline;
    }
    if (sc.how == How::HangUp || sc.how == How::Kill) return;  // nothing to read, or nothing said
    t.pump(std::chrono::milliseconds(100));
    const std::string& out = t.output();
    EXPECT_NE(out.find(std::string("[Shutdown] ") + sc.name + " received: closing the window\n"), std::string::npos)
        << out;
    // The job ends the moment the signal comes, before the window closes.
    EXPECT_NE(out.find("[simulate] cancelled after "), std::string::npos) << out;
    // The hold never came: the signal closed the window.
    EXPECT_EQ(out.find("GUI_SMOKE_OK"), std::string::npos) << out;
  }

  static std::unique_ptr<testsupport::TempDir> tmp_;
};
std::unique_ptr<testsupport::TempDir> WindowInterrupts::tmp_;

TEST_F(WindowInterrupts, IverilogSimulation) {
  std::string why;
  const fs::path work = built("iverilog", why);
  if (work.empty()) GTEST_SKIP() << why;
  for (const auto& sc : kSignals) interruptAndCheck(work, "iverilog", sc);
}

TEST_F(WindowInterrupts, VerilatorModel) {
  std::string why;
  const fs::path work = built("verilator", why);
  if (work.empty()) GTEST_SKIP() << why;
  for (const auto& sc : kSignals) interruptAndCheck(work, "verilator", sc);
}

}  // namespace
}  // namespace tarn::app
