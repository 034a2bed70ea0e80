// Files, standard streams, clock and case tables on Windows. Not built on
// Linux; checked there by the Windows syntax check of scripts/test.sh.
#ifdef _WIN32

#include <windows.h>
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <cwctype>

#include <fmt/format.h>

#include "core/platform/internal.hpp"
#include "core/platform/platform.hpp"

namespace tarn::platform {

namespace {

// Writes and closes; the errno of the first failure, else 0.
int writeAndClose(std::FILE* f, std::string_view data) {
  int err = 0;
  if (std::fwrite(data.data(), 1, data.size(), f) != data.size()) err = errno ? errno : EIO;
  if (std::fclose(f) != 0 && err == 0) err = errno ? errno : EIO;
  return err;
}

std::optional<Error> writeHandle(DWORD which, std::string_view data) {
  HANDLE h = GetStdHandle(which);
  while (!data.empty()) {
    DWORD chunk = data.size() > 0x10000000 ? 0x10000000 : static_cast<DWORD>(data.size());
    DWORD written = 0;
    if (!WriteFile(h, data.data(), chunk, &written, nullptr)) return systemError(static_cast<int>(GetLastError()));
    data.remove_prefix(written);
  }
  return std::nullopt;
}

std::int64_t fileTimeNanos(fs::file_time_type t) {
  return static_cast<std::int64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
}

}  // namespace

Expected<std::string> readStream(std::FILE* f) {
  std::string text;
  char buf[1 << 16];
  while (true) {
    errno = 0;
    const size_t n = std::fread(buf, 1, sizeof buf, f);
    text.append(buf, n);
    if (n == sizeof buf) continue;
    if (std::ferror(f)) return fail(systemError(errno ? errno : EIO));
    return text;
  }
}

Expected<void> createDirectories(const fs::path& dir) {
  if (dir.empty()) return {};
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec && !fs::is_directory(dir)) return fail(systemError(ec).wrap(fmt::format("mkdir {}", dir.string())));
  return {};
}

Expected<void> saveFile(const fs::path& path, std::string_view data, fs::perms) {
  std::FILE* f = _wfopen(path.c_str(), L"wb");
  if (!f) return fail(detail::pathError(errno, "open", path));
  if (int err = writeAndClose(f, data); err != 0) return fail(detail::pathError(err, "write", path));
  return {};
}

Expected<void> createNewFile(const fs::path& path, std::string_view data, fs::perms) {
  std::FILE* f = _wfopen(path.c_str(), L"wbx");
  if (!f) return fail(detail::pathError(errno, "create", path));
  if (int err = writeAndClose(f, data); err != 0) {
    std::error_code ec;
    fs::remove(path, ec);
    return fail(detail::pathError(err, "write", path));
  }
  return {};
}


namespace detail {

Expected<NewFile> writeNewFile(const fs::path& path, std::string_view data) {
  std::FILE* f = _wfopen(path.c_str(), L"wbx");
  if (!f) {
    if (errno == EEXIST) return NewFile::Exists;
    return fail(pathError(errno, "open", path));
  }
  if (int err = writeAndClose(f, data); err != 0) {
    std::error_code ec;
    fs::remove(path, ec);
    return fail(pathError(err, "write", path));
  }
  return NewFile::Written;
}

}  // namespace detail

Expected<void> checkReplaceable(const fs::path& path) {
  const fs::path target = resolveLinks(path);
  DWORD attrs = GetFileAttributesW(target.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) {
    DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return {};
    return fail(detail::pathError(static_cast<int>(err), "write", path));
  }
  if (attrs & FILE_ATTRIBUTE_DIRECTORY) return fail(detail::pathError(EISDIR, "write", path));
  // The read-only attribute is the user's "leave it"; a rename would pass it over.
  if (attrs & FILE_ATTRIBUTE_READONLY) return fail(detail::pathError(EACCES, "write", path));
  return {};
}

