#pragma once
// The job runner: starts the outside programs. A Runner runs at most one Job
// at a time, streams both output streams as tagged lines to its owner while it
// collects them, enforces an optional time limit, cancels by ending the whole
// process tree, optionally writes a log file, and delivers one Result. Beside
// it: synchronous captured runs and detached starts of programs that are not
// jobs.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/textutil/error.hpp"

namespace tarn::runner {

// What to run. Built by the caller, copied by the runner.
struct Job {
  std::string Kind;    // "compile", "simulate", "lint", ...: log file name and log tag
  std::string Engine;  // engine or tool of the job; may be empty
  std::string Label;   // shown in messages and the status bar, e.g. "lint (verilator)"
  std::vector<std::string> Argv;  // program, then its arguments
  std::string Dir;                // working folder; empty = ours
  std::chrono::nanoseconds Timeout{0};  // 0 or less: no limit
  // Complete environment ("NAME=value"). Empty: the program's environment with
  // NO_COLOR=1 and TERM=dumb.
  std::vector<std::string> Env;
  std::string LogDir;  // log file goes to LogDir/.tarnwick; empty = no log file
};

// One output line handed to the line callback.
struct Line {
  std::string Kind;
  std::string Engine;
  std::string Stream;  // "out" or "err"
  std::string Text;    // without its line end; invalid UTF-8 runs as U+FFFD
};

// How a job ended.
struct Result {
  std::string Kind;
  std::string Engine;
  std::string Label;
  std::vector<std::string> Argv;
  std::string Dir;
  std::int64_t ExitCode = 0;   // 128+n for a process ended by signal n; 0 when none collected
  std::optional<Error> Err;    // none on exit code 0; else names the exit status
  bool Cancelled = false;
  bool TimedOut = false;
  // Ended because the process was interrupted (EndJobsOnInterrupt); a kind
  // of cancel, so Cancelled is set too.
  bool Interrupted = false;
  std::chrono::nanoseconds Duration{0};            // until the process ended and both streams drained
  std::chrono::system_clock::time_point StartedAt{};  // when the job became current
  std::string Output;   // every line of both streams in arrival order, each ending in LF
  std::string LogPath;  // empty when no log file was written

  bool OK() const { return !Err && ExitCode == 0 && !Cancelled && !TimedOut; }
};

class Running;
class Runner;

// The owner's callbacks; each may be empty.
struct Options {
  // Called on the reader tasks, possibly from two at once: must be thread-safe.
  std::function<void(const Line&)> OnLine;
  // Called on the thread that called Start, after the process started and
  // before any line is handed out.
  std::function<void(Running&)> OnStart;
  // Called on the job's waiter task once the job has ended and the runner is
  // idle again (so it may start the next job).
  std::function<void(const Result&)> OnDone;
};

// The one operation through which the lint driver runs its jobs.
class Executor {
 public:
  virtual ~Executor() = default;
  // Starts the job and waits for its Result. The error is only that of the
  // start (empty command, busy, interrupted, the program cannot be started).
  virtual Expected<Result> RunJob(const Job& job) = 0;
  // No further job may start: the process was interrupted. Callers that run
  // a sequence of jobs stop there.
  virtual bool Interrupted() const { return false; }
};

// ---- Interrupts -----------------------------------------------------------------
// A console program that catches its interrupts (platform::catchInterrupts)
// calls this once: from then on every job, captured run and supervised child
// of the process is ended the moment an interrupt arrives, exactly as a time
// limit ends it (the whole process tree, then the bounded drain), and none
// starts afterwards. The window program calls it too (and then closes);
// its Cancel ends one job and the busy state keeps new ones out.
void EndJobsOnInterrupt();
// EndJobsOnInterrupt was called and an interrupt has arrived.
bool Interrupted();
// The text of the error a start meets after an interrupt; its cause is
// std::errc::interrupted (see IsInterrupted).
inline constexpr std::string_view kInterruptedText = "not started: the run was interrupted";
bool IsInterrupted(const Error& e);

// The largest time limit a job takes, in seconds: its nanoseconds added to
// the clock must still fit 64 bits. Callers refuse larger values (or treat
// them as this), so a limit never wraps into a deadline in the past.
inline constexpr std::int64_t kMaxTimeoutSec = INT64_MAX / 2 / 1'000'000'000;

// The text of the error a second start meets; the error's cause is
// std::errc::device_or_resource_busy (see IsBusy).
inline constexpr std::string_view kBusyText = "another job is already running";
bool IsBusy(const Error& e);

// One-slot queue that receives a job's Result exactly once.
class ResultSlot {
 public:
  bool Ready() const;
  // Takes the Result, blocking until it arrives. Only one taker may call it.
  Result Take();
  // Takes the Result when it arrives within `d`.
  std::optional<Result> TakeFor(std::chrono::nanoseconds d);

