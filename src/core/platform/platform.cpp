// The parts of the platform layer that are the same on every system apart
// from a few case rules: path cleaning and comparison, environment lookup,
// PATH search and the per-user folders.
#include "core/platform/platform.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>

#include "core/platform/internal.hpp"
#include "core/textutil/textutil.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
// Declared here for POSIX systems; currentEnvironment walks it to list the process environment.
extern char** environ;
#endif

namespace tarn::platform {

namespace detail {

std::string randomNumber() {
  // Each thread gets its own generator, seeded once from std::random_device, so callers on
  // different threads never share generator state.
  thread_local std::mt19937_64 rng{std::random_device{}()};
  // The modulo keeps the value below 10^10, giving one to ten decimal digits with no zero padding.
  return std::to_string(rng() % 10'000'000'000ULL);
}

Error pathError(int err, std::string_view verb, const fs::path& p) {
  return systemError(err).wrap(std::string(verb) + " " + p.string());
}

}  // namespace detail

// Any query error counts as false, and fs::status follows links, so a dangling link is not a file.
bool fileExists(const fs::path& p) {
  std::error_code ec;
  auto st = fileStatus(p, ec);
  return !ec && fs::exists(st) && !fs::is_directory(st);
}

bool dirExists(const fs::path& p) {
  std::error_code ec;
  auto st = fileStatus(p, ec);
  return !ec && fs::is_directory(st);
}

fs::file_status fileStatus(const fs::path& p, std::error_code& ec) { return fs::status(p, ec); }

Expected<void> removePath(const fs::path& p, bool recursive) {
  std::error_code ec;
  // When p itself is a link, fs::remove drops only the link entry. A path already gone gives no
  // error from either call, so it is not reported.
  if (recursive && !fs::is_symlink(p, ec)) {
    fs::remove_all(p, ec);
  } else {
    fs::remove(p, ec);
  }
  if (ec) return fail(systemError(ec).wrap("remove " + p.string()));
  return {};
}

std::optional<fs::perms> permissionBits(const fs::path& p) {
  std::error_code ec;
  auto st = fileStatus(p, ec);
  if (ec || !fs::exists(st)) return std::nullopt;
  // The mask drops the set-user-id, set-group-id and sticky bits, keeping only the nine
  // read/write/execute bits.
  return st.permissions() & fs::perms::all;
}

// The system parts (release, tryLockFile) are in platform_posix.cpp and
// platform_win.cpp.
FileLock::~FileLock() { release(); }

// Setting the source's handle to -1 makes held() false for it, so only this object owns the lock
// afterwards.
FileLock::FileLock(FileLock&& o) noexcept : handle_(o.handle_) { o.handle_ = -1; }

FileLock& FileLock::operator=(FileLock&& o) noexcept {
  if (this != &o) {
    // The handle held so far is released before the new one is taken, so it does not stay held.
    // The self-check keeps a self-move from releasing the very handle it keeps.
    release();
    handle_ = o.handle_;
    o.handle_ = -1;
  }
  return *this;
}

// Only the last path element is tested, so a plain file inside a folder named ".tarnwick-x" is not
// a work file.
bool isWorkFile(const fs::path& p) { return p.filename().string().starts_with(kWorkFilePrefix); }

std::string interruptName(int sig) {
  switch (sig) {
    case kSigHup: return "SIGHUP";
    case kSigInt: return "SIGINT";
    case kSigTerm: return "SIGTERM";
    default: return "signal " + std::to_string(sig);
  }
}

Expected<fs::path> createTempFile(const fs::path& dir, std::string_view prefix, std::string_view suffix,
                                  std::string_view data) {
  // writeNewFile reports a taken name as Exists, which just moves on to a new random number. Any
  // other error ends the search at once.
  for (int attempt = 0; attempt < 10000; ++attempt) {
    std::string name = std::string(prefix) + detail::randomNumber() + std::string(suffix);
    // An empty dir gives a bare name, which is relative to the current folder.
    fs::path path = dir.empty() ? fs::path(name) : dir / name;
    auto made = detail::writeNewFile(path, data);
    if (!made) return fail(made.error());
    if (*made == detail::NewFile::Written) return path;
  }
  // dir / "" ends in a separator, so the message reads "open /tmp/<prefix>*<suffix>: too many name
  // clashes".
  return fail(Error("open " + (dir / "").string() + std::string(prefix) + "*" + std::string(suffix) +
                        ": too many name clashes",
                    std::make_error_code(std::errc::file_exists)));
}


namespace {

// The file opened for reading bytes; null with errno set on failure.
std::FILE* openForReading(const fs::path& path) {
  // errno is cleared first so that a failure which leaves errno untouched is caught below and
  // turned into EIO. Callers therefore never wrap error 0.
  errno = 0;
#ifdef _WIN32
  std::FILE* f = _wfopen(path.c_str(), L"rb");
#else
  std::FILE* f = std::fopen(path.c_str(), "rb");
#endif
  if (!f && errno == 0) errno = EIO;
  return f;
}

}  // namespace

Expected<std::string> readFile(const fs::path& path) {
  std::FILE* f = openForReading(path);
  if (!f) return fail(wrapf(systemError(errno), "open {}", path.string()));
  auto text = readStream(f);
  // The stream is closed before the result is checked, so it is closed on both the success and the
  // error path.
  std::fclose(f);
  if (!text) return fail(wrapf(text.error(), "read {}", path.string()));
  return text;
}

InputFile::~InputFile() {
  if (f_) std::fclose(f_);
}

// std::exchange leaves the source null, so its destructor closes nothing.
InputFile::InputFile(InputFile&& o) noexcept : f_(std::exchange(o.f_, nullptr)) {}

InputFile& InputFile::operator=(InputFile&& o) noexcept {
  if (this != &o) {
    if (f_) std::fclose(f_);
    f_ = std::exchange(o.f_, nullptr);
  }
  return *this;
}

Expected<std::size_t> InputFile::read(std::span<char> buf) {
  if (!f_) return fail(systemError(EBADF));
  errno = 0;
  const std::size_t n = std::fread(buf.data(), 1, buf.size(), f_);
  // A short count without the stream's error flag is the end of the file and is returned as a
  // count. EIO stands in when fread set no errno.
  if (n < buf.size() && std::ferror(f_)) return fail(systemError(errno ? errno : EIO));
  return n;
}

bool InputFile::seek(std::uint64_t offset) {
  if (!f_) return false;
  // clearerr resets the end and error flags left by earlier reads, so a stale error flag cannot
  // make the next short read after a seek look like a failure.
  std::clearerr(f_);
  return seekFile(f_, offset);
}

Expected<InputFile> openInputFile(const fs::path& path) {
  std::FILE* f = openForReading(path);
  if (!f) return fail(systemError(errno));
  InputFile in;
  // The friend declaration lets this function set f_ directly. The returned object then owns the
  // stream and closes it.
  in.f_ = f;
  return in;
}

namespace {

// A variable's value taken from the process environment, empty when unset.
std::string envOrEmpty(const char* name) {
  auto v = getEnv(name);
  return v ? *v : std::string();
}

// Both paths are cleaned to absolute form, and nothing is resolved on disk. For example,
// "/usr/local" under "/usr" gives "local", so it is true. "/usrx" gives "../usrx", so it is false.
// The root itself gives ".", which counts as under it.
bool lexicallyUnder(const fs::path& p, const fs::path& root) {
  auto rel = cleanPath(p).lexically_relative(cleanPath(root));
  return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

// Every system other than Windows is reported as "linux".
std::string_view osName() { return kWindows ? "windows" : "linux"; }
std::string_view exeSuffix() { return kWindows ? ".exe" : ""; }
char pathListSeparator() { return kWindows ? ';' : ':'; }

fs::path cleanPath(const fs::path& p) {
  std::error_code ec;
  // An empty path stays empty. If making the path absolute fails, the text is normalized as given.
  fs::path abs = p.empty() ? p : fs::absolute(p, ec);
  if (ec) abs = p;
  // For example, "/a/b/../c/" normalizes to "/a/c/", and the loop below trims it to "/a/c". "/" is
  // left alone because it equals its root path.
  fs::path out = abs.lexically_normal();
  // lexically_normal keeps a trailing separator as an empty last element.
  while (!out.empty() && !out.has_filename() && out != out.root_path()) out = out.parent_path();
  return out;
}

bool samePath(const fs::path& a, const fs::path& b) { return pathKey(a) == pathKey(b); }

std::string pathKey(const fs::path& p) {
  std::string s = cleanPath(p).string();
  // Only ASCII letters are folded, so non-ASCII letters keep their case in the key.
  if constexpr (kWindows) s = textutil::ToLowerASCII(std::move(s));
  return s;
}

std::string displayPath(const fs::path& p) {
  fs::path q = p;
  // make_preferred turns '/' into '\' on Windows and changes nothing on POSIX.
  q.make_preferred();
  return q.string();
}

std::string baseName(std::string_view p) {
  auto isSep = [](char c) { return c == '/' || (kWindows && c == '\\'); };
  if (p.empty()) return ".";
  while (p.size() > 1 && isSep(p.back())) p.remove_suffix(1);
  if (p.size() == 1 && isSep(p[0])) return std::string(p);
  // For example, "a/b//" was trimmed to "a/b" above and yields "b", while "///" was trimmed to "/"
  // and returned as is.
  std::size_t i = p.size();
  while (i > 0 && !isSep(p[i - 1])) --i;
  return std::string(p.substr(i));
}

fs::path resolveLinks(fs::path p) {
  // The walk stops after 40 hops, so a link cycle returns whatever link was reached rather than
  // looping.
  for (int i = 0; i < 40; ++i) {
    std::error_code ec;
    // A query error, such as a missing path, counts as "not a link", so the path is returned
    // unchanged.
    if (!fs::is_symlink(p, ec)) return p;
    fs::path t = fs::read_symlink(p, ec);
    if (ec) return p;
    // A relative target is taken relative to the folder holding the link.
    p = t.is_absolute() ? t : p.parent_path() / t;
  }
  return p;
}

std::string slashPath(const fs::path& p) {
  std::string s = p.string();
  if constexpr (kWindows) std::ranges::replace(s, '\\', '/');
  return s;
}

fs::path userConfigDir() {
  // APPDATA is consulted on every system. With nothing set, the result is the relative path
  // "tarnwick".
  std::string base = envOrEmpty("APPDATA");
  if (base.empty()) base = envOrEmpty("XDG_CONFIG_HOME");
  if (base.empty()) {
    std::string home = envOrEmpty("HOME");
    if (!home.empty()) base = (fs::path(home) / ".config").string();
  }
  if (base.empty()) return fs::path("tarnwick");
  return fs::path(base) / "tarnwick";
}

fs::path userDataDir() {
  if constexpr (kWindows) {
    std::string base = envOrEmpty("LOCALAPPDATA");
    if (!base.empty()) return fs::path(base) / "tarnwick";
  }
  std::string base = envOrEmpty("XDG_DATA_HOME");
  if (!base.empty()) return fs::path(base) / "tarnwick";
  // If the home variable is empty too, the result is the relative ".local/share/tarnwick".
  std::string home = envOrEmpty(kWindows ? "USERPROFILE" : "HOME");
  return fs::path(home) / ".local" / "share" / "tarnwick";
}

fs::path helperFileDir() {
  fs::path dir = programDir();
  if (!kWindows && lexicallyUnder(dir, "/usr")) return userDataDir();
  return dir;
}

bool envNamesEqual(std::string_view a, std::string_view b) {
  if constexpr (kWindows) {
    return textutil::EqualFoldASCII(a, b);
  }
  return a == b;
}

std::optional<fs::path> findExecutable(std::string_view name, const std::vector<std::string>* env) {
  if (name.empty()) return std::nullopt;
  // On Windows a drive colon also counts, so "C:tool" is checked as given rather than searched.
  const bool hasSep = name.find('/') != std::string_view::npos ||
                      (kWindows && (name.find('\\') != std::string_view::npos ||
                                    name.find(':') != std::string_view::npos));
  std::vector<std::string> suffixes{""};
  if constexpr (kWindows) {
    std::string pathext = envOrEmpty("PATHEXT");
    if (pathext.empty()) pathext = ".COM;.EXE;.BAT;.CMD";
    fs::path n(name);
    // A name without an extension tries only the PATHEXT forms, so "git" gives "git.com",
    // "git.exe" and so on. A name with an extension tries itself first.
    if (!n.has_extension()) suffixes.clear();
    size_t start = 0;
    // Splitting uses `<=` so that the last element is read. Empty elements from ";;" are skipped
    // by the end > start test.
    while (start <= pathext.size()) {
      size_t end = pathext.find(';', start);
      if (end == std::string::npos) end = pathext.size();
      if (end > start) suffixes.push_back(textutil::ToLowerASCII(pathext.substr(start, end - start)));
      start = end + 1;
    }
  }
  auto tryIn = [&](const fs::path& candidateBase) -> std::optional<fs::path> {
    for (const auto& suf : suffixes) {
      fs::path c = candidateBase;
      c += suf;
      if (isExecutableFile(c)) return c;
    }
    return std::nullopt;
  };
  if (hasSep) return tryIn(fs::path(name));

  std::optional<std::string> pathValue;
  if (env) {
    for (const auto& e : *env) {
      auto eq = e.find('=');
      if (eq == std::string::npos) continue;
      // envNamesEqual lets "Path" match on Windows.
      if (envNamesEqual(std::string_view(e).substr(0, eq), "PATH")) {
        pathValue = e.substr(eq + 1);
        break;  // the child's own getenv sees the first entry too
      }
    }
  } else {
    pathValue = getEnv("PATH");
  }
  // An unset or empty PATH finds nothing; no default search list is used.
  if (!pathValue || pathValue->empty()) return std::nullopt;

  const char sep = pathListSeparator();
  size_t start = 0;
  // The `<=` visits a trailing empty element too, and the absolute-path test below then skips it.
  while (start <= pathValue->size()) {
    size_t end = pathValue->find(sep, start);
    if (end == std::string::npos) end = pathValue->size();
    std::string dir = pathValue->substr(start, end - start);
    start = end + 1;
    if constexpr (kWindows) {
      if (dir.size() >= 2 && dir.front() == '"' && dir.back() == '"') dir = dir.substr(1, dir.size() - 2);
    }
    // An empty or relative entry would mean a search of the current folder
    // (or one below it), which is exactly what a planted program exploits.
    if (dir.empty() || !fs::path(dir).is_absolute()) continue;
    if (auto found = tryIn(fs::path(dir) / std::string(name))) return found;
  }
  return std::nullopt;
}

std::optional<std::string> getEnv(std::string_view name) {
  std::string n(name);
  // The copy supplies the null terminator that a string_view may lack.
  const char* v = std::getenv(n.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

std::vector<std::string> currentEnvironment() {
  std::vector<std::string> out;
#ifdef _WIN32
  LPCH block = GetEnvironmentStringsA();
  if (!block) return out;
  for (const char* p = block; *p; p += std::strlen(p) + 1) {
    if (*p != '=') out.emplace_back(p);  // "=C:=C:\..." entries are internal
  }
  // The block is freed only after every entry has been copied into `out`.
  FreeEnvironmentStringsA(block);
#else
  for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
#endif
  return out;
}

unsigned activeCodePage() {
#ifdef _WIN32
  return GetACP();
#else
  // The locale categories in POSIX order of precedence; the first one set
  // decides, as setlocale would.
  std::string locale;
  // With LC_ALL=C and LANG=en_US.UTF-8, LC_ALL decides and the result is 0.
  for (const char* n : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    locale = envOrEmpty(n);
    if (!locale.empty()) break;
  }
  std::string l = textutil::ToLowerASCII(locale);
  // The match ignores case and accepts both "utf-8" and "utf8", so "C.UTF8" also gives 65001.
  return (l.find("utf-8") != std::string::npos || l.find("utf8") != std::string::npos) ? 65001u : 0u;
#endif
}

}  // namespace tarn::platform
