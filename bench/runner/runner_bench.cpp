// Streams a job that prints 1,000,000 short lines through the runner to a
// line callback and compares the time with `cat file | wc -l` on the same
// file in the same run. Not part of the tests: build with -DTARN_BENCH=ON.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>

#include "core/platform/platform.hpp"
#include "core/runner/runner.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double runPipeline(const std::string& file) {
  tarn::platform::SpawnOptions so;
  // The file name travels as $1, never inside the script text.
  so.argv = {"/bin/sh", "-c", "cat \"$1\" | wc -l > /dev/null", "sh", file};
  so.output = tarn::platform::OutputMode::Inherit;
  auto t0 = Clock::now();
  auto c = tarn::platform::spawn(so);
  if (!c) {
    fmt::print(stderr, "pipeline: {}\n", c.error().text());
    std::exit(1);
  }
  (void)tarn::platform::waitChild(c->pid);
  return seconds(Clock::now() - t0);
}

double runRunner(const std::string& file, long expectLines) {
  std::atomic<long> lines{0};
  tarn::runner::Options opts;
  opts.OnLine = [&](const tarn::runner::Line& l) {
    // One stream only here; a relaxed count is all the callback does.
    if (!l.Text.empty()) lines.fetch_add(1, std::memory_order_relaxed);
  };
  tarn::runner::Runner runner(opts);
  tarn::runner::Job job;
  job.Kind = "bench";
  job.Argv = {"cat", file};
  auto t0 = Clock::now();
  auto res = runner.RunJob(job);
  double s = seconds(Clock::now() - t0);
  if (!res || !res->OK() || lines.load() != expectLines) {
    fmt::print(stderr, "runner run failed: lines {}\n", lines.load());
    std::exit(1);
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const long kLines = argc > 1 ? std::atol(argv[1]) : 1'000'000;
  const int kRounds = argc > 2 ? std::atoi(argv[2]) : 7;
  std::string tmpl = (fs::temp_directory_path() / "tarn-bench-XXXXXX").string();
  fs::path dir = ::mkdtemp(tmpl.data());
  fs::path file = dir / "lines.txt";
  {
    std::ofstream out(file, std::ios::binary);
    for (long i = 0; i < kLines; ++i) out << "line " << i << " ok\n";
  }
  const auto size = fs::file_size(file);

  std::vector<double> pipe, run;
  for (int r = 0; r < kRounds; ++r) {  // interleaved so both see the same machine state
    pipe.push_back(runPipeline(file.string()));
    run.push_back(runRunner(file.string(), kLines));
  }
  std::ranges::sort(pipe);
  std::ranges::sort(run);
  const double pipeMed = pipe[pipe.size() / 2], runMed = run[run.size() / 2];
  fmt::print("lines: {}  bytes: {}  rounds: {}\n", kLines, size, kRounds);
  fmt::print("cat file | wc -l : median {:.1f} ms  best {:.1f} ms  ({:.1f} M lines/s)\n", pipeMed * 1e3,
             pipe.front() * 1e3, kLines / pipeMed / 1e6);
  fmt::print("runner + OnLine  : median {:.1f} ms  best {:.1f} ms  ({:.1f} M lines/s)\n", runMed * 1e3,
             run.front() * 1e3, kLines / runMed / 1e6);
  fmt::print("ratio runner / pipeline (median): {:.2f}\n", runMed / pipeMed);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
