// The parts of the platform layer that are the same on every system apart
// from a few case rules: path cleaning and comparison, environment lookup,
// PATH search and the per-user folders.
#include "core/platform/platform.hpp"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
extern char** environ;
#endif

namespace tarn::platform {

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

Expected<std::string> readFile(const fs::path& path) {
  errno = 0;
#ifdef _WIN32
  std::FILE* f = _wfopen(path.c_str(), L"rb");
#else
  std::FILE* f = std::fopen(path.c_str(), "rb");
#endif
  if (!f) return fail(wrapf(systemError(errno ? errno : EIO), "open {}", path.string()));
  auto text = readStream(f);
  std::fclose(f);
  if (!text) return fail(wrapf(text.error(), "read {}", path.string()));
  return text;
}

namespace {

std::string lowerASCII(std::string s) {
  std::ranges::transform(s, s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// A variable's value taken from the process environment, empty when unset.
std::string envOrEmpty(const char* name) {
  auto v = getEnv(name);
  return v ? *v : std::string();
}

bool lexicallyUnder(const fs::path& p, const fs::path& root) {
  auto rel = cleanPath(p).lexically_relative(cleanPath(root));
  return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

std::string_view osName() { return kWindows ? "windows" : "linux"; }
std::string_view exeSuffix() { return kWindows ? ".exe" : ""; }
char pathListSeparator() { return kWindows ? ';' : ':'; }

fs::path cleanPath(const fs::path& p) {
  std::error_code ec;
  fs::path abs = p.empty() ? p : fs::absolute(p, ec);
  if (ec) abs = p;
  fs::path out = abs.lexically_normal();
  // lexically_normal keeps a trailing separator as an empty last element.
  while (!out.empty() && !out.has_filename() && out != out.root_path()) out = out.parent_path();
  return out;
}

bool samePath(const fs::path& a, const fs::path& b) { return pathKey(a) == pathKey(b); }

std::string pathKey(const fs::path& p) {
  std::string s = cleanPath(p).string();
  if constexpr (kWindows) s = lowerASCII(std::move(s));
  return s;
}

std::string displayPath(const fs::path& p) {
  fs::path q = p;
  q.make_preferred();
  return q.string();
}

std::string slashPath(const fs::path& p) {
  std::string s = p.string();
  if constexpr (kWindows) std::ranges::replace(s, '\\', '/');
  return s;
}

fs::path userConfigDir() {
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
    return a.size() == b.size() &&
           std::ranges::equal(a, b, [](unsigned char x, unsigned char y) {
             return std::tolower(x) == std::tolower(y);
           });
  }
  return a == b;
}

std::optional<fs::path> findExecutable(std::string_view name, const std::vector<std::string>* env) {
  if (name.empty()) return std::nullopt;
  const bool hasSep = name.find('/') != std::string_view::npos ||
                      (kWindows && (name.find('\\') != std::string_view::npos ||
                                    name.find(':') != std::string_view::npos));
  std::vector<std::string> suffixes{""};
  if constexpr (kWindows) {
    std::string pathext = envOrEmpty("PATHEXT");
    if (pathext.empty()) pathext = ".COM;.EXE;.BAT;.CMD";
    fs::path n(name);
    if (!n.has_extension()) suffixes.clear();
    size_t start = 0;
    while (start <= pathext.size()) {
      size_t end = pathext.find(';', start);
      if (end == std::string::npos) end = pathext.size();
      if (end > start) suffixes.push_back(lowerASCII(pathext.substr(start, end - start)));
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
      if (envNamesEqual(std::string_view(e).substr(0, eq), "PATH")) {
        pathValue = e.substr(eq + 1);
        break;  // the child's own getenv sees the first entry too
      }
    }
  } else {
    pathValue = getEnv("PATH");
  }
  if (!pathValue || pathValue->empty()) return std::nullopt;

  const char sep = pathListSeparator();
  size_t start = 0;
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
  for (const char* n : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    locale = envOrEmpty(n);
    if (!locale.empty()) break;
  }
  std::string l = lowerASCII(locale);
  return (l.find("utf-8") != std::string::npos || l.find("utf8") != std::string::npos) ? 65001u : 0u;
#endif
}

}  // namespace tarn::platform
