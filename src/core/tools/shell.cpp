// The POSIX shell search and the verilated.mk checks.
#include "core/tools/shell.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

#include "core/platform/platform.hpp"
#include "core/textutil/textutil.hpp"
#include "core/tools/cmdline.hpp"
#include "core/tools/env.hpp"
#include "core/tools/pe.hpp"
#include "core/tools/toolchain_dirs.hpp"
#include "core/tools/verilated_mk.hpp"

namespace tarn::tools {

namespace fs = std::filesystem;

namespace {

// Every command MissingPosixCommands requires in a shell folder; each may exist with or without
// ".exe".
constexpr std::array<std::string_view, 7> kPosixCommands = {"sh",  "uname", "xargs",   "mkdir",
                                                            "cat", "rm",    "basename"};

std::string shellName() { return "sh" + std::string(platform::exeSuffix()); }

// Matches of dir/*/tail..., sorted by name at each level as a wildcard
// expansion gives them; nothing when a level cannot be listed.
void expandStar(std::vector<std::string>& out, const fs::path& base, int stars,
                const fs::path& tail) {
  // Error codes rather than exceptions, so an unreadable or absent level just yields no matches.
  std::error_code ec;
  fs::directory_iterator it(base, ec);
  if (ec) return;
  std::vector<fs::path> subs;
  for (const auto& e : it) {
    // An entry whose type cannot be read counts as no directory.
    std::error_code dec;
    if (e.is_directory(dec)) subs.push_back(e.path());
  }
  // Sorting by file name makes the order independent of how the system lists the folder.
  std::ranges::sort(subs, [](const fs::path& a, const fs::path& b) {
    return a.filename().string() < b.filename().string();
  });
  for (const auto& s : subs) {
    // stars counts the wildcard levels still to expand: with 2 and tail usr/bin, tools/a/b/usr/bin
    // is reached through tools/a, then b.
    if (stars > 1) {
      expandStar(out, s, stars - 1, tail);
    } else if (dirExists(s / tail)) {
      out.push_back((s / tail).string());
    }
  }
}

// Candidates in priority order: shell folders of the configured Git and MSYS2, fixed subfolders of
// programDir/tools added unchecked, wildcard matches below tools, each discovered MSYS2 root's
// usr/bin, fixed C: folders, Git below each Program Files variable, then fixed Program Files
// folders. Repeats are kept; FindPosixShell takes the first holding sh.exe.
std::vector<std::string> windowsShellDirs(const std::string& programDir) {
  std::vector<std::string> dirs;
  if (std::string g = shellDirOf(ConfiguredGit()); !g.empty()) dirs.push_back(g);
  if (std::string m = shellDirOf(ConfiguredMSYS2()); !m.empty()) dirs.push_back(m);
  if (!programDir.empty()) {
    const fs::path tools = fs::path(programDir) / "tools";
    for (const char* sub : {"msys\\usr\\bin", "usr\\bin", "git\\usr\\bin", "Git\\usr\\bin", "Git\\bin",
                            "msys\\bin"}) {
      dirs.push_back((tools / sub).string());
    }
    expandStar(dirs, tools, 1, fs::path("usr") / "bin");
    expandStar(dirs, tools, 1, fs::path("bin"));
    expandStar(dirs, tools, 2, fs::path("usr") / "bin");
  }
  for (const auto& root : MsysRoots()) dirs.push_back((fs::path(root) / "usr" / "bin").string());
  dirs.emplace_back("C:\\msys64\\usr\\bin");
  dirs.emplace_back("C:\\msys32\\usr\\bin");
  for (const char* var : {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432"}) {
    // Unset or empty variables add nothing, so no folder is formed from an empty prefix.
    std::string v = platform::getEnv(var).value_or("");
    if (!v.empty()) dirs.push_back((fs::path(v) / "Git" / "usr" / "bin").string());
  }
  dirs.emplace_back("C:\\Program Files\\Git\\usr\\bin");
  dirs.emplace_back("C:\\Program Files (x86)\\Git\\usr\\bin");
  return dirs;
}

std::optional<fs::path> shellOnPath() { return platform::findExecutable(shellName()); }

}  // namespace

std::vector<std::string> posixShellDirs(const std::string& programDir) {
  // Other systems look only in /usr/bin and then /bin; programDir plays no part there.
  if constexpr (platform::kWindows) return windowsShellDirs(programDir);
  return {"/usr/bin", "/bin"};
}

// Returns the folder, not the file; empty when no candidate holds the shell.
std::string FindPosixShell(const std::string& programDir) {
  for (const auto& d : posixShellDirs(programDir)) {
    if (fileExists(fs::path(d) / shellName())) return d;
  }
  return {};
}

std::string POSIXShellDir(const std::string& programDir) {
  // An empty result means either the shell is already on PATH or none was found anywhere.
  if (shellOnPath()) return {};
  return FindPosixShell(programDir);
}

// Dir is filled only for a shell found off PATH. A shell on PATH leaves Dir empty, but its folder
// is still checked for the other commands.
ShellStatus POSIXShellStatus(const std::string& programDir) {
  ShellStatus st;
  std::string check;
  if (auto onPath = shellOnPath()) {
    check = onPath->parent_path().string();
  } else {
    check = FindPosixShell(programDir);
    st.Dir = check;
  }
  if (!check.empty()) {
    std::vector<std::string> missing = MissingPosixCommands(check);
    if (missing.empty()) return st;
    std::string names;
    // Joins the sorted names, so a folder missing xargs and basename reports "basename, xargs".
    for (std::size_t i = 0; i < missing.size(); ++i) {
      if (i) names += ", ";
      names += missing[i];
    }
    st.Problems.push_back(
        check + " has no " + names +
        (platform::kWindows
             ? "; verilated.mk needs them - copy the complete usr/bin of msys2 or Git for Windows"
             : "; verilated.mk needs them - install coreutils, findutils and a POSIX shell"));
    return st;
  }
  st.Dir.clear();
  st.Problems.emplace_back(
      platform::kWindows
          ? "no POSIX shell (sh.exe) was found, but make needs one for verilator builds: install "
            "msys2 or copy Git for Windows' usr\\bin below the program's tools folder"
          : "no POSIX shell (sh) was found, but make needs one for verilator builds: install a "
            "POSIX shell (dash or bash) in /usr/bin");
  return st;
}

// An empty folder yields an empty list, which reads as nothing missing. The result is sorted by
// name, not kept in kPosixCommands order.
std::vector<std::string> MissingPosixCommands(const std::string& folder) {
  std::vector<std::string> missing;
  if (folder.empty()) return missing;
  for (auto n : kPosixCommands) {
    const fs::path base = fs::path(folder) / std::string(n);
    fs::path withExe = base;
    withExe += ".exe";
    if (!fileExists(withExe) && !fileExists(base)) missing.emplace_back(n);
  }
  std::ranges::sort(missing);
  return missing;
}

// ---- Make assignments ----------------------------------------------------------

std::size_t commentIndex(std::string_view line) {
  // Returns the first '#' outside quotes: in X = "a#b" # c, the quoted '#' is skipped and the
  // second one's index returned. A quote closes only on the same character, no escapes are
  // honoured, and an unclosed quote hides every later '#'.
  char quote = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '#') {
      return i;
    }
  }
  return std::string_view::npos;
}

