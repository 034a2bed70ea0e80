/*
 * Tests the vcd value helpers and whole-file readers. ValueBits and ParseLiteral turn file values
 * and user literals into bit strings of a given width, and BitsMatch compares them with "?" as a
 * wildcard. Analyze gathers per-signal statistics, SignalChanges picks one signal's changes, and
 * MatchSequence checks those changes against wanted literals. File-based tests write a temporary
 * dump (kSmallHeader plus a body) through TempFile and read it back by path. The MatchSequence
 * cases build their inputs with changesOf and wantedOf, so the expected times and patterns follow
 * from those helpers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vcd_files.hpp"
#include "vcd/vcd.hpp"

namespace tarn::vcd {
namespace {

using testing::kSmallHeader;
using testing::TempFile;

// One table row, shared by the ValueBits and ParseLiteral tests; err picks which branch of the
// loop checks the row.
struct BitsCase {
  std::string in;
  int width;
  std::string want;  // bits, or the error text when err is true
  bool err = false;
};

// Short values are filled on the left: "b10" at width 4 becomes "0010". "bx1" becomes "00x1"
// because only a lone x or z fills with itself.
TEST(ValueBits, ValuesBecomeBitStringsOfTheWidth) {
  std::vector<BitsCase> cases = {
      {"0", 1, "0"},
      {"1", 4, "0001"},
      {"X", 4, "xxxx"},
      {"bx", 4, "xxxx"},
      {"bz", 4, "zzzz"},
      {"b10", 4, "0010"},
      {"bx1", 4, "00x1"},
      {"B1X", 3, "01x"},
      {" b1010 ", 4, "1010"},
      {"", 4, "the file has an empty value", true},
      {"1", 0, "the signal has no known width", true},
      {"b10101", 4, "\"b10101\" does not fit in 4 bit(s)", true},
      {"r1.5", 4, "\"r1.5\" is a real value, which has no bit pattern", true},
      {"shello", 4, "\"shello\" is a string value, which has no bit pattern", true},
      {"b", 4, "\"b\" has a prefix but no bits", true},
      {"b12", 4, "\"b12\" is not a value this reader understands", true},
      {"2", 4, "\"2\" is not a value this reader understands", true},
  };
  // Each row first asserts success or failure, so *b and error() are only read on the branch that
  // matches.
  for (const auto& c : cases) {
    auto b = ValueBits(c.in, c.width);
    if (c.err) {
      ASSERT_FALSE(b) << c.in;
      EXPECT_EQ(b.error().text(), c.want);
    } else {
      // gtest evaluates the streamed message only when the assertion fails, so b.error() is read
      // only when b holds an error.
      ASSERT_TRUE(b) << c.in << ": " << b.error().text();
      EXPECT_EQ(*b, c.want) << c.in;
    }
  }
}

// Hex and octal digits may carry zero bits above the width. "6'h3f" is 0011 1111, and dropping the
// top two zeros leaves "111111". "6'h7f" has a 1 there and fails. A sized "8'hx" spells one 4-bit
// group of x, and the rest is 0-filled.
TEST(ParseLiteral, LiteralsBecomePatterns) {
  // The shared message tail for decimal literals that contain x, z or ?.
  const std::string decimalOnly =
      ": a decimal value is digits only; x, z and ? need b, o or h (write a bare x or z for a signal "
      "that is entirely unknown)";
  std::vector<BitsCase> cases = {
      {"10", 4, "1010"},
      {"4'b10x?", 4, "10x?"},
      {"4'hA", 4, "1010"},
      {"'h1", 4, "0001"},
      {"4'sb1", 4, "0001"},
      {"'bx1", 4, "00x1"},
      {"x", 4, "xxxx"},
      {"Z", 3, "zzz"},
      {"?", 8, "????????"},
      {"8'hff", 8, "11111111"},
      {"8'h_f_f", 8, "11111111"},
      {"255", 8, "11111111"},
      {"8'hx", 8, "0000xxxx"},
      {"'o7", 8, "00000111"},
      {"4'D9", 4, "1001"},
      {"0", 3, "000"},
      // Hex and octal digits spell whole groups: leading zero bits beyond the
      // width carry no value.
      {"6'h3f", 6, "111111"},
      {"2'o3", 2, "11"},
      {"6'h7f", 6, "\"6'h7f\" does not fit in 6 bit(s)", true},
      {"6'hxf", 6, "\"6'hxf\" does not fit in 6 bit(s)", true},
      {"1010", 4, "\"1010\" does not fit in 4 bit(s)", true},
      {"256", 8, "\"256\" does not fit in 8 bit(s)", true},
      {"", 8, "empty value", true},
      {"  ", 8, "empty value", true},
      {"1", 0, "\"1\": the signal has no known width", true},
      {"8'", 8, "\"8'\" has a size but no value", true},
      {"8'q1", 8, "\"8'q1\" has no base letter (b, o, d or h)", true},
      {"8'h", 8, "\"8'h\" has a base but no digits", true},
      {"0'b1", 4, "\"0'b1\" does not start with a size", true},
      {"a'b1", 4, "\"a'b1\" does not start with a size", true},
      {"5'b1", 4, "\"5'b1\" is 5 bit(s) wide but the signal is 4 bit(s)", true},
      {"4'b2", 4, "\"4'b2\": \"2\" is not a binary digit", true},
      {"4'hG", 4, "\"4'hG\": \"G\" is not a hexadecimal digit", true},
      {"4'o8", 4, "\"4'o8\": \"8\" is not a octal digit", true},
      {"4'dx", 4, "\"4'dx\"" + decimalOnly, true},
      {"1x", 4, "\"1x\"" + decimalOnly, true},
      {"99999999999999999999", 64,
       "\"99999999999999999999\" is not a value this reader can take: parsing \"99999999999999999999\": "
       "value out of range",
       true},
  };
  for (const auto& c : cases) {
    auto b = ParseLiteral(c.in, c.width);
    if (c.err) {
      // The streamed *b is evaluated only on failure, which here means b unexpectedly holds a
      // value; it shows what was parsed.
      ASSERT_FALSE(b) << c.in << " gave " << *b;
      EXPECT_EQ(b.error().text(), c.want);
    } else {
      ASSERT_TRUE(b) << c.in << ": " << b.error().text();
      EXPECT_EQ(*b, c.want) << c.in;
    }
  }
}

// The match ignores case ("100X" against "x"), a length mismatch fails, and two empty strings
// match.
TEST(BitsMatch, QuestionMarksMatchAnyBit) {
  EXPECT_TRUE(BitsMatch("1?0x", "110x"));
  EXPECT_TRUE(BitsMatch("1?0x", "100X"));
  EXPECT_FALSE(BitsMatch("1?0x", "1100"));
  EXPECT_FALSE(BitsMatch("1?0x", "10x"));
  EXPECT_TRUE(BitsMatch("", ""));
}

// ---- Statistics -----------------------------------------------------------------

TEST(Analyze, CountsTimeAtLevelsRangesAndUnknowns) {
  // Signal a is 0 from 0, 1 from 10, and 0 from 15. HighTicks is 15-10=5 and LowTicks is 10-0=10.
  // The span from 15 to 100 counts nowhere. The bus takes 3, x and 15, giving Min 3, Max 15 and
  // one XZ. The $var line after the header adds no variable.
  TempFile f(std::string(kSmallHeader) +
             "$var wire 1 % quiet $end\n"  // after $enddefinitions: not a variable
             "#0\n0!\nb0011 #\n#10\n1!\nbx #\n#15\n0!\nb1111 #\n#100\n");
  auto out = Analyze(f.path(), {});
  ASSERT_FALSE(out.error) << out.error->text();
  ASSERT_EQ(out.stats.size(), 2u);
  const Stats& a = out.stats[0];
  EXPECT_EQ(a.Signal, "top.a");
  EXPECT_EQ(a.Width, 1);
  EXPECT_EQ(a.Transitions, 3);
  EXPECT_EQ(a.First, 0);
  EXPECT_EQ(a.Last, 15);
  EXPECT_EQ(a.HighTicks, 5);
  EXPECT_EQ(a.LowTicks, 10);
  EXPECT_EQ(a.Scanned, 100);
  EXPECT_TRUE(a.Numeric);
  EXPECT_EQ(a.Min, 0);
  EXPECT_EQ(a.Max, 1);

  const Stats& bus = out.stats[1];
  EXPECT_EQ(bus.Width, 4);
  EXPECT_TRUE(bus.Numeric);
  EXPECT_EQ(bus.Min, 3);
  EXPECT_EQ(bus.Max, 15);
  EXPECT_EQ(bus.XZ, 1);
  EXPECT_EQ(bus.HighTicks, 0);
  EXPECT_EQ(bus.LowTicks, 0);
}

// The $dumpvars value counts as one transition. "top.*" selects both signals and "nosuch" is
// reported as unmatched. The bus never changes, so it is not numeric, yet Scanned still reaches
// 50.
TEST(Analyze, InitialValueOnlyAndNoChangeAndPatterns) {
  TempFile f(std::string(kSmallHeader) + "#0\n$dumpvars\n1!\n$end\n#50\n");
  auto out = Analyze(f.path(), {"top.*", "nosuch"});
  ASSERT_FALSE(out.error);
  ASSERT_EQ(out.stats.size(), 2u);
  EXPECT_EQ(out.stats[0].Transitions, 1);
  EXPECT_EQ(out.stats[0].HighTicks, 0);  // time after the last change counts nowhere
  EXPECT_EQ(out.stats[1].Transitions, 0);
  EXPECT_FALSE(out.stats[1].Numeric);
  EXPECT_EQ(out.stats[1].Scanned, 50);
  EXPECT_EQ(out.result.Unmatched, std::vector<std::string>{"nosuch"});
}

// nan, inf and -inf are skipped, so only 1.5 sets the real signal's bounds. The 1024 ones exceed
// the largest finite double, so only b101 (5) sets the wide signal's bounds.
TEST(Analyze, NonFiniteValuesAreNotNumbers) {
  TempFile f(
      "$var real 64 ! r $end\n$var wire 1100 # w $end\n$enddefinitions $end\n"
      "#0\nrnan !\nrinf !\nr-inf !\nb" +
      std::string(1024, '1') + " #\n#1\nr1.5 !\nb101 #\n");
  auto out = Analyze(f.path(), {});
  ASSERT_FALSE(out.error);
  ASSERT_EQ(out.stats.size(), 2u);
  EXPECT_TRUE(out.stats[0].Numeric);
  EXPECT_EQ(out.stats[0].Min, 1.5);
  EXPECT_EQ(out.stats[0].Max, 1.5);
  EXPECT_EQ(out.stats[1].Min, 5);
  EXPECT_EQ(out.stats[1].Max, 5);
}

// Two high spans of INT64_MAX ticks each would overflow a plain sum; the expectation is that the
// total stops at INT64_MAX.
TEST(Analyze, FarApartTimesDoNotOverflowTheLevelTicks) {
    // Times need not grow: two long spans at 1 add up past 64 bits.
  TempFile f(
      "$var wire 1 ! a $end\n$enddefinitions $end\n"
      "#0\n1!\n#9223372036854775807\n0!\n#0\n1!\n#9223372036854775807\n0!\n");
  auto out = Analyze(f.path(), {});
  ASSERT_FALSE(out.error);
  EXPECT_EQ(out.stats[0].HighTicks, INT64_MAX);
}

// "#bad" is not a readable time, so the read fails. The selection made from the header is still
// returned (2 variables), but no statistics are.
TEST(Analyze, ReadErrorGivesNoStatistics) {
  TempFile f(std::string(kSmallHeader) + "#0\n1!\n#bad\n");
  auto out = Analyze(f.path(), {});
  ASSERT_TRUE(out.error);
  EXPECT_TRUE(out.stats.empty());
  EXPECT_EQ(out.result.Selected.size(), 2u);
}

// ---- One signal and sequences ------------------------------------------------------

TEST(SignalChanges, DropsRepeatsAndWantsExactlyOneSignal) {
  // For a, the repeated 1 at 5 and 0 at 9 are dropped. The window 6..10 keeps only the change at
  // 7.
  TempFile f(std::string(kSmallHeader) + "#0\n1!\nb1 #\n#5\n1!\nb01 #\n#7\n0!\n#9\n0!\n#11\n1!\n");
  auto one = SignalChanges(f.path(), "top.a", 0, 0);
  ASSERT_TRUE(one) << one.error().text();
  EXPECT_EQ(one->Var.Path, "top.a");
  EXPECT_EQ(one->Changes, (std::vector<Change>{{0, "1"}, {7, "0"}, {11, "1"}}));

  auto bus = SignalChanges(f.path(), "top.bus", 0, 0);
  ASSERT_TRUE(bus);
  EXPECT_EQ(bus->Changes.size(), 2u);  // "b1" and "b01" differ as written

  auto window = SignalChanges(f.path(), "top.a", 6, 10);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->Changes, (std::vector<Change>{{7, "0"}}));

  auto none = SignalChanges(f.path(), "nosuch", 0, 0);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "no signal matches \"nosuch\"");

  auto two = SignalChanges(f.path(), "top.*", 0, 0);
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error().text(),
            "\"top.*\" matches 2 signals (top.a, top.bus); a sequence is about one signal, so name it exactly");

  // The header never reaches $enddefinitions, and the error names the path and line.
  TempFile broken("$var wire 1 ! a\n");
  auto err = SignalChanges(broken.path(), "a", 0, 0);
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().text(), broken.path() + ":1: expected $enddefinitions before end of file");
}

// Changes at times 10, 20, 30 and so on, one per value.
std::vector<Change> changesOf(std::vector<std::string> values) {
  std::vector<Change> out;
  int64_t t = 10;
  for (auto& v : values) {
    out.push_back({t, std::move(v)});
    t += 10;
  }
  return out;
}

// The literals are dereferenced without a check, so each must parse at the given width.
std::vector<WantedValue> wantedOf(const std::vector<std::string>& texts, int width) {
  std::vector<WantedValue> out;
  for (const auto& t : texts) out.push_back({t, *ParseLiteral(t, width)});
  return out;
}

// The changes are 6, 9, 7, 8 at times 10 to 40. Gap mode passes over the 9 (Skipped 1). Strict
// mode matches 6 and then breaks on 9 at time 20, so FailIndex is 1.
TEST(MatchSequence, StrictAndGapModes) {
  auto c6978 = changesOf({"b110", "b1001", "b111", "b1000"});
  auto w678 = wantedOf({"4'd6", "4'd7", "4'd8"}, 4);

  auto gaps = MatchSequence(c6978, w678, 4, true);
  ASSERT_FALSE(gaps.error);
  EXPECT_TRUE(gaps.match.OK);
  EXPECT_EQ(gaps.match.Skipped, 1);
  EXPECT_EQ(gaps.match.FailIndex, -1);
  EXPECT_EQ(gaps.match.Steps,
            (std::vector<SequenceStep>{{"4'd6", "b110", 10}, {"4'd7", "b111", 30}, {"4'd8", "b1000", 40}}));

  auto strict = MatchSequence(c6978, w678, 4, false);
  ASSERT_FALSE(strict.error);
  EXPECT_FALSE(strict.match.OK);
  EXPECT_EQ(strict.match.FailIndex, 1);
  EXPECT_EQ(strict.match.Time, 20);
  EXPECT_EQ(strict.match.Got, "b1001");
  EXPECT_EQ(strict.match.GotBits, "1001");
  EXPECT_EQ(strict.match.Steps.size(), 1u);
  EXPECT_EQ(strict.match.Changes, 4);

  // A value ahead of the first match is passed over.
  auto lead = MatchSequence(changesOf({"b101", "b110", "b111"}), wantedOf({"6", "7"}, 4), 4, false);
  EXPECT_TRUE(lead.match.OK);

  // Changes run out: the index of the missing value and the last change's time.
  auto out = MatchSequence(changesOf({"b101", "b110", "b111"}), w678, 4, false);
  EXPECT_FALSE(out.match.OK);
  EXPECT_EQ(out.match.FailIndex, 2);
  EXPECT_EQ(out.match.Time, 30);

  // With no changes, the first wanted value fails and Time stays 0.
  auto empty = MatchSequence({}, wantedOf({"1"}, 1), 1, false);
  ASSERT_FALSE(empty.error);
  EXPECT_FALSE(empty.match.OK);
  EXPECT_EQ(empty.match.FailIndex, 0);
  EXPECT_EQ(empty.match.Time, 0);

  auto noWanted = MatchSequence(c6978, {}, 4, false);
  ASSERT_TRUE(noWanted.error);
  EXPECT_EQ(noWanted.error->text(), "a sequence needs at least one value");

  // The real value at time 20 has no bit pattern, which is an error rather than a mismatch.
  auto real = MatchSequence(changesOf({"b1", "r2.5"}), w678, 4, false);
  ASSERT_TRUE(real.error);
  EXPECT_EQ(real.error->text(), "at time 20 the signal has \"r2.5\" is a real value, which has no bit pattern");

  // "?" in the pattern accepts the x change.
  auto wild = MatchSequence(changesOf({"1", "x", "0"}), wantedOf({"1", "?", "0"}, 1), 1, false);
  EXPECT_TRUE(wild.match.OK);
}

}  // namespace
}  // namespace tarn::vcd
