/*
 * Checks parseOptions and the Options accessors against the lint command's option table, then the
 * text helpers tail, FirstLine and orDash. Each test builds options from a literal argument list
 * and compares the stored values, the positional arguments or the exact error text.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "core/textutil/textutil.hpp"
#include "tarnctl/cli.hpp"
#include "tarnctl/options.hpp"
#include "tarnctl/sources.hpp"
#include "tarnctl/text.hpp"

namespace tarn::ctl {
namespace {

// Dereferenced without a check: these tests require findCommand to know "lint", with --dir,
// --files, --max and --timeout among its options.
const Command& lint() { return *findCommand("lint"); }

TEST(Options, ParseRules) {
  // "--dir=" stores an empty value, "-" and everything after "--" are positional, and the two
  // --files values merge into a, b, c with the empty item dropped.
  auto o = parseOptions(lint(), {"--dir=", "-", "--files", "a,,b", "--files", " c ", "--", "--json", "x"});
  ASSERT_TRUE(o);
  EXPECT_TRUE(o->has("--dir"));
  EXPECT_EQ(o->str("--dir"), "");
  EXPECT_EQ(o->list("--files"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(o->args, (std::vector<std::string>{"-", "--json", "x"}));
  // The "--json" after "--" is a positional argument and never reaches values.
  EXPECT_FALSE(o->has("--json"));
}

TEST(Options, ValueOptionTakesNextArgumentWhateverItIs) {
  auto o = parseOptions(lint(), {"--dir", "--json"});
  ASSERT_TRUE(o);
  EXPECT_EQ(o->str("--dir"), "--json");
  EXPECT_FALSE(o->has("--json"));
}

TEST(Options, Errors) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  for (const auto& c : std::vector<Case>{{{"--json=yes"}, "--json does not take a value"},
                                         {{"--nope=1"}, "unknown option --nope"},
                                         {{"-h"}, "unknown option -h"},
                                         {{"--max"}, "--max needs a value"}}) {
    auto o = parseOptions(lint(), c.args);
    ASSERT_FALSE(o);
    EXPECT_EQ(o.error().text(), c.err);
  }
}

TEST(Options, IntValue) {
  struct Case {
    std::vector<std::string> args;
    std::optional<int64_t> want;  // nullopt = error
    std::string err;
  };
  for (const auto& c : std::vector<Case>{
           {{}, 120, ""},
           {{"--timeout", " "}, 120, ""},
           {{"--timeout", "+5"}, 5, ""},
           {{"--timeout", "-7"}, -7, ""},
           {{"--timeout", "10", "--timeout", "20"}, 20, ""},
           {{"--timeout", "1e3"}, std::nullopt, "--timeout expects a number, got \"1e3\""},
           {{"--timeout", "99999999999999999999"}, std::nullopt,
            "--timeout expects a number, got \"99999999999999999999\""},
           {{"--timeout", "+-5"}, std::nullopt, "--timeout expects a number, got \"+-5\""},
       }) {
    auto o = parseOptions(lint(), c.args);
    ASSERT_TRUE(o);
    auto v = o->intValue("--timeout", 120);
    if (c.want) {
      ASSERT_TRUE(v) << v.error().text();
      EXPECT_EQ(*v, *c.want);
    } else {
      ASSERT_FALSE(v);
      EXPECT_EQ(v.error().text(), c.err);
    }
  }
}

TEST(Text, TailFirstLineOrDash) {
  // tail drops trailing empty lines and returns at most n lines, all of them when n exceeds the
  // count; FirstLine cuts only at "\n" and keeps the "\r".
  EXPECT_EQ(tail("a\nb\nc\n\n", 2), "b\nc");
  EXPECT_EQ(tail("a\nb\nc\n\n", 5), "a\nb\nc");
  EXPECT_EQ(tail("a\r\nb", 1), "b");
  EXPECT_EQ(textutil::FirstLine("x\r\ny"), "x\r");
  // orDash gives "-" for a value that is only whitespace.
  EXPECT_EQ(orDash(" \t"), "-");
  EXPECT_EQ(orDash("v"), "v");
}

}  // namespace
}  // namespace tarn::ctl