namespace {

// The file's text put over its old one where it is, for a folder that takes
// no new file: nothing is truncated before the new text is in, and a write
// that fails part-way puts the old text back.
int overwriteStream(std::FILE* f, std::string_view data) {
  if (std::fseek(f, 0, SEEK_SET) != 0) return errno ? errno : EIO;
  if (std::fwrite(data.data(), 1, data.size(), f) != data.size()) return errno ? errno : EIO;
  if (std::fflush(f) != 0) return errno ? errno : EIO;
  if (_chsize_s(_fileno(f), static_cast<long long>(data.size())) != 0) return errno ? errno : EIO;
  return 0;
}

Expected<void> rewriteInPlace(const fs::path& path, const fs::path& target, std::string_view data) {
  auto old = readFile(target);
  if (!old) return fail(old.error().wrap("write " + path.string() + ": its text cannot be read to keep a copy"));
  std::FILE* f = _wfopen(target.c_str(), L"r+b");
  if (!f) return fail(detail::pathError(errno, "write", path));
  const int err = overwriteStream(f, data);
  if (err != 0) {
    const int back = overwriteStream(f, *old);
    std::fclose(f);
    Error e = detail::pathError(err, "write", path);
    if (back != 0) e.message += "; the old text could not be put back either: " + systemError(back).text();
    return fail(std::move(e));
  }
  if (std::fclose(f) != 0) return fail(detail::pathError(errno ? errno : EIO, "write", path));
  return {};
}

// The text in a temporary file beside the target, moved over it. Only a
// folder we may not write makes an existing file be rewritten in place; a
// full disk or any other failure leaves the file as it was.
Expected<void> replaceVia(const fs::path& path, std::string_view data) {
  const fs::path target = resolveLinks(path);
  auto tmp = createTempFile(target.parent_path(), std::string(kWorkFilePrefix) + "w-", "", data);
  if (!tmp) {
    std::error_code ec;
    if (tmp.error().is(std::errc::permission_denied) && fs::is_regular_file(target, ec)) {
      return rewriteInPlace(path, target, data);
    }
    return fail(tmp.error().wrap("write " + path.string()));
  }
  if (!MoveFileExW(tmp->c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    int err = static_cast<int>(GetLastError());
    std::error_code ec;
    fs::remove(*tmp, ec);
    return fail(detail::pathError(err, "write", path));
  }
  return {};
}

}  // namespace

// Owners and modes do not pass to a new file by rename here; the folder's
// inherited access rules apply to the copy as they did to the old one.
Expected<void> replaceFileAs(const fs::path& path, std::string_view data, const fs::path&) {
  return replaceVia(path, data);
}

Expected<void> replaceFile(const fs::path& path, std::string_view data) {
  if (auto ok = checkReplaceable(path); !ok) return ok;
  return replaceVia(path, data);
}

FileStamp fileStamp(const fs::path& p) {
  FileStamp s;
  std::error_code ec;
  auto st = fs::status(p, ec);
  if (ec || !fs::exists(st)) return s;
  s.exists = true;
  auto size = fs::file_size(p, ec);
  s.size = ec ? -1 : static_cast<std::int64_t>(size);
  auto t = fs::last_write_time(p, ec);
  s.mtimeNs = ec ? 0 : fileTimeNanos(t);
  return s;
}

bool seekFile(std::FILE* f, std::uint64_t offset) {
  return _fseeki64(f, static_cast<long long>(offset), SEEK_SET) == 0;
}

std::optional<Error> putStdout(std::string_view data) { return writeHandle(STD_OUTPUT_HANDLE, data); }
std::optional<Error> putStderr(std::string_view data) { return writeHandle(STD_ERROR_HANDLE, data); }

LocalTime localTime(std::chrono::system_clock::time_point t) {
  LocalTime out;
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  localtime_s(&out.tm, &tt);
  std::tm copy = out.tm;
  out.utcOffsetSeconds = static_cast<long>(_mkgmtime(&copy) - tt);
  return out;
}

char32_t toLowerRune(char32_t r) {
  if (r > lastCaseMappedRune()) return r;
  return static_cast<char32_t>(std::towlower(static_cast<wint_t>(r)));
}

char32_t toUpperRune(char32_t r) {
  if (r > lastCaseMappedRune()) return r;
  return static_cast<char32_t>(std::towupper(static_cast<wint_t>(r)));
}

char32_t lastCaseMappedRune() { return 0xFFFF; }

std::string nativeSeparators(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

fs::path foldPathCase(const fs::path& p) {
  std::wstring w = p.wstring();
  for (auto& c : w) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return fs::path(w);
}

bool isCrashExitCode(std::int64_t code) {
  return (static_cast<std::uint64_t>(code) & 0xC0000000u) == 0xC0000000u;
}

}  // namespace tarn::platform

#endif  // _WIN32
