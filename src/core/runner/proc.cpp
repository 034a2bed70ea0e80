// One supervised child process: pipes, reader threads, deadline, process tree.
#include "core/runner/proc.hpp"

#include <algorithm>
#include <set>

#include "core/runner/lines.hpp"
#include "core/runner/runner.hpp"

namespace tarn::runner::detail {

std::vector<std::string> environmentWith(std::initializer_list<std::string_view> additions) {
  std::vector<std::string> env = platform::currentEnvironment();
  for (std::string_view add : additions) {
    std::string_view name = add.substr(0, add.find('='));
    std::erase_if(env, [&](const std::string& e) {
      return platform::envNamesEqual(std::string_view(e).substr(0, e.find('=')), name);
    });
    env.emplace_back(add);
  }
  return env;
}

// The one watcher of a process whose jobs end on interrupts: a thread that
// sleeps until the first interrupt and then ends the tree of every
// supervised child registered with it; a child registered later is ended at
// once. Never destroyed, since the thread may still wait in it while the
// program exits.
struct InterruptWatch {
  std::mutex mu;  // guards the rest; taken before a child's own locks
  std::atomic<bool> enabled{false};
  bool fired = false;
  bool started = false;
  std::set<Proc*> procs;

  static InterruptWatch& get() {
    static auto* w = new InterruptWatch;
    return *w;
  }

  void enable() {
    std::lock_guard lk(mu);
    enabled = true;
    if (started) return;
    started = true;
    std::thread([this] {
      platform::waitForInterrupt();
      std::lock_guard lk2(mu);
      fired = true;
      // Under the lock: a child leaves the set (and may go) only through it.
      for (Proc* p : procs) end(*p);
    }).detach();
  }

  static void end(Proc& p) {
    p.interrupted_ = true;
    p.endTree();
  }

  void watch(Proc& p) {
    {
      std::lock_guard lk(mu);
      if (!fired) {
        procs.insert(&p);
        p.watched_ = true;
        return;
      }
    }
    end(p);
  }

