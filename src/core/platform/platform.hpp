#pragma once
// The narrow layer between the code base and the operating system. Everything
// that differs between Windows and Linux lives behind these functions: path
// comparison, environment-name rules, process spawning and tree kill, and the
// Windows-only services (code page, build number, drives, resource update),
// which answer honestly on Linux.
#include <chrono>
#include <ctime>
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
// The path as the system compares it: lower-cased on Windows, unchanged
// elsewhere (lexical only, nothing is made absolute).
fs::path foldPathCase(const fs::path& p);
// Native separators for display.
std::string displayPath(const fs::path& p);
// Forward slashes (make files, command previews).
std::string slashPath(const fs::path& p);
// The last element of a path text, for messages and name rules: trailing
// separators ("/", and "\\" on Windows) dropped; "." for an empty text; the
// separator itself for a text of separators only.
std::string baseName(std::string_view path);

// Follows a chain of symbolic links to the file they finally name (which may
// not exist yet); the path itself when it is no link.
fs::path resolveLinks(fs::path p);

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
// read) as the system error without context. Once interrupts are caught
// (catchInterrupts), one ends a wait for input that never comes (a terminal
// nobody types at): the error "interrupted" (std::errc::interrupted).
Expected<std::string> readStream(std::FILE* f);
// The whole file: "open <path>: <err>" or "read <path>: <err>" on failure.
Expected<std::string> readFile(const fs::path& path);

// Existence tests: any error of the query counts as "does not exist"; a file
// exists only when it is not a folder. Links are followed.
bool fileExists(const fs::path& p);
bool dirExists(const fs::path& p);
// The status of a path, links followed; `ec` holds the query error (a missing
// path is a status of type not_found, not an error).
fs::file_status fileStatus(const fs::path& p, std::error_code& ec);
// The nine permission bits of an existing path; nothing when it cannot be
// queried.
std::optional<fs::perms> permissionBits(const fs::path& p);

// Removes a path: with `recursive`, a folder together with everything it
// holds; else one file (or an empty folder). A link, given or met inside,
// goes as a link: what it points to stays. A path that is already gone is no
// error; "remove <path>: <err>" otherwise.
Expected<void> removePath(const fs::path& p, bool recursive);

// Creates the folder and its missing parents, each with permission bits 0755
// (under the umask). An existing folder is no error; "mkdir <folder>: <err>"
// for the first one that cannot be made.
Expected<void> createDirectories(const fs::path& dir);

// Writes the whole text to the file, creating it with `perms` (under the
// umask) or truncating it in place (its own bits kept). Errors: "open
// <path>: <err>", "write <path>: <err>".
Expected<void> saveFile(const fs::path& path, std::string_view data,
                         fs::perms perms = fs::perms(0644));

// Creates a file that must not exist yet and writes the whole text: the
// name is taken exclusively, so an existing file (or a link of that name,
// even a dangling one) is never truncated or written through; the error is
// then "create <path>: File exists". The file gets `perms` (under the umask);
// a failed write removes it again. Errors: "create <path>: <err>", "write
// <path>: <err>".
Expected<void> createNewFile(const fs::path& path, std::string_view data, fs::perms perms = fs::perms(0644));

// A new file "<dir>/<prefix><random number><suffix>" (the current folder for
// an empty dir), created exclusively with permission bits 0600 and holding
// the text; it is removed again when writing fails. Its path.
Expected<fs::path> createTempFile(const fs::path& dir, std::string_view prefix, std::string_view suffix,
                                  std::string_view data);

// Every file the programs make for themselves beside the user's files (the
// temporaries of a replace and of a syntax re-check, the lock of a build
// folder) has a name that begins with this; folder scans pass such files
// over, so one run never takes another run's temporary for a source.
inline constexpr std::string_view kWorkFilePrefix = ".tarnwick-";
// The last element of the path begins with kWorkFilePrefix.
bool isWorkFile(const fs::path& p);

// Whether replaceFile may replace the file: nothing when it does not exist
// or may be replaced. Errors ("write <path>: <reason>"): a folder; a file we
// may not write; a file nobody may write (no write bit in its mode: a
// protection the superuser's access check would pass over); a file whose
// owner or group we could not give the replacement (another user's file,
// unless we are the superuser). Links are followed.
Expected<void> checkReplaceable(const fs::path& path);

// Replaces a file's contents in one step, so an interrupted write never
// leaves half a file: the text goes to a temporary file ".tarnwick-w-*"
// beside the target, which takes the old file's permission bits, owner and
// group, is flushed to disk and renamed over it. A symbolic link is written
// through to the file it names and stays a link. A file checkReplaceable
// refuses is an error and stays untouched. Only where the folder takes no new
// file from us (we may write the file but not the folder) is an existing file
// rewritten in place; should that write fail, its old text is put back. Any
// other failure (a full disk, no free inode, a quota) leaves the file as it
// was: no file is ever left shorter or half written.
// Errors: "write <path>: <err>".
Expected<void> replaceFile(const fs::path& path, std::string_view data);
// The same for a file the program owns (a backup), which is replaced
// whatever its own mode, and whose new copy takes the permission bits, owner
// and group of `model` (the file it is a copy of) instead of its own. An
// owner that cannot be given is an error; nothing is replaced then.
Expected<void> replaceFileAs(const fs::path& path, std::string_view data, const fs::path& model);

