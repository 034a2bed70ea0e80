// The job runner: one job at a time, streamed lines, time-outs, cancel, log files.
#include "core/runner/runner.hpp"

#include <cstring>
#include <ctime>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "core/platform/platform.hpp"
#include "core/runner/lines.hpp"
#include "core/runner/proc.hpp"
#include "core/textutil/textutil.hpp"

namespace tarn::runner {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// ---- Result slot ------------------------------------------------------------

bool ResultSlot::Ready() const {
  // True only while a Result sits in the slot; once Take or TakeFor has removed it, this is false
  // again even though the job has ended.
  std::lock_guard lk(mu_);
  return value_.has_value();
}

Result ResultSlot::Take() {
  std::unique_lock lk(mu_);
  cv_.wait(lk, [&] { return value_.has_value(); });
  Result r = std::move(*value_);
  value_.reset();
  // With taken_ set, put drops any later Result, so a slot yields at most one Result over its
  // whole life.
  taken_ = true;
  return r;
}

std::optional<Result> ResultSlot::TakeFor(std::chrono::nanoseconds d) {
  std::unique_lock lk(mu_);
  // On time-out nothing is removed, so a later Take or TakeFor still gets the Result.
  if (!cv_.wait_for(lk, d, [&] { return value_.has_value(); })) return std::nullopt;
  Result r = std::move(*value_);
  value_.reset();
  taken_ = true;
  return r;
}

void ResultSlot::put(Result r) {
  {
    std::lock_guard lk(mu_);
    if (value_ || taken_) return;  // only one result is ever delivered
    value_ = std::move(r);
  }
  // Every waiter is woken, after the lock has been released.
  cv_.notify_all();
}

// Tests the error's cause, which Start attaches to the busy error, and not its text.
bool IsBusy(const Error& e) { return e.is(std::errc::device_or_resource_busy); }

// ---- Shared state -------------------------------------------------------------

struct RunnerState {
  Options opts;
  mutable std::mutex mu;  // guards current only
  // Non-null exactly while a job is registered: Start sets it under mu, and a failed spawn or the
  // job's waiter thread clears it.
  std::shared_ptr<Running> current;
};

// Owned through a unique_ptr by one Running, which the caller, RunnerState::current and the
// detached waiter thread share, so it lives until the last of them lets go.
struct RunningState {
  runner::Job job;
  Options opts;  // the owner's callbacks, copied so the job never outlives them
  // Wall time is used for StartedAt and the log stamp; the monotonic start is used for Duration
  // and ElapsedSeconds, so clock changes do not skew them.
  std::chrono::system_clock::time_point startedWall;
  Clock::time_point startedMono;

  mutable std::mutex mu;  // guards buf, cancelled, timeout
  std::string buf;
  bool cancelled = false;
  bool timeout = false;

  ResultSlot done;
  // Spawned once in Start; only the waiter thread calls finish.
  detail::Proc proc;

  // Per stream: its splitter and the scratch it hands lines out of. Each is
  // touched only by its own reader thread.
  struct StreamScratch {
    detail::LineSplitter splitter;
    // staging holds one call's cleaned lines, each followed by LF; spans holds each line's offset
    // and length without the LF; line is reused, with Kind, Engine and Stream set once in Start
    // and only Text rewritten per line.
    std::string staging;
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    Line line;
  } streams[2];

  std::mutex finishedMu;
  std::condition_variable finishedCv;
  // Set by the waiter only after OnDone and put, so waitFinished returns once no callback of this
  // job can still run.
  bool finished = false;

