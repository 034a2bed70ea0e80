#pragma once
// A full disk for a test: the body runs in a child process that sees a small
// file system of its own (a tmpfs mounted in a private mount namespace) at a
// given folder, so it can fill that file system and watch what a program does
// then. Making the namespace needs the superuser or user namespaces (on by
// default on Debian); where neither is allowed the body does not run.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace tarn::testsupport {

// The exit status of a child that could not get its small file system.
inline constexpr int kNoSmallFs = 77;

namespace smallfs_detail {

inline bool writeProcFile(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

}  // namespace smallfs_detail

// Runs body in a child process in which `dir` (an existing empty folder) is
// a tmpfs of `bytes` bytes and `inodes` inodes; body's result, kNoSmallFs
// when the file system could not be made, 100 and up when the child did not
// exit. The child keeps our user and group.
inline int inSmallFileSystem(const std::filesystem::path& dir, std::size_t bytes, std::size_t inodes,
                             const std::function<int()>& body) {
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return 100;
  if (pid == 0) {
    if (::unshare(CLONE_NEWNS) != 0) {
      // Not the superuser: a user namespace of our own gives the right to
      // mount, with our own user and group mapped to themselves.
      if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) ::_exit(kNoSmallFs);
      using smallfs_detail::writeProcFile;
      if (!writeProcFile("/proc/self/setgroups", "deny") ||
          !writeProcFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
          !writeProcFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1")) {
        ::_exit(kNoSmallFs);
      }
    }
    // Our mounts stay ours and vanish with the child.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(kNoSmallFs);
    const std::string options =
        "size=" + std::to_string(bytes) + ",nr_inodes=" + std::to_string(inodes) + ",mode=0777";
    if (::mount("tarn-small", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) ::_exit(kNoSmallFs);
    const int code = body();
    std::fflush(nullptr);
    ::_exit(code);
  }
  int ws = 0;
  if (::waitpid(pid, &ws, 0) != pid || !WIFEXITED(ws)) return 101;
  return WEXITSTATUS(ws);
}

// Takes every free block of the file system that holds `dir` (a file that
// grows until the disk is full), then, when `inodesToo`, every free inode
// (empty files until no more can be made).
inline void fillFileSystem(const std::filesystem::path& dir, bool inodesToo = true) {
  const std::string block(4096, 'f');
  const int fd = ::open((dir / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd >= 0) {
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    // The last block may have been taken in part: one byte at a time.
    while (::write(fd, "f", 1) > 0) {
    }
    ::close(fd);
  }
  for (int i = 0; inodesToo; ++i) {
    const int f = ::open((dir / ("inode-" + std::to_string(i))).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                         0600);
    if (f < 0) break;
    ::close(f);
  }
}

}  // namespace tarn::testsupport
