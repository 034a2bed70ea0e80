// tarnctl vcd, run as the real program: the dumps that vvp and a Verilator
// model wrote from one test bench (tests/fixtures/vcd), plus small hand-made
// files for the edges and the errors.
#include <gtest/gtest.h>

#include <ostream>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/textutil/textutil.hpp"
#include "ctl_run.hpp"
#include "tarnctl/vcd_cmd.hpp"

namespace tarn::ctl {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing::CtlRun;
using testing::has;
using testing::runCtl;
using testsupport::readFile;

// Ends in a slash, so fixture names are appended by plain concatenation; the argument table strips
// that slash again where the expected message names the folder itself.
const std::string kFixtures = std::string(TARN_SOURCE_ROOT) + "/tests/fixtures/vcd/";

// Runs the program with this folder as its working directory, so relative names on the command
// line, such as "nosuch.vcd" or "in.vcd", resolve inside it, and the messages show the resulting
// absolute path.
testing::CtlOptions inDir(const fs::path& dir) {
  testing::CtlOptions o;
  o.dir = dir;
  return o;
}

// A private folder, removed with the object; paths as text for the
// command lines.
struct Dir : testsupport::TempDir {
  Dir() : TempDir("tarnctl-vcd") {}
  // Returns the written file's path as text, ready to go into an argument vector.
  std::string write(const std::string& name, const std::string& content) const {
    return TempDir::write(name, content).string();
  }
  // Only builds the path and creates nothing, so it serves for --out targets and for files a
  // converter is to write.
  std::string file(const std::string& name) const { return (path / name).string(); }
};

// Throws on text that is not valid JSON, so a malformed report ends the test with an exception
// instead of passing.
nlohmann::json parse(const std::string& s) { return nlohmann::json::parse(s); }

// top.a (1 bit, "!"), top.q (4 bits, "#"), top.r (real, "%"), top.b (1 bit, "&").
constexpr const char* kHeader =
    "$date today $end\n"
    "$timescale 1ns $end\n"
    "$scope module top $end\n"
    "$var wire 1 ! a $end\n"
    "$var wire 4 # q [3:0] $end\n"
    "$var real 64 % r $end\n"
    "$var wire 1 & b $end\n"
    "$upscope $end\n"
    "$enddefinitions $end\n";

// top.q taking the values at 10, 20, 30 ...
std::string qValues(const std::vector<int>& values) {
  // Every file starts from kHeader, so "#" is the 4-bit top.q and each value becomes one timestamp
  // line plus one vector change: {6, 9} gives "#10\nb0110 #\n#20\nb1001 #\n".
  std::string s = kHeader;
  // Times start at 10 and step by 10, so the n-th value (counting from 0) lands at 10 + 10n; the
  // check table's expected "@10ns", "@20ns" and so on rely on this.
  int t = 10;
  for (int v : values) {
    std::string bits;
    // Bit 3 comes first, so the most significant bit leads. Only the low four bits of each value
    // are kept, so 17 would be written as 0001.
    for (int b = 3; b >= 0; --b) bits += ((v >> b) & 1) ? '1' : '0';
    s += "#" + std::to_string(t) + "\nb" + bits + " #\n";
    t += 10;
  }
  return s;
}

// ---- Arguments ------------------------------------------------------------------------

struct ArgCase {
  std::vector<std::string> args;
  // The exit code the case must end with; the table uses 2 for usage errors, 3 for a file that
  // cannot be read and 1 for a pattern that matches nothing.
  int code;
  std::string err;  // expected on stderr
};
// GoogleTest calls this to name a parameter in its messages, so a failure shows the command line
// instead of a byte dump of the struct.
void PrintTo(const ArgCase& c, std::ostream* os) {
  for (const auto& a : c.args) *os << a << ' ';
}

class VcdArgsTable : public ::testing::TestWithParam<ArgCase> {};

// Each case runs inside the fixtures folder, and stderr only has to contain the expected message,
// not equal it.
TEST_P(VcdArgsTable, CodesAndMessages) {
  const auto& c = GetParam();
  auto r = runCtl(c.args, inDir(kFixtures));
  EXPECT_EQ(r.code, c.code) << r.err;
  EXPECT_TRUE(has(r.err, c.err)) << r.err;
}

// The subcommand is matched without regard to case ("STATS", "Signals"), while an unknown one is
// echoed lower-cased. "." resolves to the fixtures folder itself, which is reported without its
// trailing slash. An extra positional word ("ignored") is tolerated, and a filter that matches
// nothing gives exit 1 with the pattern quoted.
INSTANTIATE_TEST_SUITE_P(
    Table, VcdArgsTable,
    ::testing::Values(
        ArgCase{{"vcd"}, 2, "tarnctl vcd: needs a subcommand: info, signals, dump, stats, check\n"},
        ArgCase{{"vcd", "Frob", "x.vcd"}, 2,
                "tarnctl vcd: unknown subcommand \"frob\" (have: info, signals, dump, stats, check)\n"},
        ArgCase{{"vcd", "STATS"}, 2, "tarnctl vcd stats: needs a waveform file\n"},
        ArgCase{{"vcd", "info", "nosuch.vcd"}, 3,
                "tarnctl vcd info: " + kFixtures + "nosuch.vcd does not exist\n"},
        ArgCase{{"vcd", "signals", "."}, 3, "tarnctl vcd signals: " + kFixtures.substr(0, kFixtures.size() - 1) +
                                                " does not exist\n"},
        ArgCase{{"vcd", "Signals", "iverilog.vcd", "ignored", "--filter", "nosuch"}, 1,
                "tarnctl vcd signals: no signal matches \"nosuch\"\n"}));

// ---- The real simulators' dumps ----------------------------------------------------------

// Paths differ between the simulators (Verilator adds a TOP scope), so
// patterns start with "*".
class RealDump : public ::testing::TestWithParam<std::string> {
 protected:
  // GetParam() is the fixture's file name; the full path is what the reports echo back.
  std::string file() const { return kFixtures + GetParam(); }
};

// The two simulators' dumps of one bench must give the same header facts: a 1ps timescale, 10
// variables in 2 scopes and a last time of 110000 ticks.
TEST_P(RealDump, InfoAndScan) {
  auto r = runCtl({"vcd", "info", file(), "--scan"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The byte count is read from the filesystem, so the expectation holds for both fixture files,
  // whose sizes differ.
  EXPECT_TRUE(has(r.out, "file      : " + file() + " (" + std::to_string(fs::file_size(file())) + " bytes)\n"));
  EXPECT_TRUE(has(r.out, "timescale : 1ps (1ps)\n"));
  EXPECT_TRUE(has(r.out, "variables : 10 in 2 scope(s)\n"));
  EXPECT_TRUE(has(r.out, "last time : 110000 (110000ps)\n"));
  // Without --scan the JSON form reports "scanned": false and has no "samples" count, because the
  // body is not read.
  auto j = runCtl({"vcd", "info", file(), "--json"});
  ASSERT_EQ(j.code, 0) << j.err;
  auto doc = parse(j.out);
  EXPECT_EQ(doc["command"], "vcd");
  EXPECT_EQ(doc["scanned"], false);
  EXPECT_FALSE(doc.contains("samples"));
  EXPECT_EQ(doc["variables"], 10);
  EXPECT_EQ(doc["scopes"], 2);
  EXPECT_EQ(doc["timescale"], "1ps");
}

TEST_P(RealDump, SignalsStatsAndDump) {
  // The leading "*" absorbs the extra scope one simulator adds, so one pattern selects the same
  // signal in both files.
  auto s = runCtl({"vcd", "signals", file(), "--filter", "*tb.q", "--json"});
  ASSERT_EQ(s.code, 0) << s.err;
  auto sig = parse(s.out);
  ASSERT_EQ(sig["count"], 1);
  EXPECT_EQ(sig["signals"][0]["width"], 4);
  EXPECT_EQ(sig["signals"][0]["msb"], 3);
  EXPECT_EQ(sig["signals"][0]["name"], "q");

  // clk spends 55000ps at 1 and 55000ps at 0. The bus shows "-" in the 1/0 column, as the
  // multi-bit signals in the stats tests do. Its range top of 165 is the hA5 that the dump below
  // shows at 22000ps.
  auto st = runCtl({"vcd", "stats", file(), "--signal", "*tb.clk,*tb.bus"});
  ASSERT_EQ(st.code, 0) << st.err;
  EXPECT_TRUE(has(st.out, "55000ps / 55000ps      0 .. 1\n")) << st.out;
  EXPECT_TRUE(has(st.out, "-                      0 .. 165\n")) << st.out;
  EXPECT_TRUE(has(st.out, "2 signal(s), file ends at 110000ps\n")) << st.out;

  // The 64-bit counter from 2^64-12 up to 2^64-1, whole in both forms.
  auto big = runCtl({"vcd", "stats", file(), "--signal", "*tb.big"});
  // Both extremes must come out as exact integers. A double would round them both to one value, so
  // the text form and the JSON form (read through uint64_t) are checked separately.
  EXPECT_TRUE(has(big.out, "18446744073709551604 .. 18446744073709551615\n")) << big.out;
  auto bigJson = runCtl({"vcd", "stats", file(), "--signal", "*tb.big", "--json"});
  auto bj = parse(bigJson.out);
  EXPECT_EQ(bj["signals"][0]["min"].get<uint64_t>(), UINT64_MAX - 11);
  EXPECT_EQ(bj["signals"][0]["max"].get<uint64_t>(), UINT64_MAX);

  // The hex spelling turns each vector into "h" plus upper-case digits. Times are shown in the
  // file's unit, so tick 22000 of 1ps is "22000ps".
  auto d = runCtl({"vcd", "dump", file(), "--signal", "*tb.bus", "--format", "transitions", "--values", "hex"});
  ASSERT_EQ(d.code, 0) << d.err;
  EXPECT_EQ(d.out, "0ps h0\n22000ps hA5\n52000ps h3C\n");
  // This count line on stderr belongs to the streaming forms written to stdout. It names the
  // timescale because the file declares one.
  EXPECT_EQ(d.err, "tarnctl vcd dump: 3 sample(s) written to stdout (timescale 1ps)\n");

  // --from 40ns becomes 40000 ticks of 1ps, so only the change at 42000ps falls in the window; the
  // decimal spelling prints the wide value as one number.
  auto w = runCtl({"vcd", "dump", file(), "--signal", "*tb.wide", "--format", "transitions", "--values", "dec",
                   "--from", "40ns"});
  EXPECT_EQ(w.out, "42000ps 549755813889\n");
}

TEST_P(RealDump, CheckSequences) {
  // Six checks pass: the two that every check run in these tests shows (has variables, has
  // changes), plus one each for --expect, --activity, --min-time and --sequence.
  auto ok = runCtl({"vcd", "check", file(), "--expect", "*tb.q", "--activity", "*tb.clk", "--min-changes", "23",
                    "--min-time", "110ns", "--sequence", "*tb.q=4'd6->4'd7->4'd8"});
  EXPECT_EQ(ok.code, 0) << ok.out << ok.err;
  // The clock's 23 changes exactly meet --min-changes 23, so a count equal to the minimum passes.
  EXPECT_TRUE(has(ok.out, "activity *tb.clk             23 change(s), required 23\n")) << ok.out;
  EXPECT_TRUE(has(ok.out, "4'd6@65000ps -> 4'd7@75000ps -> 4'd8@85000ps\n")) << ok.out;
  EXPECT_TRUE(has(ok.out, "checks    : 6 passed, 0 failed\n")) << ok.out;

  // Without --allow-gaps the change after 6 is 7, not 8, so the sequence fails with exit 1. Its
  // check sits at index 2, after the two default checks.
  auto strict = runCtl({"vcd", "check", file(), "--sequence", "*tb.q=4'd6->4'd8", "--json"});
  EXPECT_EQ(strict.code, 1);
  auto doc = parse(strict.out);
  EXPECT_EQ(doc["ok"], false);
  EXPECT_EQ(doc["lastTime"], 110000);
  const auto& seq = doc["checks"][2];
  EXPECT_EQ(seq["name"], "sequence *tb.q=4'd6->4'd8");
  // vvp writes "b111", Verilator "b0111": the detail shows the file's spelling.
  EXPECT_TRUE(has(seq["detail"], "expected 4'd8 as the change after 4'd6@65000ps, saw 7 (b")) << seq["detail"];
  EXPECT_TRUE(has(seq["detail"], ") at 75000ps")) << seq["detail"];
  EXPECT_EQ(seq["steps"][0]["time"], 65000);

  // With --allow-gaps the 7 between 6 and 8 is stepped over and counted, and the check passes.
  auto gaps = runCtl({"vcd", "check", file(), "--sequence", "*tb.q=4'd6->4'd8", "--allow-gaps"});
  EXPECT_EQ(gaps.code, 0);
  EXPECT_TRUE(has(gaps.out, "4'd6@65000ps -> 4'd8@85000ps, 1 change(s) stepped over\n")) << gaps.out;
}

// Each RealDump test runs once for each simulator's fixture.
INSTANTIATE_TEST_SUITE_P(Simulators, RealDump, ::testing::Values("iverilog.vcd", "verilator.vcd"));

// ---- info and signals --------------------------------------------------------------------

TEST(VcdInfo, HeaderOnlyAndMissingSections) {
  // The file has no $date and declares one variable outside any scope. The report counts both
  // variables but only one scope, and shows "-" for the missing section.
  Dir d;
  auto f = d.write("h.vcd", "$timescale 1ns $end\n$scope module top $end\n$var wire 1 ! a $end\n"
                            "$upscope $end\n$var wire 1 \" lone $end\n$enddefinitions $end\n");
  auto r = runCtl({"vcd", "info", f, "--scan"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(has(r.out, "date      : -\n"));
  EXPECT_TRUE(has(r.out, "variables : 2 in 1 scope(s)\n"));
  // --scan over a body with no changes gives 0 changes and a last time of 0, still shown in the
  // file's unit.
  EXPECT_TRUE(has(r.out, "changes   : 0\nlast time : 0 (0ns)\n")) << r.out;
  // In JSON a last time of zero is left out rather than written as 0, while "scanned" records that
  // the body was read.
  auto j = parse(runCtl({"vcd", "info", f, "--scan", "--json"}).out);
  EXPECT_EQ(j["date"], "-");
  EXPECT_EQ(j["vcdVersion"], "-");
  EXPECT_EQ(j["version"], "2.2.0");  // the envelope's, never shadowed
  EXPECT_EQ(j["scanned"], true);
  EXPECT_FALSE(j.contains("lastTime"));
  EXPECT_FALSE(j.contains("samples"));
  // Without --scan the text report adds a note pointing to that option.
  auto plain = runCtl({"vcd", "info", f});
  EXPECT_TRUE(has(plain.out, "note      : --scan counts the changes and reports the last time\n"));
  // --quiet moves the text report from stdout to stderr rather than dropping it.
  auto quiet = runCtl({"vcd", "info", f, "--quiet"});
  EXPECT_EQ(quiet.out, "");
  EXPECT_TRUE(has(quiet.err, "date      : -\n"));
}

TEST(VcdInfo, LastTimeBeyondSixtyFourBitsOfTheUnitIsWrittenWhole) {
  // 2^63-1 ticks of 100s: the product needs more than 64 bits.
  Dir d;
  auto f = d.write("t.vcd", "$timescale 100s $end\n$var wire 1 ! a $end\n$enddefinitions $end\n"
                            "#9223372036854775807\n1!\n");
  auto r = runCtl({"vcd", "info", f, "--scan"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The expected seconds value is the tick count with two zeros appended, which is what a product
  // taken in 128 bits gives for a factor of 100; 64 bits could not hold it.
  EXPECT_TRUE(has(r.out, "last time : 9223372036854775807 (922337203685477580700s)\n")) << r.out;
}

// A port and the nets it reaches share one identifier code: the file holds
// each change of it once, and so do the counts of the file's changes; each
// variable still has its own changes.
TEST(VcdInfo, ACodeSharedByThreeVariablesCountsEachChangeOnce) {
  Dir d;
  // Identifier "!" is declared three times (tb.clk, tb.dut.clk, tb.dut.core.clk) and "\"" once,
  // for rst. The body has four changes of "!" and two of rst: six lines of changes in all.
  auto f = d.write("alias.vcd",
                   "$timescale 1ns $end\n$scope module tb $end\n$var wire 1 ! clk $end\n"
                   "$scope module dut $end\n$var wire 1 ! clk $end\n$scope module core $end\n"
                   "$var wire 1 ! clk $end\n$upscope $end\n$upscope $end\n$var wire 1 \" rst $end\n"
                   "$upscope $end\n$enddefinitions $end\n#0\n0!\n1\"\n#5\n1!\n#10\n0!\n0\"\n#15\n1!\n");
  auto info = runCtl({"vcd", "info", f, "--scan"});
  ASSERT_EQ(info.code, 0) << info.err;
  // The file's change count is six, one per change line, however many variables read each line.
  EXPECT_TRUE(has(info.out, "changes   : 6\n")) << info.out;
  EXPECT_EQ(parse(runCtl({"vcd", "info", f, "--scan", "--json"}).out)["samples"], 6);
  // tb.dut.* matches tb.dut.clk and tb.dut.core.clk, each with the code's four changes, so the
  // activity check counts 4 + 4 = 8.
  auto check = runCtl({"vcd", "check", f, "--activity", "tb.dut.*"});
  EXPECT_EQ(check.code, 0) << check.out << check.err;
  EXPECT_TRUE(has(check.out, "variables : 4, changes: 6, last time: 15ns\n")) << check.out;
  EXPECT_TRUE(has(check.out, "has changes                  6 value change(s) in the file\n")) << check.out;
  // Each of the two variables below tb.dut sees all four changes of the code.
  EXPECT_TRUE(has(check.out, "activity tb.dut.*            8 change(s), required 1\n")) << check.out;
  // In the per-variable statistics each of the three clk variables gets all four changes of the
  // shared code, and rst gets its own two.
  auto stats = parse(runCtl({"vcd", "stats", f, "--json"}).out);
  ASSERT_EQ(stats["signals"].size(), 4u);
  for (int i : {0, 1, 2}) EXPECT_EQ(stats["signals"][i]["transitions"], 4) << i;
  EXPECT_EQ(stats["signals"][3]["transitions"], 2);
}

TEST(VcdSignals, NoMatchAndJson) {
  Dir d;
  auto f = d.write("s.vcd", std::string(kHeader) + "#0\n1!\n");
  // A filter that matches nothing gives exit 1 in both forms; the text form still prints the zero
  // count.
  auto r = runCtl({"vcd", "signals", f, "--filter", "nosuch"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "0 signal(s)\n");
  EXPECT_EQ(r.err, "tarnctl vcd signals: no signal matches \"nosuch\"\n");
  auto j = runCtl({"vcd", "signals", f, "--filter", "nosuch", "--json"});
  EXPECT_EQ(j.code, 1);
  auto doc = parse(j.out);
  EXPECT_EQ(doc["ok"], false);
  EXPECT_EQ(doc["exitCode"], 1);
  EXPECT_EQ(doc["count"], 0);
  EXPECT_EQ(doc["unmatched"], nlohmann::json::array({"nosuch"}));
  // When nothing matched, the JSON form writes null for the signal list.
  EXPECT_TRUE(doc["signals"].is_null());
  // Only the --filter patterns are judged here: "ignored", given to --signal, draws no message,
  // and each unmatched filter pattern gets its own line.
  auto two = runCtl({"vcd", "signals", f, "--filter", "top.a,top.[qr]", "--signal", "ignored"});
  EXPECT_EQ(two.code, 1) << two.err;
  EXPECT_EQ(two.err, "tarnctl vcd signals: no signal matches \"top.[qr]\"\n");
  // "[qr]" without * or ? is compared exactly, so only top.a is listed.
  EXPECT_EQ(two.out, "top.a                                        wire       w=1    [0:0]\n1 signal(s)\n");
  // "?" stands for exactly one character, so all four single-letter names under top are listed.
  auto glob = runCtl({"vcd", "signals", f, "--filter", "top.?"});
  EXPECT_TRUE(has(glob.out, "4 signal(s)\n")) << glob.out;
}

TEST(VcdSignals, InvalidUtf8InPathsIsReplacedInJson) {
  Dir d;
  // The scope and variable names carry bytes that are not valid UTF-8: a 0xff, and a 0xc3 with
  // nothing after it.
  auto f = d.write("u.vcd", "$scope module t\xff $end\n$var wire 1 ! a<\xc3 $end\n$enddefinitions $end\n");
  auto j = runCtl({"vcd", "signals", f, "--json"});
  ASSERT_EQ(j.code, 0) << j.err;
  // Each bad byte becomes U+FFFD in the JSON text, while "<" is left as it is on stdout; parse()
  // then proves the output is valid JSON.
  EXPECT_TRUE(has(j.out, "\"path\": \"t\\ufffd.a<\\ufffd\"")) << j.out;
  auto doc = parse(j.out);  // valid JSON
  EXPECT_EQ(doc["count"], 1);
}

// ---- dump ---------------------------------------------------------------------------------

struct DumpCase {
  std::string name;
  std::string body;  // after kHeader
  std::vector<std::string> args;
  int code;
  std::string out;  // exact stdout ("*" = not checked)
  std::string err;  // part of stderr ("" = not checked)
};
// Test names in ctest's list: the case's own name, not a byte dump.
void PrintTo(const DumpCase& c, std::ostream* os) { *os << c.name; }

class VcdDumpTable : public ::testing::TestWithParam<DumpCase> {};

TEST_P(VcdDumpTable, OutputAndCode) {
  const auto& c = GetParam();
  Dir d;
  auto f = d.write("d.vcd", std::string(kHeader) + c.body);
  std::vector<std::string> args{"vcd", "dump", f};
  args.insert(args.end(), c.args.begin(), c.args.end());
  auto r = runCtl(args);
  EXPECT_EQ(r.code, c.code) << r.err;
  // "*" skips the stdout comparison where the output is long or beside the point, as after a
  // failed read.
  if (c.out != "*") {
    EXPECT_EQ(r.out, c.out);
  }
  EXPECT_TRUE(has(r.err, c.err)) << r.err;
}

// top.a changes at ticks 0, 10 and 20, to 0, 1 and 0; most dump cases select it.
const std::string kThree = "#0\n0!\n#10\n1!\n#20\n0!\n";

// --max 2 stops before the third change and still exits 0, because the limit was asked for;
// exactly two changes give no truncation; 0 or a negative value means no limit. --format is
// lower-cased but not trimmed, while --values is both, and is checked only for transitions. A bare
// --to 5 counts ticks, and --to 0 means no end. The bin spelling pads to the signal's width, x
// values stay as written, and several selected signals add the name to each line.
INSTANTIATE_TEST_SUITE_P(
    Table, VcdDumpTable,
    ::testing::Values(
        DumpCase{"NoPattern", kThree, {}, 2, "",
                 "tarnctl vcd: vcd dump needs --signal (a name or a glob; see 'tarnctl vcd signals')\n"},
        DumpCase{"FilterServesAsPattern", kThree, {"--filter", "top.a", "--format", "jsonl"}, 0,
                 "{\"time\":0,\"signal\":\"top.a\",\"value\":\"0\"}\n{\"time\":10,\"signal\":\"top.a\",\"value\":"
                 "\"1\"}\n{\"time\":20,\"signal\":\"top.a\",\"value\":\"0\"}\n",
                 "tarnctl vcd dump: 3 sample(s) written to stdout (timescale 1ns)\n"},
        DumpCase{"MaxTwoOfThree", kThree, {"--signal", "top.a", "--format", "csv", "--max", "2"}, 0,
                 "time,signal,value\n0,top.a,0\n10,top.a,1\n",
                 "tarnctl vcd dump: stopped at --max 2 samples (truncated=true in the report)\n"},
        DumpCase{"MaxExactlyTwo", "#0\n0!\n#10\n1!\n", {"--signal", "top.a", "--format", "csv", "--max", "2"}, 0,
                 "time,signal,value\n0,top.a,0\n10,top.a,1\n", ""},
        DumpCase{"MaxZeroIsNoLimit", kThree, {"--signal", "top.a", "--format", "csv", "--max", "0"}, 0,
                 "time,signal,value\n0,top.a,0\n10,top.a,1\n20,top.a,0\n", ""},
        DumpCase{"MaxNegativeIsNoLimit", kThree, {"--signal", "top.a", "--format", "csv", "--max", "-1"}, 0,
                 "time,signal,value\n0,top.a,0\n10,top.a,1\n20,top.a,0\n", ""},
        DumpCase{"MaxNotANumber", kThree, {"--signal", "top.a", "--max", "10k"}, 2, "",
                 "tarnctl vcd: --max expects a number, got \"10k\"\n"},
        DumpCase{"FormatUpperCase", kThree, {"--signal", "top.a", "--format", "CSV", "--to", "5"}, 0,
                 "time,signal,value\n0,top.a,0\n", ""},
        DumpCase{"FormatWithBlank", kThree, {"--signal", "top.a", "--format", " csv"}, 2, "",
                 "tarnctl vcd: --format expects json, jsonl, csv or transitions, got \" csv\"\n"},
        DumpCase{"ValuesIgnoredForCsv", kThree, {"--signal", "top.a", "--format", "csv", "--values", "foo"}, 0,
                 "*", ""},
        DumpCase{"ValuesCheckedForTransitions", kThree,
                 {"--signal", "top.a", "--format", "transitions", "--values", "foo"}, 2, "",
                 "tarnctl vcd: --values expects vcd, bin, dec or hex, got \"foo\"\n"},
        DumpCase{"TransitionsSpellings", "#10\nb1010 #\n#20\nbx1 #\n#30\nb1 #\n",
                 {"--signal", "top.q", "--format", "transitions", "--values", "HEX"}, 0,
                 "10ns hA\n20ns bx1\n30ns h1\n", ""},
        DumpCase{"TransitionsBinFillsToWidth", "#10\nb1 #\n#20\nr1.5 %\n",
                 {"--signal", "top.q,top.r", "--format", "transitions", "--values", "bin"}, 0,
                 "10ns top.q = 0001\n20ns top.r = r1.5\n", ""},
        DumpCase{"TransitionsSeveralSignals", kThree + "1&\n",
                 {"--signal", "top.a,top.b", "--format", "transitions", "--from", "10ns", "--to", "20"}, 0,
                 "10ns top.a = 1\n20ns top.a = 0\n20ns top.b = 1\n", ""},
        DumpCase{"ToZeroMeansNoEnd", kThree, {"--signal", "top.a", "--format", "csv", "--from", "10", "--to", "0"}, 0,
                 "time,signal,value\n10,top.a,1\n20,top.a,0\n", ""},
        DumpCase{"NoChangeSelectedCsvHeaderOnly", kThree, {"--signal", "top.b", "--format", "csv"}, 0,
                 "time,signal,value\n", "0 sample(s) written to stdout"},
        DumpCase{"UnmatchedPatternExits1", kThree, {"--signal", "top.a,nosuch", "--format", "csv", "--quiet"}, 1,
                 "time,signal,value\n0,top.a,0\n10,top.a,1\n20,top.a,0\n",
                 "tarnctl vcd dump: no signal matches \"nosuch\"\n"},
        DumpCase{"CsvQuotesWhereNeeded", "#0\nb1,0 #\nb\"1 #\n", {"--signal", "top.q", "--format", "csv"}, 0,
                 "time,signal,value\n0,top.q,\"b1,0\"\n0,top.q,\"b\"\"1\"\n", ""},
        DumpCase{"DurationOverflow", kThree, {"--signal", "top.a", "--from", "99999999999s"}, 2, "",
                 "tarnctl vcd: --from: duration \"99999999999s\" is too long: it does not fit in 64-bit ticks of "
                 "1ns\n"},
        DumpCase{"TickCountOverflow", kThree, {"--signal", "top.a", "--to", "99999999999999999999"}, 2, "",
                 "tarnctl vcd: --to: \"99999999999999999999\" is not a tick count\n"},
        DumpCase{"BadUnit", kThree, {"--signal", "top.a", "--to", "5 ns"}, 2, "",
                 "tarnctl vcd: --to: unknown time unit \" ns\"\n"},
        DumpCase{"BadBody", kThree + "#x\n", {"--signal", "top.a", "--format", "jsonl"}, 3, "*",
                 "tarnctl vcd dump: "}),
    [](const auto& p) { return p.param.name; });

// Without $timescale, a time with a unit is refused as a usage error before anything is written,
// while a bare tick count works and the transitions form shows times as "N ticks".
TEST(VcdDump, NoTimescaleNeedsTickCounts) {
  Dir d;
  auto f = d.write("n.vcd", "$var wire 1 ! a $end\n$enddefinitions $end\n#0\n0!\n#100\n1!\n#200\n0!\n");
  auto unit = runCtl({"vcd", "dump", f, "--signal", "a", "--from", "100ns"});
  EXPECT_EQ(unit.code, 2);
  EXPECT_EQ(unit.out, "");
  EXPECT_EQ(unit.err,
            "tarnctl vcd: --from: the file declares no timescale, so \"100ns\" cannot be converted; use a tick "
            "count\n");
  auto ticks = runCtl({"vcd", "dump", f, "--signal", "a", "--from", "100", "--format", "transitions"});
  EXPECT_EQ(ticks.code, 0) << ticks.err;
  EXPECT_EQ(ticks.out, "100 ticks 1\n200 ticks 0\n");
  // The stderr count line leaves out the timescale part when the file declares none.
  EXPECT_EQ(ticks.err, "tarnctl vcd dump: 2 sample(s) written to stdout\n");
}

// With 10ps ticks, --from 50ps is 5 ticks, so only the change at tick 10 falls in the window, and
// "from" is reported in ticks.
TEST(VcdDump, JsonReportOnStdoutAndInAFile) {
  Dir d;
  auto f = d.write("j.vcd", "$timescale 10ps $end\n$var wire 1 ! a<b $end\n$enddefinitions $end\n#0\n0!\n#10\n1!\n");
  auto r = runCtl({"vcd", "dump", f, "--signal", "a<b", "--from", "50ps"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(has(r.out, "\"signal\": \"a<b\"")) << r.out;
  // The JSON form on stdout writes no count line to stderr.
  EXPECT_EQ(r.err, "");  // the JSON form says nothing on stdout's behalf
  auto doc = parse(r.out);
  EXPECT_EQ(doc["timescale"], "10ps");
  EXPECT_EQ(doc["from"], 5);
  EXPECT_FALSE(doc.contains("to"));
  EXPECT_FALSE(doc.contains("truncated"));
  EXPECT_EQ(doc["count"], 1);
  EXPECT_EQ(doc["samples"][0]["time"], 10);

  // With --out the same report goes to the file: stdout stays empty and stderr names the file and
  // the count.
  auto out = d.file("sub.json");
  auto w = runCtl({"vcd", "dump", f, "--signal", "a<b", "--out", out});
  ASSERT_EQ(w.code, 0) << w.err;
  EXPECT_EQ(w.out, "");
  EXPECT_EQ(w.err, "tarnctl vcd dump: 2 sample(s) written to " + out + "\n");
  auto text = readFile(out);
  EXPECT_TRUE(has(text, "\"signal\": \"a\\u003cb\"")) << text;
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(parse(text)["count"], 2);

  // No change falls at or after tick 1000, so nothing is pushed and "samples" stays null rather
  // than becoming an empty array.
  auto none = runCtl({"vcd", "dump", f, "--signal", "a<b", "--from", "1000"});
  EXPECT_TRUE(parse(none.out)["samples"].is_null());
}

TEST(VcdDump, DefaultLimitIsAFinding) {
  Dir d;
  std::string body = "$var wire 1 ! a $end\n$enddefinitions $end\n";
  // i runs from 0 to 200000: 200001 changes, one more than the default limit of 200000, so the
  // read is cut short.
  for (int i = 0; i <= 200000; ++i) body += "#" + std::to_string(i) + "\n" + (i % 2 ? "1!\n" : "0!\n");
  auto f = d.write("big.vcd", body);
  // Reaching the default limit is a finding (exit 1), because the data is incomplete and no limit
  // was asked for.
  auto r = runCtl({"vcd", "dump", f, "--signal", "a", "--format", "jsonl"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(has(r.err, "tarnctl vcd dump: stopped at the default limit of 200000 samples; raise --max or narrow "
                         "the window, the data is incomplete\n"))
      << r.err;
  // The JSON report marks the same cut with "truncated", "ok": false and exitCode 1, and counts
  // exactly the 200000 samples kept.
  auto j = runCtl({"vcd", "dump", f, "--signal", "a"});
  EXPECT_EQ(j.code, 1);
  auto doc = parse(j.out);
  EXPECT_EQ(doc["truncated"], true);
  EXPECT_EQ(doc["ok"], false);
  EXPECT_EQ(doc["exitCode"], 1);
  EXPECT_EQ(doc["count"], 200000);
  // The same limit given explicitly with --max is not a finding, so the exit code is 0.
  auto given = runCtl({"vcd", "dump", f, "--signal", "a", "--format", "csv", "--max", "200000"});
  EXPECT_EQ(given.code, 0);
}

// Writing the dump over the waveform being read would destroy it; every name
// that leads to the same file is refused before anything is opened.
TEST(VcdDump, OutNamingTheInputIsRefused) {
  // The dump opens its output with "w+b", which empties the file at once, so every case also
  // re-reads the input to prove it is unchanged.
  Dir d;
  std::string content = std::string(kHeader) + kThree;
  auto f = d.write("in.vcd", content);
  fs::create_directories(d.path / "sub");
  fs::create_symlink(f, d.path / "link.vcd");
  fs::create_hard_link(f, d.path / "hard.vcd");
  // Five names for one file: its own path, a symbolic link, a hard link, a path through "sub/..",
  // and a bare relative name resolved in the working directory set by inDir.
  for (const std::string& out :
       {f, d.file("link.vcd"), d.file("hard.vcd"), d.file("sub/../in.vcd"), std::string("in.vcd")}) {
    // One collecting form and one streaming form are tried, since the refusal must come before
    // either opens its output.
    for (const char* form : {"json", "csv"}) {
      auto r = runCtl({"vcd", "dump", f, "--signal", "top.a", "--format", form, "--out", out}, inDir(d.path));
      EXPECT_EQ(r.code, 2) << out << r.err;
      EXPECT_TRUE(has(r.err, "is the waveform file being read; choose another file\n")) << r.err;
      EXPECT_EQ(readFile(f), content) << out;
    }
  }
}

TEST(VcdDump, OutFileFailures) {
  Dir d;
  auto f = d.write("in.vcd", std::string(kHeader) + kThree);
  // The folder "nodir" does not exist, so opening the output fails; the message carries the
  // system's error text and the exit code is 3.
  auto nodir = d.file("nodir/x.csv");
  auto r = runCtl({"vcd", "dump", f, "--signal", "top.a", "--out", nodir});
  EXPECT_EQ(r.code, 3);
  EXPECT_TRUE(has(r.err, "tarnctl vcd dump: cannot write " + nodir + ": No such file or directory\n")) << r.err;
  // /dev/full accepts the open but fails every write with ENOSPC; where it is missing or not
  // writable, this part is skipped.
  if (::access("/dev/full", W_OK) == 0) {
    // JSON lines go straight to the unbuffered file, so the first record's write fails and the
    // dump's own message names the path.
    auto full = runCtl({"vcd", "dump", f, "--signal", "top.a", "--format", "jsonl", "--out", "/dev/full"});
    EXPECT_EQ(full.code, 3);
    EXPECT_TRUE(has(full.err, "tarnctl vcd dump: write /dev/full: No space left on device\n")) << full.err;
    // The collected report is written once at the end through encodeOrTool, whose message is the
    // program's general "cannot write the report".
    auto json = runCtl({"vcd", "dump", f, "--signal", "top.a", "--out", "/dev/full"});
    EXPECT_EQ(json.code, 3);
    EXPECT_TRUE(has(json.err, "tarnctl: cannot write the report: write /dev/full: No space left on device\n"))
        << json.err;
  }
}

// ---- Standard output that goes away ----------------------------------------------------

// "tarnctl vcd ... | head -1": the reader leaves after one line. The output
// is far larger than a pipe holds, so writes after that fail for certain;
// the command says so and ends with 3, never dies of SIGPIPE (141).
struct HeadCase {
  std::string name;
  std::vector<std::string> args;  // after "vcd <sub> <file>"
  std::string sub;
  // Compared with stdout up to and including its first newline.
  std::string first;  // the first line on standard output
  std::string err;    // all of standard error
};
void PrintTo(const HeadCase& c, std::ostream* os) { *os << c.name; }

class VcdHead : public ::testing::TestWithParam<HeadCase> {};

// The file is built once for all cases: the static initialiser runs on the first case, and the
// static Dir inside it keeps the folder until the program ends.
TEST_P(VcdHead, AReaderThatLeavesIsAWriteError) {
  const auto& c = GetParam();
  static const std::string file = [] {
    // 40,000 variables and 60,000 changes of them: megabytes in every form.
    std::string s = "$timescale 1ns $end\n$scope module top $end\n";
    // Multi-character identifier codes, v0 to v39999, one per 8-bit variable.
    for (int i = 0; i < 40000; ++i) s += fmt::format("$var wire 8 v{} sig_{} [7:0] $end\n", i, i);
    s += "$upscope $end\n$enddefinitions $end\n";
    // One change per tick, cycling through the variables; the value is the tick's low byte,
    // written as eight binary digits.
    for (int t = 0; t < 60000; ++t) s += fmt::format("#{}\nb{:08b} v{}\n", t, t & 0xff, t % 40000);
    static Dir d;
    return d.write("wide.vcd", s);
  }();
  std::vector<std::string> args{"vcd", c.sub, file};
  args.insert(args.end(), c.args.begin(), c.args.end());
  testing::CtlOptions o;
  // The harness closes the reading end of the pipe once the first line has arrived, so the
  // program's later writes fail.
  o.closeOutAfterFirstLine = true;
  auto r = runCtl(args, o);
  // The run must end with 3 and one write-error message, not be killed by SIGPIPE; the whole of
  // stderr is compared, so no second message may follow.
  EXPECT_EQ(r.code, 3) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), c.first);
  EXPECT_EQ(r.err, c.err);
}

// The streaming dump forms report the failed write of standard output with the dump's own prefix.
// The collected JSON report fails in the general report writer. The text reports of signals and
// stats fail in their end-of-report step, which names the subcommand. --max 0 lifts the sample
// limit for every dump form.
INSTANTIATE_TEST_SUITE_P(
    Forms, VcdHead,
    ::testing::Values(
        HeadCase{"DumpJsonLines", {"--signal", "top.*", "--format", "jsonl", "--max", "0"}, "dump",
                 "{\"time\":0,\"signal\":\"top.sig_0\",\"value\":\"b00000000\"}\n",
                 "tarnctl vcd dump: write standard output: Broken pipe\n"},
        HeadCase{"DumpCsv", {"--signal", "top.*", "--format", "csv", "--max", "0"}, "dump", "time,signal,value\n",
                 "tarnctl vcd dump: write standard output: Broken pipe\n"},
        HeadCase{"DumpTransitions", {"--signal", "top.*", "--format", "transitions", "--max", "0"}, "dump",
                 "0ns top.sig_0 = b00000000\n", "tarnctl vcd dump: write standard output: Broken pipe\n"},
        HeadCase{"DumpJsonReport", {"--signal", "top.*", "--max", "0"}, "dump", "{\n",
                 "tarnctl: cannot write the report: Broken pipe\n"},
        HeadCase{"SignalsText", {}, "signals",
                 fmt::format("{:<44} {:<10} w={:<4} [7:0]\n", "top.sig_0", "wire", 8),
                 "tarnctl vcd signals: cannot write the report: Broken pipe\n"},
        HeadCase{"SignalsJson", {"--json"}, "signals", "{\n", "tarnctl: cannot write the report: Broken pipe\n"},
        HeadCase{"StatsText", {}, "stats",
                 fmt::format("{:<40} {:<6} {:<8} {:<10} {:<22} {}\n", "SIGNAL", "WIDTH", "CHANGES", "X/Z",
                             "TICKS 1/0", "RANGE"),
                 "tarnctl vcd stats: cannot write the report: Broken pipe\n"}),
    [](const auto& p) { return p.param.name; });

// A full disk: the small reports fail at their one write.
TEST(VcdOutput, AFullDiskIsAWriteError) {
  // Without a writable /dev/full the whole test is skipped.
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  Dir d;
  auto f = d.write("in.vcd", std::string(kHeader) + kThree);
  // Points the program's standard output at /dev/full, so writing to it fails with ENOSPC once
  // data reaches the device.
  auto toFull = [&](const std::vector<std::string>& args) {
    testing::CtlOptions o;
    o.stdoutFile = "/dev/full";
    return runCtl(args, o);
  };
  const std::string full = "No space left on device\n";
  // For the text reports, stderr may hold other messages first (check's failed checks, for one),
  // so only the part from the write-error message on is compared, and that message must end
  // stderr.
  for (std::string sub : {"info", "signals", "stats", "check"}) {
    auto r = toFull({"vcd", sub, f});
    EXPECT_EQ(r.code, 3) << sub;
    EXPECT_EQ(r.err.substr(r.err.find("tarnctl vcd " + sub + ": cannot write")),
              "tarnctl vcd " + sub + ": cannot write the report: " + full)
        << r.err;
    // For the JSON reports, the general report writer's message is the whole of stderr.
    auto j = toFull({"vcd", sub, f, "--json"});
    EXPECT_EQ(j.code, 3) << sub;
    EXPECT_EQ(j.err, "tarnctl: cannot write the report: " + full) << sub;
  }
  // The small CSV is held in the run's output buffer until the dump's final flush, so the failure
  // is reported by the CSV step rather than during the read.
  auto dump = toFull({"vcd", "dump", f, "--signal", "top.a", "--format", "csv"});
  EXPECT_EQ(dump.code, 3);
  EXPECT_EQ(dump.err, "tarnctl vcd dump: cannot write the CSV: write standard output: " + full);
}

TEST(VcdDump, CsvToAFileKeepsTheRecordsBeforeAReadError) {
  Dir d;
  std::string body = kHeader;
  for (int i = 0; i < 1000; ++i) body += "#" + std::to_string(i) + "\n1!\n";
  body += "#oops\n";
  auto f = d.write("in.vcd", body);
  auto out = d.file("o.csv");
  // --max 0 keeps every record; with the CSV going to a file, records collect in a 4096-byte
  // string between writes.
  auto r = runCtl({"vcd", "dump", f, "--signal", "top.a", "--format", "csv", "--max", "0", "--out", out});
  EXPECT_EQ(r.code, 3);
  EXPECT_TRUE(has(r.err, "tarnctl vcd dump: " + f + ":2010: bad time \"oops\"\n")) << r.err;
  auto text = readFile(out);
  // The header and all 1000 records survive: the part still pending at the read error is written
  // before the file is closed.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1001);
  EXPECT_TRUE(text.ends_with("999,top.a,1\n"));
}

// ---- Bad input of any kind -------------------------------------------------------------------

struct BadCase {
  std::string name;
  std::string content;
  std::string err;  // part of stderr after the file's path
};
// Test names in ctest's list: the case's own name, not a byte dump.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class VcdBadInput : public ::testing::TestWithParam<BadCase> {};

// The same broken file goes through every subcommand; each must exit 3 with a message that names
// the file and the line.
TEST_P(VcdBadInput, EverySubcommandReportsAndExits3) {
  const auto& c = GetParam();
  Dir d;
  auto f = d.write("bad.vcd", c.content);
  // Only signals puts its own name in the prefix; the others are checked only up to "tarnctl vcd".
  const std::vector<std::pair<std::vector<std::string>, std::string>> runs{
      {{"info", "--scan"}, "tarnctl vcd"}, {{"signals"}, "tarnctl vcd signals: "},
      {{"stats"}, "tarnctl vcd"},         {{"check"}, "tarnctl vcd"},
      {{"dump", "--signal", "*", "--format", "jsonl"}, "tarnctl vcd"}};
  for (const auto& [args, prefix] : runs) {
    std::vector<std::string> all{"vcd", args[0], f};
    all.insert(all.end(), args.begin() + 1, args.end());
    auto r = runCtl(all);
    EXPECT_EQ(r.code, 3) << args[0] << ": " << r.err.substr(0, 300);
    EXPECT_TRUE(r.err.starts_with(prefix)) << args[0] << ": " << r.err.substr(0, 300);
    EXPECT_TRUE(has(r.err, f + c.err)) << args[0] << ": " << r.err.substr(0, 300);
    // Huge bad input, such as 20 million digits or 200000 random bytes, must not be echoed whole:
    // each message stays under 1000 bytes.
    EXPECT_LT(r.err.size(), 1000u) << args[0];
  }
}

// Builds a $comment holding 200000 pseudo-random bytes, then "$enddefinitions" with no "$end".
// std::mt19937 yields the same sequence everywhere for a given seed, so the line number of the
// expected error is stable.
std::string garbage() {
  std::mt19937 rng(7);
  std::string s = "$enddefinitions\n";  // so the body is read too
  std::string g(200000, '\0');
  for (auto& c : g) c = static_cast<char>(rng());
  return "$comment " + g + "\n" + s;
}

INSTANTIATE_TEST_SUITE_P(
    Table, VcdBadInput,
    ::testing::Values(
        BadCase{"Empty", "", ":0: expected $enddefinitions before end of file"},
        BadCase{"TruncatedHeader", std::string(kHeader).substr(0, 81), ":4: expected $enddefinitions before end of file"},
        BadCase{"TruncatedSection", "$date\ntoday\n", ":2: expected $end after $date"},
        BadCase{"BadWidth", "$var wire 0 ! a $end\n$enddefinitions $end\n", ":1: bad $var width \"0\""},
        BadCase{"GarbageBytes", garbage(), ":802: expected $end after $comment"},
        BadCase{"HugeBadTime", std::string(kHeader) + "#" + std::string(20'000'000, '7') + "?\n",
                ":10: bad time \"77777777"},
        BadCase{"NulBytes", std::string(kHeader) + "#1\0\0\n1!\n"s, ":10: bad time \"1\\x00\\x00\""}),
    [](const auto& p) { return p.param.name; });

// A waveform in another format, made by GTKWave's own converters from the
// simulator's dump, or the dump compressed: every subcommand names it at once.
TEST(VcdBinaryInput, OtherFormatsAreNamedByEverySubcommand) {
  Dir d;
  const std::string vcd = kFixtures + "iverilog.vcd";
  // One conversion: the name of the file it makes, the command line that makes it, and the
  // description the error must give.
  struct Made {
    std::string file;
    std::vector<std::string> argv;  // writes `file`, or standard output into it
    std::string what;
  };
  // The FST file is made twice, once with -c, and both must be recognised alike. gzip -c writes to
  // stdout, and that output is saved as the file.
  const std::vector<Made> made = {
      {"wave.fst", {"vcd2fst", vcd, d.file("wave.fst")}, "an FST waveform, not a VCD text file (convert it with fst2vcd)"},
      {"whole.fst", {"vcd2fst", "-c", vcd, d.file("whole.fst")},
       "an FST waveform, not a VCD text file (convert it with fst2vcd)"},
      {"wave.lxt2", {"vcd2lxt2", vcd, d.file("wave.lxt2")},
       "an LXT2 waveform, not a VCD text file (convert it with lxt2vcd)"},
      {"wave.vzt", {"vcd2vzt", vcd, d.file("wave.vzt")}, "a VZT waveform, not a VCD text file (convert it with vzt2vcd)"},
      {"wave.vcd.gz", {"gzip", "-c", vcd}, "gzip-compressed, not a VCD text file (decompress it first, with gunzip)"},
  };
  int tried = 0;
  for (const auto& m : made) {
    auto exe = platform::findExecutable(m.argv[0]);
    // A converter that cannot be found is skipped rather than failing the test.
    if (!exe) continue;
    testing::CtlOptions o;
    o.exe = *exe;
    // The harness runs the converter found instead of the program, with the remaining words as its
    // arguments.
    auto conv = runCtl({m.argv.begin() + 1, m.argv.end()}, o);
    ASSERT_EQ(conv.code, 0) << m.argv[0] << conv.err;
    // A converter that wrote no file sent its data to stdout, so that output becomes the file.
    if (!fs::exists(d.file(m.file))) d.write(m.file, conv.out);
    ++tried;
    const std::string path = d.file(m.file);
    for (std::string sub : {"info", "signals", "dump", "stats", "check"}) {
      std::vector<std::string> args{"vcd", sub, path};
      // dump needs a pattern to get past its argument checks and reach the file.
      if (sub == "dump") args.insert(args.end(), {"--signal", "*"});
      auto r = runCtl(args);
      EXPECT_EQ(r.code, 3) << m.file << " " << sub;
      // As with broken text input, only signals puts its own name in the prefix.
      const std::string prefix = sub == "signals" ? "tarnctl vcd signals: " : "tarnctl vcd: ";
      EXPECT_EQ(r.err, prefix + path + " is " + m.what + "\n") << sub;
      // Nothing reaches stdout before the file is refused.
      EXPECT_EQ(r.out, "") << sub;
    }
  }
  // Skipped only when no converter was found; the ones that were found have already been checked.
  if (tried == 0) GTEST_SKIP() << "no converter (vcd2fst, gzip) installed";
}

// Texts of the file (section texts, names, values) reach the terminal with
// their control bytes escaped, in messages and in text reports alike.
TEST(VcdBinaryInput, FileTextsAreShownEscaped) {
  Dir d;
  // The $date text and the names hold escape sequences, a BEL and the single byte 0x9b.
  auto f = d.write("esc.vcd",
                   "$date \x1b[31mred\x07 $end\n$timescale 1ns $end\n$scope module top $end\n"
                   "$var wire 1 ! a\x1b[2Jb $end\n$var real 64 % r\x9b $end\n$upscope $end\n"
                   "$enddefinitions $end\n#0\n1!\nr1.5 %\n#5\n0!\n");
  // True when no raw ESC byte reaches stdout or stderr.
  auto noEsc = [](const CtlRun& r) { return r.out.find('\x1b') == std::string::npos && r.err.find('\x1b') == std::string::npos; };
  auto info = runCtl({"vcd", "info", f});
  // ESC is shown as \x1b and BEL as \a, so the file's text cannot act on the terminal.
  EXPECT_TRUE(has(info.out, "date      : \\x1b[31mred\\a\n")) << info.out;
  auto sig = runCtl({"vcd", "signals", f});
  EXPECT_TRUE(sig.out.starts_with("top.a\\x1b[2Jb ")) << sig.out;
  EXPECT_TRUE(has(sig.out, "\ntop.r\\x9b ")) << sig.out;
  auto stats = runCtl({"vcd", "stats", f});
  EXPECT_TRUE(has(stats.out, "\ntop.a\\x1b[2Jb ")) << stats.out;
  auto dump = runCtl({"vcd", "dump", f, "--signal", "top.*", "--format", "transitions"});
  EXPECT_TRUE(has(dump.out, "0ns top.a\\x1b[2Jb = 1\n")) << dump.out;
  // --expect top.a* matches one variable and the sequence glob top.* matches both, so both shapes
  // of check message show the names escaped.
  auto check = runCtl({"vcd", "check", f, "--expect", "top.a*", "--sequence", "top.*=1->0"});
  EXPECT_TRUE(has(check.out, "1 variable(s): top.a\\x1b[2Jb\n")) << check.out;
  EXPECT_TRUE(has(check.out, "matches 2 signals (top.a\\x1b[2Jb, top.r\\x9b)")) << check.out;
  for (const auto* r : {&info, &sig, &stats, &dump, &check}) EXPECT_TRUE(noEsc(*r)) << r->out << r->err;
  // The JSON forms carry the texts themselves; the JSON writer escapes them.
  auto json = runCtl({"vcd", "signals", f, "--json"});
  // JSON keeps the raw bytes, the JSON writer escapes them, and parse() gives them back unchanged.
  EXPECT_EQ(parse(json.out)["signals"][0]["path"], "top.a\x1b[2Jb");
}

TEST(VcdBadInput, HugeLinesAndGarbageInTheBodyAreReadPast) {
  Dir d;
  std::mt19937 rng(11);
  std::string junk(100000, ' ');
  // Characters from '!' upward cover 90 printable codes, so the junk holds no line break and each
  // junk line stays one line.
  for (auto& c : junk) c = static_cast<char>('!' + rng() % 90);
  // A 20-million-digit vector for top.q, a line starting with an unknown letter, and a vector
  // glued to junk must all be read past, and the read goes on to #5.
  std::string body = std::string(kHeader) + "#0\n1!\nb" + std::string(20'000'000, '1') + " #\n" + "q" + junk +
                     "\n" + "b0101" + junk + "\n#5\n0!\n";
  auto f = d.write("long.vcd", body);
  auto r = runCtl({"vcd", "stats", f, "--signal", "top.a,top.q", "--json"});
  ASSERT_EQ(r.code, 0) << r.err.substr(0, 300);
  auto doc = parse(r.out);
  // top.a changes at 0 and at 5, two transitions; top.q counts one; the scan ends at tick 5.
  EXPECT_EQ(doc["signals"][0]["transitions"], 2);
  EXPECT_EQ(doc["signals"][1]["transitions"], 1);
  EXPECT_EQ(doc["scannedTicks"], 5);
}

// ---- The body read in ranges side by side ---------------------------------------------------

// Reports of stats and info --scan as one pass makes them (TARN_VCD_WORKERS=0),
// with the body read in 1, 2, 3 and 7 ranges: the same text, JSON (but for
// the run time) and exit code, errors and their line numbers included.
TEST(VcdRanges, ReportsEqualTheOnePass) {
  Dir d;
  std::mt19937 rng(5);
  std::string body;
  // t never falls: each timestamp adds 0 to 49, so equal successive times occur and must be
  // handled alike by every split.
  int64_t t = 0;
  for (int i = 0; i < 40000; ++i) {
    switch (rng() % 6) {
      case 0: body += "#" + std::to_string(t += rng() % 50) + "\n"; break;
      case 1: body += "r" + std::to_string(rng() % 100) + ".5 %\n"; break;
      // A vector is 1 to 4 copies of one character from "01x", so every vector fits the 4-bit
      // top.q.
      case 2: body += "b" + std::string(1 + rng() % 4, "01x"[rng() % 3]) + " #\n"; break;
      case 3: body += std::string(1, "01"[rng() % 2]) + "&\n"; break;
      default: body += std::string(1, "01xz"[rng() % 4]) + "!\n"; break;
    }
  }
  // The cut falls just after a newline near the middle, so the bad timestamp is inserted as a
  // whole line.
  const std::string half = body.substr(0, body.find('\n', body.size() / 2) + 1);
  const std::vector<std::string> files = {
      d.write("good.vcd", std::string(kHeader) + body),
      d.write("bad.vcd", std::string(kHeader) + half + "#4x\n" + body.substr(half.size())),
  };
  // Each run is reduced to one string of exit code, stdout and stderr. A JSON report is parsed and
  // dumped again without "durationMs", the one field allowed to differ.
  auto run = [&](const std::vector<std::string>& args, const std::string& workers) {
    testing::CtlOptions o;
    o.extraEnv = {"TARN_VCD_WORKERS=" + workers};
    auto r = runCtl(args, o);
    std::string out = r.out;
    if (!out.empty() && out[0] == '{') {
      auto j = parse(out);
      j.erase("durationMs");
      out = j.dump();
    }
    return std::to_string(r.code) + "\n" + out + r.err;
  };
  for (const auto& f : files) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"vcd", "stats", f}, {"vcd", "stats", f, "--json"},
          {"vcd", "stats", f, "--signal", "top.q,top.r"}, {"vcd", "info", f, "--scan"},
          {"vcd", "info", f, "--scan", "--json"}}) {
      // The one-pass run, with workers set to 0, is the reference for every split.
      const std::string want = run(args, "0");
      for (const char* n : {"1", "2", "3", "7"})
        EXPECT_EQ(run(args, n), want) << args[1] << " " << f << " with " << n << " workers";
    }
  }
  // With 7 ranges the error lies past the first range, yet its line number must still count from
  // the start of the file.
  const std::string bad = run({"vcd", "stats", files[1]}, "7");
  // The 9 header lines, then the lines of the first half, then the inserted line.
  const auto badLine = 9 + std::count(half.begin(), half.end(), '\n') + 1;
  EXPECT_TRUE(has(bad, ":" + std::to_string(badLine) + ": bad time \"4x\"")) << bad;
}

// ---- stats ----------------------------------------------------------------------------------

TEST(VcdStats, ClockBusAndUnknownValues) {
  Dir d;
  std::string body = kHeader;
  // top.a is 0 when t/5 is even and 1 when it is odd, so it changes 21 times from 0 to 100. Ten
  // spans of 5 ticks at 1 make 50ns, ten at 0 make 50ns, and the final 0 at 100 adds nothing,
  // since the file ends there.
  for (int t = 0; t <= 100; t += 5) body += "#" + std::to_string(t) + "\n" + ((t / 5) % 2 ? "1!\n" : "0!\n");
  // At time 0 the file also gets an x for top.q and one for top.b, then a 20-bit vector for the
  // 4-bit top.q.
  body = body.replace(body.find("#0\n"), 3, "#0\nbx #\nx&\nb11110100001001000000 #\n");
  auto f = d.write("s.vcd", body);
  // The unmatched "nosuch" only adds a message: with three signals selected, the exit code stays
  // 0.
  auto r = runCtl({"vcd", "stats", f, "--filter", "top.a,top.q,top.b,nosuch"});
  EXPECT_EQ(r.code, 0) << r.err;
  std::istringstream lines(r.out);
  std::string head, a, q, b, summary;
  std::getline(lines, head);
  std::getline(lines, a);
  std::getline(lines, q);
  std::getline(lines, b);
  std::getline(lines, summary);
  EXPECT_EQ(head, "SIGNAL                                   WIDTH  CHANGES  X/Z        TICKS 1/0              RANGE");
  EXPECT_EQ(a, "top.a                                    1      21       0          50ns / 50ns            0 .. 1");
  // 1000000 does not fit 4 bits as a number to show, but the range reads it.
  EXPECT_EQ(q, "top.q                                    4      2        1          -                      1e+06 .. 1e+06");
  // top.b's only value is x: one change counted under X/Z, no time at 0 or 1, and no numeric
  // range.
  EXPECT_EQ(b, "top.b                                    1      1        1          0ns / 0ns              -");
  EXPECT_EQ(summary, "3 signal(s), file ends at 100ns");
  EXPECT_EQ(r.err, "tarnctl vcd stats: no signal matches \"nosuch\"\n");
}

// A 64-bit counter that reaches 2^64-1, and one that stops just below: the
// maxima come out whole in both forms (a double would give 18446744073709552000
// for both), the JSON number still a number.
TEST(VcdStats, SixtyFourBitMaximaAreExact) {
  Dir d;
  // Sixty-four ones is 2^64-1; ending in 0 instead gives one less.
  const std::string top(64, '1'), below = std::string(63, '1') + "0";
  auto f = d.write("c.vcd",
                   "$timescale 1ns $end\n$scope module top $end\n$var wire 64 ! full [63:0] $end\n"
                   "$var wire 64 \" near [63:0] $end\n$var wire 8 # byte [7:0] $end\n$upscope $end\n"
                   "$enddefinitions $end\n#0\nb0 !\nb1 \"\nb11111111 #\n#1\nb" + below + " !\nb" + below +
                       " \"\n#2\nb" + top + " !\n");
  auto text = runCtl({"vcd", "stats", f});
  EXPECT_EQ(text.code, 0) << text.err;
  // In the text form the next row's name follows each range at once, which ties each range to its
  // signal.
  EXPECT_TRUE(has(text.out, " 0 .. 18446744073709551615\ntop.near ")) << text.out;
  EXPECT_TRUE(has(text.out, " 1 .. 18446744073709551614\ntop.byte ")) << text.out;
  EXPECT_TRUE(has(text.out, " 255 .. 255\n")) << text.out;
  auto json = runCtl({"vcd", "stats", f, "--json"});
  ASSERT_EQ(json.code, 0) << json.err;
  EXPECT_TRUE(has(json.out, "\"max\": 18446744073709551615\n")) << json.out;
  EXPECT_TRUE(has(json.out, "\"max\": 18446744073709551614\n")) << json.out;
  auto doc = parse(json.out);
  // The stats JSON leaves out a minimum of 0.
  EXPECT_EQ(doc["signals"][0].count("min"), 0u) << "a minimum of 0 is left out";
  EXPECT_EQ(doc["signals"][0]["max"].get<uint64_t>(), UINT64_MAX);
  EXPECT_EQ(doc["signals"][1]["min"].get<uint64_t>(), 1u);
  EXPECT_EQ(doc["signals"][1]["max"].get<uint64_t>(), UINT64_MAX - 1);
  // An 8-bit maximum is still a JSON number and reads back as 255.
  EXPECT_TRUE(doc["signals"][2]["max"].is_number());
  EXPECT_EQ(doc["signals"][2]["max"].get<double>(), 255.0);
}

TEST(VcdStats, NothingSelected) {
  Dir d;
  auto f = d.write("s.vcd", std::string(kHeader) + "#0\n1!\n");
  // With --filter matching nothing, the text form exits 1, while the JSON form exits 0 and lists
  // the pattern under "unmatched".
  auto t = runCtl({"vcd", "stats", f, "--filter", "nosuch"});
  EXPECT_EQ(t.code, 1);
  EXPECT_TRUE(has(t.out, "0 signal(s), file ends at 0ns\n")) << t.out;
  auto j = runCtl({"vcd", "stats", f, "--filter", "nosuch", "--json"});
  EXPECT_EQ(j.code, 0);
  auto doc = parse(j.out);
  EXPECT_EQ(doc["ok"], true);
  EXPECT_TRUE(doc["signals"].is_null());
  EXPECT_EQ(doc["unmatched"][0], "nosuch");
  // --signal takes precedence over --filter: top.a is selected and "nosuch" is not reported.
  auto sig = runCtl({"vcd", "stats", f, "--signal", "top.a", "--filter", "nosuch", "--json"});
  auto s = parse(sig.out);
  EXPECT_FALSE(s.contains("unmatched"));
  EXPECT_EQ(s["signals"].size(), 1u);
  // top.a's only change is to 1, so its minimum and its maximum are both 1.
  EXPECT_EQ(s["signals"][0]["max"], 1.0);
  EXPECT_EQ(s["signals"][0]["min"], 1.0);
  EXPECT_FALSE(s["signals"][0].contains("firstChange"));
  // Without a pattern, every declared variable is listed.
  auto all = parse(runCtl({"vcd", "stats", f, "--json"}).out);
  EXPECT_EQ(all["signals"].size(), 4u);
}

// ---- check ----------------------------------------------------------------------------------

struct CheckCase {
  std::string name;
  std::string file;  // whole file
  std::vector<std::string> args;
  int code;
  std::string out;  // part of stdout
  std::string err;  // part of stderr
};
// Test names in ctest's list: the case's own name, not a byte dump.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class VcdCheckTable : public ::testing::TestWithParam<CheckCase> {};

TEST_P(VcdCheckTable, Verdicts) {
  const auto& c = GetParam();
  Dir d;
  auto f = d.write("c.vcd", c.file);
  std::vector<std::string> args{"vcd", "check", f};
  args.insert(args.end(), c.args.begin(), c.args.end());
  auto r = runCtl(args);
  EXPECT_EQ(r.code, c.code) << r.out << r.err;
  EXPECT_TRUE(has(r.out, c.out)) << r.out;
  EXPECT_TRUE(has(r.err, c.err)) << r.err;
  // A usage error (exit 2) must come before any report line reaches stdout.
  if (c.code == 2) {
    EXPECT_EQ(r.out, "");
  }
}

// top.a toggles at 0, 5, ... 95, making 20 changes; top.b goes to 1 at 95; a last "#999" with no
// change moves the file's last time to 999.
const std::string kClock = [] {
  std::string s = kHeader;
  for (int t = 0; t < 20; ++t) s += "#" + std::to_string(t * 5) + "\n" + (t % 2 ? "1!\n" : "0!\n");
  return s + "1&\n#999\n";
}();

// The default checks are "has variables" and "has changes", and --min-time 0 adds none. 999ns
// misses 1000ns, and top.* counts 20 + 1 = 21 changes. A repeated value is no change, so 1,1,0,1
// matches 1->0->1 at 10, 30 and 40. Specs accept blanks and "=>", and a comma starts a new spec,
// leaving "7" malformed. Malformed specs and width mismatches are usage errors (2). A glob of
// several signals, a real signal or an over-wide value fails the check (1).
INSTANTIATE_TEST_SUITE_P(
    Table, VcdCheckTable,
    ::testing::Values(
        CheckCase{"HeaderOnly", kHeader, {}, 1,
                  "  ok   has variables                4 variable(s) declared\n"
                  "  FAIL has changes                  0 value change(s) in the file\n"
                  "checks    : 1 passed, 1 failed\n",
                  "tarnctl vcd check: 1 check(s) failed\n"},
        CheckCase{"MinTimeZeroAddsNothing", kClock, {"--min-time", "0"}, 0, "checks    : 2 passed, 0 failed\n", ""},
        CheckCase{"MinTimeNotReached", kClock, {"--min-time", "1000ns"}, 1,
                  "  FAIL reached --min-time           last time 999ns, required 1000ns\n", ""},
        CheckCase{"MinTimeOverflow", kClock, {"--min-time", "99999999999s"}, 2, "",
                  "tarnctl vcd: --min-time: duration \"99999999999s\" is too long"},
        CheckCase{"MinTimeNeedsTimescale", "$var wire 1 ! a $end\n$enddefinitions $end\n#0\n1!\n",
                  {"--min-time", "1000ns"}, 2, "", "the file declares no timescale, so \"1000ns\" cannot be converted"},
        CheckCase{"Expect", kClock, {"--expect", "top.*,nosuch"}, 1,
                  "  ok   signal top.*                 4 variable(s): top.a\n"
                  "  FAIL signal nosuch                no variable matches this name or glob\n",
                  ""},
        CheckCase{"Activity", kClock, {"--activity", "top.a,top.b,top.*"}, 0,
                  "  ok   activity top.a               20 change(s), required 1\n"
                  "  ok   activity top.b               1 change(s), required 1\n"
                  "  ok   activity top.*               21 change(s), required 1\n",
                  ""},
        CheckCase{"ActivityMinimum", kClock, {"--activity", "top.b", "--min-changes", "2"}, 1,
                  "  FAIL activity top.b               1 change(s), required 2\n", ""},
        CheckCase{"MinChangesBadAfterExpect", kClock, {"--expect", "nosuch", "--min-changes", "x"}, 2, "",
                  "tarnctl vcd: --min-changes expects a number, got \"x\"\n"},
        CheckCase{"SequenceInOrder", qValues({6, 7, 8}), {"--sequence", "top.q=4'd6->4'd7->4'd8"}, 0,
                  "  ok   sequence top.q=4'd6->4'd7->4'd8 4'd6@10ns -> 4'd7@20ns -> 4'd8@30ns\n", ""},
        CheckCase{"SequenceStrictGap", qValues({6, 9, 7, 8}), {"--sequence", "top.q=4'd6->4'd7->4'd8"}, 1,
                  "expected 4'd7 as the change after 4'd6@10ns, saw 9 (b1001) at 20ns\n", ""},
        CheckCase{"SequenceGapsAllowed", qValues({6, 9, 7, 8}),
                  {"--sequence", "top.q=4'd6->4'd7->4'd8", "--allow-gaps"}, 0,
                  "4'd6@10ns -> 4'd7@30ns -> 4'd8@40ns, 1 change(s) stepped over\n", ""},
        CheckCase{"SequenceRunsOut", qValues({5, 6, 7}), {"--sequence", "top.q = 6 => 7 => 8"}, 1,
                  "6@20ns -> 7@30ns, then nothing: the file ends at 30ns\n", ""},
        CheckCase{"SequenceNeverAppears", qValues({1, 2, 3}), {"--sequence", "top.q=4'd6->4'd7"}, 1,
                  "4'd6 never appears in 3 change(s)\n", ""},
        CheckCase{"SequenceRepeatsCountOnce", qValues({1, 1, 0, 1}), {"--sequence", "top.q=1->0->1"}, 0,
                  "1@10ns -> 0@30ns -> 1@40ns\n", ""},
        CheckCase{"SequenceHexBase", qValues({10, 3}), {"--sequence", "top.q=4'hA->4'hB"}, 1,
                  "expected 4'hB as the change after 4'hA@10ns, saw h3 (b0011) at 20ns\n", ""},
        CheckCase{"SequenceCommaSplit", qValues({6, 7}), {"--sequence", "top.q=6,7"}, 2, "",
                  "tarnctl vcd: --sequence expects <signal>=<value>-><value>, got \"7\"\n"},
        CheckCase{"SequenceNoSignal", qValues({6}), {"--sequence", "=6->7"}, 2, "",
                  "--sequence expects <signal>=<value>-><value>, got \"=6->7\""},
        CheckCase{"SequenceNoValues", qValues({6}), {"--sequence", "top.q="}, 2, "",
                  "--sequence expects <signal>=<value>-><value>, got \"top.q=\""},
        CheckCase{"SequenceOnlyArrows", qValues({6}), {"--sequence", "top.q= -> "}, 2, "",
                  "tarnctl vcd: --sequence top.q= -> names no value\n"},
        CheckCase{"SequenceWrongSize", qValues({6}), {"--sequence", "top.q=8'd6"}, 2, "",
                  "tarnctl vcd: --sequence top.q=8'd6: \"8'd6\" is 8 bit(s) wide but the signal is 4 bit(s)\n"},
        CheckCase{"SequenceGlobOfTwo", kClock, {"--sequence", "top.?=1->0"}, 1,
                  "\"top.?\" matches 4 signals (top.a, top.q, top.r, top.b); a sequence is about one signal", ""},
        CheckCase{"SequenceOnReal", kClock + "r1.5 %\n", {"--sequence", "top.r=1"}, 1,
                  "top.r holds real values, which have no bit pattern to compare\n", ""},
        CheckCase{"SequenceNoChange", kHeader + "#0\n1!\n"s, {"--sequence", "top.q=1"}, 1,
                  "top.q has no value change at all in the file\n", ""},
        CheckCase{"SequenceUnreadableValue", kHeader + "#0\nb1 #\n#5\nb11111 #\n"s, {"--sequence", "top.q=1->2"}, 1,
                  "at time 5 the signal has \"b11111\" does not fit in 4 bit(s)\n", ""}),
    [](const auto& p) { return p.param.name; });

TEST(VcdCheck, JsonReport) {
  Dir d;
  // qValues {6, 9, 7, 8}: four changes, at ticks 10 to 40.
  auto f = d.write("c.vcd", qValues({6, 9, 7, 8}));
  auto r = runCtl({"vcd", "check", f, "--json", "--expect", "top.q", "--sequence", "top.q=6->7", "--allow-gaps"});
  EXPECT_EQ(r.code, 0) << r.err;
  auto doc = parse(r.out);
  EXPECT_EQ(doc["ok"], true);
  EXPECT_EQ(doc["variables"], 4);
  EXPECT_EQ(doc["changes"], 4);
  EXPECT_EQ(doc["lastTime"], 40);
  EXPECT_EQ(doc["timescale"], "1ns");
  // Four checks: the two defaults, --expect and the sequence.
  EXPECT_EQ(doc["passed"], 4);
  EXPECT_EQ(doc["failed"], 0);
  ASSERT_EQ(doc["checks"].size(), 4u);
  // Only sequence checks carry "steps".
  EXPECT_FALSE(doc["checks"][0].contains("steps"));
  const auto& seq = doc["checks"][3];
  EXPECT_EQ(seq["detail"], "6@10ns -> 7@30ns, 1 change(s) stepped over");
  ASSERT_EQ(seq["steps"].size(), 2u);
  // Each step records the wanted literal, the value as the file wrote it (qValues always writes
  // four digits) and the tick.
  EXPECT_EQ(seq["steps"][1], (nlohmann::json{{"want", "7"}, {"got", "b0111"}, {"time", 30}}));
}

// ---- Helpers --------------------------------------------------------------------------------

TEST(VcdHelpers, StopIsRecognisedByItsCause) {
  EXPECT_TRUE(isStop(errStop()));
  // An error that merely reads "stop" is not a stop.
  EXPECT_FALSE(isStop(Error("stop")));
  // Nor is a wrapped ECANCELED system error.
  EXPECT_FALSE(isStop(systemError(ECANCELED).wrap("read x")));
}

TEST(VcdHelpers, Spellings) {
  struct G {
    double v;
    const char* want;
  };
  // FormatFloatG gives %g-style text with six significant digits: 999999 stays whole, 1e6 switches
  // to an exponent, and 0.0001 still prints in fixed form.
  for (auto [v, want] : {G{0, "0"}, G{1, "1"}, G{-0.125, "-0.125"}, G{165, "165"}, G{999999, "999999"},
                         G{1e6, "1e+06"}, G{2.5e-5, "2.5e-05"}, G{0.0001, "0.0001"}, G{1.5e300, "1.5e+300"}})
    EXPECT_EQ(textutil::FormatFloatG(v), want) << v;
  // Steps may be joined by "->", "=>" or a bare ">", with blanks around them.
  EXPECT_EQ(splitValues("6->7->8"), (std::vector<std::string>{"6", "7", "8"}));
  EXPECT_EQ(splitValues("6 => 7 => 8"), (std::vector<std::string>{"6", "7", "8"}));
  EXPECT_EQ(splitValues("6>7>8"), (std::vector<std::string>{"6", "7", "8"}));
  // "- >" still splits as an arrow, with the blank inside it dropped.
  EXPECT_EQ(splitValues("6 - > 7"), (std::vector<std::string>{"6", "7"}));
  // A signed sized literal counts as decimal, and so does a bare number even with blanks around
  // it; "x" has no base, and an upper-case base letter is lowered.
  EXPECT_EQ(baseOf("4'sd5"), "d");
  EXPECT_EQ(baseOf(" 12 "), "d");
  EXPECT_EQ(baseOf("x"), "");
  EXPECT_EQ(baseOf("'HF"), "h");
  // 1001 is 9 and 1111 is octal 17; an x bit or an unknown base letter gives "".
  EXPECT_EQ(formatBits("1001", "d"), "9");
  EXPECT_EQ(formatBits("1111", "o"), "17");
  EXPECT_EQ(formatBits("1x", "d"), "");
  EXPECT_EQ(formatBits("1001", "q"), "");
  // Leading zeros past 64 bits are accepted as long as the value fits: 71 digits ending in 1 give
  // h1, while 1 followed by 64 zeros needs 65 bits and gives "".
  EXPECT_EQ(formatBits(std::string(70, '0') + "1", "h"), "h1");
  EXPECT_EQ(formatBits("1" + std::string(64, '0'), "d"), "");
  // transitionValue keeps the file's spelling when no conversion applies: 65 bits for hex, or more
  // bits than the declared width. 64 ones convert to 2^64-1.
  EXPECT_EQ(transitionValue("b" + std::string(65, '1'), 65, "hex"), "b" + std::string(65, '1'));
  EXPECT_EQ(transitionValue("b" + std::string(64, '1'), 64, "dec"), "18446744073709551615");
  EXPECT_EQ(transitionValue("b101", 2, "dec"), "b101");
  // cutSpec splits at the separator and trims both halves.
  auto cut = cutSpec(" tb.q = 1->2 ", '=');
  EXPECT_TRUE(cut.found);
  EXPECT_EQ(cut.left, "tb.q");
  EXPECT_EQ(cut.right, "1->2");
}

TEST(VcdHelpers, TicksAndTimes) {
  vcd::Header ns;
  // Ten nanoseconds per tick.
  ns.Timescale = vcd::Timescale{10, "ns"};
  vcd::Header none;
  // 150 ticks × 10ns gives 1500ns; without a timescale the count is shown as ticks.
  EXPECT_EQ(tickText(ns, 150), "1500ns");
  EXPECT_EQ(tickText(none, 150), "150 ticks");
  // INT64_MIN times 10 is written whole: INT64_MIN's digits with a 0 appended.
  EXPECT_EQ(tickText(ns, INT64_MIN), "-92233720368547758080ns");
  // The text is trimmed, so 100ns is 10 ticks of 10ns; "" gives 0 and a negative count is kept.
  EXPECT_EQ(*parseTick(ns, " 100ns ", "--from"), 10);
  EXPECT_EQ(*parseTick(ns, "", "--from"), 0);
  EXPECT_EQ(*parseTick(ns, "-5", "--from"), -5);
  // A bare count may reach INT64_MAX; one more is rejected as not a tick count.
  EXPECT_EQ(*parseTick(none, "9223372036854775807", "--to"), INT64_MAX);
  EXPECT_EQ(parseTick(none, "9223372036854775808", "--to").error().text(),
            "--to: \"9223372036854775808\" is not a tick count");
  // Only known units are accepted, and "ks" is not one.
  EXPECT_EQ(parseTick(ns, "2ks", "--to").error().text(), "--to: unknown time unit \"ks\"");
}

}  // namespace
}  // namespace tarn::ctl
