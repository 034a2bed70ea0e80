#pragma once
// Runs a program as a child process for a test and collects its standard
// output and error; standard output can go to a file instead (/dev/full to
// see how a program takes a failed write).
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

extern char** environ;

namespace tarn::testsupport {

struct ProgramRun {
  int code = -1;  // exit status; 128+n after signal n; -1 when it did not start
  std::string out;
  std::string err;
};

struct ProgramOptions {
  std::string dir;                       // working folder; empty: ours
  std::vector<std::string> env;          // whole environment; empty: ours
  std::string stdoutFile;                // standard output into this file instead of a pipe
};

inline ProgramRun runProgram(const std::vector<std::string>& argv, const ProgramOptions& o = {}) {
  ProgramRun r;
  int outPipe[2] = {-1, -1};
  int errPipe[2] = {-1, -1};
  if ((o.stdoutFile.empty() && ::pipe2(outPipe, O_CLOEXEC) != 0) || ::pipe2(errPipe, O_CLOEXEC) != 0) return r;

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (o.stdoutFile.empty()) {
    posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&fa, 1, o.stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  posix_spawn_file_actions_adddup2(&fa, errPipe[1], 2);
  if (!o.dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, o.dir.c_str());

  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : o.env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0].c_str(), &fa, nullptr, args.data(), o.env.empty() ? environ : envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (outPipe[1] >= 0) ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (rc != 0) {
    if (outPipe[0] >= 0) ::close(outPipe[0]);
    ::close(errPipe[0]);
    r.err = "spawn failed: errno " + std::to_string(rc);
    return r;
  }

  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&r.out, &r.err};
  int open = (outPipe[0] >= 0 ? 1 : 0) + 1;
  char buf[65536];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

}  // namespace tarn::testsupport
