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

Expected<void> replaceFile(const fs::path& path, std::string_view data) {
  const fs::path target = resolveLinks(path);
  auto tmp = createTempFile(target.parent_path(), ".tarnwick-w-", "", data);
  if (!tmp) return saveFile(target, data);
  if (!MoveFileExW(tmp->c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    int err = static_cast<int>(GetLastError());
    std::error_code ec;
    fs::remove(*tmp, ec);
    return fail(detail::pathError(err, "write", path));
  }
  return {};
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
