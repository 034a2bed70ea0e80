// The option readers and text helpers of the command-line modes.
#include "tarnwick/app/cli.hpp"

#include <gtest/gtest.h>

#include "core/textutil/textutil.hpp"
#include "tarnwick/app/text.hpp"

namespace tarn::app {
namespace {

using Args = std::vector<std::string>;

// Each row is one whole argument list; "--json=no" is true because only "false" and "0" negate,
// and "--jsonx" fails because the character after the name must be '='.
TEST(Options, HasFlag) {
  struct Case {
    Args args;
    bool want;
  };
  for (const Case& c : std::vector<Case>{
           {{}, false},
           {{"--json"}, true},
           {{"--json="}, true},
           {{"--json=false"}, false},
           {{"--json=0"}, false},
           {{"--json=no"}, true},
           {{"--json=0", "--json"}, false},  // the first one decides
           {{"--files", "--json"}, true},     // a value counts too
           {{"--jsonx"}, false},
           {{"--JSON"}, false},
       }) {
    EXPECT_EQ(hasFlag(c.args, "--json"), c.want) << ::testing::PrintToString(c.args);
  }
}

TEST(Options, GetOptAndMultiOpt) {
  // An empty value after "=" is returned as it is, not replaced by the default.
  EXPECT_EQ(getOpt({"--dir="}, "--dir", "def"), "");
  EXPECT_EQ(getOpt({"--dir"}, "--dir", "def"), "def");  // nothing after it
  EXPECT_EQ(getOpt({"--dir", "--json"}, "--dir", "def"), "--json");
  EXPECT_EQ(getOpt({"--dir=a", "--dir", "b"}, "--dir", ""), "a");
  EXPECT_EQ(getOpt({"x", "--dir", "b", "--dir=c"}, "--dir", ""), "b");
  EXPECT_EQ(getOpt({"--directory=a"}, "--dir", "def"), "def");
  // A value that looks like the option is taken as a value and skipped.
  EXPECT_EQ(multiOpt({"--args", "a=1", "--args=b=2", "--args", "--args", "c", "--args"}, "--args"),
            (Args{"a=1", "b=2", "--args"}));
  // A bare name with nothing after it contributes no value.
  EXPECT_TRUE(multiOpt({"--args"}, "--args").empty());
}

TEST(Options, AtoiOr) {
  struct Case {
    std::string text;
    std::int64_t want;
  };
  // The default 5 makes a rejected text stand out from any valid result; "   " gives 0, not 5,
  // because only the untrimmed empty text falls back.
  for (const Case& c : std::vector<Case>{
           {" 120 ", 120},
           {"", 5},
           {"   ", 0},
           {"-3", 5},
           {"+3", 5},
           {"1 2", 5},
           {"12a", 5},
           {"9223372036854775807", 9223372036854775807},
           {"9223372036854775808", 5},
           {"99999999999999999999", 5},
           {"007", 7},
       }) {
    EXPECT_EQ(atoiOr(c.text, 5), c.want) << '"' << c.text << '"';
  }
}

TEST(Text, FirstLineAndOrNone) {
  // The line ends at the "\r\n", and the spaces around it are dropped.
  EXPECT_EQ(textutil::FirstLineTrimmed("  g++ (Debian) 12.2.0 \r\nCopyright"), "g++ (Debian) 12.2.0");
  EXPECT_EQ(textutil::FirstLineTrimmed("\t"), "");
  EXPECT_EQ(orNone(""), "(none)");
  EXPECT_EQ(orNone("x"), "x");
}

TEST(Cli, ModeWordsAreExact) {
  EXPECT_FALSE(cliRequested({"top.v", "x"}));
  // cliRequested looks at every argument: "-x" after a file name is enough, although handleCLI
  // would answer Window for "top.v".
  EXPECT_TRUE(cliRequested({"top.v", "-x"}));
  EXPECT_EQ(handleCLI({}).kind, CliOutcome::Kind::Window);
  EXPECT_EQ(handleCLI({"-"}).kind, CliOutcome::Kind::Window);
  EXPECT_EQ(handleCLI({"--fix-verilator-x"}).kind, CliOutcome::Kind::Window);  // 16 bytes
  // Words are compared exactly, so the upper-case spelling is not a mode.
  EXPECT_EQ(handleCLI({"--SELFTEST"}).kind, CliOutcome::Kind::Window);
}

}  // namespace
}  // namespace tarn::app
