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
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/platform/platform.hpp"
#include "ctl_files.hpp"

namespace tarn::ctl {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::has;
using testing::Scratch;
using testsupport::readFile;
using testsupport::writeFile;
using Clock = std::chrono::steady_clock;

const fs::path kFixtures = fs::path(TARN_SOURCE_ROOT) / "tests" / "fixtures" / "ctl" / "build";

// The bound on the end of an interrupted run, from the signal to the last
// process of its session gone.
constexpr auto kEndBound = 5s;

bool haveTool(const char* name) { return platform::findExecutable(name).has_value(); }

// A process of the system: its session and command line; nothing for one
// that has gone or is a zombie (ended, only not yet collected).
struct ProcInfo {
  int pid = 0;
  int session = 0;
  std::string cmdline;
};

std::optional<ProcInfo> procInfo(int pid) {
  const fs::path dir = fs::path("/proc") / std::to_string(pid);
  std::string stat = readFile(dir / "stat");
  auto close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return std::nullopt;
  std::istringstream rest(stat.substr(close + 2));
  char state = 0;
  int ppid = 0, pgrp = 0, session = 0;
  rest >> state >> ppid >> pgrp >> session;
  if (state == 'Z' || !rest) return std::nullopt;
  std::string cmd = readFile(dir / "cmdline");
  for (char& c : cmd)
    if (c == '\0') c = ' ';
  return ProcInfo{pid, session, cmd};
}

std::vector<ProcInfo> sessionMembers(int session) {
  std::vector<ProcInfo> out;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    auto info = procInfo(std::stoi(name));
    if (info && info->session == session) out.push_back(*info);
  }
  return out;
}

// tarnctl on a pseudo-terminal, leading a session of its own (as in a real
// terminal window): Ctrl-C typed there reaches its foreground group, closing
// the terminal hangs the session up.
class TerminalRun {
 public:
  TerminalRun(const std::vector<std::string>& args, const fs::path& dir, const std::vector<std::string>& extraEnv) {
    std::vector<std::string> argv{TARNCTL_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = platform::currentEnvironment();
    for (const auto& e : extraEnv) {
      auto name = e.substr(0, e.find('='));
      std::erase_if(env, [&](const std::string& x) { return x.substr(0, x.find('=')) == name; });
      env.push_back(e);
    }
    // Everything the child needs is made before the fork: after it only
    // async-signal-safe calls may run.
    std::vector<char*> cargv, cenv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    for (auto& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    const std::string cwd = dir.string();
    winsize ws{};
    ws.ws_row = 50;
    ws.ws_col = 200;
    pid_ = ::forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      if (::chdir(cwd.c_str()) != 0) ::_exit(126);
      ::execve(cargv[0], cargv.data(), cenv.data());
      ::_exit(127);
    }
  }
  ~TerminalRun() {
    if (pid_ > 0 && !code_) {
      ::kill(pid_, SIGKILL);
      (void)collect(5s);
    }
    for (const auto& p : sessionMembers(pid_)) ::kill(p.pid, SIGKILL);
    if (master_ >= 0) ::close(master_);
  }
  TerminalRun(const TerminalRun&) = delete;
  TerminalRun& operator=(const TerminalRun&) = delete;

  bool started() const { return pid_ > 0 && master_ >= 0; }
  int pid() const { return pid_; }
  const std::string& output() const { return out_; }

  // Reads what came on the terminal for at most `d`.
  void pump(std::chrono::milliseconds d) {
    if (master_ < 0) {
      std::this_thread::sleep_for(d);
      return;
    }
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(d.count())) <= 0) return;
    char buf[4096];
    ssize_t n = ::read(master_, buf, sizeof buf);
    if (n > 0) {
      for (ssize_t i = 0; i < n; ++i)
        if (buf[i] != '\r') out_ += buf[i];
    } else if (n == 0 || errno != EINTR) {
      std::this_thread::sleep_for(d);  // every end of the terminal's other side is closed
    }
  }

  // Waits until a process of the session other than tarnctl runs a command
  // line holding `needle`; false when none came within the limit.
  bool waitForChild(const std::string& needle, std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      for (const auto& p : sessionMembers(pid_)) {
        if (p.pid != pid_ && has(p.cmdline, needle)) return true;
      }
      if (code_ || collect(0s)) return false;  // it ended before
      pump(50ms);
    }
    return false;
  }

  // Waits until tarnctl's main thread blocks reading the terminal (its file
  // list from standard input): in read(0, ...) or in poll (x86-64 numbers).
  bool waitForTerminalRead(std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      std::istringstream sys(readFile(fs::path("/proc") / std::to_string(pid_) / "syscall"));
      std::string nr, arg0;
      sys >> nr >> arg0;
      if ((nr == "0" && arg0 == "0x0") || nr == "7") return true;
      if (code_ || collect(0s)) return false;
      pump(50ms);
    }
    return false;
  }

  // Ctrl-C as the terminal's user types it.
  void typeInterrupt() { (void)!::write(master_, "\x03", 1); }
  // The terminal window closed.
  void hangUp() {
    ::close(master_);
    master_ = -1;
  }
  void signal(int sig) { ::kill(pid_, sig); }

  // The exit status (128 + n after a death by signal n), once it has ended
  // within `limit`.
  std::optional<int> collect(std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    do {
      int ws = 0;
      pid_t r = ::waitpid(pid_, &ws, WNOHANG);
      if (r == pid_) {
        code_ = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
        break;
      }
      pump(20ms);
    } while (Clock::now() < end);
    return code_;
  }

  // Processes of the session still running once `limit` has passed (or as
  // soon as none is).
  std::vector<ProcInfo> leftovers(std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    auto left = sessionMembers(pid_);
    while (!left.empty() && Clock::now() < end) {
      pump(50ms);
      left = sessionMembers(pid_);
    }
    return left;
  }

 private:
  int pid_ = -1;
  int master_ = -1;
  std::string out_;
  std::optional<int> code_;
};

enum class How { CtrlC, Term, HangUp };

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
  TerminalRun t(rc.args, s.src(), {"APPDATA=" + (s.root() / "cfg").string()});
  ASSERT_TRUE(t.started());
  ASSERT_TRUE(t.waitForChild(rc.needle, rc.startLimit)) << "no " << rc.needle << " came:\n" << t.output();
  const auto signalled = Clock::now();
  switch (sc.how) {
    case How::CtrlC: t.typeInterrupt(); break;
    case How::Term: t.signal(SIGTERM); break;
    case How::HangUp: t.hangUp(); break;
  }
  auto code = t.collect(std::chrono::duration_cast<std::chrono::seconds>(kEndBound));
  ASSERT_TRUE(code) << "still running " << kEndBound.count() << "s after the signal:\n" << t.output();
  EXPECT_EQ(*code, sc.exitCode) << t.output();
  const auto left = t.leftovers(std::chrono::duration_cast<std::chrono::seconds>(
      std::max(0s, std::chrono::duration_cast<std::chrono::seconds>(kEndBound - (Clock::now() - signalled)))));
  for (const auto& p : left) ADD_FAILURE() << "left running: " << p.pid << " " << p.cmdline;
  if (sc.how == How::HangUp) return;  // nobody reads a closed terminal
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
  TerminalRun t({"lint", "--engine", "iverilog", "--files-from", "-"}, s.src(),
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
  TerminalRun t({"sim", "--json"}, b->src(), {"APPDATA=" + (b->root() / "cfg").string()});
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