// An exclusive advisory lock on a lock file, held until the object goes.
// The system drops it when the holder ends in any way, so a killed holder
// never leaves it taken. It only keeps out others that take the same lock;
// nobody is kept from reading or writing the file.
class FileLock {
 public:
  FileLock() = default;
  ~FileLock();
  FileLock(FileLock&& o) noexcept;
  FileLock& operator=(FileLock&& o) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool held() const { return handle_ != -1; }

 private:
  friend Expected<FileLock> tryLockFile(const fs::path& path);
  void release();
  std::intptr_t handle_ = -1;  // a file descriptor, or a HANDLE on Windows
};
// Opens the lock file (creating it when missing) and takes the lock without
// waiting: a held lock, or one that is not held when another holder has it
// (also another holder in this process). Errors: "open <path>: <err>",
// "lock <path>: <err>".
Expected<FileLock> tryLockFile(const fs::path& path);

// What is known of a file at one moment, to tell afterwards whether something
// rewrote it: size, modification and change times in nanoseconds, and the
// file's identity (device and inode; zero on Windows, where the write time
// and the size tell).
struct FileStamp {
  bool exists = false;
  std::int64_t size = 0;
  std::int64_t mtimeNs = 0;
  std::int64_t ctimeNs = 0;
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  bool operator==(const FileStamp&) const = default;
};
// Follows links; a path that cannot be queried gives exists == false.
FileStamp fileStamp(const fs::path& p);

// Moves an open stream to a byte offset, also past 2 GiB. False on failure.
bool seekFile(std::FILE* f, std::uint64_t offset);

// A file open for reading in blocks of the caller's size, closed when the
// object goes: for the readers that stream files of any size (waveforms,
// marker scans) instead of holding them whole.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(InputFile&& o) noexcept;
  InputFile& operator=(InputFile&& o) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Up to buf.size() bytes at the current offset: fewer only at the end of
  // the file, 0 there. A failed read gives the system error without context
  // (a folder opens but cannot be read).
  Expected<std::size_t> read(std::span<char> buf);
  // Moves to a byte offset, also past 2 GiB. False on failure.
  bool seek(std::uint64_t offset);

 private:
  friend Expected<InputFile> openInputFile(const fs::path& path);
  std::FILE* f_ = nullptr;
};
// Opens a file for reading; the system error without context, so each
// reader names the file the way its messages do.
Expected<InputFile> openInputFile(const fs::path& path);

// ---- Standard streams -------------------------------------------------------

// Writes all bytes straight to standard output / standard error (no stdio
// buffer in between); the first write error, if any.
std::optional<Error> putStdout(std::string_view data);
std::optional<Error> putStderr(std::string_view data);

// ---- Clock and text -----------------------------------------------------------

// The local calendar time of a moment and its offset from UTC in seconds.
struct LocalTime {
  std::tm tm{};
  long utcOffsetSeconds = 0;
};
LocalTime localTime(std::chrono::system_clock::time_point t);

// Simple (one code point to one) Unicode case mapping by the system's tables;
// code points above lastCaseMappedRune() stay as they are (Windows maps only
// the Basic Multilingual Plane).
char32_t toLowerRune(char32_t r);
char32_t toUpperRune(char32_t r);
char32_t lastCaseMappedRune();

// A path text with the system's separators ("/" becomes "\" on Windows;
// unchanged elsewhere).
std::string nativeSeparators(std::string_view path);

// An exit code that means the process was ended by a fault or a signal rather
// than by exiting: 128+n for signal n on POSIX systems (as waitChild reports
// it), an NTSTATUS failure code on Windows.
bool isCrashExitCode(std::int64_t code);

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
// A child that is not detached ends with this program however it ends (on
// Linux the system kills it when we die, kill -9 and crashes included), so
// none runs on without its supervisor; its own children are its affair. The
// children are started from one thread of ours that lives as long as the
// process, so it does not matter which thread calls this.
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

// ---- Interrupts -------------------------------------------------------------
// A console program that runs outside programs must not die of Ctrl-C,
// SIGTERM or a closed terminal before it has ended them; it catches these
// signals, ends its jobs itself and reports the interruption. The window
// program catches them too and closes its window.

// The numbers the interrupt calls use on every system (Ctrl-C is kSigInt,
// Ctrl-Break kSigTerm, a closed console window kSigHup on Windows).
inline constexpr int kSigHup = 1;
inline constexpr int kSigInt = 2;
inline constexpr int kSigTerm = 15;

// From now on SIGINT, SIGTERM and SIGHUP no longer end the process: the first
// one to arrive is recorded and wakes waitForInterrupt. Later ones change
// nothing. Children started by spawn get the default actions back.
void catchInterrupts();
// The first interrupt caught (kSigInt, kSigTerm or kSigHup); 0 while none.
int interruptSignal();
// "SIGINT", "SIGTERM", "SIGHUP"; "signal <n>" for another number.
std::string interruptName(int sig);
// Blocks until an interrupt has been caught; at once when one has been.
void waitForInterrupt();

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
Expected<bool> sendAllOrWake(int fd, std::string_view data, int wakeFd);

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
