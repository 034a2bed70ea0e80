/*
 * Tests the VCD reader through its public calls. Probe reads only the header, Extract reads the
 * header and then the body and hands each value change to a callback, and Analyze gives
 * per-variable statistics; Timescale::Ticks, ParseValue, Quote, Printable and the glob matcher are
 * tested directly. Each test writes its input to a TempFile, so every read goes through a real
 * path. Most body tests go through collect, which records each handed change as a Seen, so whole
 * sequences compare with one ==. Error tests compare the full message text, which starts with the
 * path and, for text faults, the line number.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "vcd/internal.hpp"
#include "vcd_files.hpp"
#include "vcd/vcd.hpp"

namespace tarn::vcd {
namespace {

using namespace std::string_literals;
using testing::kSmallHeader;
using testing::TempFile;

// One handler call, held as owned strings. The defaulted == lets vectors of them be compared in
// one EXPECT_EQ, and PrintTo makes a failing comparison print each entry on a readable line.
struct Seen {
  int64_t time;
  std::string code, path, value;
  bool operator==(const Seen&) const = default;
  friend void PrintTo(const Seen& s, std::ostream* os) {
    *os << "{" << s.time << " " << s.code << " " << s.path << " " << s.value << "}";
  }
};

// Extract that records every change it is handed.
std::pair<ExtractOutcome, std::vector<Seen>> collect(const std::string& path,
                                                     const std::vector<std::string>& patterns = {},
                                                     int64_t start = 0, int64_t end = 0) {
  // Filled by the handler below, in the order Extract hands changes over.
  std::vector<Seen> seen;
  auto out = Extract(path, patterns, start, end,
                     [&](int64_t t, std::string_view c, std::string_view p, std::string_view v) -> Expected<> {
                       // The string_views are turned into strings here, so the record does not
                       // depend on the views staying valid after the handler returns.
                       seen.push_back({t, std::string(c), std::string(p), std::string(v)});
                       // An empty Expected<> lets the read go on; a failed one stops it, as
                       // HandlerErrorStopsTheReadAndComesBackUnchanged shows.
                       return {};
                     });
  return {std::move(out), std::move(seen)};
}

// ---- Header -------------------------------------------------------------------

TEST(Probe, ReadsSectionsOverSeveralLinesAndIndentedKeywords) {
  // Covers sections spread over several lines, indented keywords, and text after $end that is
  // dropped. An unknown section swallows everything up to its $end, including the $var with code
  // '?', which is why '?' is absent from the expected list. A line of plain words is skipped, and
  // the second $upscope after the vars is an extra one at the root, which is tolerated.
  TempFile f(
      "$date\n"
      "   Mon Jan 1\n"
      "$end\n"
      "   $version  sim 1.0 $end trailing words\n"
      "$timescale\n\t100 fs / 1 fs\n$end\n"
      "$comment a $end\n"
      "$comment\n first\n\n second $end\n"
      "$comment\nthird\n$end\n"
      "$unknownsection some\nstuff $var wire 1 ? hidden $end\n"
      "plain words are passed over\n"
      "$scope module top $end\n"
      " $scope task t\n"
      "$end\n"
      "  $var wire 8 # data [7:0] $end\n"
      "  $upscope $end\n"
      "$var wire 8 $ narrow [3:0]\n"
      "$end\n"
      "$var wire 4 % data[3:0] $end\n"
      "$var real 64 & r $end\n"
      "$var wire 3 ' idx [3] $end\n"
      "$var wire 2 ( neg [-1:+2] $end\n"
      "$var wire 2 ) bad [a:0] $end\n"
      "$upscope $end\n"
      "$upscope $end\n"
      "$var wire 1 * outside $end\n"
      "$enddefinitions $end ignored\n"
      "#0\n");
  // Probe stops at $enddefinitions, so the trailing "#0" plays no part.
  auto h = Probe(f.path());
  ASSERT_TRUE(h) << h.error().text();
  // Section text is trimmed of surrounding whitespace and line feeds.
  EXPECT_EQ(h->Date, "Mon Jan 1");
  EXPECT_EQ(h->Version, "sim 1.0");
  // TimescaleText keeps the whole trimmed text, while Timescale takes only the first magnitude and
  // unit, 100 fs.
  EXPECT_EQ(h->TimescaleText, "100 fs / 1 fs");
  EXPECT_EQ(h->Timescale, (Timescale{100, "fs"}));
  // The multi-line comment gives two entries, "first" and "second"; the blank line between them
  // yields nothing.
  EXPECT_EQ(h->Comments, (std::vector<std::string>{"a", "first", "second", "third"}));
  // Worked widths: narrow is declared 8, but its range [3:0] gives 4, so the range wins. [-1:+2]
  // gives |(-1)-2|+1 = 4, with msb -1 and lsb 2. A single index [3] keeps the declared width 3 and
  // sets msb 2, lsb 0. The unreadable [a:0] is ignored, leaving width 2. data[3:0], written
  // without a space, keeps the brackets in its name and path. The task scope t nests like a module
  // scope, and outside, after both scopes close, has no prefix.
  std::vector<Var> want = {
      {"#", "top.t.data", "data", "wire", 8, 7, 0},
      {"$", "top.narrow", "narrow", "wire", 4, 3, 0},
      {"%", "top.data[3:0]", "data[3:0]", "wire", 4, 3, 0},
      {"&", "top.r", "r", "real", 64, 63, 0},
      {"'", "top.idx", "idx", "wire", 3, 2, 0},
      {"(", "top.neg", "neg", "wire", 4, -1, 2},
      {")", "top.bad", "bad", "wire", 2, 1, 0},
      {"*", "outside", "outside", "wire", 1, 0, 0},
  };
  EXPECT_EQ(h->Vars, want);
}

// A repeated section replaces the earlier text. With no $timescale the Timescale stays
// default-constructed, and its String() is "-".
TEST(Probe, SectionThatOccursTwiceKeepsTheLaterText) {
  TempFile f("$date one $end\n$date two $end\n$enddefinitions $end\n");
  auto h = Probe(f.path());
  ASSERT_TRUE(h);
  EXPECT_EQ(h->Date, "two");
  EXPECT_EQ(h->Timescale, Timescale{});
  EXPECT_EQ(h->Timescale.String(), "-");
}

TEST(Probe, HeaderErrorsNameFileAndLine) {
  struct Case {
    std::string content;
    std::string want;  // expected text after "<path>:"
  };
  // One above kMaxWidth, so the message shows a width just past the limit.
  const std::string big = std::to_string(kMaxWidth + 1);
  std::vector<Case> cases = {
      {"", "0: expected $enddefinitions before end of file"},
      {"$scope module top $end\n$var wire 1 ! a $end\n", "2: expected $enddefinitions before end of file"},
      {"$var wire 1 !\n", "1: malformed $var"},
      {"$var wire 0 ! x $end\n", "1: bad $var width \"0\""},
      {"$var wire -4 ! x $end\n", "1: bad $var width \"-4\""},
      {"$var wire eight ! x $end\n", "1: bad $var width \"eight\""},
      {"$var wire " + big + " ! x $end\n", "1: bad $var width \"" + big + "\""},
      {"$var wire 99999999999999999999999 ! x $end\n", "1: bad $var width \"99999999999999999999999\""},
      // Ranges decide the width, so they are bounded the same way.
      {"\n$var wire 1 ! x [16777216:0] $end\n", "2: bad $var width \"[16777216:0]\""},
      {"$var wire 1 ! x [9223372036854775807:-9223372036854775808] $end\n",
       "1: bad $var width \"[9223372036854775807:-9223372036854775808]\""},
      {"$var wire 1 ! x [0:99999999999999999999] $end\n", "1: bad $var width \"[0:99999999999999999999]\""},
      {"$scope module\n", "1: malformed $scope"},
      {"$date\ntoday\n", "2: expected $end after $date"},
      {"$comment never closed $endx\n", "1: expected $end after $comment"},
      {"$mystery a\nb\n", "2: expected $end after $mystery"},
      // A keyword of binary bytes is shown escaped, never raw.
      {"$\x01\xff\xc2\x9b[2J junk\n", "1: expected $end after $\\x01\\xff\\u009b[2J"},
      {"$timescale 99999999999999999999 ns $end\n", "1: $timescale \"99999999999999999999 ns\" is too large"},
  };
  // Each case gets its own file, so line numbers count from that case's first line.
  for (const auto& c : cases) {
    TempFile f(c.content);
    auto h = Probe(f.path());
    ASSERT_FALSE(h) << c.content;
    EXPECT_EQ(h.error().text(), f.path() + ":" + c.want) << c.content;
    // Extract reports the same error with no header.
    auto [out, seen] = collect(f.path());
    // A header fault must fail Extract with the same text as Probe and leave no Header in the
    // result.
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->text(), h.error().text());
    EXPECT_FALSE(out.result.Header);
  }
}

// Files in the other waveform formats, or compressed, are named for what
// they are from their first bytes: no search of a binary file for its
// "$enddefinitions", no binary bytes in the message.
TEST(Probe, OtherFormatsAreNamedFromTheirFirstBytes) {
  // Pads each leading signature with bytes that are neither text nor part of any signature, so
  // only the first bytes can decide the answer.
  const std::string tail(64, '\x07');
  // These messages read "<path> is ..." with no line number, unlike text faults.
  const std::vector<std::pair<std::string, std::string>> named = {
      {"\x00\x00\x00\x00\x00\x00\x00\x01\x49"s + tail, "an FST waveform, not a VCD text file (convert it with fst2vcd)"},
      {"\xfe\x00\x00\x00\x00\x00\x00\x01\x6d\x00\x00\x00\x00\x00\x00\x02\xba\x1f\x8b"s + tail,
       "an FST waveform, not a VCD text file (convert it with fst2vcd)"},
      {"GHDLwave\n\x10\x00"s + tail,
       "a GHW waveform, not a VCD text file (have GHDL write a VCD file with --vcd=<file>)"},
      {"\x01\x38\x00\x04"s + tail, "an LXT waveform, not a VCD text file (GTKWave opens it)"},
      {"\x13\x80\x00\x01"s + tail, "an LXT2 waveform, not a VCD text file (convert it with lxt2vcd)"},
      {"VZ\x00\x01"s + tail, "a VZT waveform, not a VCD text file (convert it with vzt2vcd)"},
      {"\x1f\x8b\x08\x00"s + tail, "gzip-compressed, not a VCD text file (decompress it first, with gunzip)"},
      {"BZh91AY&SY"s + tail, "bzip2-compressed, not a VCD text file (decompress it first, with bunzip2)"},
      {"\xfd" "7zXZ\x00"s + tail, "xz-compressed, not a VCD text file (decompress it first, with unxz)"},
      {"\x28\xb5\x2f\xfd"s + tail, "zstd-compressed, not a VCD text file (decompress it first, with unzstd)"},
  };
  for (const auto& [bytes, want] : named) {
    TempFile f(bytes);
    auto h = Probe(f.path());
    ASSERT_FALSE(h) << Quote(bytes);
    // The whole message is checked, so no raw binary byte can appear in it.
    EXPECT_EQ(h.error().text(), f.path() + " is " + want);
    auto [out, seen] = collect(f.path());
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->text(), h.error().text());
  }
  // Near misses are read as text, as ever: the usual answers.
  const std::vector<std::pair<std::string, std::string>> text = {
      {"\x00\x00\x01"s, ":1: expected $enddefinitions before end of file"},
      {"\xfe\x00"s + tail, ":1: expected $enddefinitions before end of file"},
      {"BZh9 is a name\n$enddefinitions $end\n", ""},
      {"GHDLwave is a comment\n$enddefinitions $end\n", ""},
  };
  // Prefixes that only partly match a signature fall through to the text reader. An empty want
  // marks a file that must succeed, such as one that starts like the bzip2 signature but has a
  // valid header.
  for (const auto& [bytes, want] : text) {
    TempFile f(bytes);
    auto h = Probe(f.path());
    if (want.empty()) {
      EXPECT_TRUE(h) << Quote(bytes);
    } else {
      ASSERT_FALSE(h) << Quote(bytes);
      EXPECT_EQ(h.error().text(), f.path() + want);
    }
  }
}

TEST(Probe, MissingFileAndFolderAreErrorsNotCrashes) {
  TempFile f("x");
  std::string missing = (f.dir() / "nosuch.vcd").string();
  auto h = Probe(missing);
  ASSERT_FALSE(h);
  // A missing file gets the system's message after the path, with no line number.
  EXPECT_EQ(h.error().text(), missing + ": No such file or directory");
  // The error keeps its std::errc, so callers can test the cause with is() rather than parse the
  // text.
  EXPECT_TRUE(h.error().is(std::errc::no_such_file_or_directory));

  auto d = Probe(f.dir().string());
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().text(), f.dir().string() + ":1: Is a directory");
}

// Units are matched without regard to case ("10NS" reads as 10 ns), and the text after "/" is
// ignored. A fraction, zero, an unknown unit such as "sec", a missing magnitude or empty text each
// leave an empty Timescale, shown as "-". String() joins magnitude and unit with no space, while
// TimescaleText stays exactly as written.
TEST(Timescale, TextIsReadAsMagnitudeAndUnit) {
  std::vector<std::tuple<std::string, Timescale, std::string>> cases = {
      {"1 ps", {1, "ps"}, "1ps"},
      {"10NS", {10, "ns"}, "10ns"},
      {"100 fs / 1 fs", {100, "fs"}, "100fs"},
      {"1.5ns", {}, "-"},
      {"0 ns", {}, "-"},
      {"1 sec", {}, "-"},
      {"ns", {}, "-"},
      {"", {}, "-"},
  };
  for (const auto& [text, want, str] : cases) {
    TempFile f("$timescale " + text + " $end\n$enddefinitions $end\n");
    auto h = Probe(f.path());
    ASSERT_TRUE(h) << text;
    EXPECT_EQ(h->TimescaleText, text);
    EXPECT_EQ(h->Timescale, want) << text;
    EXPECT_EQ(h->Timescale.String(), str) << text;
  }
}

// Ticks turns a duration into a count of timescale ticks. An empty Timescale counts in 1 ns ticks,
// so "2us" gives 2000. With 10 ps ticks, "5ns" is 5000 ps / 10 = 500, and "15ps" is 1.5, truncated
// to 1. A bare number is already in ticks and is not scaled, so INT64_MAX passes through. For
// one_s, 10000 s is 10^19 fs, past INT64_MAX, yet gives 10000 ticks, so the conversion does not
// overflow on femtoseconds.
TEST(Timescale, TicksConvertDurations) {
  Timescale none;
  Timescale ten_ps{10, "ps"};
  Timescale one_s{1, "s"};
  Timescale huge{INT64_MAX, "s"};
  struct Case {
    const Timescale* ts;
    std::string in;
    // Read only when err is empty; otherwise the call must fail with exactly err.
    int64_t want;      // when err is empty
    std::string err;
  };
  // Rejections: a space before the unit makes the unit " us"; a sign is accepted only on a bare
  // number, so "-5" passes and "-5ns" fails. 10^10 s in 1 ns ticks is 10^19, which overflows;
  // INT64_MAX ns is 100 times that many 10 ps ticks, which also overflows.
  std::vector<Case> cases = {
      {&none, "7", 7, ""},
      {&none, " -5 ", -5, ""},
      {&none, "+5", 5, ""},
      {&none, "2us", 2000, ""},
      {&none, "2US", 2000, ""},
      {&ten_ps, "5ns", 500, ""},
      {&ten_ps, "15ps", 1, ""},
      {&ten_ps, "9223372036854775807", INT64_MAX, ""},
      {&one_s, "10000s", 10000, ""},  // 10^19 fs: overflows femtoseconds, not ticks
      {&huge, "1fs", 0, ""},
      {&none, "2 us", 0, "unknown time unit \" us\""},
      {&none, "", 0, "empty duration"},
      {&none, "   ", 0, "empty duration"},
      {&none, "ns", 0, "bad duration \"ns\""},
      {&none, "-5ns", 0, "bad duration \"-5ns\""},
      {&none, "99999999999999999999ns", 0, "bad duration \"99999999999999999999ns\""},
      {&none, "5parsecs", 0, "unknown time unit \"parsecs\""},
      {&none, "10000000000s", 0, "duration \"10000000000s\" is too long: it does not fit in 64-bit ticks of 1ns"},
      {&ten_ps, "9223372036854775807ns", 0,
       "duration \"9223372036854775807ns\" is too long: it does not fit in 64-bit ticks of 10ps"},
  };
  for (const auto& c : cases) {
    auto t = c.ts->Ticks(c.in);
    if (c.err.empty()) {
      ASSERT_TRUE(t) << c.in << ": " << t.error().text();
      EXPECT_EQ(*t, c.want) << c.in;
    } else {
      ASSERT_FALSE(t) << c.in;
      EXPECT_EQ(t.error().text(), c.err);
    }
  }
}

// ---- Selection ------------------------------------------------------------------

std::vector<std::string> paths(const std::vector<Var>& vars) {
  // Keeps declaration order, so the result can be compared directly with an expected list.
  std::vector<std::string> out;
  for (const auto& v : vars) out.push_back(v.Path);
  return out;
}

// Selected follows declaration order, not pattern order, and a path named twice is selected once.
// Matching is case-sensitive. A list of one empty pattern selects nothing and does not report the
// empty pattern as unmatched. A pattern with no * or ? is compared exactly, so its brackets are
// literal. With a wildcard, brackets form a class, and a backslash makes "[" literal. Malformed
// patterns (an unclosed "[", a trailing backslash, "[]", a reversed range) match nothing and are
// listed in Unmatched.
TEST(Extract, PatternsSelectByPathOrGlob) {
  TempFile f(
      "$scope module top $end\n"
      "$var wire 1 ! clk $end\n"
      "$scope module sub $end\n$var wire 1 \" q $end\n$var wire 1 # q2 $end\n$upscope $end\n"
      "$upscope $end\n"
      "$var wire 1 $ top $end\n"
      "$var wire 1 % x[3] $end\n"
      "$enddefinitions $end\n");
  using V = std::vector<std::string>;
  struct Case {
    V patterns, selected, unmatched;
  };
  std::vector<Case> cases = {
      {{}, {"top.clk", "top.sub.q", "top.sub.q2", "top", "x[3]"}, {}},
      {{""}, {}, {}},
      {{"top.*", "nosuch"}, {"top.clk", "top.sub.q", "top.sub.q2"}, {"nosuch"}},
      {{"top.sub.q", "top.clk", "top.clk"}, {"top.clk", "top.sub.q"}, {}},
      {{"TOP.clk"}, {}, {"TOP.clk"}},
      {{"*.q?"}, {"top.sub.q2"}, {}},
      {{"top.sub.q[0-9]"}, {}, {"top.sub.q[0-9]"}},  // no * or ?: compared exactly
      {{"*.q[0-9]"}, {"top.sub.q2"}, {}},
      {{"*.q[^2]*"}, {}, {"*.q[^2]*"}},
      {{"top.[bc]*"}, {"top.clk"}, {}},
      {{"x\\[3]*"}, {"x[3]"}, {}},
      {{"x[3]"}, {"x[3]"}, {}},
      {{"top.[*"}, {}, {"top.[*"}},   // malformed: matches nothing
      {{"top.*\\"}, {}, {"top.*\\"}},
      {{"top.[]*"}, {}, {"top.[]*"}},
      {{"top.[z-a]*"}, {}, {"top.[z-a]*"}},
  };
  for (const auto& c : cases) {
    auto [out, seen] = collect(f.path(), c.patterns);
    ASSERT_FALSE(out.error);
    EXPECT_EQ(paths(out.result.Selected), c.selected) << ::testing::PrintToString(c.patterns);
    EXPECT_EQ(out.result.Unmatched, c.unmatched) << ::testing::PrintToString(c.patterns);
  }
}

// * and ? never match '/', but * does cross '.'. The five-star pattern against 200 characters,
// with and without the final b, checks that the failing case also completes. "[\\]]" shows an
// escaped ] inside a class.
TEST(Glob, StarStopsAtSlashButCrossesDots) {
  EXPECT_TRUE(detail::escapedGlobMatch("a*", "a.b.c"));
  EXPECT_FALSE(detail::escapedGlobMatch("a*", "a/b"));
  EXPECT_FALSE(detail::escapedGlobMatch("a?b", "a/b"));
  EXPECT_TRUE(detail::escapedGlobMatch("*a*a*a*a*b", std::string(200, 'a') + "b"));
  EXPECT_FALSE(detail::escapedGlobMatch("*a*a*a*a*b", std::string(200, 'a')));
  EXPECT_TRUE(detail::escapedGlobMatch("[\\]]", "]"));
}

// ---- Body -----------------------------------------------------------------------

TEST(Extract, ChangeLinesAreSplitAsWritten) {
  // kSmallHeader declares '!' as top.a and '#' as top.bus. Lines handed over: a scalar with space
  // or tab before its code, vectors marked b, B or r and separated from the code by a space or
  // tab, and lines inside $dumpvars. Lines skipped: the "U" value, a lone value, an undeclared
  // code, "+1!", and the lines of both $comment sections. "#-3" and "#+7" are valid times, and the
  // trailing \r and the final line with no line feed are still read.
  TempFile f(std::string(kSmallHeader) +
             "#0\n"
             "$dumpvars\n"
             "1 !\n"
             "b1010 #\n"
             "$end\n"
             "#5\n"
             "0!\n"
             "  x\t!  \n"
             "Z!\n"
             "B1x #\n"
             "b11\t#\n"
             "r2.5 #\n"
             "b1010\n"       // a vector without a code
             "s hello !\n"   // strings are passed over
             "U!\n"
             "1\n"
             "1?\n"          // code nobody declares
             "$comment\n1!\nstill comment\n$end\n"
             "$comment one-liner 0! $end\n"
             "#-3\n"
             "+1!\n"         // not a change
             "1!\r\n"
             "#+7\r\n"
             "0!");          // last line without a line feed
  auto [out, seen] = collect(f.path());
  ASSERT_FALSE(out.error) << out.error->text();
  std::vector<Seen> want = {
      {0, "!", "top.a", "1"},   {0, "#", "top.bus", "b1010"}, {5, "!", "top.a", "0"},
      {5, "!", "top.a", "x"},   {5, "!", "top.a", "Z"},       {5, "#", "top.bus", "B1x"},
      {5, "#", "top.bus", "b11"}, {5, "#", "top.bus", "r2.5"},
      {7, "!", "top.a", "0"},
  };
  EXPECT_EQ(seen, want);  // the change at -3 lies before the window's start 0
  // Nine: only changes handed over are counted, so the one at -3 is not.
  EXPECT_EQ(out.result.Changes, 9);
  EXPECT_EQ(out.result.LastTime, 7);
}

// Start and end are inclusive, and an end of 0 means no upper bound. [6,9] holds no change, and a
// start of 1 drops the change before the first time line, which counts as time 0. Changes always
// equals the number handed over, while LastTime is the file's last time line, 1000001, even though
// no change follows it.
TEST(Extract, WindowLimitsHandOverButNotLastTime) {
  TempFile f(std::string(kSmallHeader) + "1!\n#5\n0!\n#10\n1!\n#20\n0!\n#21\n1!\n#1000000\n0!\n#1000001\n");
  struct Case {
    int64_t start, end;
    std::vector<int64_t> times;
  };
  std::vector<Case> cases = {
      {0, 0, {0, 5, 10, 20, 21, 1000000}},
      {10, 0, {10, 20, 21, 1000000}},
      {10, 20, {10, 20}},
      {6, 9, {}},
      {1, 0, {5, 10, 20, 21, 1000000}},  // changes before the first time line are at 0
  };
  for (const auto& c : cases) {
    auto [out, seen] = collect(f.path(), {}, c.start, c.end);
    ASSERT_FALSE(out.error);
    std::vector<int64_t> times;
    for (const auto& s : seen) times.push_back(s.time);
    EXPECT_EQ(times, c.times) << c.start << ".." << c.end;
    EXPECT_EQ(out.result.Changes, static_cast<int64_t>(c.times.size()));
    EXPECT_EQ(out.result.LastTime, 1000001);
  }
}

TEST(Extract, BadTimeLineEndsTheReadWithItsPlace) {
  std::vector<std::pair<std::string, std::string>> cases = {
      {"#10 1!", "bad time \"10 1!\""},
      {"#", "bad time \"\""},
      {"#1e3", "bad time \"1e3\""},
      {"#99999999999999999999", "bad time \"99999999999999999999\""},
      {"#\x01\xff", "bad time \"\\x01\\xff\""},
  };
  for (const auto& [line, msg] : cases) {
    // The bad time line is the ninth line, after the six header lines, "#1" and "1!"; the "0!"
    // after it must never be read.
    TempFile f(std::string(kSmallHeader) + "#1\n1!\n" + line + "\n0!\n");
    auto [out, seen] = collect(f.path());
    ASSERT_TRUE(out.error) << line;
    // Everything after "#" must be a plain integer that fits in 64 bits. Exponents, trailing text,
    // an empty number and overflow are refused, and binary bytes are shown escaped.
    EXPECT_EQ(out.error->text(), f.path() + ":9: " + msg);
    ASSERT_TRUE(out.result.Header);
    // The result keeps what was read before the fault: the header, one change and time 1.
    EXPECT_EQ(out.result.Changes, 1);
    EXPECT_EQ(out.result.LastTime, 1);
  }
}

// Every call fails, so the read stops at the first change.
TEST(Extract, HandlerErrorStopsTheReadAndComesBackUnchanged) {
  TempFile f(std::string(kSmallHeader) + "#1\n1!\n0!\n#2\n1!\n");
  int calls = 0;
  auto out = Extract(f.path(), {}, 0, 0,
                     [&](int64_t, std::string_view, std::string_view, std::string_view) -> Expected<> {
                       ++calls;
                       return fail(Error("stop", std::make_error_code(std::errc::operation_canceled)));
                     });
  ASSERT_TRUE(out.error);
  // The handler's error is returned unchanged: no path or line is added, and the errc is kept.
  EXPECT_EQ(out.error->text(), "stop");
  EXPECT_TRUE(out.error->is(std::errc::operation_canceled));
  EXPECT_EQ(calls, 1);
  // The change whose handler failed is still counted. Selected lists both header variables even
  // though the read stopped early.
  EXPECT_EQ(out.result.Changes, 1);
  EXPECT_EQ(out.result.LastTime, 1);
  EXPECT_EQ(out.result.Selected.size(), 2u);
}

TEST(Extract, WithoutHandlerOnlyCounts) {
  TempFile f(std::string(kSmallHeader) + "#1\n1!\nb1 #\n#2\n0!\n");
  // A null handler only counts. The pattern selects top.a alone, so "b1 #" is not counted: 1! and
  // 0! give 2.
  auto out = Extract(f.path(), {"top.a"}, 0, 0, nullptr);
  ASSERT_FALSE(out.error);
  EXPECT_EQ(out.result.Changes, 2);
  EXPECT_EQ(out.result.LastTime, 2);
}

// iverilog gives a port and the net it connects one identifier code; every
// variable of the code must see every change of it.
TEST(Extract, VariablesSharingACodeEachReceiveEveryChange) {
  TempFile f(
      "$scope module tb $end\n$var wire 1 # clk $end\n"
      "$scope module dut $end\n$var wire 1 # clk $end\n$var wire 1 $ other $end\n$upscope $end\n"
      "$upscope $end\n$enddefinitions $end\n"
      "#0\n0#\n#5\n1#\n1$\n#10\n0#\n");
  // Each variable sharing code '#' gets one call per change, in declaration order, so 4 change
  // lines give 7 calls.
  auto [all, seen] = collect(f.path());
  ASSERT_FALSE(all.error);
  std::vector<Seen> want = {
      {0, "#", "tb.clk", "0"}, {0, "#", "tb.dut.clk", "0"}, {5, "#", "tb.clk", "1"},
      {5, "#", "tb.dut.clk", "1"}, {5, "$", "tb.dut.other", "1"}, {10, "#", "tb.clk", "0"},
      {10, "#", "tb.dut.clk", "0"},
  };
  EXPECT_EQ(seen, want);
  // Four change lines: the count is the file's, not one per variable.
  EXPECT_EQ(all.result.Changes, 4);

  // Selecting only one of them still gives it the changes.
  auto [one, seenOne] = collect(f.path(), {"tb.dut.clk"});
  // With only tb.dut.clk selected, the three '#' changes count and the '$' one does not.
  EXPECT_EQ(one.result.Changes, 3);
  for (const auto& s : seenOne) EXPECT_EQ(s.path, "tb.dut.clk");

  auto st = Analyze(f.path(), {});
  ASSERT_FALSE(st.error);
  ASSERT_EQ(st.stats.size(), 3u);
  // One stat per variable, in declaration order. The values 0, 1 and 0 at times 0, 5 and 10 give 3
  // transitions, low from 0 to 5 and high from 5 to 10. LastTime is 10, so no ticks follow the
  // last change.
  EXPECT_EQ(st.stats[0].Transitions, 3);
  EXPECT_EQ(st.stats[1].Transitions, 3);
  EXPECT_EQ(st.stats[1].HighTicks, 5);
  EXPECT_EQ(st.stats[1].LowTicks, 5);
}

TEST(Extract, LongCodesAndManyVariablesAreTiedCorrectly) {
  // Codes of one, two, three and more characters, as large designs use.
  std::string text = "$scope module m $end\n";
  // "!", "!!" and "!!!" share prefixes, and "\x7f\x80" uses bytes outside printable ASCII, so each
  // code must be matched as its whole byte sequence.
  std::vector<std::string> codes = {"!", "~", "!!", "~~", "a~", "!!!", "abcd", "\x7f\x80"};
  for (size_t i = 0; i < codes.size(); ++i)
    text += "$var wire 1 " + codes[i] + " v" + std::to_string(i) + " $end\n";
  text += "$upscope $end\n$enddefinitions $end\n#1\n";
  for (const auto& c : codes) text += "1" + c + "\n";
  TempFile f(text);
  auto [out, seen] = collect(f.path());
  ASSERT_FALSE(out.error);
  ASSERT_EQ(seen.size(), codes.size());
  for (size_t i = 0; i < codes.size(); ++i) {
    EXPECT_EQ(seen[i].code, codes[i]);
    EXPECT_EQ(seen[i].path, "m.v" + std::to_string(i));
  }
}

// ---- Lines and buffers ----------------------------------------------------------

TEST(Extract, LinesAcrossBufferBoundariesAreWhole) {
  // Enough changes to cross the 1 MiB buffer many times at varying offsets.
  std::string text(kSmallHeader);
  // Two changes per time step over 200000 steps, so want ends at 400000.
  int64_t want = 0;
  for (int t = 0; t < 200000; ++t) {
    text += "#" + std::to_string(t) + "\n";
    text += (t % 2 ? "1!\n" : "0!\n");
    // The vector has t%7+1 bits, all 0 when t%3 is 0. For t = 9: 9%7 = 2 gives 3 bits of '1', so
    // the value is "b111", 4 characters.
    text += "b" + std::string(static_cast<size_t>(t % 7) + 1, t % 3 ? '1' : '0') + " #\n";
    want += 2;
  }
  TempFile f(text);
  int64_t ones = 0, bad = 0;
  auto out = Extract(f.path(), {}, 0, 0,
                     [&](int64_t t, std::string_view c, std::string_view, std::string_view v) -> Expected<> {
                       if (c == "!") {
                         if (v == (t % 2 ? "1" : "0")) ++ones;
                         else ++bad;
                       } else if (v.size() != static_cast<size_t>(t % 7) + 2) {
                         ++bad;
                       }
                       return {};
                     });
  ASSERT_FALSE(out.error);
  EXPECT_EQ(out.result.Changes, want);
  EXPECT_EQ(ones, 200000);
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(out.result.LastTime, 199999);
}

TEST(Extract, HugeLinesAndGarbageGiveTheUsualAnswers) {
  // 100 MiB, three times the 32 MiB line limit the messages name.
  const size_t hundredMB = 100u << 20;
  {
    // A vector value of the widest variable's bits is read whole and handed
    // over whole; a 100 MB one, wider than any variable, is never held: the
    // read ends at its line.
    std::string text(kSmallHeader);
    text += "#1\nb";
    text.append(static_cast<size_t>(kMaxWidth), '1');
    text += " #\n#2\n1!\nb";
    text.append(hundredMB, '1');
    text += " #\n#3\n";
    TempFile f(text);
    size_t len = 0;
    auto out = Extract(f.path(), {}, 0, 0,
                       [&](int64_t, std::string_view, std::string_view, std::string_view v) -> Expected<> {
                         len = std::max(len, v.size());
                         return {};
                       });
    ASSERT_TRUE(out.error);
    EXPECT_TRUE(out.error->text().starts_with(f.path() + ":11: the line is longer than 32 MiB"))
        << out.error->text().substr(0, 300);
    // kMaxWidth bits plus the 'b': the widest allowed value arrives whole.
    EXPECT_EQ(len, static_cast<size_t>(kMaxWidth) + 1);
    // The wide vector at 1 and "1!" at 2 were handed over before the overlong line stopped the
    // read.
    EXPECT_EQ(out.result.Changes, 2);
    EXPECT_EQ(out.result.LastTime, 2);
  }
  {
    // A 100 MB line without a line feed where the header should be.
    std::string text(hundredMB, 'q');
    TempFile f(text);
    auto h = Probe(f.path());
    ASSERT_FALSE(h);
    EXPECT_TRUE(h.error().text().starts_with(f.path() + ":1: the line is longer than 32 MiB")) << h.error().text();
  }
  {
    // Binary garbage, NUL bytes included.
    std::string text;
    // A fixed seed makes the same 3,000,000 bytes on every run, and a NUL is forced at offset 100.
    // The test checks only that the message contains "expected $", not which header fault is
    // reported.
    uint32_t x = 12345;
    for (int i = 0; i < 3'000'000; ++i) {
      x = x * 1103515245u + 12345u;
      text += static_cast<char>((x >> 16) & 0xff);
    }
    text[100] = '\0';
    TempFile f(text);
    auto out = Extract(f.path(), {}, 0, 0, nullptr);
    ASSERT_TRUE(out.error);
    EXPECT_NE(out.error->text().find("expected $"), std::string::npos) << out.error->text();
  }
  {
    // Garbage in the body is passed over unless it is a time line.
    TempFile f(std::string(kSmallHeader) + "\x01\x02\x03\n\xff\xfe 1!\n1!\n\0\0\0\n#3\n"s);
    auto out = Extract(f.path(), {}, 0, 0, nullptr);
    ASSERT_FALSE(out.error);
    EXPECT_EQ(out.result.Changes, 1);
    EXPECT_EQ(out.result.LastTime, 3);
  }
}

TEST(Extract, TruncatedFilesEndCleanly) {
  std::string full = std::string(kSmallHeader) + "#0\n1!\nb1010 #\n#10\n0!\n";
  // Cut inside the header: the header error; cut inside the body: a clean end.
  for (size_t cut = 0; cut < full.size(); ++cut) {
    TempFile f(full.substr(0, cut));
    auto out = Extract(f.path(), {}, 0, 0, nullptr);
    // Every prefix shorter than this must fail with a header error.
    if (cut < kSmallHeader.size() - 6) {  // until "$enddefinitions" is whole
      ASSERT_TRUE(out.error) << cut;
    } else if (out.error) {
      // Only a time line cut after its "#" can fail here, with its own message.
      EXPECT_EQ(out.error->text().substr(out.error->text().size() - 11), "bad time \"\"") << cut;
    }
  }
}

// ---- Numeric values --------------------------------------------------------------

TEST(ParseValue, ReadsNumbersAndRefusesTheRest) {
  // Whitespace is trimmed, underscores in binary values are skipped ("b1_01" is 101, which is 5),
  // and a space may follow r or R. x, z, bare prefixes, digits other than 0 and 1, strings, NaN,
  // infinities and "r1e999", which overflows to infinity, give nullopt.
  std::vector<std::pair<std::string, std::optional<double>>> cases = {
      {"0", 0.0},        {"1", 1.0},       {" 1 ", 1.0},      {"b1_01", 5.0},
      {"B0011", 3.0},    {"r-2.5", -2.5},  {"R 1e3", 1000.0}, {"r+0.5", 0.5},
      {"b1x", {}},       {"x", {}},        {"z", {}},         {"", {}},
      {"b", {}},         {"r", {}},        {"rabc", {}},      {"r1.5x", {}},
      {"rnan", {}},      {"rinf", {}},     {"r-inf", {}},     {"rNaN", {}},
      {"r1e999", {}},    {"b2", {}},       {"bx", {}},        {"s1", {}},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(ParseValue(in), want) << in;

  // 1024 one bits are 2^1024-1, which rounds to infinity as a double and is refused; 1023 one bits
  // are about 9e307, which is still finite.
  std::string ones = "b" + std::string(1024, '1');
  EXPECT_EQ(ParseValue(ones), std::nullopt);
  auto most = ParseValue("b" + std::string(1023, '1'));
  ASSERT_TRUE(most);
  EXPECT_TRUE(std::isfinite(*most));
}

TEST(Quote, EscapesLikeMessagesNeed) {
  EXPECT_EQ(Quote("a\"b\\c"), "\"a\\\"b\\\\c\"");
  // Tab and line feed get their letter escapes, and other control bytes get \xNN.
  EXPECT_EQ(Quote("\t\n\x01"), "\"\\t\\n\\x01\"");
  EXPECT_EQ(Quote("ü"), "\"ü\"");
  // Bytes that are not valid UTF-8 are shown as \xNN, while valid printable UTF-8 such as ü is
  // kept as it is.
  EXPECT_EQ(Quote("\xff\xc3"), "\"\\xff\\xc3\"");
  // C1 controls (ESC's 8-bit forms) are escaped although valid UTF-8, and
  // so is every other code point that is not printable (a no-break space).
  EXPECT_EQ(Quote("\xc2\x9b" "2J\xc2\xa0"), "\"\\u009b2J\\u00a0\"");
}

TEST(Printable, EscapesOnlyWhatATerminalWouldActOn) {
  EXPECT_EQ(Printable("top.a\"b\\c ü"), "top.a\"b\\c ü");
  // ESC, tab and DEL are escaped, as in Quote.
  EXPECT_EQ(Printable("\x1b[2J\t\x7f"), "\\x1b[2J\\t\\x7f");
  EXPECT_EQ(Printable("\xff\xc3 \xc2\x85"), "\\xff\\xc3 \\u0085");
  EXPECT_EQ(Printable(""), "");
}

}  // namespace
}  // namespace tarn::vcd
