#pragma once
// Test helper: runs the built tarnctl as a process and collects what it wrote.
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/platform/platform.hpp"
#include "testsupport.hpp"

namespace tarn::ctl::testing {

struct CtlRun {
  int code = -1;
  std::string out;
  std::string err;
};

struct CtlOptions {
  std::filesystem::path exe;              // program to run; empty = the built tarnctl
  std::filesystem::path dir;              // working folder; empty = ours
  std::vector<std::string> extraEnv;      // "NAME=value" merged over ours
  std::optional<std::string> stdinText;   // fed on standard input
  // Standard output is closed as soon as a whole line has come, as "| head -1"
  // does; `out` then holds what was read up to then.
  bool closeOutAfterFirstLine = false;
  // Standard output goes to this file instead ("/dev/full"); `out` stays empty.
  std::string stdoutFile;
};

inline CtlRun runCtl(const std::vector<std::string>& args, const CtlOptions& o = {}) {
  CtlRun r;
  std::vector<std::string> env = platform::currentEnvironment();
  for (const auto& e : o.extraEnv) {
    auto name = e.substr(0, e.find('='));
    std::erase_if(env, [&](const std::string& x) { return x.substr(0, x.find('=')) == name; });
    env.push_back(e);
  }
  platform::SpawnOptions so;
  if (!o.stdoutFile.empty()) {
    // A shell points standard output at the file and becomes the program.
    so.argv = {"/bin/sh", "-c", "f=$0; exec \"$@\" >\"$f\"", o.stdoutFile};
  }
  so.argv.push_back(o.exe.empty() ? std::string(TARNCTL_EXE) : o.exe.string());
  so.argv.insert(so.argv.end(), args.begin(), args.end());
  so.dir = o.dir;
  so.env = env;
  // Standard input: a temporary file swapped in for ours while the child
  // starts (it inherits it), else the null device.
  int savedStdin = -1;
  std::string stdinFile;
  if (o.stdinText) {
    char tmpl[] = "/tmp/tarnctl-stdin-XXXXXX";
    int fd = ::mkstemp(tmpl);
    if (fd >= 0) {
      (void)!::write(fd, o.stdinText->data(), o.stdinText->size());
      ::lseek(fd, 0, SEEK_SET);
      stdinFile = tmpl;
      savedStdin = ::dup(0);
      ::dup2(fd, 0);
      ::close(fd);
      so.stdinNull = false;
    }
  }
  auto child = platform::spawn(so);
  if (savedStdin >= 0) {
    ::dup2(savedStdin, 0);
    ::close(savedStdin);
  }
  if (!child) {
    r.err = child.error().text();
    return r;
  }
  pollfd fds[2] = {{child->outFd, POLLIN, 0}, {child->errFd, POLLIN, 0}};
  std::string* sinks[2] = {&r.out, &r.err};
  int open = 2;
  char buf[65536];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) sinks[i]->append(buf, static_cast<size_t>(n));
      const bool gone = i == 0 && o.closeOutAfterFirstLine && r.out.find('\n') != std::string::npos;
      if (n <= 0 || gone) {
        platform::closeFd(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  auto code = platform::waitChild(child->pid);
  r.code = code ? *code : -1;
  if (!stdinFile.empty()) ::unlink(stdinFile.c_str());
  return r;
}

// A private copy of tarnctl in its own folder under `root`. The program folder
// is the first place the configuration is read from and written to, so tests
// that save the configuration run such a copy to stay apart.
inline std::filesystem::path isolatedCtl(const std::filesystem::path& root) {
  auto dir = root / "bin";
  std::filesystem::create_directories(dir);
  auto exe = dir / "tarnctl";
  std::filesystem::copy_file(TARNCTL_EXE, exe, std::filesystem::copy_options::overwrite_existing);
  return exe;
}

// The keys of a JSON object in their order.
inline std::vector<std::string> keysOf(const nlohmann::ordered_json& j) {
  std::vector<std::string> out;
  for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
  return out;
}

using testsupport::has;
using testsupport::TempDir;

}  // namespace tarn::ctl::testing
