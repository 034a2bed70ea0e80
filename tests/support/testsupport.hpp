#pragma once
// Small helpers shared by the test programs: scratch folders, whole-file
// reads and writes, stand-in scripts, and environment variables set for one
// test. Test files use these rather than copies of their own.
#include <grp.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace tarn::testsupport {

namespace fs = std::filesystem;

// Writes the bytes, creating the parent folders first; with `perms`, the
// file then gets exactly those permission bits. Returns the path.
inline fs::path writeFile(const fs::path& p, std::string_view bytes,
                          std::optional<fs::perms> perms = std::nullopt) {
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
  if (perms) fs::permissions(p, *perms, fs::perm_options::replace);
  return p;
}

// A shell-script stand-in: "#!/bin/sh", then `body`; mode 0755, so a test
// that drops to an ordinary user can still run it.
inline fs::path writeScript(const fs::path& p, std::string_view body) {
  return writeFile(p, "#!/bin/sh\n" + std::string(body) + "\n", fs::perms(0755));
}

// A fresh folder under the system's temporary folder, removed with all it
// holds when the object goes.
struct TempDir {
  fs::path path;
  explicit TempDir(std::string_view prefix = "tarn-test") {
    std::string tmpl = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(tmpl.data()) != nullptr) path = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // The path of an entry below the folder, as text.
  std::string operator/(const std::string& rel) const { return (path / rel).string(); }
  // Writes a file below the folder (see writeFile); its path.
  fs::path write(const fs::path& rel, std::string_view bytes = "",
                 std::optional<fs::perms> perms = std::nullopt) const {
    return writeFile(path / rel, bytes, perms);
  }
  // A stand-in program below the folder (see writeScript); its path.
  fs::path script(const fs::path& rel, std::string_view body) const { return writeScript(path / rel, body); }
  // Makes a folder below this one (and its parents); its path.
  fs::path mkdir(const fs::path& rel) const {
    fs::create_directories(path / rel);
    return path / rel;
  }
};

// The whole file; empty when it cannot be read. A read that fails midway
// (a /proc file of a process that has just ended) throws from inside the
// stream buffer: that is "cannot be read" too.
inline std::string readFile(const fs::path& p) {
  try {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  } catch (const std::exception&) {
    return {};
  }
}

// Whether `part` occurs in `text`.
inline bool has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// Sets (or, with nullopt, removes) an environment variable of this process.
inline void setEnvVar(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
  _putenv_s(name.c_str(), value ? value->c_str() : "");
#else
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
#endif
}

// An environment variable set for the life of the object, then restored.
struct ScopedEnv {
  std::string name;
  std::optional<std::string> old;
  ScopedEnv(std::string n, const std::optional<std::string>& value) : name(std::move(n)) {
    if (const char* v = std::getenv(name.c_str())) old = v;
    setEnvVar(name, value);
  }
  // The same with a C string; a null pointer removes the variable.
  ScopedEnv(std::string n, const char* value)
      : ScopedEnv(std::move(n), value ? std::optional<std::string>(value) : std::nullopt) {}
  ~ScopedEnv() { setEnvVar(name, old); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
};

#ifndef _WIN32
// The process is gone: no such process, or a zombie nobody has collected yet
// (our orphans may be reparented to an init that does not reap).
inline bool processGone(int pid) {
  if (::kill(pid, 0) != 0) return errno == ESRCH;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string content((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  auto close = content.rfind(')');
  return close != std::string::npos && close + 2 < content.size() && content[close + 2] == 'Z';
}
#endif

// Runs `body` as an ordinary user (nobody, without supplementary groups) in
// a child process when we are the superuser, who may write any file and so
// would hide the permission checks under test; else right here. Returns
// body's result (100 and up: the child could not be made or did not exit).
inline int asOrdinaryUser(const std::function<int()>& body) {
  if (::geteuid() != 0) return body();
  pid_t pid = ::fork();
  if (pid < 0) return 100;
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(101);
    ::_exit(body());
  }
  int ws = 0;
  if (::waitpid(pid, &ws, 0) != pid || !WIFEXITED(ws)) return 102;
  return WEXITSTATUS(ws);
}

// Polls the condition until it holds or `tries` polls `every` apart have
// passed; its last answer.
inline bool eventually(const std::function<bool()>& cond, int tries = 200,
                       std::chrono::milliseconds every = std::chrono::milliseconds(50)) {
  for (int i = 0; i < tries; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(every);
  }
  return cond();
}

}  // namespace tarn::testsupport
