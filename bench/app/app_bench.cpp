// The window program's hot paths without a window:
//  - the log queue fed from two threads at once (lines/s, the most lines
//    ever queued), beside a bare deque+mutex doing the same pushes;
//  - one change poll of 1,000 watched files, beside 1,000 bare stat calls;
//  - the file browser's listing of a folder of 10,000 entries, beside a
//    bare directory listing with a sort.
//
//   tarn_app_bench [scratch-folder] [rounds]
// The scratch folder (default /tmp/tarn-app-bench) is filled on first use
// and reused.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "null_window.hpp"
#include "tarnwick/app/app.hpp"
#include "tarnwick/app/browser.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using tarn::bench::NullWindow;

// Converts a steady_clock duration to fractional milliseconds, the unit in which the poll and
// listing timings are printed.
double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes the samples by value, so sorting leaves the caller's vector as it was, and returns the
// element at index size/2. For an even count that is the upper middle: sorted {1, 2, 3, 9} gives
// 3. Every caller passes at least one sample, because the round counts are clamped to 1 or more.
double median(std::vector<double> v) {
  std::ranges::sort(v);
  return v[v.size() / 2];
}

// Builds an App from the default config, with only the working folder and the file list replaced.
// Its load callback returns a Context over this one fixed LoadResult for whatever exeDir it is
// given.
std::unique_ptr<tarn::app::App> makeApp(NullWindow& win, const fs::path& dir, std::vector<std::string> files) {
  tarn::config::Config cfg = tarn::config::Default();
  cfg.Workdir = dir.string();
  cfg.Filelist = std::move(files);
  tarn::config::LoadResult load;
  load.config = cfg;
  tarn::app::AppDeps deps;
  deps.form = &win;
  deps.exeDir = dir.string();
  // The LoadResult is captured by value, so the callback still holds it after makeApp returns.
  deps.load = [load](const std::string& exeDir) { return tarn::context::Context(exeDir, load, {}); };
  return tarn::app::newApp(std::move(deps));
}

