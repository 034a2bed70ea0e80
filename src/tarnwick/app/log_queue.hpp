#pragma once
// The queue of log lines between the threads that produce them (the
// runner's readers, the operations' tasks, the UI thread) and the UI tick
// that moves them into the Log page.
//
// Two threads logging as fast as a tool prints must not stall each other:
// lines are copied into large blocks (no allocation per line) under a short
// spin lock (a sleeping mutex hands over too slowly when two threads take it
// once per line). When more than kLogMax lines wait, the oldest go so that
// the newest kLogKeep remain.
#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarn::app {

inline constexpr std::size_t kLogMax = 20000;
inline constexpr std::size_t kLogKeep = 10000;

// A lock for a few instructions' worth of work: spins briefly, then yields.
class SpinLock {
 public:
  void lock() noexcept;
  bool try_lock() noexcept { return !held_.exchange(true, std::memory_order_acquire); }
  void unlock() noexcept { held_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> held_{false};
};

class LogQueue {
 public:
  LogQueue() = default;
  LogQueue(const LogQueue&) = delete;
  LogQueue& operator=(const LogQueue&) = delete;

  // Appends "[tag] text", or the text alone for an empty tag. Any thread.
  void push(std::string_view tag, std::string_view text);
  // Removes and returns at most `max` lines, oldest first. Any thread.
  std::vector<std::string> take(std::size_t max);
  std::size_t size() const;

 private:
  struct Block {
    std::string bytes;               // the lines one after another
    std::vector<std::size_t> ends;   // end offset of each line in bytes
  };
  Block& writable();
  void trim();
  // Drops the first block, keeping it for reuse when it is not oversized.
  void retireFront();

  mutable SpinLock lock_;
  std::deque<std::unique_ptr<Block>> blocks_;
  std::size_t front_ = 0;  // lines of blocks_.front() already taken or dropped
  std::size_t count_ = 0;  // lines waiting
  std::vector<std::unique_ptr<Block>> spare_;  // emptied blocks kept for reuse
};

}  // namespace tarn::app
