// Huge lines: what the reader keeps and says stays small whatever the line's
// length (memory is bounded by the longest line, messages by a few bytes).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vcd_files.hpp"
#include "vcd/vcd.hpp"

namespace tarn::vcd {
namespace {

using testing::kSmallHeader;
using testing::TempFile;

TEST(Limits, BadTimeOnAHugeLineIsQuotedShort) {
  std::string body(kSmallHeader);
  body += "#0\n1!\n#" + std::string(5'000'000, '9') + "x\n";
  TempFile f(body);
  auto out = Extract(f.path(), {}, 0, 0, nullptr);
  ASSERT_TRUE(out.error);
  const std::string& msg = out.error->text();
  EXPECT_LT(msg.size(), 300u) << msg.substr(0, 300);
  EXPECT_NE(msg.find(":9: bad time \"9999"), std::string::npos) << msg.substr(0, 300);
  EXPECT_NE(msg.find("... (5000001 bytes)"), std::string::npos) << msg.substr(0, 300);
  EXPECT_EQ(out.result.Changes, 1);
}

TEST(Limits, VarWithAHugeTailStillReadsItsRange) {
  // Millions of words after the reference; the range at the end decides.
  std::string words;
  for (int i = 0; i < 1'000'000; ++i) words += "w ";
  struct Case {
    std::string tail;
    int width;
    int64_t msb, lsb;
  };
  for (const Case& c : {Case{words + "[7:0] $end", 8, 7, 0}, Case{words + "[ 3\t:  1 ] $end", 3, 3, 1},
                        Case{words + "$end", 16, 15, 0}}) {
    TempFile f("$scope module t $end\n$var wire 16 ! d " + c.tail + "\n$enddefinitions $end\n");
    auto h = Probe(f.path());
    ASSERT_TRUE(h) << h.error().text();
    ASSERT_EQ(h->Vars.size(), 1u);
    EXPECT_EQ(h->Vars[0].Path, "t.d");
    EXPECT_EQ(h->Vars[0].Width, c.width);
    EXPECT_EQ(h->Vars[0].Msb, c.msb);
    EXPECT_EQ(h->Vars[0].Lsb, c.lsb);
  }
}

TEST(Limits, HugeSectionKeepsABoundedText) {
  std::string big(6'000'000, 'c');
  TempFile f("$comment\n" + big + "\n$end\n$date\n" + big + " $end\n" + std::string(kSmallHeader));
  auto h = Probe(f.path());
  ASSERT_TRUE(h) << h.error().text();
  ASSERT_EQ(h->Comments.size(), 1u);
  EXPECT_EQ(h->Comments[0].size(), size_t{4} << 20);
  EXPECT_EQ(h->Date.size(), size_t{4} << 20);
  EXPECT_EQ(h->Vars.size(), 2u);
}

// A line longer than any declaration or value change (a file that is no
// dump) is an error naming its place, not a buffer the size of the file.
TEST(Limits, LineBeyondTheLongestChangeIsAnError) {
  const std::string garbage(33u << 20, 'g');
  {
    TempFile f("$date today $end\n" + garbage + "\n");
    auto h = Probe(f.path());
    ASSERT_FALSE(h);
    EXPECT_EQ(h.error().text().substr(0, f.path().size() + 41), f.path() + ":2: the line is longer than 32 MiB, which");
  }
  {
    TempFile f(std::string(kSmallHeader) + "#0\n1!\n#5\nb" + garbage);
    auto out = Extract(f.path(), {}, 0, 0, nullptr);
    ASSERT_TRUE(out.error);
    EXPECT_TRUE(out.error->text().starts_with(f.path() + ":10: the line is longer than 32 MiB")) << out.error->text();
    EXPECT_EQ(out.result.Changes, 1);
    EXPECT_EQ(out.result.LastTime, 5);
  }
}

TEST(Limits, HugeUnknownKeywordIsNamedShort) {
  TempFile f("$" + std::string(1'000'000, 'k') + "\nno end marker\n");
  auto h = Probe(f.path());
  ASSERT_FALSE(h);
  EXPECT_LT(h.error().text().size(), 300u);
  EXPECT_NE(h.error().text().find("expected $end after $kkk"), std::string::npos);
}

// The blank between a vector value and its code is looked for eight bytes at
// a time: every position around a word boundary, blank or tab, must split the
// same way.
TEST(Limits, VectorSplitAtEveryLength) {
  std::string body(kSmallHeader);
  std::vector<std::string> want;
  for (int bits = 1; bits <= 20; ++bits) {
    std::string v = "b" + std::string(static_cast<size_t>(bits), bits % 2 ? '1' : '0');
    body += "#" + std::to_string(bits) + "\n" + v + (bits % 3 ? " " : "\t") + "#\n";
    want.push_back(v);
  }
  body += "b" + std::string(17, '1') + "\n";  // no blank: no change
  body += "r1.5\t \t#\n";
  want.push_back("r1.5");
  TempFile f(body);
  std::vector<std::string> got;
  auto out = Extract(f.path(), {"top.bus"}, 0, 0,
                     [&](int64_t, std::string_view code, std::string_view, std::string_view value) -> Expected<> {
                       EXPECT_EQ(code, "#");
                       got.emplace_back(value);
                       return {};
                     });
  ASSERT_FALSE(out.error) << out.error->text();
  EXPECT_EQ(got, want);
}

// Statistics read plain binary values eight bits at a time; every length
// and every other spelling must give what ParseValue gives.
TEST(Limits, StatsReadBinaryValuesLikeParseValue) {
  std::vector<std::string> values;
  for (int bits = 1; bits <= 70; ++bits) {
    std::string v = "b";
    for (int i = 0; i < bits; ++i) v += (i * 7 + bits) % 3 ? '1' : '0';
    values.push_back(v);
  }
  for (std::string v : {"b1_01", "bx1", "B101", "b0000000011111111z", "r2.5", "0", "1", "x"}) values.push_back(v);
  for (const auto& v : values) {
    TempFile f(std::string(kSmallHeader) + "#0\n" + v + (v.size() > 1 ? " " : "") + "#\n");
    auto an = Analyze(f.path(), {"top.bus"});
    ASSERT_FALSE(an.error) << v;
    ASSERT_EQ(an.stats.size(), 1u);
    auto want = ParseValue(v);
    EXPECT_EQ(an.stats[0].Numeric, want.has_value()) << v;
    if (want) {
      EXPECT_EQ(an.stats[0].Max, *want) << v;
    }
    bool xz = v.find_first_of("xXzZ") != std::string::npos;
    EXPECT_EQ(an.stats[0].XZ, xz ? 1 : 0) << v;
  }
}

}  // namespace
}  // namespace tarn::vcd