  void unwatch(Proc& p) {
    std::lock_guard lk(mu);
    procs.erase(&p);
    p.watched_ = false;
  }
};

Proc::~Proc() {
  if (spawned_ && !finished_) {
    endTree();
    (void)finish();
  }
  unwatch();
  stopDeadline();
  platform::closeWakePipe(wake_);
}

void Proc::unwatch() {
  if (watched_) InterruptWatch::get().unwatch(*this);
}

Expected<void> Proc::spawn(const ProcSpec& procSpec) {
  InterruptWatch& watch = InterruptWatch::get();
  const bool endsOnInterrupt = watch.enabled.load();
  if (endsOnInterrupt && platform::interruptSignal() != 0) {
    return fail(Error(std::string(kInterruptedText), std::make_error_code(std::errc::interrupted)));
  }
  auto w = platform::makeWakePipe();
  if (!w) return fail(w.error());
  wake_ = *w;

  platform::SpawnOptions so;
  so.argv = procSpec.argv;
  so.dir = procSpec.dir;
  so.env = procSpec.env;
  so.output = procSpec.merged ? platform::OutputMode::Merged : platform::OutputMode::Pipe;
  so.stdinNull = true;
  so.stdinPipe = procSpec.feedStdin;
  so.newGroup = true;
  stdinText_ = procSpec.stdinText;

  {
    std::lock_guard lk(procMu_);
    auto c = platform::spawn(so);
    if (!c) return fail(c.error());
    child_ = *c;
    pid_.store(child_.pid);
    spawned_ = true;
    if (ending_) platform::killTree(child_.pid);  // cancelled while it was starting
  }
  // Outside the child's locks: the watch takes them after its own.
  if (endsOnInterrupt) watch.watch(*this);
  return {};
}

void Proc::armDeadline(std::chrono::steady_clock::time_point deadline, std::function<void()> onDeadline) {
  deadline_ = std::thread([this, deadline, onDeadline = std::move(onDeadline)] {
    {
      std::unique_lock lk(mu_);
      if (cv_.wait_until(lk, deadline, [&] { return released_; })) return;
    }
    {
      std::lock_guard pk(procMu_);
      if (!spawned_ || reaped_) return;
      if (onDeadline) onDeadline();
      ending_ = true;
      platform::killTree(child_.pid);
    }
    std::lock_guard lk(mu_);
    endingSeen_ = true;
    cv_.notify_all();
  });
}

void Proc::stopDeadline() {
  {
    std::lock_guard lk(mu_);
    released_ = true;
  }
  cv_.notify_all();
  if (deadline_.joinable()) deadline_.join();
}

void Proc::startIO(Sink sink) {
  sink_ = std::move(sink);
  ioStarted_ = true;
  int fds[2] = {child_.outFd, child_.errFd};
  {
    std::lock_guard lk(mu_);
    for (int fd : fds) readersLeft_ += fd >= 0 ? 1 : 0;
  }
  for (int s = 0; s < 2; ++s) {
    if (fds[s] >= 0) io_.emplace_back([this, s, fd = fds[s]] { readerLoop(s, fd); });
  }
  if (child_.inFd >= 0) {
    io_.emplace_back([this, fd = child_.inFd] {
      (void)platform::sendAllOrWake(fd, stdinText_, wake_.readFd);
      platform::closeFd(fd);
    });
  }
}

void Proc::readerLoop(int stream, int fd) {
  std::string buf(kReadChunk, '\0');
  for (;;) {
    auto r = platform::readOrWake(fd, std::span<char>(buf.data(), buf.size()), wake_.readFd);
    // A read error ends the stream just as its end does.
    if (!r || !*r || **r == 0) break;
    if (sink_) sink_(stream, std::string_view(buf.data(), **r), false);
  }
  if (sink_) sink_(stream, {}, true);
  platform::closeFd(fd);
  std::lock_guard lk(mu_);
  --readersLeft_;
  cv_.notify_all();
}

void Proc::endTree() {
  {
    std::lock_guard pk(procMu_);
    ending_ = true;
    if (spawned_ && !reaped_) platform::killTree(child_.pid);
  }
  std::lock_guard lk(mu_);
  endingSeen_ = true;
  cv_.notify_all();
}

Expected<int> Proc::finish() {
  if (!spawned_ || finished_) return failf("process not running");
  if (!ioStarted_) {
    platform::closeFd(child_.outFd);
    platform::closeFd(child_.errFd);
    platform::closeFd(child_.inFd);
  }
  {
    std::unique_lock lk(mu_);
    cv_.wait(lk, [&] { return readersLeft_ == 0 || endingSeen_; });
  }
  // Leaves the process uncollected: its id stays ours to signal.
  auto exited = platform::waitExit(child_.pid);
  {
    std::unique_lock lk(mu_);
    if (readersLeft_ > 0 && !cv_.wait_for(lk, kDrainGrace, [&] { return readersLeft_ == 0; })) {
      // Something outside the ended tree holds the pipes: give them up.
      lk.unlock();
      platform::wakeAll(wake_);
    }
  }
  // The process has gone, so nobody needs what is left of its input.
  platform::wakeAll(wake_);
  for (auto& t : io_) t.join();
  io_.clear();

  Expected<int> code = failf("process not collected");
  {
    std::lock_guard pk(procMu_);
    code = exited ? platform::waitChild(child_.pid) : fail(exited.error());
    reaped_ = true;
  }
  unwatch();
  stopDeadline();
  finished_ = true;
  return code;
}

}  // namespace tarn::runner::detail

namespace tarn::runner {

void EndJobsOnInterrupt() { detail::InterruptWatch::get().enable(); }

bool Interrupted() { return detail::InterruptWatch::get().enabled.load() && platform::interruptSignal() != 0; }

bool IsInterrupted(const Error& e) { return e.is(std::errc::interrupted); }

}  // namespace tarn::runner

namespace tarn::runner::detail {

}  // namespace tarn::runner::detail
