#pragma once
// A program under test on a pseudo-terminal, leading a session of its own as
// in a real terminal window, and the processes of that session as /proc
// shows them: for tests that interrupt a program (Ctrl-C typed, SIGTERM, the
// terminal closed, kill -9) and then look for what it left running.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/platform/platform.hpp"
#include "testsupport.hpp"

namespace tarn::testsupport {

// A process of the system: its session and command line; nothing for one
// that has gone or is a zombie (ended, only not yet collected).
struct ProcInfo {
  int pid = 0;
  int session = 0;
  std::string cmdline;
};

inline std::optional<ProcInfo> procInfo(int pid) {
  const std::filesystem::path dir = std::filesystem::path("/proc") / std::to_string(pid);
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

inline std::vector<ProcInfo> sessionMembers(int session) {
  std::vector<ProcInfo> out;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc", ec); !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    auto info = procInfo(std::stoi(name));
    if (info && info->session == session) out.push_back(*info);
  }
  return out;
}

// A program (argv[0] a path) on a pseudo-terminal, leading a session of its
// own (as in a real terminal window): Ctrl-C typed there reaches its
// foreground group, closing the terminal hangs the session up.
class TerminalRun {
 public:
  TerminalRun(std::vector<std::string> argv, const std::filesystem::path& dir,
              const std::vector<std::string>& extraEnv) {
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
      (void)collect(std::chrono::seconds(5));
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

  // Waits until a process of the session other than the program runs a command
  // line holding `needle`; false when none came within the limit.
  bool waitForChild(const std::string& needle, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      for (const auto& p : sessionMembers(pid_)) {
        if (p.pid != pid_ && p.cmdline.find(needle) != std::string::npos) return true;
      }
      if (code_ || collect(std::chrono::seconds(0))) return false;  // it ended before
      pump(std::chrono::milliseconds(50));
    }
    return false;
  }

  // Waits until the program's main thread blocks reading the terminal (its file
  // list from standard input): in read(0, ...) or in poll (x86-64 numbers).
  bool waitForTerminalRead(std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      std::istringstream sys(readFile(std::filesystem::path("/proc") / std::to_string(pid_) / "syscall"));
      std::string nr, arg0;
      sys >> nr >> arg0;
      if ((nr == "0" && arg0 == "0x0") || nr == "7") return true;
      if (code_ || collect(std::chrono::seconds(0))) return false;
      pump(std::chrono::milliseconds(50));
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

  // The ways a program is ended from outside.
  enum class How { CtrlC, Term, HangUp, Kill };
  void end(How how) {
    switch (how) {
      case How::CtrlC: typeInterrupt(); break;
      case How::Term: signal(SIGTERM); break;
      case How::HangUp: hangUp(); break;
      case How::Kill: signal(SIGKILL); break;
    }
  }

  // The exit status (128 + n after a death by signal n), once it has ended
  // within `limit`.
  std::optional<int> collect(std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    do {
      int ws = 0;
      pid_t r = ::waitpid(pid_, &ws, WNOHANG);
      if (r == pid_) {
        code_ = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
        break;
      }
      pump(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return code_;
  }

  // Processes of the session still running once `limit` has passed (or as
  // soon as none is).
  std::vector<ProcInfo> leftovers(std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    auto left = sessionMembers(pid_);
    while (!left.empty() && std::chrono::steady_clock::now() < end) {
      pump(std::chrono::milliseconds(50));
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

}  // namespace tarn::testsupport