  void waitFinished() {
    std::unique_lock lk(finishedMu);
    finishedCv.wait(lk, [&] { return finished; });
  }
};

// ---- Small helpers ----------------------------------------------------------

namespace {

// Joins with single spaces and no quoting: {"/bin/sh","-c","echo hi; exit 2"} becomes "/bin/sh -c
// echo hi; exit 2".
std::string joinArgs(const std::vector<std::string>& argv) {
  std::string out;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (i) out += ' ';
    out += argv[i];
  }
  return out;
}

// Local time as 2024-05-01T13:04:05+02:00 (Z when the offset is zero).
std::string rfc3339Local(std::chrono::system_clock::time_point t) {
  const platform::LocalTime lt = platform::localTime(t);
  const std::tm& tm = lt.tm;
  std::string s = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1,
                              tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  long off = lt.utcOffsetSeconds;
  // A zero offset is written as Z, not +00:00.
  if (off == 0) return s + "Z";
  char sign = off < 0 ? '-' : '+';
  long a = off < 0 ? -off : off;
  // The sign is taken out first so the division works on a positive value: an offset of -12600 s
  // gives a = 12600, 12600/3600 = 3 and (12600/60)%60 = 30, so "-03:30".
  return s + fmt::format("{}{:02}:{:02}", sign, a / 3600, (a / 60) % 60);
}

// 20240501-130405
std::string fileStamp(std::chrono::system_clock::time_point t) {
  const std::tm tm = platform::localTime(t).tm;
  return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// Writes LogDir/.tarnwick/<kind>[_<engine>]_<stamp>.log; returns its path or
// "" when it could not be written.
std::string saveLog(const Job& job, const Result& r) {
  fs::path dir = fs::path(job.LogDir) / ".tarnwick";
  // A LogDir that cannot hold the folder (for example a regular file) gives "" and leaves the
  // Result otherwise as it is.
  if (!platform::createDirectories(dir)) return {};
  std::string name = job.Kind;
  if (!job.Engine.empty()) name += "_" + job.Engine;
  // The stamp has one-second resolution, so two jobs of the same kind and engine that start in the
  // same second share a name, and the later one replaces the file.
  name += "_" + fileStamp(r.StartedAt) + ".log";
  fs::path file = dir / name;
  const double secs = std::chrono::duration<double>(r.Duration).count();
  std::string header = fmt::format(
      "# command: {}\n# dir: {}\n# started: {}\n# duration: {:.2f}s\n# exit: {} cancelled={} timedOut={}\n\n",
      joinArgs(job.Argv), job.Dir, rfc3339Local(r.StartedAt), secs, r.ExitCode, r.Cancelled, r.TimedOut);
  // The header comes first, then the collected output unchanged.
  if (!platform::saveFile(file, header + r.Output)) return {};
  return file.string();
}

Error exitStatusError(int code) { return Error(fmt::format("exit status {}", code)); }

// Splits a piece of one stream into cleaned lines, appends them to the job's
// output in one step, then hands them to the line callback outside the lock.
void deliverSlow(RunningState& st, int stream, std::string_view data, bool eof) {
  // Only this stream's reader thread runs here, so the scratch needs no lock; staging and spans
  // are reset on every call.
  auto& sc = st.streams[stream];
  sc.staging.clear();
  sc.spans.clear();
  auto emit = [&](std::string_view line) {
    std::size_t off = sc.staging.size();
    detail::appendCleanLine(sc.staging, line);
    sc.spans.emplace_back(off, sc.staging.size() - off);
    sc.staging.push_back('\n');
  };
  if (!data.empty()) sc.splitter.feed(data, emit);
  // At end of stream the splitter hands out any pending partial line, so a final "x" with no LF is
  // collected as "x\n".
  if (eof) sc.splitter.finish(emit);
  // Nothing complete yet: return without taking the job lock.
  if (sc.staging.empty()) return;
  {
    std::lock_guard lk(st.mu);
    // The whole batch is added in one append, so the other stream's lines can fall between batches
    // but never inside one.
    st.buf.append(sc.staging);
  }
  // The callback runs outside st.mu, so a slow OnLine never holds up Output() or the other
  // stream's appends.
  if (!st.opts.OnLine) return;
  for (auto [off, len] : sc.spans) {
    sc.line.Text.assign(sc.staging, off, len);
    st.opts.OnLine(sc.line);
  }
}

// One chunk read from a stream. The usual chunk needs no cleaning at all: its
// complete lines go to the output in one append straight from the read
// buffer, and only a partial line at either end takes the general path.
void deliver(RunningState& st, int stream, std::string_view data, bool eof) {
  auto& sc = st.streams[stream];
  // End of stream, and any chunk that plainASCIIWithoutCR rejects, go through the splitter and
  // appendCleanLine byte by byte.
  if (eof || !detail::plainASCIIWithoutCR(data)) return deliverSlow(st, stream, data, eof);
  // A non-idle splitter still holds the start of a line from the previous chunk. The part up to
  // and including the first LF joins it: pending "ab" with chunk "c\nd\n" sends "c\n" the slow way
  // to give "abc", and "d\n" continues here.
  if (!sc.splitter.idle()) {
    // Finish the line the previous chunk left open.
    const void* nl = std::memchr(data.data(), '\n', data.size());
    // No LF at all: the whole chunk is added to the pending line.
    if (!nl) return deliverSlow(st, stream, data, false);
    const auto head = static_cast<std::size_t>(static_cast<const char*>(nl) - data.data()) + 1;
    deliverSlow(st, stream, data.substr(0, head), false);
    data.remove_prefix(head);
  }
  // The last LF sits within one short line of the end.
  const std::size_t lastNl = data.rfind('\n');
  // With no complete line in what is left, the remainder goes to the splitter as a partial line.
  if (lastNl == std::string_view::npos) return deliverSlow(st, stream, data, false);
  // Example: "one\ntwo\nth" has its last LF at 7, so bodyLen is 8, the body "one\ntwo\n" goes out
  // as it is, and "th" stays pending.
  const std::size_t bodyLen = lastNl + 1;
  std::string_view body = data.substr(0, bodyLen);
  {
    std::lock_guard lk(st.mu);
    st.buf.append(body);
  }
  if (st.opts.OnLine) {
    // Each search finds an LF, because the body ends in one; n is the line's length without it.
    while (!body.empty()) {
      const auto n = static_cast<std::size_t>(
          static_cast<const char*>(std::memchr(body.data(), '\n', body.size())) - body.data());
      sc.line.Text.assign(body.data(), n);
      st.opts.OnLine(sc.line);
      body.remove_prefix(n + 1);
    }
  }
  // The open tail (shorter than one chunk) waits for the next read.
  sc.splitter.feed(data.substr(bodyLen), [](std::string_view) {});
}

}  // namespace

// ---- Running -------------------------------------------------------------------

Running::Running(std::unique_ptr<RunningState> st) : st_(std::move(st)) {}
Running::~Running() = default;

const Job& Running::Job() const { return st_->job; }
int Running::Pid() const { return st_->proc.pid(); }
std::chrono::system_clock::time_point Running::Started() const { return st_->startedWall; }
double Running::ElapsedSeconds() const {
  // Uses the monotonic clock, so changes to the wall clock do not change the elapsed time.
  return std::chrono::duration<double>(Clock::now() - st_->startedMono).count();
}

std::string Running::Output() const {
  std::lock_guard lk(st_->mu);
  // Returns a copy taken under the lock, so the reader threads can keep appending.
  return st_->buf;
}

ResultSlot& Running::Done() { return st_->done; }
// RunJob has already taken the Result through this slot, so after RunJob this would wait for a
// Result that never comes.
Result Running::Wait() { return st_->done.Take(); }

void Running::Cancel() {
  {
    std::lock_guard lk(st_->mu);
    // The flag is set before the tree is ended, so the waiter, which reads it only after finish,
    // reports Cancelled for any end this kill causes. A Cancel after the Result was built changes
    // nothing the owner sees.
    st_->cancelled = true;
  }
  st_->proc.endTree();
}

// ---- Runner --------------------------------------------------------------------

Runner::Runner(Options opts) : st_(std::make_shared<RunnerState>()) { st_->opts = std::move(opts); }

Runner::~Runner() {
  // The job's callbacks belong to the owner that is going away: end the job
  // and let it finish before the owner does.
  if (auto cur = Current()) {
    cur->Cancel();
    // The Result is not taken here, only the finished flag is awaited, so the owner's OnDone has
    // returned before the owner goes away.
    cur->st_->waitFinished();
  }
}

std::unique_ptr<Runner> New(Options opts) { return std::make_unique<Runner>(std::move(opts)); }

std::shared_ptr<Running> Runner::Current() const {
  std::lock_guard lk(st_->mu);
  // Returns a copy of the pointer, so the caller's handle stays valid after the waiter clears
  // current.
  return st_->current;
}

bool Runner::Busy() const { return Current() != nullptr; }

bool Runner::Interrupted() const { return runner::Interrupted(); }

bool Runner::CancelCurrent() {
  auto cur = Current();
  if (!cur) return false;
  // The job may end between Current and Cancel; Cancel on a collected process signals nothing, so
  // that race is harmless.
  cur->Cancel();
  return true;
}

Expected<std::shared_ptr<Running>> Runner::Start(const runner::Job& job) {
  // A program name made only of spaces is refused like an empty list: {"  ", "x"} gives "empty
  // command for simulate".
  if (job.Argv.empty() || textutil::TrimSpace(job.Argv[0]).empty()) {
    return failf("empty command for {}", job.Kind);
  }

  std::shared_ptr<Running> run;
  {
    std::lock_guard lk(st_->mu);
    // The check and the registration happen under one lock, so two Starts at once cannot both
    // register a job.
    if (st_->current) {
      const auto& cur = *st_->current;
      return fail(Error(fmt::format("{}: {} ({:.1f}s elapsed); cancel it first", kBusyText,
                                    cur.Job().Label, cur.ElapsedSeconds()),
                        std::make_error_code(std::errc::device_or_resource_busy)));
    }
    auto rs = std::make_unique<RunningState>();
    rs->job = job;
    rs->opts = st_->opts;
    rs->startedWall = std::chrono::system_clock::now();
    rs->startedMono = Clock::now();
    // Stream index 0 is tagged "out" and 1 "err", the same numbering the Proc sink uses.
    for (int s = 0; s < 2; ++s) {
      rs->streams[s].line.Kind = job.Kind;
      rs->streams[s].line.Engine = job.Engine;
      rs->streams[s].line.Stream = s == 0 ? "out" : "err";
    }
    // Built with new, because Running's constructor is private and only this friend class may call
    // it.
    run = std::shared_ptr<Running>(new Running(std::move(rs)));
    st_->current = run;
  }
  // Stays valid for the whole job: run keeps the Running, and with it the RunningState, alive.
  RunningState& rs = *run->st_;

  // Launch.
  const auto deadline = Clock::now() + job.Timeout;
  detail::ProcSpec procSpec;
  procSpec.argv = job.Argv;
  procSpec.dir = job.Dir;
  // A non-empty Env replaces the whole environment, with no NO_COLOR or TERM added.
  procSpec.env = job.Env.empty() ? detail::environmentWith({"NO_COLOR=1", "TERM=dumb"}) : job.Env;
  if (auto sp = rs.proc.spawn(procSpec); !sp) {
    std::lock_guard lk(st_->mu);
    // A failed spawn unregisters the job at once, so the runner is idle again and no waiter thread
    // is started.
    st_->current.reset();
    return fail(sp.error());
  }
  // A limit of zero or less arms no deadline at all.
  if (job.Timeout > std::chrono::nanoseconds::zero()) {
    // rs is captured by reference; proc is a member of rs, so the callback cannot outlive it.
    rs.proc.armDeadline(deadline, [&rs] {
      std::lock_guard lk(rs.mu);
      rs.timeout = true;
    });
  }
  // OnStart runs before the readers start, so no line reaches OnLine before it.
  if (rs.opts.OnStart) rs.opts.OnStart(*run);
  rs.proc.startIO([&rs](int stream, std::string_view data, bool eof) { deliver(rs, stream, data, eof); });

  // The waiter: the one place a job ends.
  std::thread([run, runner = st_] {
    RunningState& s = *run->st_;
    // Blocks until both streams have ended or been given up after the grace period, and the
    // process is collected.
    auto code = s.proc.finish();
    Result r;
    {
      std::lock_guard lk(s.mu);
      r.Cancelled = s.cancelled;
      r.TimedOut = s.timeout;
      r.Output = s.buf;
    }
    r.Interrupted = s.proc.interrupted();
    // An interrupt counts as a kind of cancel, so it sets both flags.
    if (r.Interrupted) r.Cancelled = true;
    r.Kind = s.job.Kind;
    r.Engine = s.job.Engine;
    r.Label = s.job.Label;
    r.Argv = s.job.Argv;
    r.Dir = s.job.Dir;
    r.Duration = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - s.startedMono);
    r.StartedAt = s.startedWall;
    // When no exit status was collected, ExitCode stays 0 and Err carries finish's error.
    if (!code) {
      r.Err = code.error();
    } else {
      r.ExitCode = *code;
      if (*code != 0) r.Err = exitStatusError(*code);
    }
    // The log is written before OnDone and put, so every Result's LogPath is already final.
    if (!s.job.LogDir.empty()) r.LogPath = saveLog(s.job, r);
    {
      std::lock_guard lk(runner->mu);
      // Cleared before OnDone so the callback finds the runner idle and may Start the next job;
      // the comparison leaves any other registered job alone.
      if (runner->current == run) runner->current.reset();
    }
    // OnDone runs before put, so RunJob, which waits on the slot, returns only after OnDone has
    // returned.
    if (s.opts.OnDone) s.opts.OnDone(r);
    s.done.put(std::move(r));
    {
      std::lock_guard lk(s.finishedMu);
      // Set last, after every callback, so the Runner destructor's wait covers them all.
      s.finished = true;
    }
    s.finishedCv.notify_all();
  }).detach();

