// Tool detection: search order, version probes, the unsupported mark.
#include "core/tools/detect.hpp"

#include <cctype>
#include <filesystem>

#include <fmt/format.h>

#include "core/platform/platform.hpp"
#include "core/runner/proc.hpp"
#include "core/tools/env.hpp"
#include "core/tools/toolchain_dirs.hpp"

namespace tarn::tools {

namespace fs = std::filesystem;

namespace {

constexpr bool kWin = platform::kWindows;

// Sub-folders below tools/ that every tool is also looked for in, after its own.
const std::vector<std::string_view> kSharedToolsSubDirs = {"ucrt64/bin", "mingw64/bin", "clang64/bin"};

// Prefixes removed from a version line, tried in this order.
const std::vector<std::string_view> kVersionPrefixes = {
    "Icarus Verilog runtime version ", "Icarus Verilog version ", "slang version ", "version "};

// markUnsupported only marks builds from 1 up to one below this number.
constexpr unsigned kCodePageBuild = 18362;  // Windows 10 1903

// The same six characters as isspace in the C locale, without depending on the current locale.
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Compares ASCII letters case-insensitively; the cast to unsigned char keeps tolower defined for
// bytes above 127. For example, "VERSION 1.2" matches the prefix "version ".
bool startsWithFold(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

// Passes the elements to joinPathRules together with this platform's flag.
std::string joinDir(const std::string& base, std::initializer_list<std::string_view> elems) {
  std::vector<std::string_view> v(elems);
  return joinPathRules(base, v, kWin);
}

// GTKWave opens its display before it reads --version: without one (a
// POSIX desktop-less session) it prints an error instead of its version,
// which must not be shown as one.
bool versionNeedsDisplay(std::string_view key) {
  if (kWin || key != "gtkwave") return false;
  // A variable that is set but empty counts as not set.
  auto set = [](const char* name) {
    auto v = platform::getEnv(name);
    return v && !v->empty();
  };
  return !set("DISPLAY") && !set("WAYLAND_DISPLAY");
}

// Fills Version of a found tool (or, when it cannot be read here, the note
// saying why).
void readVersion(Tool& t, const toolRow& row) {
  if (versionNeedsDisplay(row.Key)) {
    t.Version.clear();
    t.Note = "version not read: it needs a display (DISPLAY or WAYLAND_DISPLAY)";
    return;
  }
  // versionOf keeps output from a failed run, so an error line can end up in Version.
  t.Version = versionOf(t.Path, row.VersionSwitch);
}

// Builds a fresh found Tool from the row and reads its version right away, so each hit runs the
// tool once. Any earlier Err is not carried over.
Tool foundTool(const toolRow& row, const std::string& path) {
  Tool t;
  t.Key = std::string(row.Key);
  t.Name = std::string(row.Name);
  t.Path = path;
  t.Found = true;
  readVersion(t, row);
  return t;
}

}  // namespace

const std::vector<toolRow>& toolRows() {
  static const std::vector<toolRow> rows = {
      {"iverilog", "Icarus Verilog (iverilog)", {"iverilog"}, {"iverilog/bin", "iverilog", "bin"}, "-V", false},
      {"vvp", "Icarus runtime (vvp)", {"vvp"}, {"iverilog/bin", "iverilog", "bin"}, "-V", false},
      {"gtkwave", "GTKWave", {"gtkwave", "gtkwave-bin"}, {"gtkwave/bin", "gtkwave", "iverilog/bin", "bin"},
       "--version", false},
      {"verilator", "Verilator", {"verilator", "verilator_bin"}, {"verilator/bin", "verilator", "bin"},
       "--version", false},
      {"verible_lint", "Verible linter", {"verible-verilog-lint"}, {"verible/bin", "verible", "bin"},
       "--version", false},
      {"verible_format", "Verible formatter", {"verible-verilog-format"}, {"verible/bin", "verible", "bin"},
       "--version", false},
      {"verible_syntax", "Verible syntax checker", {"verible-verilog-syntax"}, {"verible/bin", "verible", "bin"},
       "--version", false},
      {"verible_obfuscate", "Verible obfuscator (optional)", {"verible-verilog-obfuscate"},
       {"verible/bin", "verible", "bin"}, "--version", true},
      {"slang", "slang", {"slang"}, {"slang/bin", "slang", "bin"}, "--version", false},
      {"gxx", "C++ compiler (verilator builds)", {"g++", "clang++", "x86_64-w64-mingw32-g++"}, {"bin"},
       "--version", false},
      {"make", "GNU make (verilator builds)", {"make", "gmake", "mingw32-make", "mingw64-make"},
       {"usr/bin", "bin"}, "--version", false},
  };
  return rows;
}

const std::vector<std::string_view>& ToolKeys() {
  // Built once; the views point into the static rows, so they stay valid for the life of the
  // program.
  static const std::vector<std::string_view> keys = [] {
    std::vector<std::string_view> out;
    for (const auto& r : toolRows()) out.push_back(r.Key);
    return out;
  }();
  return keys;
}

const toolRow* findToolRow(std::string_view key) {
  // Linear search over the rows; an unknown key gives nullptr.
  for (const auto& r : toolRows())
    if (r.Key == key) return &r;
  return nullptr;
}

unsigned OSBuildNumber() { return platform::osBuildNumber(); }

bool looksLikeCodePageAssertion(std::string_view text) {
  auto has = [&](std::string_view n) { return text.find(n) != std::string_view::npos; };
  // Both the code page number and one of the two markers must appear in the text.
  return has("65001") && (has("GetACP()") || has("setupConsole"));
}

LookupFn pathLookup() {
  return [](const std::string& name) -> std::optional<std::string> {
    if (auto p = platform::findExecutable(name)) return p->string();
    return std::nullopt;
  };
}

// Production hooks; detectWith takes them as a parameter, so tests can pass their own lookup,
// roots, build number and probe.
DetectHooks defaultDetectHooks() {
  DetectHooks h;
  h.Suffix = std::string(platform::exeSuffix());
  h.Lookup = pathLookup();
  h.MsysRoots = [] { return cachedMsysRoots(); };
  h.BuildNumber = [] { return OSBuildNumber(); };
  h.Probe = [](const std::string& compiler) { return CppToolchainProblem(compiler); };
  return h;
}

// A configured path that is an existing file is returned as it is, whatever its name. A folder is
// searched for each name, first bare and then with the suffix. With names {make, gmake} and suffix
// .exe, it tries make, make.exe, gmake, gmake.exe. Only existence is checked, and an empty or
// missing path gives "".
std::string existingWithSuffix(const std::string& path, const std::vector<std::string_view>& names,
                               std::string_view suffix) {
  if (path.empty()) return "";
  std::error_code ec;
  auto st = platform::fileStatus(path, ec);
  if (ec || !fs::exists(st)) return "";
  if (!fs::is_directory(st)) return path;
  for (auto name : names) {
    for (const std::string& cand : {std::string(name), std::string(name) + std::string(suffix)}) {
      std::string p = (fs::path(path) / cand).string();
      std::error_code ec2;
      if (fs::exists(p, ec2) && !ec2) return p;
    }
  }
  return "";
}

// Unlike existingWithSuffix, only the name with the suffix is tried; the first name that exists
// wins.
std::optional<Tool> probeDir(const std::string& dir, std::string_view suffix, const toolRow& row) {
  for (auto name : row.Names) {
    std::string p = joinDir(dir, {std::string(name) + std::string(suffix)});
    if (fileExists(p)) return foundTool(row, p);
  }
  return std::nullopt;
}

std::vector<std::string> absoluteToolDirs(std::string_view key, const std::vector<std::string>& msysRoots) {
  std::vector<std::string> out;
  // Only gxx and make get extra folders: for each root, its ucrt64, mingw64 and clang64 bin
  // folders, in that order.
  if (key != "gxx" && key != "make") return out;
  for (const auto& root : msysRoots) {
    for (std::string_view sub : {"ucrt64", "mingw64", "clang64"}) out.push_back(joinDir(root, {sub, "bin"}));
  }
  return out;
}

// Search order: configured path, then tools/<row sub-folders> and the shared tools sub-folders,
// then <programDir>/<row sub-folders>, then extraDirs, then lookup. The first hit wins. For gxx
// with program folder P, that is P/tools/bin, P/tools/ucrt64/bin, P/tools/mingw64/bin,
// P/tools/clang64/bin, then P/bin.
Tool probeWithRow(const std::string& configured, const std::string& programDir,
                   std::string_view suffix, const LookupFn& lookup, const toolRow& row,
                   const std::vector<std::string>& extraDirs) {
  Tool t;
  t.Key = std::string(row.Key);
  t.Name = std::string(row.Name);

  if (!configured.empty()) {
    if (auto hit = existingWithSuffix(configured, row.Names, suffix); !hit.empty()) {
      return foundTool(row, hit);
    }
    // An unusable configured path is not fatal; the search goes on, and only results from the
    // lookup branch below keep this error.
    t.Err = "configured path not usable: " + configured;
  }

  if (!programDir.empty()) {
    const std::string toolsDir = joinDir(programDir, {"tools"});
    std::vector<std::string_view> below(row.SubDirs);
    below.insert(below.end(), kSharedToolsSubDirs.begin(), kSharedToolsSubDirs.end());
    for (auto sub : below) {
      // Hits here come from foundTool, so they carry no Err, even when the configured path failed.
      if (auto hit = probeDir(joinDir(toolsDir, {sub}), suffix, row)) return *hit;
    }
    for (auto sub : row.SubDirs) {
      if (auto hit = probeDir(joinDir(programDir, {sub}), suffix, row)) return *hit;
    }
  }

  for (const auto& dir : extraDirs) {
    if (auto hit = probeDir(dir, suffix, row)) return *hit;
  }

  if (lookup) {
    for (auto name : row.Names) {
      std::vector<std::string> tries{std::string(name)};
      // Without a suffix only the bare name is looked up; with one, the bare name comes first.
      if (!suffix.empty()) tries.push_back(std::string(name) + std::string(suffix));
      for (const auto& n : tries) {
        if (auto p = lookup(n)) {
          t.Path = *p;
          t.Found = true;
          readVersion(t, row);
          return t;  // keeps an unusable configured path's error
        }
      }
    }
  }

  // An error about the configured path is kept in place of the generic message.
  if (t.Err.empty()) t.Err = "not found in tools/ , program directory or PATH";
  return t;
}

// Counts only the ASCII digits 0 to 9.
bool containsDigit(std::string_view s) {
  for (char c : s)
    if (c >= '0' && c <= '9') return true;
  return false;
}

// Takes the first line that is not blank, collapses its white space, removes at most one known
// prefix without regard to case, and trims a long line at its first " (" when the text before it
// has a digit. "1.2.3 (build some-long-tag)" gives "1.2.3", while "g++ (GCC) 13.2.0" is 16
// characters and stays whole.
std::string firstVersionLine(std::string_view output) {
  std::string line;
  std::size_t start = 0;
  bool found = false;
  // start may equal the size, so a final empty piece after a trailing newline is still read; the
  // npos check below ends the loop.
  while (start <= output.size() && !found) {
    auto nl = output.find('\n', start);
    std::string_view raw = output.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    // Collapse white-space runs to one blank, drop it at both ends. A CR
    // before the LF is white space and goes with it.
    std::string cleaned;
    bool pendingSpace = false;
    for (char c : raw) {
      if (isSpace(c)) {
        // A space is only pending once text has been collected, so leading white space is dropped;
        // trailing white space never gets a non-space after it, so it is never added.
        pendingSpace = !cleaned.empty();
        continue;
      }
      if (pendingSpace) cleaned += ' ';
      pendingSpace = false;
      cleaned += c;
    }
    if (!cleaned.empty()) {
      line = std::move(cleaned);
      found = true;
    }
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  if (!found) return "";
  // The list is tried in order and the loop stops at the first match, so the longer Icarus
  // prefixes win over "version ".
  for (auto prefix : kVersionPrefixes) {
    if (startsWithFold(line, prefix)) {
      line.erase(0, prefix.size());
      break;
    }
  }
  if (line.size() > 20) {
    auto paren = line.find(" (");
    if (paren != std::string::npos && containsDigit(std::string_view(line).substr(0, paren))) {
      line.resize(paren);
    }
  }
  return line;
}

namespace {

// `answered`: only a run that ends with success counts.
std::string probeVersion(const std::string& exe, std::string_view versionSwitch, std::chrono::nanoseconds limit,
                         bool answered) {
  // An empty switch runs nothing and gives no version.
  if (versionSwitch.empty()) return "";
  // The run's environment comes from environmentWith with NO_COLOR=1, and the run is limited to
  // the given time.
  auto r = runLimited({exe, std::string(versionSwitch)}, runner::detail::environmentWith({"NO_COLOR=1"}), limit);
  // A timed-out run never gives a version; in answered mode, any error also discards the output.
  if (r.TimedOut || (answered && !r.Err.empty())) return "";
  return firstVersionLine(r.Output);
}

}  // namespace

std::string versionOfWithin(const std::string& exe, std::string_view versionSwitch,
                            std::chrono::nanoseconds limit) {
  // Output counts whether the tool ended with success or not; a tool that
  // cannot start gives what it printed, if any.
  return probeVersion(exe, versionSwitch, limit, false);
}

std::string versionOf(const std::string& exe, std::string_view versionSwitch) {
  return versionOfWithin(exe, versionSwitch, kVersionProbeLimit);
}

// Only a run that ends with success counts here, so an error printed by a failing tool is not
// taken as a version.
std::string answeredVersionOf(const std::string& exe, std::string_view versionSwitch) {
  return probeVersion(exe, versionSwitch, kVersionProbeLimit, true);
}

void markUnsupported(Set* set, unsigned buildNumber) {
  // A build number of 0 is treated as unknown and skipped, as are builds at or above
  // kCodePageBuild. For example, build 17763 with the assertion text in the version output is
  // marked, and the reason names 18362 and 17763.
  if (!set || buildNumber < 1 || buildNumber >= kCodePageBuild) return;
  auto it = set->Tools.find("slang");
  if (it == set->Tools.end() || !it->second.Found) return;
  Tool& t = it->second;
  // Version and Err are joined so the assertion can be found in either one.
  if (!looksLikeCodePageAssertion(t.Version + "\n" + t.Err)) return;
  t.Unsupported = true;
  t.UnsupportedReason = fmt::format(
      "needs Windows 10 1903 (build {}) or newer for the UTF-8 code page; this is build {}, which ignores it",
      kCodePageBuild, buildNumber);
}

Set detectWith(const config::Config* cfg, const std::string& programDir, const DetectHooks& hooks) {
  // The configured toolchains are passed on before any row is probed, so they are set before the
  // MsysRoots hook is called.
  if (cfg) SetConfiguredToolchains(cfg->Toolchains.MSYS2, cfg->Toolchains.Git);
  Set set;
  set.ExeDir = programDir;
  for (const auto& row : toolRows()) {
    const std::string configured = cfg ? cfg->ToolOverride(row.Key) : std::string();
    std::vector<std::string> extra;
    if (row.Key == "gxx" || row.Key == "make") {
      // The roots hook runs once for the gxx row and once for the make row; a missing hook means
      // no extra folders.
      extra = absoluteToolDirs(row.Key, hooks.MsysRoots ? hooks.MsysRoots() : std::vector<std::string>{});
    }
    // A null cfg means no override, so every search starts with the tools/ folders.
    Tool t = probeWithRow(configured, programDir, hooks.Suffix, hooks.Lookup, row, extra);
    t.Optional = row.Optional;
    set.Tools[std::string(row.Key)] = std::move(t);
  }
  // A missing build-number hook passes 0, which leaves every tool unmarked.
  markUnsupported(&set, hooks.BuildNumber ? hooks.BuildNumber() : 0);
  // Recovery runs last, after every row is filled in, and may replace the gxx entry with a working
  // candidate.
  if (hooks.Probe) RecoverCompiler(&set, programDir, hooks.Probe);
  return set;
}

// Detection with the production hooks from defaultDetectHooks.
Set Detect(const config::Config* cfg, const std::string& programDir) {
  return detectWith(cfg, programDir, defaultDetectHooks());
}

}  // namespace tarn::tools