 private:
  friend class Runner;
  void put(Result r);
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::optional<Result> value_;
  bool taken_ = false;
};

struct RunningState;

// Handle of a started job, shared by the caller, the runner's tasks and the
// window code.
class Running {
 public:
  ~Running();
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

  const runner::Job& Job() const;
  int Pid() const;  // 0 when no process was started
  std::chrono::system_clock::time_point Started() const;
  // Seconds since Started (what the status bar and the busy error show).
  double ElapsedSeconds() const;
  // The output collected so far (every line followed by LF).
  std::string Output() const;
  ResultSlot& Done();
  // Takes the Result, blocking until it arrives (not after RunJob).
  Result Wait();
  // Marks the job cancelled and ends its process tree. Safe from any thread,
  // at any time: a process that has already been collected is never
  // signalled. Nothing waits for the job to end.
  void Cancel();

 private:
  friend class Runner;
  explicit Running(std::unique_ptr<RunningState> st);
  std::unique_ptr<RunningState> st_;
};

struct RunnerState;

class Runner : public Executor {
 public:
  explicit Runner(Options opts = {});
  ~Runner() override;
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  // Registers and starts the job; returns at once.
  Expected<std::shared_ptr<Running>> Start(const runner::Job& job);
  Expected<Result> RunJob(const runner::Job& job) override;
  // The job in progress, or null when idle.
  std::shared_ptr<Running> Current() const;
  bool Busy() const;
  // False when idle; otherwise cancels the current job and returns true.
  bool CancelCurrent();
  // runner::Interrupted(): the process was interrupted, no job starts.
  bool Interrupted() const override;

 private:
  std::shared_ptr<RunnerState> st_;
};

// An idle runner with these callbacks.
std::unique_ptr<Runner> New(Options opts = {});

// Starts a program that is not a job: its own session, the program's
// environment plus NO_COLOR=1, standard streams on the null device, collected
// in the background when it ends. Returns its process id (which the caller
// must neither wait for nor signal).
Expected<int> StartDetached(const std::vector<std::string>& argv, const std::string& dir);

// Outcome of a captured run. Err carries the start error, the exit status
// ("exit status N") or "timed out after <duration>"; the texts collected so
// far are kept in every case.
struct Captured {
  std::string Output;  // standard output and standard error in write order
  int ExitCode = 0;
  std::optional<Error> Err;
  bool Interrupted = false;  // ended or refused by an interrupt (Err says so)
};
struct CapturedSplit {
  std::string Stdout;
  std::string Stderr;
  int ExitCode = 0;
  std::optional<Error> Err;
  bool Interrupted = false;
};

// Runs a program to its end on the caller's thread, with the program's
// environment plus NO_COLOR=1 and TERM=dumb, standard input from `stdinText`
// (the null device when empty), and an optional time limit (0 = none) at
// which the whole process tree is ended. An empty argument list gives
// "empty command" and exit code -1.
Captured RunCaptured(const std::vector<std::string>& argv, const std::string& dir,
                     std::chrono::nanoseconds limit, std::string_view stdinText);
CapturedSplit RunCapturedSplit(const std::vector<std::string>& argv, const std::string& dir,
                               std::chrono::nanoseconds limit, std::string_view stdinText);

// How long readers may still drain a killed job's pipes before they are given
// up (a process outside the killed tree may hold them open for ever).
inline constexpr std::chrono::milliseconds kDrainGrace{2000};

}  // namespace tarn::runner
