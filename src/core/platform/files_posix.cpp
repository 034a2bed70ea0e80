// Files, standard streams, clock and case tables on Linux and other POSIX
// systems.
#ifndef _WIN32

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cwctype>

#include <fmt/format.h>

#include "core/platform/internal.hpp"
#include "core/platform/platform.hpp"

namespace tarn::platform {

namespace {

// Every byte, retrying after signals; the errno of a failed write, else 0.
int writeAllFd(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

std::int64_t nanos(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

locale_t utf8Locale() {
  static const locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    if (l == locale_t{}) l = newlocale(LC_CTYPE_MASK, "C.utf8", locale_t{});
    return l;
  }();
  return loc;
}

}  // namespace

Expected<void> createDirectories(const fs::path& dir) {
  if (dir.empty()) return {};
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return {};
  fs::path parent = dir.parent_path();
  if (!parent.empty() && parent != dir) {
    if (auto r = createDirectories(parent); !r) return r;
  }
  if (::mkdir(dir.c_str(), 0755) != 0) {
    int err = errno;
    if (err == EEXIST && fs::is_directory(dir, ec)) return {};
    return fail(detail::pathError(err, "mkdir", dir));
  }
  return {};
}

Expected<void> saveFile(const fs::path& path, std::string_view data, fs::perms perms) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(perms));
  if (fd < 0) return fail(detail::pathError(errno, "open", path));
  int err = writeAllFd(fd, data);
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) return fail(detail::pathError(err, "write", path));
  return {};
}

Expected<void> createNewFile(const fs::path& path, std::string_view data, fs::perms perms) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(perms));
  if (fd < 0) return fail(detail::pathError(errno, "create", path));
  int err = writeAllFd(fd, data);
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    ::unlink(path.c_str());
    return fail(detail::pathError(err, "write", path));
  }
  return {};
}


namespace detail {

Expected<NewFile> writeNewFile(const fs::path& path, std::string_view data) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return NewFile::Exists;
    return fail(pathError(errno, "open", path));
  }
  int err = writeAllFd(fd, data);
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    ::unlink(path.c_str());
    return fail(pathError(err, "write", path));
  }
  return NewFile::Written;
}

}  // namespace detail

Expected<void> replaceFile(const fs::path& path, std::string_view data) {
  const fs::path target = resolveLinks(path);
  const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  // The rename below would replace a file we may not write (the folder's
  // permission is all it needs); a write-protected file stays as the user
  // protected it, as an in-place write would have left it.
  if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT)
    return fail(detail::pathError(errno, "write", path));

  fs::path tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 10 && fd < 0; ++attempt) {
    tmp = dir / (".tarnwick-w-" + detail::randomNumber());
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) break;
  }
  // No temporary file possible in that folder (for instance a folder we may
  // not write while the file itself is writable): rewrite in place.
  if (fd < 0) {
    return saveFile(target, data);
  }

  auto giveUp = [&](int err) -> Expected<void> {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    return fail(detail::pathError(err, "write", path));
  };
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return giveUp(EISDIR);
    ::fchmod(fd, st.st_mode & 07777);
    // Keep the owner as well where we are allowed to.
    if (::geteuid() == 0) {
      [[maybe_unused]] int rc = ::fchown(fd, st.st_uid, st.st_gid);
    }
  }
  if (int err = writeAllFd(fd, data); err != 0) return giveUp(err);
  if (::fsync(fd) != 0) return giveUp(errno);
  int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return giveUp(errno);
  if (::rename(tmp.c_str(), target.c_str()) != 0) return giveUp(errno);
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

FileStamp fileStamp(const fs::path& p) {
  FileStamp s;
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return s;
  s.exists = true;
  s.size = static_cast<std::int64_t>(st.st_size);
  s.mtimeNs = nanos(st.st_mtim);
  s.ctimeNs = nanos(st.st_ctim);
  s.dev = static_cast<std::uint64_t>(st.st_dev);
  s.ino = static_cast<std::uint64_t>(st.st_ino);
  return s;
}

bool seekFile(std::FILE* f, std::uint64_t offset) { return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0; }

std::optional<Error> putStdout(std::string_view data) {
  if (int err = writeAllFd(STDOUT_FILENO, data); err != 0) return systemError(err);
  return std::nullopt;
}

std::optional<Error> putStderr(std::string_view data) {
  if (int err = writeAllFd(STDERR_FILENO, data); err != 0) return systemError(err);
  return std::nullopt;
}

LocalTime localTime(std::chrono::system_clock::time_point t) {
  LocalTime out;
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  localtime_r(&tt, &out.tm);
  out.utcOffsetSeconds = out.tm.tm_gmtoff;
  return out;
}

char32_t toLowerRune(char32_t r) {
  if (r < 0x80) return (r >= 'A' && r <= 'Z') ? r + ('a' - 'A') : r;
  locale_t loc = utf8Locale();
  if (loc == locale_t{}) return r;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(r), loc));
}

char32_t toUpperRune(char32_t r) {
  if (r < 0x80) return (r >= 'a' && r <= 'z') ? r - ('a' - 'A') : r;
  locale_t loc = utf8Locale();
  if (loc == locale_t{}) return r;
  return static_cast<char32_t>(towupper_l(static_cast<wint_t>(r), loc));
}

char32_t lastCaseMappedRune() { return 0x10FFFF; }

std::string nativeSeparators(std::string_view path) { return std::string(path); }

fs::path foldPathCase(const fs::path& p) { return p; }

bool isCrashExitCode(std::int64_t code) { return code > 128 && code <= 128 + 64; }

}  // namespace tarn::platform

#endif  // !_WIN32
