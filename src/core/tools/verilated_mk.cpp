// The verilated.mk repair, the includer shim and stale build folders.
#include "core/tools/verilated_mk.hpp"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <re2/re2.h>

#include "core/platform/platform.hpp"
#include "core/runner/runner.hpp"
#include "core/textutil/textutil.hpp"
#include "core/tools/env.hpp"
#include "core/tools/pe.hpp"
#include "core/tools/shell.hpp"

namespace tarn::tools {

namespace fs = std::filesystem;

namespace {

// Dependency and temporary files above this many bytes are skipped by StaleBuildDirReason rather
// than read.
constexpr std::uintmax_t kMaxEvidenceSize = 4194304;

// A letter, a colon and a slash or backslash, as in C:\x or c:/x; "C:" alone or "C:x" does not
// qualify.
bool isDrivePath(std::string_view v) {
  return v.size() >= 3 && ((v[0] >= 'A' && v[0] <= 'Z') || (v[0] >= 'a' && v[0] <= 'z')) &&
         v[1] == ':' && (v[2] == '\\' || v[2] == '/');
}

// Splits on \n only, so any \r stays at the line's end, and a trailing newline gives a final empty
// line: "a\nb\n" gives {"a","b",""}. Rejoining with \n therefore restores the text byte for byte.
// The views point into text, so the caller copies each line before text goes.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (;;) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

// A "$" starts a variable reference and a "#" a comment wherever make reads
// the value; a path holding either cannot be written as it stands.
bool makeWouldMisread(std::string_view value) {
  return value.find_first_of("$#") != std::string_view::npos;
}

}  // namespace

// ---- Make form and tools ----------------------------------------------------

std::string ForwardSlashPath(std::string_view path) {
  std::string out(path);
  std::ranges::replace(out, '\\', '/');
  return out;
}

// Empty stays empty, so an absent tool leaves its MKTools field empty and FixVerilatedMK adds no
// row for it. C:\Program Files\g++.exe becomes "C:/Program Files/g++.exe", quotes included.
std::string MKToolsPath(std::string_view path) {
  if (path.empty()) return {};
  std::string out = ForwardSlashPath(path);
  if (out.find_first_of(" \t") != std::string::npos) out = "\"" + out + "\"";
  return out;
}

// The compiler's own folder is tried before PATH, so the archiver comes from the same toolchain
// when one is there.
std::string findArchiver(const std::string& folder) {
  const std::string name = "ar" + std::string(platform::exeSuffix());
  if (!folder.empty()) {
    fs::path p = fs::path(folder) / name;
    if (fileExists(p)) return p.string();
  }
  if (auto found = platform::findExecutable(name)) return found->string();
  return {};
}

// Tries the verilator program's folder, then root/bin, and in each the four names in the listed
// order; the first existing file wins. A bare program name has an empty parent and "./verilator"
// has ".", so only root/bin is searched then.
std::string FindVerilatorIncluder(const std::string& verilatorPath, const std::string& root) {
  std::vector<fs::path> dirs;
  const fs::path exeDir = fs::path(verilatorPath).parent_path();
  if (!exeDir.empty() && exeDir != ".") dirs.push_back(exeDir);
  if (!root.empty()) dirs.push_back(fs::path(root) / "bin");
  for (const auto& d : dirs) {
    for (const char* n : {"verilator_includer.exe", "verilator_includer", "verilator_includer.bat",
                          "verilator_includer.cmd"}) {
      fs::path p = d / n;
      if (fileExists(p)) return p.string();
    }
  }
  return {};
}

// Without a compiler path nothing else is looked up, so every field stays empty and the rewrite
// changes no line. A shim path takes priority over Verilator's own includer and is prefixed with
// "sh", so make's shell runs it through a shell instead of executing the file directly.
MKTools VerilatedMKToolsFromSet(const Set* s, const std::string& shimPath) {
  MKTools t;
  const Tool gxx = Get(s, "gxx");
  if (gxx.Path.empty()) return t;
  t.CXX = MKToolsPath(gxx.Path);
  if (std::string ar = findArchiver(fs::path(gxx.Path).parent_path().string()); !ar.empty()) {
    t.AR = MKToolsPath(ar);
  }
  if (!shimPath.empty()) {
    t.Includer = "sh " + MKToolsPath(shimPath);
  } else {
    const std::string verilator = Get(s, "verilator").Path;
    std::string inc = FindVerilatorIncluder(verilator, VerilatorRoot(verilator));
    if (!inc.empty()) t.Includer = MKToolsPath(inc);
  }
  return t;
}

// ---- Value tests ------------------------------------------------------------

std::string msysRoot(const std::string& shellDir) {
  // Only a folder whose parent is named usr (in any case) qualifies; the candidate root is the
  // grandparent, so C:/msys64/usr/bin gives C:/msys64, accepted only when it holds ucrt64, mingw64
  // or usr.
  if (shellDir.empty()) return {};
  const fs::path shell(shellDir);
  const fs::path usr = shell.parent_path();
  if (textutil::ToLowerASCII(usr.filename().string()) != "usr") return {};
  const fs::path cand = usr.parent_path();
  // Rejects a folder with no grandparent and one that resolves back to the shell folder itself.
  if (cand.empty() || platform::samePath(cand, shell)) return {};
  for (const char* sub : {"ucrt64", "mingw64", "usr"}) {
    if (dirExists(cand / sub)) return cand.string();
  }
  return {};
}

// Three cases: a drive or slash-rooted path must exist directly or below the MSYS2 root; a value
// with no backslash or colon is looked up on PATH; anything else must exist as a file. With
// shellDir C:/msys64/usr/bin, a missing /usr/bin/ar.exe is tried again as C:/msys64 joined with
// usr/bin/ar.exe in the system's separators.
bool mkValueUsable(std::string_view value, const std::string& shellDir) {
  const std::string v(value);
  if (isDrivePath(v) || v.starts_with('/')) {
    if (fileExists(v)) return true;
    const std::string root = msysRoot(shellDir);
    if (root.empty()) return false;
    std::string rest = v.starts_with('/') ? v.substr(1) : v;
    // Below the root the path is the root's own: the system's separators.
    std::ranges::replace(rest, '/', static_cast<char>(fs::path::preferred_separator));
    return fileExists(fs::path(root) / rest);
  }
  if (v.find_first_of("\\:") == std::string::npos) {
    return platform::findExecutable(v).has_value();
  }
  return fileExists(v);
}

// ---- Preview and rewrite ------------------------------------------------------

MKFix FixVerilatedMK(std::string_view text, const std::string& shellDir, const std::string& root,
                     const MKTools& tools) {
  // LINK is rewritten to the same value as CXX; an empty field adds no row, so the lines it would
  // cover are kept.
  std::vector<std::pair<std::string, std::string>> table;
  if (!tools.CXX.empty()) {
    table.emplace_back("CXX", tools.CXX);
    table.emplace_back("LINK", tools.CXX);
  }
  if (!tools.AR.empty()) table.emplace_back("AR", tools.AR);

  MKFix out;
  std::vector<std::string> lines;
  for (std::string_view line : splitLines(text)) {
    lines.emplace_back(line);
    std::string& cur = lines.back();
    // Only for VERILATOR_INCLUDER does a line that cutAssignment rejects get a second try with
    // cutAssignmentAny; other names keep the first result.
    MakeAssignment a = cutAssignment(line);
    if (!a.Ok) {
      MakeAssignment any = cutAssignmentAny(line);
      if (any.Ok && any.Name == "VERILATOR_INCLUDER") a = any;
    }
    // Empty values and values make can already use are kept, so a working installation produces no
    // change and no backup.
    if (!a.Ok || a.Value.empty()) continue;
    if (mkValueUsable(a.Value, shellDir)) continue;

    auto entry = std::ranges::find(table, a.Name, &std::pair<std::string, std::string>::first);
    if (entry != table.end()) {
      const std::string& repl = entry->second;
      // A value already equal to the replacement is neither rewritten nor reported.
      if (repl == a.Value) continue;
      // Refusals are collected instead of returned at once, so one preview lists every line that
      // cannot be rewritten; such a line keeps its old text.
      if (makeWouldMisread(repl)) {
        out.Refused.push_back(fmt::format(
            "{} = {}  ->  not rewritten: {} holds a \"$\" or \"#\", which make would read as a "
            "variable or a comment; move the tool to a folder without them",
            a.Name, a.Value, repl));
        continue;
      }
      // The rewritten line always uses " = " whatever operator the original had.
      cur = a.Name + " = " + repl;
      out.Changes.push_back(fmt::format("{} = {}  ->  {} (was not usable here)", a.Name, a.Value, repl));
      continue;
    }
    if (a.Name == "VERILATOR_INCLUDER" && !tools.Includer.empty()) {
      // A recorded includer that mkIncluderUsable accepts for this root is kept even though
      // mkValueUsable rejected it.
      if (mkIncluderUsable(a.Value, root)) continue;
      if (makeWouldMisread(tools.Includer)) {
        out.Refused.push_back(fmt::format(
            "{} = {}  ->  not rewritten: {} holds a \"$\" or \"#\", which make would read as a "
            "variable or a comment; move the program to a folder without them",
            a.Name, a.Value, tools.Includer));
        continue;
      }
      cur = "VERILATOR_INCLUDER = " + tools.Includer;
      out.Changes.push_back(fmt::format(
          "{} = {}  ->  {} (the package keeps it next to verilator, not under VERILATOR_ROOT)", a.Name,
          a.Value, tools.Includer));
      continue;
    }
    // OBJCACHE has no replacement: the line is commented out with its trimmed original text, and
    // the change says it was disabled.
    if (a.Name == "OBJCACHE") {
      cur = "# removed by tarnwick: " + std::string(textutil::TrimASCIISpace(line));
      out.Changes.push_back(fmt::format("OBJCACHE = {}  ->  disabled (was not usable here)", a.Value));
    }
  }
  // With no change the input is returned unaltered; otherwise the lines are rejoined with \n,
  // which restores every \r and the final empty line that splitLines kept.
  if (out.Changes.empty()) {
    out.Text = std::string(text);
    return out;
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out.Text += '\n';
    out.Text += lines[i];
  }
  return out;
}

// Only a status error other than not-found stops before the write, since the backup's existence is
// then unknown.
Expected<void> writeBackupOnce(const std::string& backup, std::string_view bytes) {
  auto wrap = [&](const Error& e) { return fail(wrapf(e, "create backup {}", backup)); };
  std::error_code ec;
  fs::file_status st = platform::fileStatus(backup, ec);
  // An existing backup holds the first original seen, so a later repair must not replace it with
  // an already repaired file.
  if (!ec && fs::exists(st)) return {};  // kept from an earlier repair, never overwritten
  if (ec && ec != std::errc::no_such_file_or_directory) return wrap(systemError(ec));

  // The backup appears whole or not at all, like every file we write: a
  // truncated backup would be kept for ever.
  if (auto w = platform::replaceFile(backup, bytes); !w) return wrap(w.error());
  // Checked again after the write, so success means the backup is on disk before the caller
  // rewrites the original.
  if (!fileExists(backup)) return wrap(Error("backup is missing after the write"));
  return {};
}

// Order: read, preview, stop on any refusal, stop when nothing changes, back up, replace, then
// read back and compare. A single refusal leaves the file untouched even when other lines could
// change, so the file is never half repaired.
Expected<std::string> FixVerilatedMKFile(const std::string& root, const std::string& shellDir,
                                         const MKTools& tools) {
  if (root.empty()) {
    return failf("verilator's include directory was not found; set VERILATOR_ROOT in the configuration");
  }
  const std::string mk = (fs::path(root) / "include" / "verilated.mk").string();
  auto old = readFileBytes(mk);
  if (!old) return fail(wrapf(old.error(), "read {}", mk));
  MKFix fix = FixVerilatedMK(*old, shellDir, root, tools);
  if (!fix.Refused.empty()) {
    std::string why;
    for (const auto& r : fix.Refused) why += "\n  " + r;
    return failf("{} was not changed:{}", mk, why);
  }
  if (fix.Changes.empty()) {
    // A run with nothing to change still succeeds, with this report as its value, and writes no
    // backup.
    return mk + ": no change needed (every recorded tool name is usable on this machine)";
  }
  // The backup receives the bytes read before the preview, so it holds the file as it was before
  // this rewrite.
  const std::string backup = mk + ".orig";
  if (auto b = writeBackupOnce(backup, *old); !b) return fail(b.error());
  if (auto w = platform::replaceFile(mk, fix.Text); !w) {
    return fail(wrapf(w.error(), "write {}", mk));
  }
  // Reading back catches a write that reported success but left other bytes in the file.
  auto back = readFileBytes(mk);
  if (!back) return fail(wrapf(back.error(), "verify {}", mk));
  if (*back != fix.Text) return failf("{} was not written completely", mk);
  std::string report = fmt::format("{} rewritten (backup: {})\n", mk, backup);
  for (const auto& c : fix.Changes) report += "  " + c + "\n";
  // The rewrite fixes only tool names; the closing note tells what make still needs from PATH,
  // worded for the platform.
  report += platform::kWindows
                ? "  a POSIX shell (sh.exe, uname.exe) still has to be on PATH for make: msys2 or Git for "
                  "Windows' usr\\bin"
                : "  a POSIX shell (sh, uname) still has to be on PATH for make";
  return report;
}

// ---- Includer shim -------------------------------------------------------------

std::string_view IncluderShimText() {
  // The definition pattern -D[!=]*=* is the shell's form of the includer's
  // own ^-D([^=]+)=(.*): a name of at least one character before the first
  // "="; anything else (-D=x included) is an include.
  static constexpr std::string_view kText =
      "#!/bin/sh\n"
      "# Written by Tarnwick. Stands in for Verilator's bin/verilator_includer, which the\n"
      "# POSIX shell running the recipes of verilated.mk cannot execute here.\n"
      "# Its output must stay identical to that of Verilator's own script.\n"
      "printf '%s\\n' '// DESCRIPTION: Generated by verilator_includer via makefile'\n"
      "for arg in \"$@\"; do\n"
      "  case $arg in\n"
      "    -D[!=]*=*)\n"
      "      def=${arg#-D}\n"
      "      printf '#define %s %s\\n' \"${def%%=*}\" \"${def#*=}\"\n"
      "      ;;\n"
      "    *)\n"
      "      printf '#include \"%s\"\\n' \"$arg\"\n"
      "      ;;\n"
      "  esac\n"
      "done\n";
  // The view points at static storage, so it stays valid for the whole run.
  return kText;
}

std::string IncluderShimDir() { return platform::helperFileDir().string(); }

// A read failure counts as absent; matching bytes return at once without touching the file or its
// mode. The result of create_directories is not checked; a folder that could not be made shows up
// as replaceFile's error.
Expected<std::string> EnsureIncluderShim(const std::string& dir) {
  if (dir.empty()) return failf("program directory unknown");
  const std::string path = (fs::path(dir) / kIncluderShimName).string();
  auto cur = readFileBytes(path);
  if (cur && *cur == IncluderShimText()) return path;
  std::error_code ec;
  fs::create_directories(dir, ec);  // the per-user data folder may not exist yet
  if (auto w = platform::replaceFile(path, IncluderShimText()); !w) return fail(w.error());
  // The script is run by make's shell through its name.
  fs::permissions(path, fs::perms(0755), fs::perm_options::replace, ec);
  if (ec) return fail(wrapf(systemError(ec), "chmod {}", path));
  return path;
}

// ---- Build folders ---------------------------------------------------------------

namespace {

struct DirEntry {
  fs::path path;
  std::string name;
  bool isDir = false;
};

// Entries in name order; empty when the folder cannot be listed.
std::vector<DirEntry> listByName(const std::string& dir) {
  // An entry whose type cannot be read counts as a file, since is_directory returns false when it
  // sets dec; sorting by name gives every scan the same order.
  std::vector<DirEntry> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return out;
  for (const auto& e : it) {
    std::error_code dec;
    out.push_back({e.path(), e.path().filename().string(), e.is_directory(dec)});
  }
  std::ranges::sort(out, {}, &DirEntry::name);
  return out;
}

}  // namespace

// Deletes only zero-byte non-directory entries whose names end in __ALL.cpp; a size error or
// failed removal skips the entry silently, and only names actually removed are returned.
std::vector<std::string> RemoveEmptyIncluderOutputs(const std::string& buildDir) {
  std::vector<std::string> removed;
  for (const auto& e : listByName(buildDir)) {
    if (e.isDir || !e.name.ends_with("__ALL.cpp")) continue;
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(e.path, ec);
    if (ec || size != 0) continue;
    if (fs::remove(e.path, ec) && !ec) removed.push_back(e.name);
  }
  return removed;
}

// Looks at the last path component only: one to five ASCII letters or digits after its last dot,
// not a leading or trailing dot. top.sv and archive.tar.gz qualify; .bashrc, notes.backup6 and
// /usr/lib do not.
bool hasFileExtension(std::string_view path) {
  std::size_t cut = path.find_last_of("/\\");
  std::string_view base = cut == std::string_view::npos ? path : path.substr(cut + 1);
  std::size_t dot = base.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == base.size()) return false;
  std::string_view ext = base.substr(dot + 1);
  if (ext.size() > 5) return false;
  return std::ranges::all_of(ext, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

std::vector<std::string> absolutePathsIn(std::string_view text) {
  // Compiled once; RE2 objects are safe to share between threads.
  static const RE2 kDrive(R"re(([A-Za-z]:[\\/][^\s"':;,\\]+(?:[\\/][^\s"':;,\\]+)*))re");
  // A POSIX path only where a path can begin: never the tail of a drive path
  // (C:/work/top.sv) or of a relative one (rtl/core/top.sv), whose absence
  // here would throw away a good build folder.
  static const RE2 kPosix(R"re((?:^|[\s"'=])(/[A-Za-z0-9_.+-]+(?:/[A-Za-z0-9_.+-]+)+))re");

  std::vector<std::string> out;
  std::set<std::string> seen;
  // Match() keeps the whole text as context, so "^" means the start of the
  // text and never the place where the previous match ended.
  auto each = [&](const RE2& re, auto&& take) {
    // Each search resumes at the end of the previous whole match, so matches never overlap; sub[1]
    // is the path alone, without the separator kPosix consumes before it.
    std::size_t pos = 0;
    re2::StringPiece sub[2];
    while (pos <= text.size() &&
           re.Match(text, pos, text.size(), RE2::UNANCHORED, sub, 2)) {
      take(std::string(sub[1].data(), sub[1].size()));
      pos = static_cast<std::size_t>(sub[0].data() - text.data()) + sub[0].size();
    }
  };
  // Drive paths come first and are stored with their forward slashes turned into backslashes.
  each(kDrive, [&](std::string m) {
    if (!hasFileExtension(m) || !seen.insert(m).second) return;
    std::ranges::replace(m, '/', '\\');
    out.push_back(std::move(m));
  });
  // A POSIX match needs the start of the text, white space, a quote or "=" before its slash, so in
  // "obj: C:/w/top.sv /usr/inc/v.h" only /usr/inc/v.h matches here.
  each(kPosix, [&](std::string m) {
    if (!hasFileExtension(m) || !seen.insert(m).second) return;
    out.push_back(std::move(m));
  });
  return out;
}

