// Processes and system facts on Windows. Not built on Linux; kept small and
// conservative until the Windows build is brought up: process services that
// are not written yet answer with an error instead of pretending.
#ifdef _WIN32

#include <windows.h>

#include <atomic>
#include <cstring>

#include "core/platform/platform.hpp"

namespace tarn::platform {

namespace {
// The one error every unwritten process service returns, so callers get the same message whatever
// they asked for.
Error notYet() { return Error("not supported on this system"); }
}  // namespace

fs::path programDir() {
  // 32768 wide characters is the longest extended-length Windows path, so a result that fills the
  // buffer can only mean truncation.
  wchar_t buf[32768];
  DWORD n = GetModuleFileNameW(nullptr, buf, static_cast<DWORD>(std::size(buf)));
  // GetModuleFileNameW returns 0 on failure and the full buffer size when it truncates; in either
  // case the current directory is returned instead.
  if (n == 0 || n >= std::size(buf)) return fs::current_path();
  return fs::path(std::wstring(buf, n)).parent_path();
}

bool isExecutableFile(const fs::path& p) {
  std::error_code ec;
  // Windows has no execute bit, so any regular file counts; the error_code overload turns a
  // missing or unreadable path into false instead of an exception.
  return fs::is_regular_file(p, ec);
}

Expected<Child> spawn(const SpawnOptions& opts) {
  // An empty command is rejected before the generic error, so that case keeps its own message.
  if (opts.argv.empty() || opts.argv[0].empty()) return failf("empty command");
  return fail(notYet());
}

Expected<int> waitChild(int) { return fail(notYet()); }
Expected<std::optional<int>> tryWaitChild(int) { return fail(notYet()); }
Expected<void> waitExit(int) { return fail(notYet()); }
void killTree(int) {}
void ignoreBrokenPipe() {}

namespace {

std::atomic<int> g_interrupt{0};

HANDLE interruptEvent() {
  // Manual-reset and initially unset: once set it stays set, so every later wait returns at once;
  // the function-local static is created only once even if threads race to it.
  static const HANDLE h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return h;
}

BOOL WINAPI onConsoleEvent(DWORD type) {
  int sig = 0;
  switch (type) {
    case CTRL_C_EVENT: sig = kSigInt; break;
    case CTRL_BREAK_EVENT: sig = kSigTerm; break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: sig = kSigHup; break;
    // Returning FALSE passes other event types on to the next handler.
    default: return FALSE;
  }
  int none = 0;
  // Only the first event is recorded: if Ctrl+C came first, a later close event leaves kSigInt in
  // place, and the event is set only once.
  if (g_interrupt.compare_exchange_strong(none, sig)) SetEvent(interruptEvent());
  // TRUE tells Windows the event was handled, so the default handler that ends the process does
  // not run for Ctrl+C or Ctrl+Break.
  return TRUE;
}

}  // namespace

void catchInterrupts() {
  (void)interruptEvent();
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

int interruptSignal() { return g_interrupt.load(); }

void waitForInterrupt() {
  HANDLE h = interruptEvent();
  while (g_interrupt.load() == 0) {
    // Without an event, or if the wait fails, the loop checks the flag every 100 ms instead.
    if (!h || WaitForSingleObject(h, INFINITE) != WAIT_OBJECT_0) Sleep(100);
  }
}

void FileLock::release() {
  if (handle_ == -1) return;
  // handle_ holds the HANDLE as an integer, and -1 means no lock is held; resetting it makes a
  // second release do nothing.
  CloseHandle(reinterpret_cast<HANDLE>(handle_));  // closing drops the lock
  handle_ = -1;
}

Expected<FileLock> tryLockFile(const fs::path& path) {
  // OPEN_ALWAYS creates the lock file when it is missing; the wide share flags let others open,
  // write or delete it, because exclusion comes from the byte-range lock below.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return fail(systemError(static_cast<int>(GetLastError())).wrap("open " + path.string()));
  }
  FileLock lock;
  OVERLAPPED ov{};
  // Locks one byte at offset 0 (the zeroed OVERLAPPED supplies the offset) and fails at once
  // rather than waiting when another handle holds it.
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &ov)) {
    DWORD err = GetLastError();
    CloseHandle(h);
    // A lock held elsewhere is not an error: the FileLock returned here carries no handle, which
    // is how the caller tells "busy" apart from a failure.
    if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING) return lock;
    return fail(systemError(static_cast<int>(err)).wrap("lock " + path.string()));
  }
  lock.handle_ = reinterpret_cast<std::intptr_t>(h);
  return lock;
}

unsigned availableCpus() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    unsigned n = 0;
    // Counts the set bits by clearing the lowest one on each pass: the mask 0b1011 becomes 0b1010,
    // then 0b1000, then 0, giving 3.
    for (DWORD_PTR m = process; m != 0; m &= m - 1) ++n;
    return n;
  }
  SYSTEM_INFO si{};
  GetSystemInfo(&si);
  // Falls back to the system's processor count and never returns 0.
  return si.dwNumberOfProcessors > 0 ? static_cast<unsigned>(si.dwNumberOfProcessors) : 1u;
}

void closeFd(int) {}

Expected<WakePipe> makeWakePipe() { return fail(notYet()); }
void wakeAll(const WakePipe&) {}
void closeWakePipe(WakePipe& w) { w = WakePipe{}; }
Expected<std::optional<std::size_t>> readOrWake(int, std::span<char>, int) { return fail(notYet()); }
Expected<bool> sendAllOrWake(int, std::string_view, int) { return fail(notYet()); }

unsigned osBuildNumber() {
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  // RtlGetVersion is looked up at run time because it reports the real build, unlike GetVersionEx,
  // which compatibility settings can alter; 0 means the build could not be read.
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (!ntdll) return 0;
  auto fn = reinterpret_cast<RtlGetVersionFn>(GetProcAddress(ntdll, "RtlGetVersion"));
  if (!fn) return 0;
  OSVERSIONINFOW vi{};
  vi.dwOSVersionInfoSize = sizeof(vi);
  // A nonzero NTSTATUS means the call failed.
  if (fn(&vi) != 0) return 0;
  return vi.dwBuildNumber;
}

std::vector<std::string> driveLetters() {
  std::vector<std::string> out;
  DWORD mask = GetLogicalDrives();
  for (int i = 0; i < 26; ++i) {
    // Bit i stands for drive 'A'+i, so a mask of 0b101 gives "A:" and "C:".
    if (mask & (1u << i)) out.push_back(std::string(1, static_cast<char>('A' + i)) + ":");
  }
  return out;
}

Expected<void> updateManifestResource(const fs::path& exe, std::string_view manifest) {
  HANDLE h = BeginUpdateResourceW(exe.c_str(), FALSE);
  if (!h) return fail(systemError(static_cast<int>(GetLastError())));
  // Resource type 24 is RT_MANIFEST; the manifest bytes are written as given, with no terminator
  // added.
  if (!UpdateResourceW(h, MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1),
                       MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
                       const_cast<char*>(manifest.data()), static_cast<DWORD>(manifest.size()))) {
    // The error is read before EndUpdateResourceW can overwrite it; passing TRUE discards every
    // pending change, so the file is left as it was.
    DWORD err = GetLastError();
    EndUpdateResourceW(h, TRUE);
    return fail(systemError(static_cast<int>(err)));
  }
  if (!EndUpdateResourceW(h, FALSE)) return fail(systemError(static_cast<int>(GetLastError())));
  return {};
}

}  // namespace tarn::platform

#endif  // _WIN32
