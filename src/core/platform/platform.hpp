#pragma once
// The narrow layer between the code base and the operating system. Everything
// that differs between Windows and Linux lives behind these functions: path
// comparison, environment-name rules, process spawning and tree kill, and the
// Windows-only services (code page, build number, drives, resource update),
// which answer honestly on Linux.
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/textutil/error.hpp"

namespace tarn::platform {

namespace fs = std::filesystem;

// ---- System facts -------------------------------------------------------

constexpr bool kWindows =
#ifdef _WIN32
    true;
#else
    false;
#endif

// "windows" or "linux" (the system name reports show).
std::string_view osName();
// ".exe" on Windows, "" elsewhere.
std::string_view exeSuffix();
// ';' on Windows, ':' elsewhere.
char pathListSeparator();
// Processors the calling thread may run on: the CPUs of its affinity mask
// (taskset, cpusets; a new thread inherits it), at least 1. The hardware
// thread count when the mask cannot be read.
unsigned availableCpus();

// ---- Paths ---------------------------------------------------------------

// Lexically cleaned absolute form (no "." or "..", no trailing separator).
fs::path cleanPath(const fs::path& p);
// Two paths name the same file: cleaned, then compared without regard to case
// on Windows and exactly on Linux.
bool samePath(const fs::path& a, const fs::path& b);
// Key for maps/sets of paths following the same rule (lower-cased on Windows).
std::string pathKey(const fs::path& p);
// Native separators for display.
std::string displayPath(const fs::path& p);
// Forward slashes (make files, command previews).
std::string slashPath(const fs::path& p);

// Folder holding the running program (/proc/self/exe on Linux).
fs::path programDir();
// Per-user configuration folder for the program: APPDATA when set and not
// empty, else $XDG_CONFIG_HOME, else $HOME/.config; then "tarnwick".
fs::path userConfigDir();
// Per-user data folder for files the programs write for themselves (the
// includer shim when the program folder is not ours to write):
// $XDG_DATA_HOME/tarnwick, else ~/.local/share/tarnwick (LOCALAPPDATA on Windows).
fs::path userDataDir();
// Where generated helper files beside the program go: the program folder,
// unless it lies under /usr (a system install), then userDataDir().
fs::path helperFileDir();

// ---- Files ------------------------------------------------------------------

// The whole of an open stream; the read error (a folder opens but cannot be
// read) as the system error without context.
Expected<std::string> readStream(std::FILE* f);
// The whole file: "open <path>: <err>" or "read <path>: <err>" on failure.
Expected<std::string> readFile(const fs::path& path);

// ---- Environment ----------------------------------------------------------

// Environment names: case-insensitive on Windows, exact on Linux.
bool envNamesEqual(std::string_view a, std::string_view b);
// The program's environment as "NAME=value" entries.
std::vector<std::string> currentEnvironment();
// Value of a variable in the program's environment, or nullopt.
std::optional<std::string> getEnv(std::string_view name);

// Searches PATH of the given environment (entries "NAME=value"; the program's
// environment when null) for an executable file `name`. Never searches the
// current folder, finds nothing when PATH is empty or unset. A name holding a
// separator is checked as it stands. On Windows the PATHEXT suffixes are tried.
std::optional<fs::path> findExecutable(std::string_view name,
                                       const std::vector<std::string>* env = nullptr);
// True when `p` is a regular file we may execute.
bool isExecutableFile(const fs::path& p);

// ---- Processes ------------------------------------------------------------

enum class OutputMode {
  Pipe,      // separate pipes for standard output and standard error
  Merged,    // one pipe carries both streams (stderr redirected to stdout)
  Inherit,   // the child writes to our own streams
  Discard,   // /dev/null
};

struct SpawnOptions {
  std::vector<std::string> argv;  // argv[0] is a path or a name searched on PATH
  fs::path dir;                   // working folder; empty = ours
  // Full environment ("NAME=value"); nullopt = the program's environment.
  std::optional<std::vector<std::string>> env;
  OutputMode output = OutputMode::Pipe;
  bool stdinNull = true;          // standard input from /dev/null
  // Standard input from a pipe whose write end is Child::inFd (wins over
  // stdinNull).
  bool stdinPipe = false;
  // Own process group (so the whole tree can be ended at once); on Windows a
  // hidden console window.
  bool newGroup = true;
  // Fire and forget: the caller never waits for it. On Linux the child gets a
  // session of its own and a background thread of ours collects it when it
  // ends (so the caller must neither wait for nor signal the returned id);
  // window shown on Windows. Input and output go to the null device.
  bool detached = false;
};

struct Child {
  int pid = -1;
  int outFd = -1;  // read end of stdout (or merged) pipe, -1 if none
  int errFd = -1;  // read end of stderr pipe, -1 if none
  int inFd = -1;   // write end of the stdin pipe (stdinPipe), -1 if none
};

// Starts a program from an argument vector. Never through a shell and never by
// execvp (whose fallback runs a shebang-less file through /bin/sh): a bare
// name is resolved with findExecutable on the program's own PATH (not the PATH
// of `env`), then started by full path; a name holding a separator is started
// as it stands (relative to `dir` when one is given). A start failure (not
// found, permission denied, exec format error) is an error here, never a child
// that "ran". All pipe ends are close-on-exec in the parent, so children
// started at the same time from other threads never hold them.
Expected<Child> spawn(const SpawnOptions& opts);

// Waits for the child and returns its exit code; a child ended by a signal
// reports 128 + signal. Retries on EINTR.
Expected<int> waitChild(int pid);
// Non-blocking form: nullopt while it still runs.
Expected<std::optional<int>> tryWaitChild(int pid);
// Waits until the child has ended but leaves it uncollected, so its process id
// stays reserved (and safe to signal) until waitChild collects it.
Expected<void> waitExit(int pid);

// Ends the child's whole process tree (its process group on Linux, taskkill /T
// /F on Windows); when that fails the process alone is killed. Safe to call
// only while the child has not been reaped (the caller guards that).
void killTree(int pid);

// Writing to a pipe whose reader has gone fails with EPIPE from then on
// instead of ending the program with SIGPIPE, so the program can say so and
// end with its own exit code. Children started by spawn get the default
// action back. Nothing to do on Windows, which has no such signal.
void ignoreBrokenPipe();

// Forwards SIGINT/SIGTERM received by this process to the process group of the
// job running now (pid 0 = none). Installs the handlers on first use.
void setForwardSignalsTo(int pid);

// Closes a file descriptor, ignoring errors (-1 is a no-op).
void closeFd(int fd);

// ---- Interruptible pipe I/O -------------------------------------------------
// Closing a descriptor does not wake a thread blocked reading it, so threads
// that may have to give up on a pipe (a process outside the killed tree can
// hold it open for ever) wait on a wake pipe beside it.

struct WakePipe {
  int readFd = -1;
  int writeFd = -1;
};
Expected<WakePipe> makeWakePipe();
// Wakes every present and future waiter on this pipe (it stays readable).
void wakeAll(const WakePipe& w);
void closeWakePipe(WakePipe& w);

// Waits until `fd` has data or has ended, or `wakeFd` becomes readable, then
// reads at most buf.size() bytes. Returns the count (0 at the end of the
// stream), or nullopt when woken (a wake-up wins over pending data).
Expected<std::optional<std::size_t>> readOrWake(int fd, std::span<char> buf, int wakeFd);
// Writes all of `data` to a pipe unless woken first. A reader that has gone
// ends the write early without a SIGPIPE. True when everything was written.
Expected<bool> writeAllOrWake(int fd, std::string_view data, int wakeFd);

// ---- Windows-only services, honest answers elsewhere ------------------------

// The active ANSI code page; 65001 on Linux when the locale is UTF-8, else 0.
unsigned activeCodePage();
// The Windows build number; 0 on Linux.
unsigned osBuildNumber();
// Drive letters present ("C:", ...); none on Linux.
std::vector<std::string> driveLetters();
// Replaces the manifest resource (id 1) of an executable. Linux: error
// "not supported on this system".
Expected<void> updateManifestResource(const fs::path& exe, std::string_view manifest);

}  // namespace tarn::platform
