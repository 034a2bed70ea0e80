// Tool-chain folders: MSYS2 and Git roots, shell and compiler folders.
#include "core/tools/toolchain_dirs.hpp"

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <set>

#include "core/platform/platform.hpp"
#include "core/tools/env.hpp"
#include "core/textutil/textutil.hpp"

namespace tarn::tools {

namespace {

constexpr bool kWin = platform::kWindows;

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Length of a Windows volume prefix: "C:" or "\\host\share".
std::size_t volumeLength(std::string_view s) {
  // A drive letter and colon count as the whole volume whatever follows, so "C:\x" gives 2.
  if (s.size() >= 2 && s[1] == ':' && isLetter(s[0])) return 2;
  // For a UNC path the prefix runs through the host and share names and stops before the next
  // backslash: "\\srv\share\dir" gives 11. Without a share separator the whole text is the volume.
  if (s.size() >= 3 && s[0] == '\\' && s[1] == '\\' && s[2] != '\\') {
    auto host = s.find('\\', 2);
    if (host == std::string_view::npos) return s.size();
    auto share = s.find('\\', host + 1);
    return share == std::string_view::npos ? s.size() : share;
  }
  return 0;
}

// The configured pair and the roots cache, swapped under one lock so a reader
// always sees a whole pair with its cache.
struct RootsCache {
  // A fresh RootsCache carries a fresh flag, so each configured pair is scanned at most once.
  std::once_flag once;
  std::vector<std::string> roots;
};

struct DirsState {
  std::mutex mu;
  std::string msys2;
  std::string git;
  // Held by shared_ptr so a reader that copied the old cache can finish its scan without the lock
  // while a new pair replaces it.
  std::shared_ptr<RootsCache> cache = std::make_shared<RootsCache>();
};

DirsState& state() {
  // Built on first use and shared by every call in the process.
  static DirsState s;
  return s;
}

// Drops the cached roots: the next cachedMsysRoots() scans again. The caller
// holds st.mu, so the new pair and its fresh cache are seen together.
void resetMsysRootsCache(DirsState& st) { st.cache = std::make_shared<RootsCache>(); }

// Folder names the walk up climbs out of; the MSYS2 list is walked at most 5 steps, the Git list
// at most 4.
const std::vector<std::string_view> kMsysWalkUp = {"ucrt64", "mingw64", "clang64", "usr", "bin"};
const std::vector<std::string_view> kGitWalkUp = {"usr", "bin", "cmd", "mingw64"};

}  // namespace

std::string cleanPathRules(std::string_view path, bool windows) {
  const char sep = windows ? '\\' : '/';
  std::string s(path);
  std::string vol;
  if (windows) {
    std::replace(s.begin(), s.end(), '/', '\\');
    auto n = volumeLength(s);
    vol = s.substr(0, n);
    s.erase(0, n);
    // A volume alone keeps a marker: "C:" becomes "C:.", a UNC prefix stays as it is, and an empty
    // text gives ".".
    if (s.empty()) return vol.size() == 2 ? vol + "." : (vol.empty() ? "." : vol);
  }
  if (s.empty()) return ".";
  // A rooted path drops ".." at the root ("/../b" gives "/b"); a relative path keeps leading ".."
  // elements.
  const bool rooted = s.front() == sep;
  std::vector<std::string> parts;
  std::size_t i = 0;
  // Running to i == size picks up the last element when there is no trailing separator. Empty
  // elements from doubled separators and "." are skipped.
  while (i <= s.size()) {
    auto j = s.find(sep, i);
    if (j == std::string::npos) j = s.size();
    std::string e = s.substr(i, j - i);
    i = j + 1;
    if (e.empty() || e == ".") continue;
    // Example: "a/../../b" pops "a", then keeps ".." because nothing is left to pop, giving
    // "../b".
    if (e == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(e);
      }
      continue;
    }
    parts.push_back(std::move(e));
  }
  std::string out = rooted ? std::string(1, sep) : std::string();
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k) out += sep;
    out += parts[k];
  }
  // When everything cancels, as in "a/..", the result is ".".
  if (out.empty()) out = ".";
  return vol + out;
}