// Scans .d and .tmp files (suffix in any case) in name order; the first named path that does not
// exist ends the scan, so the reason names one file and one path. Empty, unreadable or oversized
// files are passed over and never make a folder stale.
std::string StaleBuildDirReason(const std::string& buildDir) {
  for (const auto& e : listByName(buildDir)) {
    if (e.isDir) continue;
    const std::string lower = textutil::ToLowerASCII(e.name);
    if (!lower.ends_with(".d") && !lower.ends_with(".tmp")) continue;
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(e.path, ec);
    if (ec || size == 0 || size > kMaxEvidenceSize) continue;
    auto text = readFileBytes(e.path.string());
    if (!text) continue;
    for (const auto& p : absolutePathsIn(*text)) {
      if (!fileExists(p)) {
        return fmt::format("its {} names {}, which does not exist on this computer", e.name, p);
      }
    }
  }
  return {};
}

// Polls with a non-blocking try every 100 ms instead of blocking, so interruption and cancellation
// are checked before each attempt. Waited is zero when the first try succeeds, because onWait
// never ran then; otherwise it is the time since this call began.
Expected<BuildDirLock> LockBuildDir(const std::string& buildDir, std::chrono::nanoseconds limit,
                                    const std::function<void()>& onWait, const std::function<bool()>& cancelled) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kPoll = std::chrono::milliseconds(100);
  if (auto made = platform::createDirectories(buildDir); !made) return fail(made.error());
  const fs::path lockFile = fs::path(buildDir) / std::string(kBuildLockName);
  const auto start = Clock::now();
  bool told = false;
  for (;;) {
    // Before each try: an interrupted run starts no build, also after a wait.
    if (runner::Interrupted()) {
      return fail(Error(std::string(runner::kInterruptedText), std::make_error_code(std::errc::interrupted)));
    }
    if (cancelled && cancelled()) {
      return fail(Error("cancelled while waiting for the build folder " + buildDir,
                        std::make_error_code(std::errc::operation_canceled)));
    }
    auto lock = platform::tryLockFile(lockFile);
    if (!lock) return fail(lock.error());
    const auto waited = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
    if (lock->held()) return BuildDirLock{std::move(*lock), told ? waited : std::chrono::nanoseconds(0)};
    // The limit is checked only after a failed try, so a lock freed at the deadline is still
    // taken; the message states the limit rounded to whole seconds, not the measured wait.
    if (limit > std::chrono::nanoseconds::zero() && waited >= limit) {
      return fail(Error(fmt::format("the build folder {} was in use by another build for {}", buildDir,
                                    textutil::DurationText(textutil::RoundDuration(limit, std::chrono::seconds(1)))),
                        std::make_error_code(std::errc::timed_out)));
    }
    if (!told) {
      told = true;
      if (onWait) onWait();
    }
    std::this_thread::sleep_for(kPoll);
  }
}

// Empty includer outputs are deleted before the staleness scan, so a folder that is not stale
// still loses them. Removal goes on past a failed entry; only the first error is kept, and either
// outcome is returned for the caller to report.
BuildDirCleanup PrepareVerilatorBuildDir(const std::string& buildDir) {
  BuildDirCleanup out;
  out.RemovedOutputs = RemoveEmptyIncluderOutputs(buildDir);
  out.StaleReason = StaleBuildDirReason(buildDir);
  if (out.StaleReason.empty()) return out;
  // Everything but the lock: a build waiting for it holds that very file
  // open, and a new file in its place would let two builds in at once.
  std::error_code ec;
  for (const auto& e : listByName(buildDir)) {
    if (e.name == kBuildLockName) continue;
    std::error_code one;
    fs::remove_all(e.path, one);
    if (one && !ec) ec = one;
  }
  if (ec) {
    out.RemoveError = systemError(ec);
  } else {
    out.Removed = true;
  }
  return out;
}

}  // namespace tarn::tools
