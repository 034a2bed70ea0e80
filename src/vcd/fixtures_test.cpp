// The same facts checked on dumps written by the real simulators from one test
// bench (tests/fixtures/vcd/tb.v; regenerate.sh rebuilds them).
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "vcd/vcd.hpp"

namespace tarn::vcd {
namespace {

namespace fs = std::filesystem;

// The stored dumps and the test bench tb.v are both read from this folder under the source root.
const std::string kFixtures = std::string(TARN_SOURCE_ROOT) + "/tests/fixtures/vcd/";

#ifndef _WIN32
// Looks for an executable file named `tool` in each colon-separated PATH entry, skipping empty
// entries; an unset PATH gives false.
bool onPath(const std::string& tool) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (!rest.empty()) {
    size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    // npos means this was the last entry, so `rest` becomes empty and the loop ends after checking
    // it.
    rest = colon == std::string_view::npos ? "" : rest.substr(colon + 1);
    if (!dir.empty() && ::access((std::string(dir) + "/" + tool).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// Runs a program (no shell) in a folder with its output thrown away.
bool runIn(const fs::path& dir, std::vector<std::string> args) {
  // The pointers point into the strings of `args`, which is taken by value so they stay valid
  // until execvp; execvp needs the list to end in a null pointer.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) return false;
  // In the child: chdir so the simulator writes its files into `dir`, and stdout goes to
  // /dev/null; status 126 means the setup failed, 127 that the program could not be executed.
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    if (!std::freopen("/dev/null", "w", stdout)) ::_exit(126);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  // True only when the child exited normally with status 0; death by a signal, a nonzero status or
  // a failed wait all count as failure.
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

#endif

// A dump written now by the installed iverilog/vvp from the same test bench,
// so a simulator update that changes the format shows up here. Made once.
const std::optional<std::string>& liveIverilogDump() {
  // The lambda runs once, on the first call. Three outcomes: nullopt means the tools are missing
  // and the live tests skip; an empty string means a tool ran but failed and SetUp fails;
  // otherwise it holds the path of the wave.vcd that the run is expected to leave in the folder.
  static const std::optional<std::string> dump = []() -> std::optional<std::string> {
#ifdef _WIN32
    return std::nullopt;  // the live run uses fork/exec; the stored dumps cover Windows
#else
    if (!onPath("iverilog") || !onPath("vvp")) return std::nullopt;
    // The folder is named after the process id, so test processes running at the same time do not
    // share one.
    fs::path dir = fs::temp_directory_path() / ("tarn-vcd-live-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    if (!runIn(dir, {"iverilog", "-g2012", "-o", "sim.vvp", kFixtures + "tb.v"}) ||
        !runIn(dir, {"vvp", "-n", "sim.vvp"}))
      return std::string();  // ran but failed: the tests say so
    return (dir / "wave.vcd").string();
#endif
  }();
  return dump;
}

class SimulatorDump : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    // Only the live parameter depends on the installed tools; the stored dumps always run.
    if (std::string(GetParam()) != "live-iverilog") return;
    if (!liveIverilogDump()) GTEST_SKIP() << "iverilog not found";
    ASSERT_FALSE(liveIverilogDump()->empty()) << "iverilog or vvp failed on tb.v";
  }

  // Runs once after every test of the suite. It removes the whole temporary folder, which is the
  // parent of wave.vcd, and the error_code form keeps a failed removal from throwing.
  static void TearDownTestSuite() {
    if (const auto& d = liveIverilogDump(); d && !d->empty()) {
      std::error_code ec;
      fs::remove_all(fs::path(*d).parent_path(), ec);
    }
  }

  std::string file() const {
    if (std::string(GetParam()) == "live-iverilog") return *liveIverilogDump();
    return kFixtures + GetParam();
  }

  // Verilator puts the design below a TOP scope; iverilog does not.
  std::string path(const std::string& p) const {
    // For example, "tb.clk" becomes "TOP.tb.clk" in verilator.vcd and stays "tb.clk" in the
    // iverilog dumps.
    return std::string(GetParam()) == std::string("verilator.vcd") ? "TOP." + p : p;
  }

  // Converts a duration text into ticks of the dump's timescale; with 1ps, "110ns" gives 110000.
  // On failure it records a non-fatal failure and returns -1, so the comparisons that use the
  // value fail as well.
  int64_t ticks(const Header& h, const char* d) const {
    auto t = h.Timescale.Ticks(d);
    EXPECT_TRUE(t);
    return t ? *t : -1;
  }
};

TEST_P(SimulatorDump, HeaderDeclaresTheTestBench) {
  auto h = Probe(file());
  ASSERT_TRUE(h) << h.error().text();
  EXPECT_EQ(h->Timescale, (Timescale{1, "ps"}));
  EXPECT_EQ(h->TimescaleText, "1ps");
  EXPECT_FALSE(h->Version.empty());
  // Linear search by the simulator-specific path; the ASSERT loop below makes sure the later
  // dereferences never see null.
  auto find = [&](const std::string& p) -> const Var* {
    for (const auto& v : h->Vars)
      if (v.Path == path(p)) return &v;
    return nullptr;
  };
  for (const char* p : {"tb.clk", "tb.rst", "tb.q", "tb.bus", "tb.wide", "tb.big", "tb.level", "tb.dut.clk",
                        "tb.dut.rst", "tb.dut.q"})
    ASSERT_NE(find(p), nullptr) << p;
  EXPECT_EQ(find("tb.big")->Width, 64);
  EXPECT_EQ(find("tb.q")->Width, 4);
  EXPECT_EQ(find("tb.q")->Msb, 3);
  EXPECT_EQ(find("tb.bus")->Width, 8);
  EXPECT_EQ(find("tb.wide")->Width, 40);
  EXPECT_EQ(find("tb.wide")->Msb, 39);
  EXPECT_EQ(find("tb.level")->Type, "real");
  EXPECT_EQ(find("tb.clk")->Width, 1);
  // The simulator ties the clock's port and net to one identifier code.
  EXPECT_EQ(find("tb.clk")->ID, find("tb.dut.clk")->ID);
}

TEST_P(SimulatorDump, StatisticsAgree) {
  auto h = Probe(file());
  ASSERT_TRUE(h);
  auto out =
      Analyze(file(), {"*tb.clk", "*tb.dut.clk", "*tb.bus", "*tb.wide", "*tb.big", "*tb.level", "*tb.dut.q"});
  ASSERT_FALSE(out.error) << out.error->text();
  EXPECT_TRUE(out.result.Unmatched.empty());
  ASSERT_EQ(out.stats.size(), 7u);
  // When a signal is missing it records the failure and still returns a reference; front() exists
  // because the size was asserted to be 7.
  auto stat = [&](const std::string& p) -> const Stats& {
    for (const auto& s : out.stats)
      if (s.Signal == path(p)) return s;
    ADD_FAILURE() << "no statistics for " << p;
    return out.stats.front();
  };
  const int64_t end = ticks(*h, "110ns");
  EXPECT_EQ(out.result.LastTime, end);
  for (const char* clk : {"tb.clk", "tb.dut.clk"}) {
    const Stats& s = stat(clk);
    // Half of the 110ns run is spent high and half low, so HighTicks and LowTicks are each 55ns.
    EXPECT_EQ(s.Transitions, 23) << clk;  // the initial 0 and 22 edges
    EXPECT_EQ(s.First, 0) << clk;
    EXPECT_EQ(s.Last, end) << clk;
    EXPECT_EQ(s.HighTicks, ticks(*h, "55ns")) << clk;
    EXPECT_EQ(s.LowTicks, ticks(*h, "55ns")) << clk;
    EXPECT_EQ(s.Scanned, end) << clk;
  }
  EXPECT_EQ(stat("tb.bus").Max, 0xA5);
  EXPECT_EQ(stat("tb.bus").Min, 0);
  // 40'h80_0000_0001 is 2^39 + 1 = 549755813888 + 1.
  EXPECT_EQ(stat("tb.wide").Max, 549755813889.0);  // 40'h80_0000_0001
  EXPECT_EQ(stat("tb.wide").MaxExact, "");          // a double holds 40 bits
  // The 64-bit counter counts from 2^64-12 up to 2^64-1 on eleven edges.
  EXPECT_EQ(stat("tb.big").Transitions, 12);
  // 2^64 = 18446744073709551616, so 2^64-12 ends in ...604. Adding eleven gives 2^64-1; a double
  // cannot hold these values exactly, so the exact text is compared.
  EXPECT_EQ(stat("tb.big").MinExact, "18446744073709551604");
  EXPECT_EQ(stat("tb.big").MaxExact, "18446744073709551615");
  EXPECT_TRUE(stat("tb.level").Numeric);
  EXPECT_EQ(stat("tb.level").Min, -0.125);
  EXPECT_EQ(stat("tb.level").Max, 2.5);
  EXPECT_EQ(stat("tb.dut.q").Max, 10);
  EXPECT_EQ(stat("tb.dut.q").Last, ticks(*h, "105ns"));
}

TEST_P(SimulatorDump, CounterTakesItsSequence) {
  auto h = Probe(file());
  ASSERT_TRUE(h);
  for (const char* q : {"tb.q", "tb.dut.q"}) {
    // Reads the changes of the counter from 60ns on; the first matched step is expected at 65ns.
    auto trace = SignalChanges(file(), path(q), ticks(*h, "60ns"), 0);
    ASSERT_TRUE(trace) << trace.error().text();
    ASSERT_EQ(trace->Var.Width, 4);
    std::vector<WantedValue> wanted;
    for (const char* lit : {"4'd6", "4'h7", "4'b1000"})
      wanted.push_back({lit, *ParseLiteral(lit, trace->Var.Width)});
    auto m = MatchSequence(trace->Changes, wanted, trace->Var.Width, false);
    ASSERT_FALSE(m.error);
    EXPECT_TRUE(m.match.OK) << q;
    ASSERT_EQ(m.match.Steps.size(), 3u);
    EXPECT_EQ(m.match.Steps[0].Time, ticks(*h, "65ns"));
    EXPECT_EQ(*ValueBits(m.match.Steps[2].Got, 4), "1000");
    // Values 5 and 7 never follow each other.
    wanted = {{"5", "0101"}, {"7", "0111"}};
    auto miss = MatchSequence(trace->Changes, wanted, 4, false);
    EXPECT_FALSE(miss.match.OK);
  }
}

// Expects exactly two changes: all zeros, then 40'h80_0000_0001. ValueBits widens each to 40 bits,
// so a value written with its leading zeros left off compares equal to a full one: "1" + 38 zeros
// + "1" is 40 characters.
TEST_P(SimulatorDump, WideValueReadsTheSameWhetherShortenedOrNot) {
  std::vector<std::string> values;
  auto out = Extract(file(), {path("tb.wide")}, 0, 0,
                     [&](int64_t, std::string_view, std::string_view, std::string_view v) -> Expected<> {
                       values.emplace_back(v);
                       return {};
                     });
  ASSERT_FALSE(out.error);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(*ValueBits(values[0], 40), std::string(40, '0'));
  EXPECT_EQ(*ValueBits(values[1], 40), "1" + std::string(38, '0') + "1");
}

// Test names come from the text before the first dot, e.g. "iverilog.vcd" gives "iverilog".
// "live-iverilog" has no dot, so the whole text is kept and the dash is replaced, since gtest
// parameter names allow only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Simulators, SimulatorDump, ::testing::Values("iverilog.vcd", "verilator.vcd", "live-iverilog"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                           std::string n = p.param;
                           n = n.substr(0, n.find('.'));
                           return n == "live-iverilog" ? std::string("live_iverilog") : n;
                         });

}  // namespace
}  // namespace tarn::vcd
