/*
 * Carries log lines from any number of producer threads to a consumer that drains them in batches,
 * without allocating per line. push appends each line's bytes to the newest Block and records
 * where the line ends. take copies lines out of the oldest Block, starting at front_, and recycles
 * a Block once all its lines are gone. Every public call holds the spin lock for its whole body.
 * When pushes run past kLogMax, trim discards the oldest lines down to kLogKeep, advancing front_
 * or retiring whole blocks.
 */
#include "tarnwick/app/log_queue.hpp"

#include <mutex>
#include <thread>

namespace tarn::app {

namespace {

// A block takes this many lines, or this many bytes, before the next begins.
constexpr std::size_t kBlockLines = 1024;
// Limits that start a new block, not caps on a block's size: one long line still lands whole in
// the current block, so a block can grow well past kBlockBytes.
constexpr std::size_t kBlockBytes = 64 * 1024;
// The most emptied blocks kept for reuse; blocks retired beyond this count are freed.
constexpr std::size_t kSpareBlocks = 8;

inline void cpuRelax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

void SpinLock::lock() noexcept {
  int spins = 0;
  // Test-and-test-and-set: only the exchange writes the flag, and the inner loop below waits with
  // plain loads until the flag looks free before trying again.
  while (held_.exchange(true, std::memory_order_acquire)) {
    while (held_.load(std::memory_order_relaxed)) {
      // `spins` is never reset, so after 100 waits in total every later wait yields instead of
      // pausing.
      if (++spins < 100) {
        cpuRelax();
      } else {
        // The holder may have been preempted: let it run.
        std::this_thread::yield();
      }
    }
  }
}

LogQueue::Block& LogQueue::writable() {
  // A new block is needed when there is none yet, or when the newest already holds 1024 lines or
  // at least 64 KiB.
  if (blocks_.empty() || blocks_.back()->ends.size() >= kBlockLines || blocks_.back()->bytes.size() >= kBlockBytes) {
    std::unique_ptr<Block> b;
    if (!spare_.empty()) {
      b = std::move(spare_.back());
      spare_.pop_back();
    } else {
      b = std::make_unique<Block>();
      // The 256 spare bytes let the line that crosses the byte limit usually fit without a
      // reallocation.
      b->bytes.reserve(kBlockBytes + 256);
      b->ends.reserve(kBlockLines);
    }
    blocks_.push_back(std::move(b));
  }
  return *blocks_.back();
}

void LogQueue::retireFront() {
  front_ = 0;
  std::unique_ptr<Block> done = std::move(blocks_.front());
  blocks_.pop_front();
  // A block that took a huge line gives its memory back.
  if (spare_.size() < kSpareBlocks && done->bytes.capacity() <= 4 * kBlockBytes) {
    done->bytes.clear();
    done->ends.clear();
    spare_.push_back(std::move(done));
  }
}

void LogQueue::trim() {
  // Only called once count_ exceeds kLogMax, so the subtraction cannot wrap: at 20001 waiting
  // lines, drop is 10001.
  std::size_t drop = count_ - kLogKeep;
  count_ = kLogKeep;
  while (drop > 0) {
    Block& first = *blocks_.front();
    const std::size_t left = first.ends.size() - front_;
    // The drop ends inside this block, so it only moves front_; otherwise the block's remaining
    // lines all go and it is retired.
    if (drop < left) {
      front_ += drop;
      return;
    }
    drop -= left;
    retireFront();
  }
}

void LogQueue::push(std::string_view tag, std::string_view text) {
  std::lock_guard lk(lock_);
  Block& b = writable();
  if (!tag.empty()) {
    b.bytes += '[';
    b.bytes += tag;
    b.bytes += "] ";
  }
  b.bytes += text;
  b.ends.push_back(b.bytes.size());
  // Trimming happens here on the producer side, so the queue stays bounded even when nothing calls
  // take.
  if (++count_ > kLogMax) trim();
}

std::vector<std::string> LogQueue::take(std::size_t max) {
  std::vector<std::string> out;
  std::lock_guard lk(lock_);
  out.reserve(std::min(max, count_));
  while (out.size() < max && count_ > 0) {
    Block& first = *blocks_.front();
    // A line starts where the previous line in the block ended, or at offset 0 for the block's
    // first line.
    const std::size_t start = front_ == 0 ? 0 : first.ends[front_ - 1];
    out.emplace_back(first.bytes.data() + start, first.ends[front_] - start);
    --count_;
    // Once the last line of the front block is taken, the block is recycled and front_ restarts at
    // 0.
    if (++front_ == first.ends.size()) retireFront();
  }
  return out;
}

std::size_t LogQueue::size() const {
  std::lock_guard lk(lock_);
  return count_;
}

}  // namespace tarn::app
