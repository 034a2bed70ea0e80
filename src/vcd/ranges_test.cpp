// The body read in byte ranges side by side must give exactly what one pass
// gives: statistics, change counts, last time and errors, wherever the ranges
// are cut and however many there are.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vcd/internal.hpp"
#include "vcd_files.hpp"
#include "vcd/vcd.hpp"

namespace tarn::vcd {
namespace {

using testing::TempFile;

// Sets TARN_VCD_WORKERS for the life of the object.
class Workers {
 public:
  explicit Workers(size_t n) { ::setenv("TARN_VCD_WORKERS", std::to_string(n).c_str(), 1); }
  ~Workers() { ::unsetenv("TARN_VCD_WORKERS"); }
};

// Everything a caller sees of Analyze and of a counting Extract, as text.
std::string describe(const std::string& path, int64_t start = 0, int64_t end = 0) {
  std::string out;
  auto a = Analyze(path, {});
  out += fmt::format("analyze changes={} last={} error={}\n", a.result.Changes, a.result.LastTime,
                     a.error ? a.error->text() : "-");
  for (const Stats& s : a.stats) {
    out += fmt::format("{} w={} tr={} first={} last={} scanned={} numeric={} min={}{} max={}{} high={} low={} xz={}\n",
                       s.Signal, s.Width, s.Transitions, s.First, s.Last, s.Scanned, s.Numeric,
                       std::signbit(s.Min) ? "-" : "+", s.Min, std::signbit(s.Max) ? "-" : "+", s.Max,
                       s.HighTicks, s.LowTicks, s.XZ);
  }
  auto e = Extract(path, {}, start, end, nullptr);
  out += fmt::format("count changes={} last={} error={}\n", e.result.Changes, e.result.LastTime,
                     e.error ? e.error->text() : "-");
  auto part = Analyze(path, {"top.a", "top.*.w*"});
  out += fmt::format("selected {} changes={}\n", part.stats.size(), part.result.Changes);
  return out;
}

std::string serial(const std::string& path, int64_t start = 0, int64_t end = 0) {
  Workers w(0);
  return describe(path, start, end);
}

// Variables of every kind; "top.a" and "top.alias" share code "!", and
// "top.sub.w2" is declared twice (one statistic, two codes).
constexpr std::string_view kHeader =
    "$timescale 1ns $end\n"
    "$scope module top $end\n"
    "$var wire 1 ! a $end\n"
    "$var wire 1 ! alias $end\n"
    "$var wire 1 \" clk $end\n"
    "$var wire 8 # bus [7:0] $end\n"
    "$var real 64 $ r $end\n"
    "$var wire 1 % n5 $end\n"
    "$scope module sub $end\n"
    "$var wire 4 &a w1 [3:0] $end\n"
    "$var wire 2 longcode w2 [1:0] $end\n"
    "$var wire 2 ' w2 [1:0] $end\n"
    "$upscope $end\n"
    "$upscope $end\n"
    "$enddefinitions $end\n";

// A body of `lines` lines from a fixed seed: plain changes, x and z, reals
// (negative zero among them), odd spacing and CR line ends, keyword lines,
// one-line comments, changes before the first time line, times that go back
// and negative times (outside the default window).
std::string randomBody(unsigned seed, int lines, bool withTimesFirst = false) {
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::string b;
  int64_t t = 0;
  if (withTimesFirst) b += "#0\n";
  const char* codes1[] = {"!", "\"", "%"};
  const char* codesV[] = {"#", "&a", "longcode", "'"};
  for (int i = 0; i < lines; ++i) {
    int k = pick(40);
    if (k < 6) {
      t += pick(4) == 0 ? 0 : 1 + pick(1000);
      b += fmt::format("#{}\n", t);
    } else if (k == 6) {
      b += fmt::format("#{}\n", t - 5 - pick(20));  // time going back
    } else if (k == 7) {
      b += fmt::format("#-{}\n", 1 + pick(9));  // outside the window
    } else if (k == 8) {
      b += fmt::format("#{}\n", int64_t{1} << 40 | pick(1000));  // beyond eight digits
    } else if (k < 22) {
      const char* v = "01xzXZ";
      b += fmt::format("{}{}\n", v[pick(pick(3) ? 2 : 6)], codes1[pick(3)]);
    } else if (k < 32) {
      std::string bits;
      int n = 1 + pick(8);
      for (int j = 0; j < n; ++j) bits += pick(12) ? "01"[pick(2)] : "xz"[pick(2)];
      b += fmt::format("b{} {}\n", bits, codesV[pick(4)]);
    } else if (k == 32) {
      const char* reals[] = {"r0", "r-0", "r2.5", "r-1e3", "r1e300", "rnan", "r0.25"};
      b += fmt::format("{} $\n", reals[pick(7)]);
    } else if (k == 33) {
      b += fmt::format(" 1{}  \n", codes1[pick(3)]);
    } else if (k == 34) {
      b += fmt::format("0{}\r\n", codes1[pick(3)]);
    } else if (k == 35) {
      b += pick(2) ? "$dumpvars\n" : "$end\n";
    } else if (k == 36) {
      b += "$comment one line #12x $end\n";
    } else if (k == 37) {
      b += fmt::format("b{}\t{}\n", pick(2) ? "1010" : "x", codesV[pick(4)]);
    } else if (k == 38) {
      b += "\n";
    } else {
      b += fmt::format("1?{}\n", pick(10));  // undeclared code
    }
  }
  return b;
}

// The ranges are cut at line starts near equal shares, so a sweep over the
// worker count up to the number of lines cuts at nearly every line: right
// before and right after time lines, between a time line and its changes.
TEST(Ranges, EveryCutOfASmallBodyGivesTheOnePassResult) {
  const std::vector<std::string> bodies = {
      randomBody(1, 120),
      randomBody(2, 120, true),
      randomBody(3, 120),
      // A range that starts inside a comment must not read its lines.
      randomBody(4, 60) + "$comment\n#12x\n1!\nb1 #\n$end\n" + randomBody(5, 60),
      randomBody(6, 60) + "#12x\n" + randomBody(7, 60),
  };
  for (size_t i = 0; i < bodies.size(); ++i) {
    TempFile f(std::string(kHeader) + bodies[i]);
    const std::string want = serial(f.path());
    for (size_t n = 1; n <= 130; n += (n < 20 ? 1 : 3)) {
      Workers w(n);
      EXPECT_EQ(describe(f.path()), want) << "body " << i << ", " << n << " workers";
    }
  }
}

TEST(Ranges, LargerBodiesWithTheUsualWorkerCounts) {
  // Several read buffers per range, so lines also cross buffer ends.
  const std::string body = randomBody(7, 600000);
  TempFile f(std::string(kHeader) + body);
  const std::string want = serial(f.path());
  ASSERT_NE(want.find("error=-"), std::string::npos);
  for (size_t n : {1, 2, 3, 7}) {
    Workers w(n);
    EXPECT_EQ(describe(f.path()), want) << n << " workers";
  }
  // A window other than the whole file counts the same way.
  const std::string windowed = serial(f.path(), 300, 5000000);
  for (size_t n : {2, 7}) {
    Workers w(n);
    EXPECT_EQ(describe(f.path(), 300, 5000000), windowed) << n << " workers";
  }
  // The automatic count (whatever this machine has) too.
  ::unsetenv("TARN_VCD_WORKERS");
  EXPECT_EQ(describe(f.path()), want);
}

// Anything the ranges cannot settle on their own is read again in one pass,
// so messages and line numbers are those of the one pass.
TEST(Ranges, IrregularBodiesGiveTheOnePassResult) {
  const std::string before = randomBody(11, 3000, true), after = randomBody(12, 3000);
  struct Case {
    const char* name;
    std::string middle;
  };
  const std::vector<Case> cases = {
      {"bad time", "#12x\n"},
      {"bad time at a line's end", "1!\n#\n"},
      {"comment over lines hiding a bad time", "$comment\n#12x\n1!\n$end\n"},
      {"comment never ended", "$comment\n1!\n"},
      {"time beyond 64 bits", "#99999999999999999999\n"},
  };
  for (const auto& c : cases) {
    TempFile f(std::string(kHeader) + before + c.middle + after);
    const std::string want = serial(f.path());
    for (size_t n : {1, 2, 3, 7}) {
      Workers w(n);
      EXPECT_EQ(describe(f.path()), want) << c.name << ", " << n << " workers";
    }
  }
  // The message names the line in the file, as the one pass does.
  TempFile f(std::string(kHeader) + before + "#12x\n" + after);
  Workers w(7);
  auto a = Analyze(f.path(), {});
  ASSERT_TRUE(a.error);
  const int64_t line = 15 + 1 + 3000 + 1;  // header, "#0", the lines before, the bad one
  EXPECT_EQ(a.error->text(), fmt::format("{}:{}: bad time \"12x\"", f.path(), line));
}

TEST(Ranges, EmptyBodiesAndNoLastLineFeed) {
  for (std::string body : {"", "\n", "#5", "1!", "#5\n1!", "1!\n#7\n0!"}) {
    TempFile f(std::string(kHeader) + body);
    const std::string want = serial(f.path());
    for (size_t n : {1, 2, 3, 7}) {
      Workers w(n);
      EXPECT_EQ(describe(f.path()), want) << Quote(body) << ", " << n << " workers";
    }
  }
}

TEST(Ranges, WorkerCount) {
  ::unsetenv("TARN_VCD_WORKERS");
  // Small bodies are read in one pass; the variable overrides.
  EXPECT_EQ(detail::bodyWorkers(1 << 20, 0), 0u);
  Workers w(3);
  EXPECT_EQ(detail::bodyWorkers(10, 0), 3u);
}

}  // namespace
}  // namespace tarn::vcd
