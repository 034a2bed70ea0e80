// Processes and system facts on Linux (and other POSIX systems with glibc's
// posix_spawn extensions).
#ifndef _WIN32

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <thread>

#include "core/platform/internal.hpp"
#include "core/platform/platform.hpp"

extern char** environ;

namespace tarn::platform {

namespace {

int exitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Owns the pieces posix_spawn needs and releases them on every way out.
struct SpawnParts {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attr{};
  bool actionsInit = false;
  bool attrInit = false;
  ~SpawnParts() {
    if (actionsInit) posix_spawn_file_actions_destroy(&actions);
    if (attrInit) posix_spawnattr_destroy(&attr);
  }
};

struct Pipe {
  int r = -1;
  int w = -1;
  int open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
    r = fds[0];
    w = fds[1];
#ifdef F_SETPIPE_SZ
    // A larger pipe lets a chatty child write on while we process what it
    // wrote before; best effort (the system may cap it).
    (void)::fcntl(w, F_SETPIPE_SZ, 1 << 20);
#endif
    return 0;
  }
  void closeBoth() {
    closeFd(r);
    closeFd(w);
    r = w = -1;
  }
};

Error startError(const std::string& prog, int err) {
  return wrapf(systemError(err), "start {}", prog);
}

// The interrupt state: the first signal caught, and a pipe that becomes
// readable for good when it comes (a handler may only write, and a pipe that
// is never drained wakes every waiter, now and later).
std::atomic<int> g_interrupt{0};
std::atomic<int> g_interruptWriteFd{-1};
std::atomic<bool> g_caught{false};  // catchInterrupts ran
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free atomic");

int interruptReadFd() {
  static const int fd = [] {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    g_interruptWriteFd.store(fds[1]);
    return fds[0];
  }();
  return fd;
}

extern "C" void onInterrupt(int sig) {
  const int saved = errno;
  int none = 0;
  if (g_interrupt.compare_exchange_strong(none, sig)) {
    const int fd = g_interruptWriteFd.load();
    const char b = 1;
    if (fd >= 0 && ::write(fd, &b, 1) < 0) {
      // A full pipe is readable already; nothing else can be done here.
    }
  }
  errno = saved;
}

}  // namespace

fs::path programDir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return fs::current_path(ec);
  return exe.parent_path();
}

bool isExecutableFile(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) return false;
  return ::access(p.c_str(), X_OK) == 0;
}

