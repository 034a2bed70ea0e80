/*
 * Builds and queries environments held as lists of "NAME=value" strings, and derives the variables
 * a Verilator build needs. Names compare with or without case folding, as the platform does,
 * decided once by EnvNamesFoldCase. MergeEnvLists lets later lists override earlier entries in
 * place, and BuildEnvLists then puts the compiler's folder and the MSYS2 bin folders at the front
 * of PATH. VerilatorRoot finds the install tree beside a verilator executable by its marker files;
 * VerilatorEnv exports it unless VERILATOR_ROOT is already set, and adds MAKE for an unusually
 * named make.
 */
#include "core/tools/env.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <system_error>
#include <unordered_map>

#include "core/platform/platform.hpp"
#include "core/textutil/textutil.hpp"

namespace tarn::tools {

namespace fs = std::filesystem;

namespace {

std::string forwardSlashes(std::string s) {
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

// Lexically cleaned, without a trailing separator.
fs::path cleaned(const fs::path& p) {
  // lexically_normal keeps "a/b/" as "a/b/" with an empty filename, and parent_path then drops the
  // trailing separator, giving "a/b". A bare root such as "/" has no relative path and is kept.
  fs::path n = p.lexically_normal();
  if (!n.has_filename() && n.has_relative_path()) n = n.parent_path();
  return n;
}

}  // namespace

bool EnvNamesFoldCase() {
  // The platform's own comparison decides; asked once.
  static const bool fold = platform::envNamesEqual("Path", "PATH");
  return fold;
}

// The key is the text before the first '=', or the whole entry when there is none, upper-cased in
// ASCII when folding; "Path=x" gives "PATH".
std::string EnvKey(std::string_view entry, bool caseInsensitive) {
  auto eq = entry.find('=');
  std::string_view name = eq == std::string_view::npos ? entry : entry.substr(0, eq);
  return caseInsensitive ? textutil::ToUpperASCII(name) : std::string(name);
}

std::string EnvKey(std::string_view entry) { return EnvKey(entry, EnvNamesFoldCase()); }

// Later lists win. A key already seen has its entry replaced at its first position, so the order
// follows first appearance, and null lists and empty entries are skipped. With folding,
// {"A=1","B=2"} then {"a=3"} gives {"a=3","B=2"}.
EnvList MergeEnvLists(const std::vector<const EnvList*>& lists, bool caseInsensitive) {
  EnvList out;
  std::unordered_map<std::string, std::size_t> pos;
  for (const EnvList* list : lists) {
    if (!list) continue;
    for (const auto& entry : *list) {
      if (entry.empty()) continue;
      auto key = EnvKey(entry, caseInsensitive);
      auto it = pos.find(key);
      if (it != pos.end()) {
        out[it->second] = entry;
      } else {
        pos.emplace(std::move(key), out.size());
        out.push_back(entry);
      }
    }
  }
  return out;
}

// Entries without '=' are skipped, and the first match wins. "X=" yields an empty value, not
// nothing.
std::optional<std::string> LookupEnv(const EnvList& list, std::string_view name,
                                     bool caseInsensitive) {
  std::string want = caseInsensitive ? textutil::ToUpperASCII(name) : std::string(name);
  for (const auto& entry : list) {
    auto eq = entry.find('=');
    if (eq == std::string::npos) continue;
    if (EnvKey(entry, caseInsensitive) == want) return entry.substr(eq + 1);
  }
  return std::nullopt;
}

std::optional<std::string> LookupEnv(const EnvList& list, std::string_view name) {
  return LookupEnv(list, name, EnvNamesFoldCase());
}

std::string PrependPath(std::string_view dir, std::string_view oldValue) {
  // An empty old value gives just the folder, so no stray separator is left at the end.
  if (oldValue.empty()) return std::string(dir);
  std::string out(dir);
  out += platform::pathListSeparator();
  out += oldValue;
  return out;
}

// The compiler's folder comes first when it exists. Then, for each non-empty root, ucrt64/bin,
// mingw64/bin, clang64/bin and usr/bin are added where they exist, skipping any folder samePath
// finds already listed.
std::vector<std::string> BuildPathDirsForExport(const std::string& compilerPath,
                                                const std::vector<std::string>& msysRoots) {
  std::vector<std::string> dirs;
  if (!compilerPath.empty()) {
    fs::path dir = fs::path(compilerPath).parent_path();
    if (!dir.empty() && dirExists(dir)) dirs.push_back(dir.string());
  }
  static constexpr std::array<std::array<const char*, 2>, 4> kSub = {{
      {"ucrt64", "bin"}, {"mingw64", "bin"}, {"clang64", "bin"}, {"usr", "bin"}}};
  for (const auto& root : msysRoots) {
    if (root.empty()) continue;
    for (const auto& sub : kSub) {
      fs::path dir = fs::path(root) / sub[0] / sub[1];
      if (!dirExists(dir)) continue;
      bool seen = std::any_of(dirs.begin(), dirs.end(),
                              [&](const std::string& d) { return platform::samePath(d, dir); });
      if (!seen) dirs.push_back(dir.string());
    }
  }
  return dirs;
}

EnvList BuildEnvLists(const std::string& compilerPath, const std::vector<std::string>& msysRoots,
                      const std::vector<const EnvList*>& lists, bool caseInsensitive) {
  EnvList env = MergeEnvLists(lists, caseInsensitive);
  auto dirs = BuildPathDirsForExport(compilerPath, msysRoots);
  if (dirs.empty()) return env;
  std::string path = LookupEnv(env, "PATH", caseInsensitive).value_or("");
  // Prepending the folders from last to first leaves them in their listed order: folders A and B
  // with old PATH P give A, B, P joined by the platform's separator.
  for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) {
    if (it->empty()) continue;
    path = PrependPath(*it, path);
  }
  EnvList add = {"PATH=" + path};
  // Merging this one-entry list last replaces the existing PATH entry at its position, or appends
  // one if there was none.
  return MergeEnvLists({&env, &add}, caseInsensitive);
}

EnvList MakeEnv(const Set* s) {
  // MAKE is set only for a found make whose file name, lower-cased and without a trailing ".exe",
  // is neither make nor gmake; "mingw32-make.exe" gives MAKE=<path> with forward slashes.
  if (!Found(s, "make")) return {};
  Tool make = Get(s, "make");
  if (make.Path.empty()) return {};
  std::string name = textutil::ToLowerASCII(fs::path(make.Path).filename().string());
  if (name.size() > 3 && name.ends_with(".exe")) name.resize(name.size() - 4);
  if (name == "make" || name == "gmake") return {};
  return {"MAKE=" + forwardSlashes(make.Path)};
}

EnvList VerilatorEnv(const Set* s, const EnvList& programEnv) {
  EnvList out;
  // A VERILATOR_ROOT already present in the program environment, after trimming white space, is
  // left alone. A verilator that is a #! script launcher gets no root either.
  if (VerilatorRootFromEnv(programEnv).empty()) {
    Tool v = Get(s, "verilator");
    if (!v.Path.empty() && !IsScriptLauncher(v.Path)) {
      std::string root = VerilatorRoot(v.Path);
      if (!root.empty()) out.push_back("VERILATOR_ROOT=" + forwardSlashes(root));
    }
  }
  for (auto& e : MakeEnv(s)) out.push_back(std::move(e));
  return out;
}

EnvList VerilatorEnv(const Set* s) { return VerilatorEnv(s, platform::currentEnvironment()); }

// From the executable's folder d, looks at d/../share/verilator, d/../../share/verilator, d/.. and
// d in that order. It takes the first whose include folder holds any one of the three marker
// files. For /opt/v/bin/verilator the first candidate normalises to /opt/v/share/verilator.
std::string VerilatorRoot(const std::string& verilatorPath) {
  if (verilatorPath.empty()) return {};
  fs::path d = fs::path(verilatorPath).parent_path();
  // A bare file name has an empty parent, so the current folder stands in for it.
  if (d.empty()) d = ".";
  const std::array<fs::path, 4> candidates = {
      d / ".." / "share" / "verilator",
      d / ".." / ".." / "share" / "verilator",
      d / "..",
      d,
  };
  static constexpr std::array<const char*, 3> kMarkers = {"verilated.mk", "verilated_std.sv",
                                                          "verilated_std_waiver.vlt"};
  for (const auto& c : candidates) {
    for (const char* marker : kMarkers) {
      if (fileExists(c / "include" / marker)) return cleaned(c).string();
    }
  }
  return {};
}

std::string VerilatorRootFromEnv(const EnvList& list) {
  return std::string(textutil::TrimSpace(LookupEnv(list, "VERILATOR_ROOT").value_or("")));
}

bool IsScriptLauncher(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  char buf[2] = {0, 0};
  in.read(buf, 2);
  // True only when two bytes were read and they are "#!"; a file that cannot be opened or is
  // shorter is not a launcher.
  return in.gcount() == 2 && buf[0] == '#' && buf[1] == '!';
}

// Reports a missing root only when verilator was found as a real executable, the build environment
// sets no VERILATOR_ROOT, and no root can be derived beside the executable.
bool VerilatorEnvMissingRoot(const Set* s, const EnvList& buildEnv) {
  if (!Found(s, "verilator")) return false;
  Tool v = Get(s, "verilator");
  if (v.Path.empty() || IsScriptLauncher(v.Path)) return false;
  if (!VerilatorRootFromEnv(buildEnv).empty()) return false;
  return VerilatorRoot(v.Path).empty();
}

bool dirExists(const fs::path& p) { return platform::dirExists(p); }

bool fileExists(const fs::path& p) { return platform::fileExists(p); }

}  // namespace tarn::tools
