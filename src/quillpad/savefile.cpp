#include "quillpad/savefile.hpp"

#ifdef _WIN32

#include <QSaveFile>

namespace quill {

QString WriteFileWhole(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  // Never the in-place fallback: a failed write there would leave the file cut off.
  file.setDirectWriteFallback(false);
  if (!file.open(QIODevice::WriteOnly)) {
    return QStringLiteral("%1: %2").arg(path, file.errorString());
  }
  if (file.write(bytes) != bytes.size()) {
    const QString why = file.errorString();
    file.cancelWriting();
    return QStringLiteral("%1: %2").arg(path, why);
  }
  if (!file.commit()) {
    return QStringLiteral("%1: %2").arg(path, file.errorString());
  }
  return {};
}

}  // namespace quill

#else

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>

namespace quill {

namespace {

namespace fs = std::filesystem;

QString failure(const QString& path, int err) {
  return QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(err)));
}

// Every byte at the offset, retrying after signals; the errno of a failed
// write, else 0.
int writeAt(int fd, std::string_view data, off_t at) {
  while (!data.empty()) {
    const ssize_t n = ::pwrite(fd, data.data(), data.size(), at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
    at += n;
  }
  return 0;
}

// The bytes as the file's whole content, over what it held.
int overwrite(int fd, std::string_view data) {
  if (int err = writeAt(fd, data, 0); err != 0) return err;
  if (::ftruncate(fd, static_cast<off_t>(data.size())) != 0) return errno;
  if (::fsync(fd) != 0) return errno;
  return 0;
}

// The file rewritten where it is: it stays the same file (its other names,
// owner and permissions kept). The old bytes are read first and nothing is
// truncated before the new ones are in, so when the write fails (a full
// disk) the old bytes go back and the file is as it was.
QString rewriteInPlace(const QString& shown, const std::string& target, std::string_view data) {
  const int fd = ::open(target.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return failure(shown, errno);
  std::string old;
  char buf[1 << 16];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return failure(shown, err);
    }
    if (n == 0) break;
    old.append(buf, static_cast<std::size_t>(n));
    at += n;
  }
  if (const int err = overwrite(fd, data); err != 0) {
    const int back = overwrite(fd, old);
    ::close(fd);
    QString why = failure(shown, err);
    if (back != 0) why += QStringLiteral("; the old text could not be put back either: ") + std::strerror(back);
    return why;
  }
  if (::close(fd) != 0) return failure(shown, errno);
  return {};
}

}  // namespace

QString WriteFileWhole(const QString& path, const QByteArray& bytes) {
  const std::string_view data(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  // A symbolic link stays a link: its file gets the bytes.
  std::string target = QFile::encodeName(path).toStdString();
  std::error_code ec;
  if (fs::is_symlink(target, ec)) {
    const fs::path resolved = fs::weakly_canonical(target, ec);
    if (!ec) target = resolved.string();
  }
  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return failure(path, EISDIR);
  const fs::path parent = fs::path(target).parent_path();
  const std::string dir = parent.empty() ? std::string(".") : parent.string();

  // A rename would make a new file: one that drops the file's other names
  // (hard links), or that we could not give the file's owner. And a folder
  // we may not write takes no new file. The file is then written where it is.
  if (exists) {
    const bool otherNames = st.st_nlink > 1;
    const bool foreignOwner = ::geteuid() != 0 && st.st_uid != ::geteuid();
    const bool closedFolder = ::access(dir.c_str(), W_OK | X_OK) != 0;
    if (otherNames || foreignOwner || closedFolder) return rewriteInPlace(path, target, data);
  }

  std::mt19937_64 rnd(std::random_device{}());
  std::string tmp;
  int fd = -1;
  int err = 0;
  for (int attempt = 0; attempt < 10 && fd < 0; ++attempt) {
    tmp = dir + "/.quillpad-" + std::to_string(rnd());
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    err = fd < 0 ? errno : 0;
    if (fd < 0 && err != EEXIST) break;
  }
  if (fd < 0) {
    // Only a folder that refuses us makes an existing file be written in
    // place; a full disk must leave it as it is.
    if (exists && (err == EACCES || err == EPERM)) return rewriteInPlace(path, target, data);
    return failure(path, err);
  }
  // Drops the temporary (closed first unless it already is).
  auto dropTemporary = [&] {
    if (fd >= 0) ::close(fd);
    fd = -1;
    ::unlink(tmp.c_str());
  };
  auto giveUp = [&](int why) {
    dropTemporary();
    return failure(path, why);
  };
  if (exists) {
    // The new file is what the old one was: owner, group, permissions.
    if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) && ::fchown(fd, st.st_uid, st.st_gid) != 0) {
      dropTemporary();
      return rewriteInPlace(path, target, data);
    }
    if (::fchmod(fd, st.st_mode & 07777) != 0) return giveUp(errno);
  }
  if (const int w = writeAt(fd, data, 0); w != 0) return giveUp(w);
  if (::fsync(fd) != 0) return giveUp(errno);
  const int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return giveUp(errno);
  if (::rename(tmp.c_str(), target.c_str()) != 0) return giveUp(errno);
  return {};
}

}  // namespace quill

#endif