void benchLogQueue(int rounds) {
  // Each of the two producers pushes this many lines, so one round queues 5,000,000 lines through
  // the App.
  constexpr int kPerThread = 2'500'000;
  NullWindow win;
  auto app = makeApp(win, fs::temp_directory_path(), {});
  std::vector<double> appRates, dequeRates;
  // The peak is kept across all rounds, not reset per round.
  std::size_t maxQueued = 0;
  for (int r = 0; r < rounds; ++r) {
    // The App: two producers, and this thread sampling the queue size.
    std::atomic<int> running{2};
    auto producer = [&](const char* tag) {
      for (int i = 0; i < kPerThread; ++i) app->log(tag, "line of output from a tool");
      --running;
    };
    const auto t0 = Clock::now();
    std::thread a(producer, "lint:verilator"), b(producer, "lint:verible:err");
    // Samples the queue size every 200 µs while a producer is still running, so a short peak
    // between two samples is not seen.
    while (running > 0) {
      maxQueued = std::max(maxQueued, app->queuedLines());
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    a.join();
    b.join();
    // The rate is both producers' lines over the wall time up to both joins. For example,
    // 5,000,000 lines in 2 s gives 2.5 M lines/s.
    appRates.push_back(2.0 * kPerThread / std::chrono::duration<double>(Clock::now() - t0).count());
    // A last sample after the joins catches the lines still queued. uiTick then drains the queue,
    // so the next round starts empty.
    maxQueued = std::max(maxQueued, app->queuedLines());
    while (app->queuedLines() > 0) app->uiTick();

    // The bare model: the same strings into a deque under a mutex.
    std::mutex mu;
    std::deque<std::string> q;
    auto bare = [&](const char* tag) {
      for (int i = 0; i < kPerThread; ++i) {
        // The line is formatted outside the lock, so the mutex covers only the push and the trim.
        std::string line = fmt::format("[{}] {}", tag, "line of output from a tool");
        std::lock_guard lk(mu);
        q.push_back(std::move(line));
        // Past 20,000 entries the queue is trimmed to the newest 10,000. At 20,001 entries it
        // erases the oldest 10,001.
        if (q.size() > 20000) q.erase(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(q.size() - 10000));
      }
    };
    const auto t1 = Clock::now();
    std::thread c(bare, "lint:verilator"), d(bare, "lint:verible:err");
    c.join();
    d.join();
    // Same formula as the App rate, but no sampler thread runs during this timing.
    dequeRates.push_back(2.0 * kPerThread / std::chrono::duration<double>(Clock::now() - t1).count());
  }
  fmt::print("log queue, 2 threads x {} lines: App {:.1f} M lines/s (median of {}), most queued {}; "
             "bare deque+mutex {:.1f} M lines/s\n",
             kPerThread, median(appRates) / 1e6, rounds, maxQueued, median(dequeRates) / 1e6);
}

// Creates 1,000 one-line files in ten subfolders of 100 each (src00 to src09, chosen by i/100)
// only when a file is missing, so later runs reuse them. For example, i = 357 gives
// poll/src03/mod_0357.sv.
void benchPoll(const fs::path& scratch, int rounds) {
  const fs::path dir = scratch / "poll";
  std::vector<std::string> files;
  for (int i = 0; i < 1000; ++i) {
    fs::path p = dir / fmt::format("src{:02}", i / 100) / fmt::format("mod_{:04}.sv", i);
    if (!fs::exists(p)) {
      fs::create_directories(p.parent_path());
      std::ofstream(p) << "module mod_" << i << "; endmodule\n";
    }
    files.push_back(p.string());
  }
  NullWindow win;
  auto app = makeApp(win, dir, files);
  (void)app->pollWatched();  // records every file
  std::vector<double> polls, stats;
  for (int r = 0; r < rounds; ++r) {
    auto t0 = Clock::now();
    auto changed = app->pollWatched();
    polls.push_back(ms(Clock::now() - t0));
    // Nothing touches the files between polls, so any reported change is printed as unexpected.
    if (!changed.empty()) fmt::print("unexpected change of {} file(s)\n", changed.size());
    t0 = Clock::now();
    struct stat st {};
    int ok = 0;
    // Times 1,000 stat calls on the same paths and counts the ones that succeed.
    for (const auto& f : files) ok += ::stat(f.c_str(), &st) == 0;
    stats.push_back(ms(Clock::now() - t0));
    if (ok != 1000) fmt::print("stat failed for {} file(s)\n", 1000 - ok);
  }
  fmt::print("change poll of 1,000 files: {:.2f} ms (median of {}); 1,000 stat calls {:.2f} ms\n", median(polls),
             rounds, median(stats));
}

// On first use writes 9,000 empty files and 999 folders, then a "done" marker that makes later
// runs skip the creation. Counting the marker, the folder holds 10,000 entries.
void benchListing(const fs::path& scratch, int rounds) {
  const fs::path dir = scratch / "listing";
  if (!fs::exists(dir / "done")) {
    fs::create_directories(dir);
    // i % 3 == 0 picks .txt, so 3,000 files are .txt and 6,000 are .sv. For example, i = 0 gives
    // file_00000.txt and i = 1 gives file_00001.sv.
    for (int i = 0; i < 9000; ++i) std::ofstream(dir / fmt::format("file_{:05}.{}", i, i % 3 ? "sv" : "txt"));
    for (int i = 0; i < 999; ++i) fs::create_directories(dir / fmt::format("folder_{:04}", i));
    std::ofstream(dir / "done");
  }
  // modes[m] holds the timings for the browserFilter value cast from m. The print labels 0 as
  // Verilog files and 1 as all files.
  std::vector<double> modes[2], bare;
  std::size_t entries = 0;
  for (int r = 0; r < rounds; ++r) {
    for (int m = 0; m < 2; ++m) {
      const auto t0 = Clock::now();
      auto got = tarn::app::browserEntries(dir.string(), static_cast<tarn::app::browserFilter>(m));
      modes[m].push_back(ms(Clock::now() - t0));
      // The printed entry count comes only from mode 1: the files plus the folders it returned.
      if (got && m == 1) entries = got->files.size() + got->folders.size();
    }
    const auto t0 = Clock::now();
    std::vector<std::string> names;
    // The baseline lists names only, with no filter and no split into files and folders, then
    // sorts them.
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::ranges::sort(names);
    bare.push_back(ms(Clock::now() - t0));
  }
  fmt::print("browser listing of {} entries: Verilog files {:.2f} ms, all files {:.2f} ms (medians of {}); "
             "bare sorted listing {:.2f} ms\n",
             entries, median(modes[0]), median(modes[1]), rounds, median(bare));
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path scratch = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "tarn-app-bench";
  // A non-numeric argument gives 0 from atoi, which is clamped to 1. The default is 9.
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
  fs::create_directories(scratch);
  // The log queue bench runs a third of the rounds, but at least one: 9 gives 3.
  benchLogQueue(std::max(1, rounds / 3));
  benchPoll(scratch, rounds);
  benchListing(scratch, rounds);
  return 0;
}