// Empty pieces are skipped, so an empty base adds no leading separator; when all pieces are empty
// the result is "", not ".".
std::string joinPathRules(std::string_view base, const std::vector<std::string_view>& elems,
                          bool windows) {
  const char sep = windows ? '\\' : '/';
  std::string joined;
  auto add = [&](std::string_view e) {
    if (e.empty()) return;
    if (!joined.empty()) joined += sep;
    joined += e;
  };
  add(base);
  for (auto e : elems) add(e);
  if (joined.empty()) return "";
  return cleanPathRules(joined, windows);
}

// Blanks are trimmed, then every leading and trailing double quote, then blanks again, so a blank
// between quotes ends up empty.
std::string cleanDirInputRules(std::string_view text, bool windows) {
  std::string_view t = textutil::TrimASCIISpace(text);
  while (!t.empty() && t.front() == '"') t.remove_prefix(1);
  while (!t.empty() && t.back() == '"') t.remove_suffix(1);
  t = textutil::TrimASCIISpace(t);
  if (t.empty()) return "";
  const std::string_view lone = windows ? "\\" : "/";
  // A lone separator is returned here because dropping trailing separators would leave nothing of
  // it.
  if (t == lone) return std::string(t);
  std::string s(t);
  // Backslashes become '/' so the trailing-separator loop sees one kind; cleanPathRules turns them
  // back. Example: "C:\" becomes "C:" and then "C:.".
  if (windows) std::replace(s.begin(), s.end(), '\\', '/');
  while (!s.empty() && s.back() == '/') s.pop_back();
  if (s.empty()) return "";
  return cleanPathRules(s, windows);
}

std::string normalizeByWalkingUpRules(std::string_view folder, int limit,
                                      const std::vector<std::string_view>& names, bool windows) {
  std::string cur = cleanDirInputRules(folder, windows);
  if (cur.empty()) return "";
  // The walk works in '/' form on both rule sets and converts back at the end.
  if (windows) std::replace(cur.begin(), cur.end(), '\\', '/');
  auto stripTrailing = [](std::string s) {
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
  };
  for (int step = 0; step < limit; ++step) {
    std::string t = stripTrailing(cur);
    std::string last = t.empty() ? "/" : t.substr(t.rfind('/') == std::string::npos ? 0 : t.rfind('/') + 1);
    last = textutil::ToLowerASCII(last);
    // The last element is lower-cased before the lookup, so "BIN" matches "bin"; the walk stops at
    // the first name not in the list.
    if (std::find(names.begin(), names.end(), last) == names.end()) break;
    std::string parent;
    auto pos = t.rfind('/');
    if (pos == std::string::npos) {
      parent = ".";
    } else {
      parent = stripTrailing(t.substr(0, pos));
      if (parent.empty()) parent = "/";
    }
    if (parent == cur || parent == "/" || parent == ".") break;
    cur = parent;
  }
  if (windows) std::replace(cur.begin(), cur.end(), '/', '\\');
  return cur;
}

std::string normalizeByWalkingUp(std::string_view folder, int limit,
                                 const std::vector<std::string_view>& names) {
  return normalizeByWalkingUpRules(folder, limit, names, kWin);
}

// Example: "C:\x" followed by six "bin" elements climbs only five steps and keeps "C:\x\bin".
std::string NormalizeMSYS2Root(std::string_view folder) {
  return normalizeByWalkingUp(folder, 5, kMsysWalkUp);
}

std::string NormalizeGitRoot(std::string_view folder) {
  return normalizeByWalkingUp(folder, 4, kGitWalkUp);
}

// Normalised before the lock. An unchanged pair returns early and keeps the cached roots, so
// repeating the call does not force a new scan.
void SetConfiguredToolchains(std::string_view msys2, std::string_view git) {
  std::string m = NormalizeMSYS2Root(msys2);
  std::string g = NormalizeGitRoot(git);
  auto& st = state();
  std::lock_guard lk(st.mu);
  if (m == st.msys2 && g == st.git) return;
  st.msys2 = std::move(m);
  st.git = std::move(g);
  resetMsysRootsCache(st);
}

std::string ConfiguredMSYS2() {
  auto& st = state();
  std::lock_guard lk(st.mu);
  return st.msys2;
}

std::string ConfiguredGit() {
  auto& st = state();
  std::lock_guard lk(st.mu);
  return st.git;
}