  return run;
}

Expected<Result> Runner::RunJob(const runner::Job& job) {
  auto run = Start(job);
  if (!run) return fail(run.error());
  return (*run)->Wait();
}

// ---- Detached starts and captured runs ---------------------------------------

Expected<int> StartDetached(const std::vector<std::string>& argv, const std::string& dir) {
  // Unlike Start, only an empty list is refused here; a blank program name is passed on to
  // platform::spawn.
  if (argv.empty()) return failf("empty command");
  platform::SpawnOptions so;
  so.argv = argv;
  so.dir = dir;
  so.env = detail::environmentWith({"NO_COLOR=1"});
  so.detached = true;
  auto c = platform::spawn(so);
  if (!c) return fail(c.error());
  // Only the process id is returned; detached children are not tracked as jobs and do not make the
  // runner busy.
  return c->pid;
}

namespace {

struct CapturedRaw {
  std::string out;
  std::string err;
  int exitCode = 0;
  std::optional<Error> error;
  bool interrupted = false;
};

CapturedRaw runCaptured(const std::vector<std::string>& argv, const std::string& dir,
                        std::chrono::nanoseconds limit, std::string_view stdinText, bool merged) {
  CapturedRaw res;
  if (argv.empty()) {
    // -1 marks a run that never started for lack of a command; a spawn failure below leaves
    // ExitCode at 0.
    res.exitCode = -1;
    res.error = Error("empty command");
    return res;
  }
  const auto deadline = Clock::now() + limit;
  detail::ProcSpec procSpec;
  procSpec.argv = argv;
  procSpec.dir = dir;
  procSpec.env = detail::environmentWith({"NO_COLOR=1", "TERM=dumb"});
  procSpec.merged = merged;
  // Empty text means standard input comes from the null device, not from an empty pipe.
  procSpec.feedStdin = !stdinText.empty();
  procSpec.stdinText = std::string(stdinText);

  detail::Proc proc;
  if (auto sp = proc.spawn(procSpec); !sp) {
    // Reports whether the spawn was refused because the process was interrupted.
    res.interrupted = IsInterrupted(sp.error());
    res.error = sp.error();
    return res;
  }
  // Atomic, because the deadline callback runs on another thread than the one that reads it below.
  std::atomic<bool> timedOut{false};
  if (limit > std::chrono::nanoseconds::zero()) {
    proc.armDeadline(deadline, [&timedOut] { timedOut = true; });
  }
  // Each reader thread writes only its own text.
  proc.startIO([&res](int stream, std::string_view data, bool) {
    (stream == 0 ? res.out : res.err).append(data);
  });
  auto code = proc.finish();
  if (code) res.exitCode = *code;
  res.interrupted = proc.interrupted();
  // Causes are ranked interrupt, then time limit, then collection error, then exit status. A
  // killed timed run that exits with 137 therefore reports "timed out after 500ms" and not "exit
  // status 137".
  if (res.interrupted) {
    res.error = Error("interrupted", std::make_error_code(std::errc::interrupted));
  } else if (timedOut) {
    res.error = Error("timed out after " + textutil::FormatDuration(limit));
  } else if (!code) {
    res.error = code.error();
  } else if (*code != 0) {
    res.error = exitStatusError(*code);
  }
  return res;
}

}  // namespace

Captured RunCaptured(const std::vector<std::string>& argv, const std::string& dir,
                     std::chrono::nanoseconds limit, std::string_view stdinText) {
  // Merged mode puts both streams on stream 0, so everything lands in out, in write order.
  auto r = runCaptured(argv, dir, limit, stdinText, true);
  return Captured{std::move(r.out), r.exitCode, std::move(r.error), r.interrupted};
}

CapturedSplit RunCapturedSplit(const std::vector<std::string>& argv, const std::string& dir,
                               std::chrono::nanoseconds limit, std::string_view stdinText) {
  // Split mode keeps two pipes, each appended by its own reader thread.
  auto r = runCaptured(argv, dir, limit, stdinText, false);
  return CapturedSplit{std::move(r.out), std::move(r.err), r.exitCode, std::move(r.error), r.interrupted};
}

}  // namespace tarn::runner