Expected<Child> spawn(const SpawnOptions& opts) {
  if (opts.argv.empty() || opts.argv[0].empty()) return failf("empty command");
  std::string prog = opts.argv[0];
  if (prog.find('/') == std::string::npos) {
    auto found = findExecutable(prog, nullptr);
    if (!found) {
      return fail(Error(fmt::format("start {}: executable file not found in PATH", prog),
                        std::make_error_code(std::errc::no_such_file_or_directory)));
    }
    prog = found->string();
  }

  // The child's chdir failing reports the same ENOENT as a missing program,
  // which would send the user looking for a tool that is there: name the
  // folder instead.
  if (!opts.dir.empty()) {
    struct stat st {};
    int derr = ::stat(opts.dir.c_str(), &st) != 0 ? errno : (S_ISDIR(st.st_mode) ? 0 : ENOTDIR);
    if (derr) return fail(wrapf(systemError(derr), "start {}: chdir {}", prog, opts.dir.string()));
  }

  const OutputMode mode = opts.detached ? OutputMode::Discard : opts.output;
  const bool wantInPipe = opts.stdinPipe && !opts.detached;
  Pipe out, err, in;
  auto closeAll = [&] {
    out.closeBoth();
    err.closeBoth();
    in.closeBoth();
  };
  int e = 0;
  if (mode == OutputMode::Pipe || mode == OutputMode::Merged) e = out.open();
  if (!e && mode == OutputMode::Pipe) e = err.open();
  if (!e && wantInPipe) e = in.open();
  if (e) {
    closeAll();
    return fail(wrapf(systemError(e), "create pipe"));
  }

  SpawnParts parts;
  if ((e = posix_spawn_file_actions_init(&parts.actions)) != 0) {
    closeAll();
    return fail(startError(prog, e));
  }
  parts.actionsInit = true;
  if ((e = posix_spawnattr_init(&parts.attr)) != 0) {
    closeAll();
    return fail(startError(prog, e));
  }
  parts.attrInit = true;

  auto* fa = &parts.actions;
  // dup2 onto 0/1/2 clears close-on-exec on the copy; the originals close at exec.
  if (wantInPipe) {
    e = posix_spawn_file_actions_adddup2(fa, in.r, 0);
  } else if (opts.stdinNull || opts.detached) {
    e = posix_spawn_file_actions_addopen(fa, 0, "/dev/null", O_RDONLY, 0);
  }
  if (!e) {
    switch (mode) {
      case OutputMode::Pipe:
        e = posix_spawn_file_actions_adddup2(fa, out.w, 1);
        if (!e) e = posix_spawn_file_actions_adddup2(fa, err.w, 2);
        break;
      case OutputMode::Merged:
        e = posix_spawn_file_actions_adddup2(fa, out.w, 1);
        if (!e) e = posix_spawn_file_actions_adddup2(fa, out.w, 2);
        break;
      case OutputMode::Discard:
        e = posix_spawn_file_actions_addopen(fa, 1, "/dev/null", O_WRONLY, 0);
        if (!e) e = posix_spawn_file_actions_adddup2(fa, 1, 2);
        break;
      case OutputMode::Inherit:
        break;
    }
  }
  if (!e && !opts.dir.empty()) e = posix_spawn_file_actions_addchdir_np(fa, opts.dir.c_str());

  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (opts.detached) {
    flags |= POSIX_SPAWN_SETSID;
  } else if (opts.newGroup) {
    flags |= POSIX_SPAWN_SETPGROUP;
    if (!e) e = posix_spawnattr_setpgroup(&parts.attr, 0);
  }
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  if (!e) e = posix_spawnattr_setsigmask(&parts.attr, &none);
  // Dispositions we set (ignored SIGPIPE, caught interrupts) must not leak
  // into the child: ignored signals survive exec.
  if (!e) e = posix_spawnattr_setsigdefault(&parts.attr, &all);
  if (!e) e = posix_spawnattr_setflags(&parts.attr, flags);
  if (e) {
    closeAll();
    return fail(startError(prog, e));
  }

  std::vector<char*> argv;
  argv.reserve(opts.argv.size() + 1);
  for (const auto& a : opts.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  char** envArg = environ;
  if (opts.env) {
    envp.reserve(opts.env->size() + 1);
    for (const auto& v : *opts.env) envp.push_back(const_cast<char*>(v.c_str()));
    envp.push_back(nullptr);
    envArg = envp.data();
  }

  pid_t pid = -1;
  // posix_spawn, not posix_spawnp: glibc reports exec failures (ENOENT, EACCES,
  // ENOEXEC) from the child and never retries through /bin/sh.
  e = ::posix_spawn(&pid, prog.c_str(), fa, &parts.attr, argv.data(), envArg);
  closeFd(out.w);
  closeFd(err.w);
  closeFd(in.r);
  out.w = err.w = in.r = -1;
  if (e != 0) {
    closeAll();
    return fail(startError(prog, e));
  }

  if (opts.detached) {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  }
  return Child{.pid = pid, .outFd = out.r, .errFd = err.r, .inFd = in.w};
}

Expected<int> waitChild(int pid) {
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(pid, &status, 0);
    if (r == pid) return exitCodeOf(status);
    if (r < 0 && errno == EINTR) continue;
    return fail(wrapf(systemError(errno), "wait for process {}", pid));
  }
}

Expected<std::optional<int>> tryWaitChild(int pid) {
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == 0) return std::optional<int>();
    if (r == pid) return std::optional<int>(exitCodeOf(status));
    if (r < 0 && errno == EINTR) continue;
    return fail(wrapf(systemError(errno), "wait for process {}", pid));
  }
}

Expected<void> waitExit(int pid) {
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) == 0) return {};
    if (errno == EINTR) continue;
    return fail(wrapf(systemError(errno), "wait for process {}", pid));
  }
}

void killTree(int pid) {
  if (pid <= 0) return;
  // The child leads its own group, so the group id is its process id.
  if (::kill(-pid, SIGKILL) != 0) ::kill(pid, SIGKILL);
}