std::string shellDirOf(std::string_view root) {
  if (root.empty()) return "";
  // The suffix comes from the platform, so this looks for sh.exe where executables carry one; only
  // a file counts, not a folder named sh.
  const std::string sh = "sh" + std::string(platform::exeSuffix());
  for (std::string_view sub : {std::string_view("usr/bin"), std::string_view("bin")}) {
    // joinPathRules cleans the result, so on Windows "usr/bin" comes out with backslashes.
    std::string dir = joinPathRules(root, {sub}, kWin);
    if (fileExists(std::filesystem::path(dir) / sh)) return dir;
  }
  return "";
}

std::string ConfiguredShellDir() {
  std::string msys2;
  std::string git;
  {
    auto& st = state();
    std::lock_guard lk(st.mu);
    msys2 = st.msys2;
    git = st.git;
  }
  // A configured Git root takes precedence; the MSYS2 root is tried only when Git gives no shell
  // folder.
  if (auto d = shellDirOf(git); !d.empty()) return d;
  return shellDirOf(msys2);
}

std::vector<std::string> compilerEnvDirsRules(std::string_view root, bool windows) {
  if (root.empty()) return {};
  std::vector<std::string> out;
  // Folders are listed whether or not they exist, in this fixed order, with root/bin last.
  for (std::string_view sub : {"ucrt64", "mingw64", "clang64"}) out.push_back(joinPathRules(root, {sub, "bin"}, windows));
  out.push_back(joinPathRules(root, {"bin"}, windows));
  return out;
}

std::vector<std::string> compilerEnvDirs(std::string_view root) {
  return compilerEnvDirsRules(root, kWin);
}

std::vector<std::string> msysRootsScan(std::string_view configured, std::string_view userProfile,
                                       std::string_view programFiles,
                                       const std::function<bool(const std::string&)>& dirExistsFn) {
  // Keys are lower-cased, so the same folder in another spelling is offered once and the spelling
  // offered first wins.
  std::set<std::string> seen;
  std::vector<std::string> result;
  auto offer = [&](const std::string& cand) {
    if (cand.empty()) return;
    if (!seen.insert(textutil::ToLowerASCII(cand)).second) return;
    // A candidate counts as a root when it has usr\bin or ucrt64\bin; the scan always uses Windows
    // rules.
    if (dirExistsFn(joinPathRules(cand, {"usr", "bin"}, true)) ||
        dirExistsFn(joinPathRules(cand, {"ucrt64", "bin"}, true))) {
      result.push_back(cand);
    }
  };
  if (!configured.empty()) {
    offer(std::string(configured));
    // A configured folder that qualifies is returned alone. One that does not is already in seen,
    // so the scan below never offers it again.
    if (std::find(result.begin(), result.end(), configured) != result.end()) return result;
  }
  // Drives C through Z only; A and B are never tried. The drive scan runs before USERPROFILE and
  // ProgramFiles, so its spelling wins.
  for (char letter = 'C'; letter <= 'Z'; ++letter) {
    for (std::string_view place : {"\\msys64", "\\msys32", "\\tools\\msys64", "\\Program Files\\msys64"}) {
      offer(std::string(1, letter) + ":" + std::string(place));
    }
  }
  if (!userProfile.empty()) {
    offer(joinPathRules(userProfile, {"msys64"}, true));
    offer(joinPathRules(userProfile, {"msys32"}, true));
  }
  if (!programFiles.empty()) offer(joinPathRules(programFiles, {"msys64"}, true));
  // Byte order: "C:\Users\me\msys64" sorts before "C:\msys64" because 'U' precedes 'm'.
  std::sort(result.begin(), result.end());
  return result;
}

std::vector<std::string> MsysRoots() {
  if constexpr (!kWin) {
    // MSYS2 is a Windows distribution: a Linux machine has none to offer.
    return {};
  } else {
    return msysRootsScan(ConfiguredMSYS2(), platform::getEnv("USERPROFILE").value_or(""),
                         platform::getEnv("ProgramFiles").value_or(""),
                         [](const std::string& d) { return dirExists(d); });
  }
}

std::vector<std::string> MsysRootsForExport() { return MsysRoots(); }

std::vector<std::string> cachedMsysRoots() {
  std::shared_ptr<RootsCache> cache;
  {
    auto& st = state();
    std::lock_guard lk(st.mu);
    // Only the pointer is copied under the lock; the scan runs outside it. Concurrent callers on
    // one cache wait inside call_once, and a pair set during the scan installs a new cache without
    // changing this caller's result.
    cache = st.cache;
  }
  std::call_once(cache->once, [&] { cache->roots = MsysRoots(); });
  return cache->roots;
}

}  // namespace tarn::tools