bool isQuoted(std::string_view s) {
  // Needs two or more characters and the same quote at both ends, so "a' is not quoted.
  return s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front();
}

std::string_view unquote(std::string_view s) { return isQuoted(s) ? s.substr(1, s.size() - 2) : s; }

namespace {

// Yields Ok false for blank or comment lines, no '=' or a leading '=', a refused name or an empty
// value. CXX = g++ # note gives Name CXX and Value g++. A trailing '+' and then '?' are cut from
// the name, so X += y and X ?= y both name X.
MakeAssignment cut(std::string_view line, bool strict) {
  MakeAssignment a;
  std::string_view t = textutil::TrimASCIISpace(line);
  if (t.empty() || t.front() == '#') return a;
  if (std::size_t c = commentIndex(t); c != std::string_view::npos) t = textutil::TrimASCIISpace(t.substr(0, c));
  const std::size_t eq = t.find('=');
  if (eq == std::string_view::npos || eq == 0) return a;
  std::string_view name = textutil::TrimASCIISpace(t.substr(0, eq));
  if (name.ends_with('+')) name = textutil::TrimASCIISpace(name.substr(0, name.size() - 1));
  if (name.ends_with('?')) name = textutil::TrimASCIISpace(name.substr(0, name.size() - 1));
  // Names with blanks, ':', '$' or parentheses are refused, so rule lines and computed names are
  // not taken as assignments.
  if (name.empty() || name.find_first_of(" \t:$()") != std::string_view::npos) return a;
  std::string_view value = textutil::TrimASCIISpace(t.substr(eq + 1));
  if (value.empty()) return a;
  // Strict mode drops values with unquoted blanks: AR = ar rcs is refused, while AR = "ar rcs"
  // gives ar rcs.
  if (strict && value.find_first_of(" \t") != std::string_view::npos && !isQuoted(value)) return a;
  a.Name = std::string(name);
  a.Value = std::string(unquote(value));
  a.Ok = true;
  return a;
}

}  // namespace