unsigned availableCpus() {
  // The mask is as large as the system's CPU numbers: grow the set until the
  // kernel takes it (EINVAL means "too small").
  for (int n = 1024; n <= (1 << 20); n *= 2) {
    struct Free {
      void operator()(cpu_set_t* s) const { CPU_FREE(s); }
    };
    std::unique_ptr<cpu_set_t, Free> set(CPU_ALLOC(n));
    if (!set) break;
    const size_t bytes = CPU_ALLOC_SIZE(n);
    CPU_ZERO_S(bytes, set.get());
    if (::sched_getaffinity(0, bytes, set.get()) == 0) {
      int count = CPU_COUNT_S(bytes, set.get());
      return count > 0 ? static_cast<unsigned>(count) : 1u;
    }
    if (errno != EINVAL) break;
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

void ignoreBrokenPipe() {
  struct sigaction sa {};
  sa.sa_handler = SIG_IGN;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGPIPE, &sa, nullptr);
}

namespace detail {
int interruptFd() { return g_caught.load() ? interruptReadFd() : -1; }
}  // namespace detail

void catchInterrupts() {
  (void)interruptReadFd();  // the pipe exists before any handler can run
  g_caught = true;
  struct sigaction sa {};
  sa.sa_handler = onInterrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

int interruptSignal() { return g_interrupt.load(); }

void waitForInterrupt() {
  const int fd = interruptReadFd();
  while (g_interrupt.load() == 0) {
    // Without a pipe (no descriptor was left) the flag is polled instead.
    pollfd p{fd, POLLIN, 0};
    if (fd < 0 || ::poll(&p, 1, -1) < 0) ::poll(nullptr, 0, 100);
  }
}

void FileLock::release() {
  if (handle_ == -1) return;
  ::close(static_cast<int>(handle_));  // closing drops the lock
  handle_ = -1;
}

Expected<FileLock> tryLockFile(const fs::path& path) {
  // Read-only is enough for a lock, and opens a lock file another user made.
  int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return fail(wrapf(systemError(errno), "open {}", path.string()));
  FileLock lock;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    if (err == EINTR) continue;
    ::close(fd);
    if (err == EWOULDBLOCK) return lock;
    return fail(wrapf(systemError(err), "lock {}", path.string()));
  }
  lock.handle_ = fd;
  return lock;
}

void closeFd(int fd) {
  if (fd >= 0) ::close(fd);
}

Expected<WakePipe> makeWakePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return fail(wrapf(systemError(errno), "create pipe"));
  return WakePipe{fds[0], fds[1]};
}

void wakeAll(const WakePipe& w) {
  if (w.writeFd < 0) return;
  char b = 1;
  // One byte that nobody reads keeps the read end readable for every waiter;
  // a full pipe (EAGAIN) is already readable.
  while (::write(w.writeFd, &b, 1) < 0 && errno == EINTR) {
  }
}

void closeWakePipe(WakePipe& w) {
  closeFd(w.readFd);
  closeFd(w.writeFd);
  w = WakePipe{};
}

Expected<std::optional<std::size_t>> readOrWake(int fd, std::span<char> buf, int wakeFd) {
  for (;;) {
    pollfd p[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    int n = ::poll(p, wakeFd >= 0 ? 2 : 1, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(wrapf(systemError(errno), "poll"));
    }
    if (wakeFd >= 0 && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) return std::optional<std::size_t>();
    if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) continue;
    ssize_t r = ::read(fd, buf.data(), buf.size());
    if (r >= 0) return std::optional<std::size_t>(static_cast<std::size_t>(r));
    if (errno == EINTR || errno == EAGAIN) continue;
    return fail(wrapf(systemError(errno), "read"));
  }
}

Expected<bool> sendAllOrWake(int fd, std::string_view data, int wakeFd) {
  // The write end goes non-blocking so a wake-up is never stuck behind a
  // reader that stopped reading.
  int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0 && !(fl & O_NONBLOCK)) ::fcntl(fd, F_SETFL, fl | O_NONBLOCK);
  // SIGPIPE from write() is sent to this thread: block it here and swallow
  // the one a gone reader causes, so the program is never ended by it.
  sigset_t pipeSet, old;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  sigset_t pendingBefore;
  ::pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
  sigpending(&pendingBefore);
  const bool hadPending = sigismember(&pendingBefore, SIGPIPE) == 1;
  Expected<bool> result = true;
  while (!data.empty()) {
    pollfd p[2] = {{fd, POLLOUT, 0}, {wakeFd, POLLIN, 0}};
    int n = ::poll(p, wakeFd >= 0 ? 2 : 1, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      result = fail(wrapf(systemError(errno), "poll"));
      break;
    }
    if (wakeFd >= 0 && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      result = false;
      break;
    }
    ssize_t w = ::write(fd, data.data(), data.size());
    if (w > 0) {
      data.remove_prefix(static_cast<std::size_t>(w));
      continue;
    }
    if (w < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (w < 0 && errno == EPIPE) {
      result = false;
      break;
    }
    result = fail(wrapf(systemError(errno), "write"));
    break;
  }
  if (!hadPending) {
    timespec zero{};
    while (::sigtimedwait(&pipeSet, nullptr, &zero) > 0) {
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return result;
}

unsigned osBuildNumber() { return 0; }

std::vector<std::string> driveLetters() { return {}; }

Expected<void> updateManifestResource(const fs::path& exe, std::string_view manifest) {
  (void)exe;
  (void)manifest;
  return failf("not supported on this system");
}

}  // namespace tarn::platform

#endif  // !_WIN32
