// Processes and system facts on Linux (and other POSIX systems; only Linux
// ends a child with its parent).
#ifndef _WIN32

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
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

namespace {

// Everything a new child needs, made before the fork: between fork and exec
// only async-signal-safe calls may run (another thread may have held any
// lock at the moment of the fork).
struct ChildPlan {
  const char* prog = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  const char* dir = nullptr;  // nullptr: ours
  int stdinFd = -1;           // dup'ed onto 0; -1 with stdinNull: /dev/null
  bool stdinNull = true;
  OutputMode output = OutputMode::Pipe;
  int outFd = -1;  // onto 1 (and 2 when merged)
  int errFd = -1;  // onto 2
  bool newSession = false;
  bool newGroup = false;
  // Ended by the system when its parent goes, however it goes.
  bool diesWithParent = false;
  pid_t parent = 0;
  int reportFd = -1;  // the child writes the errno of a failed start here
};

// Puts `fd` at `target` without close-on-exec (dup2 onto itself would keep
// the flag). False with errno set on failure.
bool placeFd(int fd, int target) {
  if (fd == target) return ::fcntl(fd, F_SETFD, 0) == 0;
  return ::dup2(fd, target) == target;
}

bool placeNull(int target, int flags) {
  const int fd = ::open("/dev/null", flags | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = placeFd(fd, target);
  if (fd != target) ::close(fd);
  return ok;
}

[[noreturn]] void failStart(const ChildPlan& p, int err) {
  while (::write(p.reportFd, &err, sizeof err) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

// The child's side of a start, up to exec.
[[noreturn]] void execChild(const ChildPlan& p) {
#ifdef __linux__
  if (p.diesWithParent) {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) failStart(p, errno);
    // A parent that died before the call took effect sends nothing: the
    // child has been handed to another process by then.
    if (::getppid() != p.parent) ::_exit(127);
  }
#endif
  if (p.newSession) {
    if (::setsid() < 0) failStart(p, errno);
  } else if (p.newGroup) {
    if (::setpgid(0, 0) != 0) failStart(p, errno);
  }
  // Dispositions we set (ignored SIGPIPE, caught interrupts) must not leak
  // into the child: ignored signals survive exec. All signals stay blocked
  // (as on the starting thread) until the defaults are back.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) (void)::sigaction(sig, &dfl, nullptr);
  }
  if (p.stdinFd >= 0) {
    if (!placeFd(p.stdinFd, 0)) failStart(p, errno);
  } else if (p.stdinNull && !placeNull(0, O_RDONLY)) {
    failStart(p, errno);
  }
  switch (p.output) {
    case OutputMode::Pipe:
      if (!placeFd(p.outFd, 1) || !placeFd(p.errFd, 2)) failStart(p, errno);
      break;
    case OutputMode::Merged:
      if (!placeFd(p.outFd, 1) || !placeFd(1, 2)) failStart(p, errno);
      break;
    case OutputMode::Discard:
      if (!placeNull(1, O_WRONLY) || !placeFd(1, 2)) failStart(p, errno);
      break;
    case OutputMode::Inherit:
      break;
  }
  if (p.dir != nullptr && ::chdir(p.dir) != 0) failStart(p, errno);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(p.prog, p.argv, p.envp);
  failStart(p, errno);
}

// Forks and execs; the child's pid, or the errno of the failed start (the
// child is collected then).
Expected<pid_t> forkExec(ChildPlan plan) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return fail(systemError(errno));
  plan.reportFd = report[1];
  plan.parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) execChild(plan);
  const int forkErr = errno;
  ::close(report[1]);
  if (pid < 0) {
    ::close(report[0]);
    return fail(systemError(forkErr));
  }
  // The pipe closes at exec without a word, or carries the errno.
  int err = 0;
  ssize_t n;
  while ((n = ::read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof err)) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return fail(systemError(err));
  }
  return pid;
}

// The one thread that starts children. A child asks to be ended when its
// parent goes (PR_SET_PDEATHSIG), and the system takes the parent to be the
// thread that forked, not the process: a child started from a task thread
// would be killed the moment that task ended, its job still running. The
// thread is made on first use and never ends; nothing of it is destroyed (it
// may still wait here while the program exits). It blocks every signal, so
// no handler ever runs in a child before exec.
class Starter {
 public:
  // Runs `fn` on the starter thread and waits for it; on the caller's
  // thread when no thread can be made.
  void run(const std::function<void()>& fn) {
    Call call{&fn};
    std::unique_lock lk(mu_);
    if (!started_) {
      try {
        std::thread([this] { loop(); }).detach();
        started_ = true;
      } catch (const std::system_error&) {
        lk.unlock();
        fn();
        return;
      }
    }
    queue_.push_back(&call);
    cv_.notify_all();
    cv_.wait(lk, [&] { return call.done; });
  }

 private:
  struct Call {
    const std::function<void()>* fn;
    bool done = false;
  };

  void loop() {
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, nullptr);
    std::unique_lock lk(mu_);
    for (;;) {
      cv_.wait(lk, [&] { return !queue_.empty(); });
      Call* call = queue_.front();
      queue_.pop_front();
      lk.unlock();
      (*call->fn)();
      lk.lock();
      call->done = true;
      cv_.notify_all();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Call*> queue_;
  bool started_ = false;
};

// The starter of this process. A copy of the process made by fork alone (a
// test running code as another user) has none of our threads: it leaves
// the old starter behind and makes its own.
std::atomic<Starter*> g_starter{nullptr};
std::mutex g_starterMake;  // held only while a starter is made, and across a fork

Starter& starter() {
  if (Starter* s = g_starter.load(std::memory_order_acquire)) return *s;
  std::lock_guard lk(g_starterMake);
  Starter* s = g_starter.load();
  if (s == nullptr) {
    static const bool forkWatched = [] {
      return ::pthread_atfork([] { g_starterMake.lock(); }, [] { g_starterMake.unlock(); },
                              [] {
                                g_starterMake.unlock();
                                g_starter.store(nullptr);
                              }) == 0;
    }();
    (void)forkWatched;
    s = new Starter;
    g_starter.store(s, std::memory_order_release);
  }
  return *s;
}

}  // namespace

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

  std::vector<char*> argv;
  argv.reserve(opts.argv.size() + 1);
  for (const auto& a : opts.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  char* const* envArg = environ;
  if (opts.env) {
    envp.reserve(opts.env->size() + 1);
    for (const auto& v : *opts.env) envp.push_back(const_cast<char*>(v.c_str()));
    envp.push_back(nullptr);
    envArg = envp.data();
  }

  ChildPlan plan;
  plan.prog = prog.c_str();
  plan.argv = argv.data();
  plan.envp = envArg;
  plan.dir = opts.dir.empty() ? nullptr : opts.dir.c_str();
  plan.stdinFd = wantInPipe ? in.r : -1;
  plan.stdinNull = opts.stdinNull || opts.detached;
  plan.output = mode;
  plan.outFd = out.w;
  plan.errFd = err.w;
  plan.newSession = opts.detached;
  plan.newGroup = !opts.detached && opts.newGroup;
  // A detached program is meant to outlive us; everything else ends with
  // us, also when we are killed outright.
  plan.diesWithParent = !opts.detached;

  Expected<pid_t> started = fail(systemError(EAGAIN));
  starter().run([&] { started = forkExec(plan); });
  closeFd(out.w);
  closeFd(err.w);
  closeFd(in.r);
  out.w = err.w = in.r = -1;
  if (!started) {
    closeAll();
    return fail(wrapf(started.error(), "start {}", prog));
  }
  const pid_t pid = *started;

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
