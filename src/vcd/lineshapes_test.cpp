// Change lines of every shape at every place in the read buffer: the usual
// shapes are read on a quick path, the rest in full, and both must agree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "vcd_files.hpp"
#include "vcd/vcd.hpp"

namespace tarn::vcd {
namespace {

using testing::TempFile;

// One change as the callback saw it; the defaulted == lets whole vectors be compared and reports
// the first index that differs.
struct Seen {
  int64_t time;
  std::string code, value;
  bool operator==(const Seen&) const = default;
};

TEST(LineShapes, EveryShapeAtEveryOffsetGivesTheSameChanges) {
  struct Shape {
    std::string line;
    std::string value, code;  // empty code: no change handed over
  };
  const std::string ones64(64, '1');
  const std::vector<Shape> shapes = {
      {"1!", "1", "!"},
      {"0#a", "0", "#a"},
      {"zabc", "z", "abc"},
      {"X!", "X", "!"},
      {"b1010 #a", "b1010", "#a"},
      {"B1x0z !", "B1x0z", "!"},
      {"b" + ones64 + " abc", "b" + ones64, "abc"},
      {"b" + ones64 + ones64 + " !", "b" + ones64 + ones64, "!"},
      {"r2.5 #a", "r2.5", "#a"},
      {"b1010  #a", "b1010", "#a"},
      {"b1010\t#a", "b1010", "#a"},
      {" 1!", "1", "!"},
      {"1!\r", "1", "!"},
      {"1 !", "1", "!"},
      {"1\t!  ", "1", "!"},
      {"b10 10 !", "", ""},  // code "10 !" is not declared
      {"b1010", "", ""},
      {"1", "", ""},
      {"1!!", "", ""},  // undeclared code
      {"$dumpvars", "", ""},
      {"k1!", "", ""},
      {"", "", ""},
      {"   ", "", ""},
      {"1\xc3\xa9", "", ""},
  };
  // Declares the codes "!", "#a" and "abc" (widths 1, 4 and 64) under scope t; any other code in a
  // line is undeclared.
  std::string body =
      "$scope module t $end\n$var wire 1 ! a $end\n$var wire 4 #a b $end\n"
      "$var wire 64 abc c $end\n$upscope $end\n$enddefinitions $end\n";
  std::vector<Seen> want;
  int64_t lastTime = 0;
  // Filler lines of changing lengths move the shapes across 64-byte blocks
  // and the 1 MiB buffer ends; comments hide changes that must not count.
  for (int64_t i = 0; body.size() < (size_t{5} << 19); ++i) {
    const Shape& sh = shapes[static_cast<size_t>(i) % shapes.size()];
    int64_t t = i * 3;
    // Every eleventh time line has a blank after "#", and it must still read as time t, since its
    // changes are expected at t.
    body += i % 11 == 0 ? fmt::format("# {}\n", t) : fmt::format("#{}\n", t);
    lastTime = t;
    body += sh.line + "\n";
    if (!sh.code.empty()) want.push_back({t, sh.code, sh.value});
    // Filler of 0 to 66 "f"s after a "k" keeps moving the next shape to a different offset; the
    // filler lines give no change.
    body += "k" + std::string(static_cast<size_t>(i % 67), 'f') + "\n";
    // Both the multi-line and the one-line comment hold change lines that must not appear in
    // `want` or in the count.
    if (i % 13 == 0) body += "$comment\n1!\nb1 #a\n$end\n";
    if (i % 17 == 0) body += "$comment 1! $end\n";
  }
  TempFile f(body);
  std::vector<Seen> got;
  auto out = Extract(f.path(), {}, 0, 0,
                     [&](int64_t time, std::string_view code, std::string_view, std::string_view value) -> Expected<> {
                       got.push_back({time, std::string(code), std::string(value)});
                       return {};
                     });
  ASSERT_FALSE(out.error) << out.error->text();
  EXPECT_EQ(out.result.LastTime, lastTime);
  EXPECT_EQ(out.result.Changes, static_cast<int64_t>(want.size()));
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << "change " << i;

  // Only counting takes the same lines.
  auto counted = Extract(f.path(), {}, 0, 0, nullptr);
  ASSERT_FALSE(counted.error) << counted.error->text();
  EXPECT_EQ(counted.result.Changes, static_cast<int64_t>(want.size()));
  EXPECT_EQ(counted.result.LastTime, lastTime);
}

TEST(LineShapes, BadTimeDeepInTheBodyNamesItsLine) {
  std::string body(testing::kSmallHeader);
  // The header takes six lines and each of the 200000 rounds adds three, so the bad time line is
  // line + 1.
  int64_t line = 6;
  for (int i = 0; i < 200'000; ++i) {
    body += fmt::format("#{}\n1!\nb1010 #\n", i);
    line += 3;
  }
  struct Case {
    std::string bad, quoted;
  };
  // Covers trailing junk, an empty time, a lone minus, and twenty nines, which is larger than any
  // 64-bit number.
  for (const Case& c : {Case{"#12a", "\"12a\""}, Case{"#", "\"\""}, Case{"#-", "\"-\""},
                        Case{"#99999999999999999999", "\"99999999999999999999\""}}) {
    TempFile f(body + c.bad + "\n1!\n");
    for (bool count : {false, true}) {
      auto out = count ? Extract(f.path(), {}, 0, 0, nullptr)
                       : Extract(f.path(), {}, 0, 0,
                                 [](int64_t, std::string_view, std::string_view, std::string_view) -> Expected<> {
                                   return {};
                                 });
      ASSERT_TRUE(out.error) << c.bad;
      EXPECT_EQ(out.error->text(), fmt::format("{}:{}: bad time {}", f.path(), line + 1, c.quoted));
      // Two changes per round are read before the bad line stops the extraction, and the last good
      // time is 199999.
      EXPECT_EQ(out.result.Changes, 400'000);
      EXPECT_EQ(out.result.LastTime, 199'999);
    }
  }
}

}  // namespace
}  // namespace tarn::vcd
