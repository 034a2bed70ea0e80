// Times the line diff of two 1,500-line texts (3,000 lines together: the
// largest input that still gets the exact search) and measures the peak heap
// it needs, for a few amounts of change.
//
//   tarn_diff_bench [repeats]
#include <malloc.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/format/diff.hpp"

// Live and peak heap bytes, counted by replacing the global allocator.
namespace {
// Counts bytes by malloc_usable_size, so the allocator's rounding is included in the total.
std::atomic<long long> liveBytes{0};
// Highest liveBytes value reached since main last reset it.
std::atomic<long long> peakBytes{0};

// A zero-byte request becomes one byte, and a failed malloc throws bad_alloc as operator new must.
void* countedAlloc(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (!p) throw std::bad_alloc();
  // Adds the usable size, which can exceed n. countedFree subtracts the same measure, so each
  // allocation and its free cancel out.
  const long long now = liveBytes += static_cast<long long>(malloc_usable_size(p));
  long long peak = peakBytes.load();
  // Raises the peak only while now is larger. A failed compare_exchange_weak reloads peak and
  // retries, so a concurrent allocation never lowers it.
  while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
  }
  return p;
}
void countedFree(void* p) {
  if (!p) return;
  liveBytes -= static_cast<long long>(malloc_usable_size(p));
  std::free(p);
}
}  // namespace

// Scalar and array new, and plain and sized delete, all route through the two counters.
void* operator new(std::size_t n) { return countedAlloc(n); }
void* operator new[](std::size_t n) { return countedAlloc(n); }
void operator delete(void* p) noexcept { countedFree(p); }
void operator delete[](void* p) noexcept { countedFree(p); }
void operator delete(void* p, std::size_t) noexcept { countedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { countedFree(p); }

namespace {

std::string makeLine(std::mt19937& rng, int i) {
  static const char* words[] = {"assign", "wire", "logic", "always_ff", "begin", "end",
                                "if", "else", "q", "d", "clk", "rst_n", "<=", "=", "+"};
  // w spans all 15 word indexes, and n gives 2 to 8 words per line.
  std::uniform_int_distribution<int> w(0, 14), n(2, 8);
  std::string s = "  ";
  for (int k = n(rng); k > 0; --k) s += std::string(words[w(rng)]) + " ";
  // The trailing "// i" makes each line distinct from every other.
  return s + fmt::format("// {}", i);
}

struct Scenario {
  const char* name;
  double changed;  // share of the new lines that differ from the old ones
};

}  // namespace

int main(int argc, char** argv) {
  // Defaults to 5 and is not clamped. With 0 repeats, bestMs stays at 1e300 and the peak stays at
  // 0.
  const int repeats = argc > 1 ? std::atoi(argv[1]) : 5;
  const Scenario scenarios[] = {
      {"1% of lines changed", 0.01},
      {"10% of lines changed", 0.10},
      {"50% of lines changed", 0.50},
      {"every line different", 1.0},
  };
  fmt::print("{:<24} {:>8} {:>12} {:>14} {:>12}\n", "scenario", "changes", "diff ms",
             "peak heap MiB", "diff bytes");
  for (const auto& sc : scenarios) {
    // Reseeding with 42 per scenario makes every scenario draw the same numbers. Only the
    // threshold on u differs between them.
    std::mt19937 rng(42);
    std::string oldText, newText;
    std::uniform_real_distribution<double> u(0, 1);
    for (int i = 0; i < 1500; ++i) {
      std::string line = makeLine(rng, i);
      oldText += line + "\n";
      // A line is replaced with probability changed. At 0.10, about 150 of the 1,500 lines are
      // rewritten.
      newText += (u(rng) < sc.changed ? "  // rewritten " + std::to_string(i) : line) + "\n";
    }
    double bestMs = 1e300;
    long long peak = 0;
    std::size_t size = 0;
    int changes = 0;
    for (int r = 0; r < repeats; ++r) {
      const long long before = liveBytes.load();
      // Resetting the peak to the current live bytes makes peak minus before the heap that the
      // diff call itself adds.
      peakBytes = before;
      const auto t0 = std::chrono::steady_clock::now();
      std::string d = tarn::format::UnifiedDiff("bench.v", oldText, newText, 3);
      const auto t1 = std::chrono::steady_clock::now();
      bestMs = std::min(bestMs, std::chrono::duration<double, std::milli>(t1 - t0).count());
      peak = std::max(peak, peakBytes.load() - before);
      size = d.size();
      changes = 0;
      // Checks the first character after each newline for - or +. The very first line has no
      // newline before it, so it is never counted.
      for (std::size_t p = 0; (p = d.find('\n', p)) != std::string::npos; ++p)
        if (p + 1 < d.size() && (d[p + 1] == '-' || d[p + 1] == '+')) ++changes;
    }
    // Prints the count minus one, the fastest time, and the peak heap in MiB.
    fmt::print("{:<24} {:>8} {:>12.2f} {:>14.2f} {:>12}\n", sc.name, changes - 1, bestMs,
               static_cast<double>(peak) / (1024.0 * 1024.0), size);
  }
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  // On Linux ru_maxrss is in kilobytes, so dividing by 1024 gives MiB.
  fmt::print("process peak RSS: {:.1f} MiB\n", static_cast<double>(ru.ru_maxrss) / 1024.0);
  return 0;
}
