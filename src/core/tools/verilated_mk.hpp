#pragma once
// Repairs of a Verilator installation and of its build folders: the tool
// names recorded in include/verilated.mk rewritten to the tools found here
// (preview and rewrite with a one-time ".orig" backup), a small shell script
// standing in for Verilator's Python includer, and the checks run on obj_dir
// before every Verilator build (empty generated sources left by an interrupted
// build, and dependency files that name files of another computer).
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/platform.hpp"
#include "core/textutil/error.hpp"
#include "core/tools/toolset.hpp"

namespace tarn::tools {

// Tool names to write into verilated.mk, each already in make form, each
// possibly empty.
struct MKTools {
  std::string CXX;       // written for CXX and LINK
  std::string AR;        // written for AR
  std::string Includer;  // written for VERILATOR_INCLUDER

  friend bool operator==(const MKTools&, const MKTools&) = default;
};

// The compiler ("gxx") of the set, the archiver beside it (or on PATH) and
// the includer command: "sh <shim>" with a shim path, else Verilator's own
// includer. All three empty without a compiler.
MKTools VerilatedMKToolsFromSet(const Set* s, const std::string& shimPath);

// "ar" (with the executable suffix) in the folder when it is a file there,
// else the archiver on PATH, else empty.
std::string findArchiver(const std::string& folder);

// Every backslash turned into a forward slash.
std::string ForwardSlashPath(std::string_view path);
// Make form: forward slashes; double quotes around a path with a blank or tab.
std::string MKToolsPath(std::string_view path);

// The preview of the repair; changes nothing on disk.
struct MKFix {
  std::string Text;                  // the new make-file text (the input when nothing changes)
  std::vector<std::string> Changes;  // one line per rewritten assignment, in line order
  // Replacements that were not written because make would misread them (a
  // "$" or "#" in the tool path), one line each. The rewrite refuses to run
  // while any is present.
  std::vector<std::string> Refused;
};
MKFix FixVerilatedMK(std::string_view text, const std::string& shellDir, const std::string& root,
                     const MKTools& tools);

// Rewrites root/include/verilated.mk, keeping a one-time backup
// "verilated.mk.orig". Returns the report text.
Expected<std::string> FixVerilatedMKFile(const std::string& root, const std::string& shellDir,
                                         const MKTools& tools);

// Can make run this recorded tool value here? Absolute paths must exist (also
// below the MSYS2 root of the shell folder), bare names must be on PATH, any
// other value must exist as a file.
bool mkValueUsable(std::string_view value, const std::string& shellDir);
// The MSYS2 installation a shell folder .../usr/bin belongs to, or empty.
std::string msysRoot(const std::string& shellDir);

// File name of the includer shim.
inline constexpr std::string_view kIncluderShimName = "tarnwick-includer.sh";
// Where the shim is written: the program folder, or the per-user data folder
// when the program is installed under a system folder.
std::string IncluderShimDir();
// Writes the shim into `dir` (created when missing) when it is absent or its
// bytes differ; returns its path.
Expected<std::string> EnsureIncluderShim(const std::string& dir);
// The fixed text of the shim.
std::string_view IncluderShimText();

// Verilator's own includer beside the verilator program or in root/bin.
std::string FindVerilatorIncluder(const std::string& verilatorPath, const std::string& root);

// Deletes the empty *__ALL.cpp files of a build folder; returns their names.
std::vector<std::string> RemoveEmptyIncluderOutputs(const std::string& buildDir);

// Why the build folder must be discarded (a dependency file names a file that
// does not exist here), or empty when it may be used.
std::string StaleBuildDirReason(const std::string& buildDir);

// The lock file of a build folder, inside it. A build takes the lock before
// the folder is cleared and holds it until the compiler has ended, so two
// builds (of either program) never write one folder at once. It is no
// evidence of a stale folder and survives the clearing of one.
inline constexpr std::string_view kBuildLockName = ".tarnwick-build.lock";

struct BuildDirLock {
  platform::FileLock Lock;             // held until this goes
  std::chrono::nanoseconds Waited{0};  // how long another build kept it
};
// Takes the build folder for one build, making the folder when it is
// missing. While another build holds it, waits: `onWait` (may be empty) runs
// once when the wait begins, and `limit` (0 or less: none) bounds it; the
// wait also ends when `cancelled` (may be empty; a window's Cancel) answers
// true. Errors: the folder or its lock file cannot be made ("mkdir <dir>:
// ...", "open <file>: ..."); the limit passed (std::errc::timed_out, "the
// build folder <dir> was in use by another build for <limit>"); the wait was
// cancelled (std::errc::operation_canceled); the process was interrupted
// (runner::IsInterrupted).
Expected<BuildDirLock> LockBuildDir(const std::string& buildDir, std::chrono::nanoseconds limit,
                                    const std::function<void()>& onWait,
                                    const std::function<bool()>& cancelled = {});

// What clearing a Verilator build folder before a build did: each front end
// words it in its own log or report.
struct BuildDirCleanup {
  std::vector<std::string> RemovedOutputs;  // empty generated sources deleted (file names)
  std::string StaleReason;                  // why the folder was made elsewhere; empty when it was not
  bool Removed = false;                     // the stale folder was emptied
  std::optional<Error> RemoveError;         // why it could not be emptied
};
// Deletes the empty outputs an interrupted run left (RemoveEmptyIncluderOutputs)
// and everything of a folder made on another computer (StaleBuildDirReason)
// but its lock file, which a waiting build may hold open; a folder that
// cannot be emptied is only reported, the build goes on.
BuildDirCleanup PrepareVerilatorBuildDir(const std::string& buildDir);

// ---- Module-private, visible for tests ------------------------------------

// Absolute paths named in a text: drive paths (with backslashes), then POSIX
// paths that stand at the start of the text or after white space, a quote or
// "=", each once and only when it has a file extension.
std::vector<std::string> absolutePathsIn(std::string_view text);
bool hasFileExtension(std::string_view path);

// The one-time backup of a repaired file: when the file system reports that
// `backup` does not exist, `bytes` are written to a temporary file beside it
// (mode 0644) that is then renamed to `backup`; an existing backup is never
// touched. Succeeds only when the backup exists afterwards, so the caller may
// rewrite the original. Error: "create backup <backup>: <reason>".
Expected<void> writeBackupOnce(const std::string& backup, std::string_view bytes);

}  // namespace tarn::tools
