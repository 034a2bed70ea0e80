#pragma once
// One supervised child process: its pipes, the threads that read them (and
// feed its standard input), an optional deadline, and the end of its process
// tree. Shared by jobs and captured runs.
//
// Two rules it keeps:
//  - A process id is signalled only while the process is still uncollected
//    (a collected id may already belong to someone else): every kill and the
//    collection itself happen under one lock, with a "reaped" flag.
//  - After the tree has been ended, a process outside it (one that left the
//    group) may still hold the pipes; the readers then get a short grace
//    period and are given up, so the end is bounded in time.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/platform/platform.hpp"
#include "core/textutil/error.hpp"

namespace tarn::runner::detail {

struct ProcSpec {
  std::vector<std::string> argv;
  std::string dir;
  std::vector<std::string> env;  // complete environment
  bool merged = false;           // both streams on one pipe (stream 0)
  bool feedStdin = false;        // standard input from `stdinText` (else the null device)
  std::string stdinText;
};

class Proc {
 public:
  // Called on a reader thread with each chunk read (stream 0 = out, 1 = err),
  // then once with `eof` set when the stream has ended or was given up.
  using Sink = std::function<void(int stream, std::string_view data, bool eof)>;

  Proc() = default;
  ~Proc();
  Proc(const Proc&) = delete;
  Proc& operator=(const Proc&) = delete;

  // Starts the process. When endTree ran before, the new tree is ended at once.
  // After EndJobsOnInterrupt nothing starts once the process was interrupted
  // (the error is the interrupted one), and an interrupt that comes while it
  // runs ends its tree.
  Expected<void> spawn(const ProcSpec& procSpec);
  // Ends the tree when `deadline` passes first; `onDeadline` runs just before,
  // only while the process is uncollected.
  void armDeadline(std::chrono::steady_clock::time_point deadline, std::function<void()> onDeadline);
  // Starts the reader (and standard-input) threads.
  void startIO(Sink sink);
  // Ends the whole process tree unless the process has been collected, and
  // lets finish() give up on the pipes after the grace period.
  void endTree();
  // Waits for the streams to end (or to be given up) and for the process, and
  // collects it. Returns the exit code (128+n after signal n).
  Expected<int> finish();

  int pid() const { return pid_.load(); }
  // An interrupt ended the tree (EndJobsOnInterrupt).
  bool interrupted() const { return interrupted_.load(); }

 private:
  friend struct InterruptWatch;
  void readerLoop(int stream, int fd);
  void stopDeadline();
  void unwatch();

  platform::Child child_{};
  std::atomic<int> pid_{0};
  platform::WakePipe wake_{};
  Sink sink_;
  std::string stdinText_;
  std::atomic<bool> interrupted_{false};
  bool watched_ = false;  // registered with the interrupt watch

  // Guards killing and collecting the process.
  std::mutex procMu_;
  bool spawned_ = false;
  bool reaped_ = false;
  bool ending_ = false;  // endTree ran (also read under mu_ via endingSeen_)

  // Guards the reader count, the ending notice and the deadline release.
  std::mutex mu_;
  std::condition_variable cv_;
  int readersLeft_ = 0;
  bool endingSeen_ = false;
  bool released_ = false;
  bool finished_ = false;
  bool ioStarted_ = false;

  std::vector<std::thread> io_;
  std::thread deadline_;
};

// The program's environment with `additions` ("NAME=value") appended; an
// inherited entry of the same name is dropped so the addition wins.
std::vector<std::string> environmentWith(std::initializer_list<std::string_view> additions);

}  // namespace tarn::runner::detail