MakeAssignment cutAssignment(std::string_view line) { return cut(line, true); }
MakeAssignment cutAssignmentAny(std::string_view line) { return cut(line, false); }

// Substitutes root for $(VERILATOR_ROOT), splits the value into shell fields, and considers only
// fields with a slash or backslash and no remaining $( reference. Usable when one of those exists,
// or when no field looks like a path. With root /opt/v, $(VERILATOR_ROOT)/bin/x depends on
// /opt/v/bin/x existing.
bool mkIncluderUsable(std::string_view value, const std::string& root) {
  std::string v(value);
  static constexpr std::string_view kRootVar = "$(VERILATOR_ROOT)";
  // The search resumes after the inserted root, so a root that itself contains the variable text
  // is not expanded again.
  for (std::size_t at = v.find(kRootVar); at != std::string::npos; at = v.find(kRootVar, at + root.size())) {
    v.replace(at, kRootVar.size(), root);
  }
  bool anyPath = false;
  for (const auto& f : ShellFields(v)) {
    if (f.find("$(") != std::string::npos || f.find_first_of("/\\") == std::string::npos) continue;
    anyPath = true;
    if (fileExists(f)) return true;
  }
  return !anyPath;
}

std::vector<std::string> VerilatedMakefileIssues(const std::string& root, const std::string& shellDir) {
  std::vector<std::string> issues;
  if (root.empty()) return issues;
  // No root, or a verilated.mk that cannot be read, gives no issues.
  auto text = readFileBytes((fs::path(root) / "include" / "verilated.mk").string());
  if (!text) return issues;
  std::vector<std::string_view> lines;
  // Splits on '\n' only; a final newline leaves an empty last line, which cut ignores.
  for (std::string_view rest = *text;;) {
    const std::size_t nl = rest.find('\n');
    lines.push_back(rest.substr(0, nl));
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  for (std::string_view line : lines) {
    // Strict parsing first. VERILATOR_INCLUDER alone also takes the lenient form, since its value
    // may hold unquoted blanks; other names with such values are passed over.
    MakeAssignment a = cutAssignment(line);
    if (!a.Ok) {
      MakeAssignment any = cutAssignmentAny(line);
      if (any.Ok && any.Name == "VERILATOR_INCLUDER") a = any;
    }
    if (a.Ok) {
      if (a.Name == "VERILATOR_INCLUDER") {
        if (!mkIncluderUsable(a.Value, root)) {
          issues.push_back("VERILATOR_INCLUDER points at " + a.Value +
                           ", which is not there; it belongs to the computer this package was used on before");
        }
      } else if (a.Name == "AR" || a.Name == "CXX" || a.Name == "LINK" || a.Name == "RANLIB" ||
                 a.Name == "OBJCACHE") {
        const std::string& v = a.Value;
        // Only recorded paths are examined; a plain command name or a drive
        // path is left to the repair. The repair's own test decides, so a
        // usable path is never reported and every path reported is one the
        // repair rewrites (RANLIB aside, which it leaves alone).
        if (!v.starts_with('/') || mkValueUsable(v, shellDir)) continue;
        const bool msysPath = v.starts_with("/ucrt64/") || v.starts_with("/mingw64/") ||
                              v.starts_with("/clang64/") || v.starts_with("/mingw32/");
        // An MSYS2-style path gets its own message only when no shell folder was given; otherwise
        // every reported path gets the other-machine message.
        if (msysPath && shellDir.empty()) {
          issues.push_back(a.Name + " = " + v + " (an msys2 path: the build needs an msys2 shell on PATH)");
        } else {
          issues.push_back(a.Name + " = " + v +
                           " (path of the machine that built this package; it does not exist here)");
        }
      }
    }
  }
  return issues;
}

}  // namespace tarn::tools
