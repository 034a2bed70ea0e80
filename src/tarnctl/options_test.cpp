#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tarnctl/cli.hpp"
#include "tarnctl/options.hpp"
#include "tarnctl/sources.hpp"
#include "tarnctl/text.hpp"

namespace tarn::ctl {
namespace {

const Command& lint() { return *findCommand("lint"); }

TEST(Options, ParseRules) {
  auto o = parseOptions(lint(), {"--dir=", "-", "--files", "a,,b", "--files", " c ", "--", "--json", "x"});
  ASSERT_TRUE(o);
  EXPECT_TRUE(o->has("--dir"));
  EXPECT_EQ(o->str("--dir"), "");
  EXPECT_EQ(o->list("--files"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(o->args, (std::vector<std::string>{"-", "--json", "x"}));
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

TEST(Text, TruncateMiddleAndTail) {
  std::string s39(39, 'x');
  for (size_t i = 0; i < s39.size(); ++i) s39[i] = static_cast<char>('A' + i % 26);
  auto t = truncateMiddle(s39, 38);
  EXPECT_EQ(t.size(), 38u);
  EXPECT_EQ(t, s39.substr(0, 17) + "..." + s39.substr(21));
  EXPECT_EQ(truncateMiddle("short", 16), "short");
  EXPECT_EQ(tail("a\nb\nc\n\n", 2), "b\nc");
  EXPECT_EQ(tail("a\nb\nc\n\n", 5), "a\nb\nc");
  EXPECT_EQ(tail("a\r\nb", 1), "b");
  EXPECT_EQ(firstLine("x\r\ny"), "x\r");
  EXPECT_EQ(orDash(" \t"), "-");
  EXPECT_EQ(orDash("v"), "v");
}

TEST(Exclude, PatternTable) {
  struct Case {
    std::string path;
    std::string pattern;
    bool excluded;
  };
  const fs::path base = "/w";
  for (const auto& c : std::vector<Case>{
           {"/w/backup/a.sv", "backup/*", true},
           {"/w/backup/deep/a.sv", "backup/*", true},
           {"/w/rtl/a_old.sv", "*_old.sv", true},
           {"/w/rtl/a.sv", "*_old.sv", false},
           {"/w/rtl/old/a.sv", "old/a.sv", true},
           {"/w/rtl/a.sv", "[", false},
           {"/w/rtl/b.sv", "[a-c].sv", true},
           {"/w/rtl/d.sv", "[^a-c].sv", true},
           {"/w/rtl/b.sv", "[^a-c].sv", false},
           {"/w/rtl/A.sv", "a.sv", false},
           {"/w/rtl/ab.sv", "a?.sv", true},
       }) {
    EXPECT_EQ(excluded(c.path, {c.pattern}, base), c.excluded) << c.path << " " << c.pattern;
  }
}

TEST(Unique, FirstFormKeptAndPathRuleFollowed) {
  auto u = uniquePaths({"/w/./A.sv", "/w/A.sv", "/w//a.sv"});
#ifdef _WIN32
  EXPECT_EQ(u.size(), 1u);
#else
  ASSERT_EQ(u.size(), 2u);  // A.sv and a.sv are two files here
  EXPECT_EQ(u[0], fs::path("/w/A.sv"));
  EXPECT_EQ(u[1], fs::path("/w/a.sv"));
#endif
}

TEST(CollectFiles, UnreadableFileListIsAUsageError) {
  const fs::path dir = fs::temp_directory_path() / ("tarnctl-files-from-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "lists.d");
  struct Case {
    fs::path list;
    std::string err;
  } cases[] = {
      {dir / "missing.txt", "cannot read the file list: open " + (dir / "missing.txt").string() +
                                ": No such file or directory"},
      // A folder opens like a file; reading it fails and must not pass for an empty list.
      {dir / "lists.d", "cannot read the file list: read " + (dir / "lists.d").string() + ": Is a directory"},
  };
  for (const auto& c : cases) {
    Options o;
    o.values["--files-from"] = {c.list.string()};
    auto got = collectFiles(o, dir);
    EXPECT_EQ(got.exitCode, 2) << c.list;
    ASSERT_TRUE(got.error) << c.list;
    EXPECT_EQ(got.error->text(), c.err);
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tarn::ctl
