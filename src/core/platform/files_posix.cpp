// Files, standard streams, clock and case tables on Linux and other POSIX
// systems.
#ifndef _WIN32

#include <fcntl.h>
#include <locale.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cwctype>
#include <optional>
#include <vector>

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

Expected<std::string> readStream(std::FILE* f) {
  // Straight from the descriptor: a terminal or a pipe may keep us waiting
  // for input nobody gives, and a caught interrupt must still end the wait
  // (the signal handlers restart a plain read).
  const int fd = ::fileno(f);
  const int wake = detail::interruptFd();
  std::string text;
  char buf[1 << 16];
  while (true) {
    if (wake >= 0) {
      pollfd p[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return fail(systemError(errno));
      }
      if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) && (p[1].revents & POLLIN)) {
        return fail(Error("interrupted", std::make_error_code(std::errc::interrupted)));
      }
    }
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      text.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) return text;
    if (errno == EINTR) continue;
    return fail(systemError(errno));
  }
}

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

namespace {

// Could a file we write be given this owner and group? The superuser may give
// any; others only their own user and one of their groups.
bool mayGiveOwner(uid_t uid, gid_t gid) {
  if (::geteuid() == 0) return true;
  if (uid != ::geteuid()) return false;
  if (gid == ::getegid()) return true;
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(0, ::getgroups(0, nullptr))));
  int n = ::getgroups(static_cast<int>(groups.size()), groups.data());
  return n > 0 && std::find(groups.begin(), groups.begin() + n, gid) != groups.begin() + n;
}

Error ownerError(const fs::path& path, const struct stat& st) {
  return systemError(EPERM).wrap(
      fmt::format("write {}: its owner and group ({}:{}) cannot be kept", path.string(), st.st_uid, st.st_gid));
}

// The checks of checkReplaceable on a file's status (the file exists).
std::optional<Error> refusal(const fs::path& path, const fs::path& target, const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return detail::pathError(EISDIR, "write", path);
  if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return detail::pathError(errno, "write", path);
  // The superuser passes the access check of a write-protected file; the
  // protection still says "leave it".
  if ((st.st_mode & 0222) == 0) return detail::pathError(EACCES, "write", path);
  // A file replaced by rename is a new file of ours; one rewritten in place
  // (a folder that takes no new file) keeps its owner by itself.
  const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  const bool byRename = ::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
  if (byRename && !mayGiveOwner(st.st_uid, st.st_gid)) return ownerError(path, st);
  return std::nullopt;
}

// The file's whole text, read through an open descriptor from the start.
Expected<std::string> readAllFd(int fd) {
  std::string text;
  char buf[1 << 16];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(systemError(errno));
    }
    if (n == 0) return text;
    text.append(buf, static_cast<std::size_t>(n));
    at += n;
  }
}

// The text as the file's whole content, written over the old one: the file
// ends up exactly `data` long; the errno of the first failure, else 0.
int overwriteFd(int fd, std::string_view data) {
  if (::lseek(fd, 0, SEEK_SET) < 0) return errno;
  if (int err = writeAllFd(fd, data); err != 0) return err;
  if (::ftruncate(fd, static_cast<off_t>(data.size())) != 0) return errno;
  if (::fsync(fd) != 0) return errno;
  return 0;
}

// Rewrites an existing file where it is, for a folder that takes no new file:
// the file keeps its inode, owner, mode and other names. The old text is read
// first and the file is never truncated before the new text is in, so the
// blocks that hold the old text stay the file's; when the new text cannot be
// written whole (a full disk, a quota), the old one goes back over it and the
// file is left as it was.
Expected<void> rewriteInPlace(const fs::path& path, const fs::path& target, std::string_view data) {
  const int fd = ::open(target.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return fail(detail::pathError(errno, "write", path));
  auto old = readAllFd(fd);
  if (!old) {
    ::close(fd);
    return fail(old.error().wrap("write " + path.string() + ": its text cannot be read to keep a copy"));
  }
  int err = overwriteFd(fd, data);
  if (err != 0) {
    const int back = overwriteFd(fd, *old);
    ::close(fd);
    Error e = detail::pathError(err, "write", path);
    if (back != 0) e.message += "; the old text could not be put back either: " + systemError(back).text();
    return fail(std::move(e));
  }
  if (::close(fd) != 0) return fail(detail::pathError(errno, "write", path));
  return {};
}

// Writes the text to a temporary file beside `target`, gives it the mode,
// owner and group of `model` (when it exists) and renames it over the target.
// Only a folder that takes no new file from us (no write access) makes an
// existing file be rewritten in place instead; any other failure (a full
// disk, no free inode, a quota) is an error and leaves the file untouched:
// writing in place then would leave it cut off.
Expected<void> replaceVia(const fs::path& path, const fs::path& target, std::string_view data,
                          const std::optional<struct stat>& model) {
  const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  fs::path tmp;
  int fd = -1;
  int openErr = 0;
  for (int attempt = 0; attempt < 10 && fd < 0; ++attempt) {
    tmp = dir / (std::string(kWorkFilePrefix) + "w-" + detail::randomNumber());
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    openErr = fd < 0 ? errno : 0;
    if (fd < 0 && openErr != EEXIST) break;
  }
  if (fd < 0) {
    struct stat st {};
    const bool existing = ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if ((openErr == EACCES || openErr == EPERM) && existing) return rewriteInPlace(path, target, data);
    return fail(detail::pathError(openErr, "write", path));
  }

  auto giveUp = [&](Error e) -> Expected<void> {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    return fail(std::move(e));
  };
  if (model) {
    struct stat mine {};
    if (::fstat(fd, &mine) != 0) return giveUp(detail::pathError(errno, "write", path));
    // Owner first: a change of owner clears the set-id bits the mode sets.
    if ((mine.st_uid != model->st_uid || mine.st_gid != model->st_gid) &&
        ::fchown(fd, model->st_uid, model->st_gid) != 0) {
      return giveUp(ownerError(path, *model));
    }
    if (::fchmod(fd, model->st_mode & 07777) != 0) return giveUp(detail::pathError(errno, "write", path));
  }
  if (int err = writeAllFd(fd, data); err != 0) return giveUp(detail::pathError(err, "write", path));
  if (::fsync(fd) != 0) return giveUp(detail::pathError(errno, "write", path));
  int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return giveUp(detail::pathError(errno, "write", path));
  if (::rename(tmp.c_str(), target.c_str()) != 0) return giveUp(detail::pathError(errno, "write", path));
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

}  // namespace

Expected<void> checkReplaceable(const fs::path& path) {
  const fs::path target = resolveLinks(path);
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return fail(detail::pathError(errno, "write", path));
  }
  if (auto e = refusal(path, target, st)) return fail(std::move(*e));
  return {};
}

Expected<void> replaceFile(const fs::path& path, std::string_view data) {
  const fs::path target = resolveLinks(path);
  struct stat st {};
  std::optional<struct stat> model;
  if (::stat(target.c_str(), &st) == 0) {
    if (auto e = refusal(path, target, st)) return fail(std::move(*e));
    model = st;
  }
  return replaceVia(path, target, data, model);
}

Expected<void> replaceFileAs(const fs::path& path, std::string_view data, const fs::path& model) {
  const fs::path target = resolveLinks(path);
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return fail(detail::pathError(EISDIR, "write", path));
  std::optional<struct stat> like;
  if (::stat(model.c_str(), &st) == 0) {
    if (!mayGiveOwner(st.st_uid, st.st_gid)) return fail(ownerError(path, st));
    like = st;
  }
  return replaceVia(path, target, data, like);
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
