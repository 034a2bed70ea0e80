/*
 * Tests DiffLines and UnifiedDiff against exact expected scripts and texts, and against properties
 * checked over seeded random inputs. The helpers build numbered line lists, join them into text,
 * pick out hunk headers, replay a script onto both sides, and compute a longest common subsequence
 * to measure a minimal script. The line-limit cases sit on both sides of kMaxDiffLines: 3000 lines
 * in total still get the exact search, while 3100 and 4000 get the coarse block.
 */
#include "core/format/diff.hpp"

#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace tarn::format {
namespace {

// Gives "<prefix> 1" through "<prefix> n", so every line is distinct and a changed line is found
// by its number. An n below 1 gives an empty list.
std::vector<std::string> numbered(int n, const std::string& prefix = "line") {
  std::vector<std::string> out;
  for (int i = 1; i <= n; ++i) out.push_back(fmt::format("{} {}", prefix, i));
  return out;
}

// Every line, the last one included, gets an LF, so the text never lacks a final line end. An
// empty list gives the empty text.
std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

std::vector<std::string> hunkHeaders(const std::string& diff) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < diff.size()) {
    std::size_t lf = diff.find('\n', pos);
    std::string line = diff.substr(pos, lf - pos);
    if (line.starts_with("@@")) out.push_back(line);
    pos = lf + 1;
  }
  return out;
}

// Applying the script must give back both line lists.
void expectReplays(const std::vector<Op>& ops, const std::vector<std::string>& a,
                   const std::vector<std::string>& b) {
  // Equal steps belong to both sides, deletions only to the old side and insertions only to the
  // new side, so dropping the other kind rebuilds each list.
  std::vector<std::string> gotA, gotB;
  for (const Op& op : ops) {
    if (op.Kind != OpInsert) gotA.push_back(op.Text);
    if (op.Kind != OpDelete) gotB.push_back(op.Text);
  }
  EXPECT_EQ(gotA, a);
  EXPECT_EQ(gotB, b);
}

// t[i][j] is the longest common subsequence of the first i lines of a and the first j lines of b.
// A minimal script keeps exactly t[a.size()][b.size()] lines equal.
int lcsLength(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::vector<int>> t(a.size() + 1, std::vector<int>(b.size() + 1, 0));
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j)
      t[i][j] = a[i - 1] == b[j - 1] ? t[i - 1][j - 1] + 1 : std::max(t[i - 1][j], t[i][j - 1]);
  return t[a.size()][b.size()];
}

TEST(UnifiedDiff, OneChangedLineInTheMiddle) {
  EXPECT_EQ(UnifiedDiff("top.v", "a\nb\nc\n", "a\nx\nc\n", 3),
            "--- top.v (original)\n"
            "+++ top.v (formatted)\n"
            "@@ -1,3 +1,3 @@\n"
            " a\n"
            "-b\n"
            "+x\n"
            " c\n");
}

TEST(UnifiedDiff, SameLinesGiveNoDiff) {
  struct Case {
    const char* what;
    std::string oldText, newText;
  } cases[] = {
      {"CR LF against LF", "a\r\nb\r\nc\r\n", "a\nb\nc\n"},
      {"final line end on one side only", "a\nb", "a\nb\n"},
      {"both empty", "", ""},
      {"identical", "x\ny\n", "x\ny\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(UnifiedDiff("f.v", c.oldText, c.newText, 3), "") << c.what;
}

TEST(UnifiedDiff, LineSplittingRules) {
  struct Case {
    const char* what;
    std::string oldText, newText, want;
  } cases[] = {
      {"empty old text against three lines", "", "a\nb\nc\n",
       "@@ -1,0 +1,3 @@\n+a\n+b\n+c\n"},
      {"a lone LF is one empty line", "", "\n", "@@ -1,0 +1,1 @@\n+\n"},
      {"a lone CR stays inside its line", "a\rb\n", "a\nb\n",
       "@@ -1,1 +1,2 @@\n-a\rb\n+a\n+b\n"},
      {"every old line deleted", "p\nq\n", "", "@@ -1,2 +1,0 @@\n-p\n-q\n"},
  };
  // An empty side is written with start 1 and count 0. Only CR LF is folded into LF, so a bare CR
  // keeps "a\rb" as one line.
  for (const auto& c : cases) {
    EXPECT_EQ(UnifiedDiff("n", c.oldText, c.newText, 3),
              "--- n (original)\n+++ n (formatted)\n" + c.want)
        << c.what;
  }
}

TEST(UnifiedDiff, HunksSplitAtTwiceTheContext) {
  struct Case {
    int second;  // 1-based line replaced besides line 1
    std::vector<std::string> want;
  } cases[] = {
      // Six equal lines between the changes: two hunks that touch.
      {8, {"@@ -1,4 +1,4 @@", "@@ -5,7 +5,7 @@"}},
      // Five equal lines between: one hunk.
      {7, {"@@ -1,10 +1,10 @@"}},
  };
  for (const auto& c : cases) {
    auto a = numbered(20);
    auto b = a;
    b[0] = "changed 1";
    b[static_cast<std::size_t>(c.second - 1)] = "changed";
    EXPECT_EQ(hunkHeaders(UnifiedDiff("f", joinLines(a), joinLines(b), 3)), c.want)
        << "second change at line " << c.second;
  }
}

TEST(UnifiedDiff, ContextBelowOneMeansThree) {
  auto a = numbered(20);
  auto b = a;
  b[9] = "changed";
  const std::string want = UnifiedDiff("f", joinLines(a), joinLines(b), 3);
  EXPECT_EQ(hunkHeaders(want), std::vector<std::string>{"@@ -7,7 +7,7 @@"});
  EXPECT_EQ(UnifiedDiff("f", joinLines(a), joinLines(b), 0), want);
  EXPECT_EQ(UnifiedDiff("f", joinLines(a), joinLines(b), -5), want);
  EXPECT_EQ(hunkHeaders(UnifiedDiff("f", joinLines(a), joinLines(b), 1)),
            std::vector<std::string>{"@@ -9,3 +9,3 @@"});
}

TEST(UnifiedDiff, StopsAfterTwentyThousandStepLines) {
  // 25000 inserted lines: the coarse script, one hunk whose header still
  // states the full count.
  const std::string diff = UnifiedDiff("big", "", joinLines(numbered(25000)), 3);
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < diff.size()) {
    std::size_t lf = diff.find('\n', pos);
    ASSERT_NE(lf, std::string::npos) << "every line ends with LF";
    lines.push_back(diff.substr(pos, lf - pos));
    pos = lf + 1;
  }
  // The output has 2 file headers, 1 hunk header, 20000 step lines and the truncation line, 20004
  // lines in all. Index 2 + 20000 is the 20000th step line.
  ASSERT_EQ(lines.size(), 2u + 1u + 20000u + 1u);
  EXPECT_EQ(lines[2], "@@ -1,0 +1,25000 @@");
  EXPECT_EQ(lines[2 + 20000], "+line 20000");
  EXPECT_EQ(lines.back(), "... diff truncated (too many changed lines)");
}

TEST(DiffLines, EmptyListsGiveEmptyScript) {
  EXPECT_TRUE(DiffLines({}, {}).empty());
}

TEST(DiffLines, DeletionsComeBeforeInsertionsInABlock) {
  const std::vector<std::string> a{"keep", "old1", "old2", "tail"};
  const std::vector<std::string> b{"keep", "new1", "new2", "tail"};
  const std::vector<Op> want{{OpEqual, "keep"},   {OpDelete, "old1"}, {OpDelete, "old2"},
                             {OpInsert, "new1"},  {OpInsert, "new2"}, {OpEqual, "tail"}};
  EXPECT_EQ(DiffLines(a, b), want);
}

TEST(DiffLines, ScriptIsMinimalAndReplaysBothSides) {
  // A fixed seed makes every round repeatable. One-letter lines drawn from five letters repeat
  // often, and a round has at most 80 lines, far below kMaxDiffLines, so the exact search always
  // runs.
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> len(0, 40);
  std::uniform_int_distribution<int> sym(0, 4);
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> a, b;
    for (int i = len(rng); i > 0; --i) a.push_back(std::string(1, static_cast<char>('a' + sym(rng))));
    for (int i = len(rng); i > 0; --i) b.push_back(std::string(1, static_cast<char>('a' + sym(rng))));
    const auto ops = DiffLines(a, b);
    expectReplays(ops, a, b);
    int changes = 0;
    for (const Op& op : ops) changes += op.Kind != OpEqual;
    // A script that keeps L lines equal has |a| - L deletions and |b| - L insertions, so a minimal
    // script has |a| + |b| - 2L changes.
    EXPECT_EQ(changes, static_cast<int>(a.size() + b.size()) - 2 * lcsLength(a, b))
        << "round " << round;
  }
}

TEST(DiffLines, CoarseScriptAboveTheLineLimit) {
  // 1600 + 1500 lines: one block from the first to the last difference.
  auto a = numbered(1600);
  std::vector<std::string> b(a.begin(), a.begin() + 1500);
  b[2] = "early change";
  b[1495] = "late change";
  const auto ops = DiffLines(a, b);
  expectReplays(ops, a, b);
  ASSERT_EQ(ops.size(), 2u + 1598u + 1498u);
  // Prefix of two equal lines, every old line from 3 to 1600 deleted, every
  // new line from 3 to 1500 inserted, and no common suffix.
  EXPECT_EQ(ops[1], (Op{OpEqual, "line 2"}));
  EXPECT_EQ(ops[2], (Op{OpDelete, "line 3"}));
  EXPECT_EQ(ops[1599], (Op{OpDelete, "line 1600"}));
  EXPECT_EQ(ops[1600], (Op{OpInsert, "early change"}));
  EXPECT_EQ(ops.back(), (Op{OpInsert, "line 1500"}));

  EXPECT_EQ(hunkHeaders(UnifiedDiff("f", joinLines(a), joinLines(b), 3)),
            std::vector<std::string>{"@@ -1,1600 +1,1500 @@"});
}

TEST(DiffLines, CoarseScriptKeepsCommonSuffix) {
  // 4000 lines is above the limit, yet the 999-line prefix and the 1000-line suffix stay equal:
  // 999 + 1 + 1 + 1000 = 2001 steps.
  auto a = numbered(2000);
  auto b = a;
  b[999] = "middle";
  const auto ops = DiffLines(a, b);
  expectReplays(ops, a, b);
  ASSERT_EQ(ops.size(), 2001u);
  EXPECT_EQ(ops[999], (Op{OpDelete, "line 1000"}));
  EXPECT_EQ(ops[1000], (Op{OpInsert, "middle"}));
  EXPECT_EQ(ops[1001], (Op{OpEqual, "line 1001"}));
}

TEST(DiffLines, FullSearchAtTheLineLimit) {
  // 1500 + 1500 is not above the limit: the exact search still runs and finds
  // the two separate one-line changes.
  auto a = numbered(1500);
  auto b = a;
  b[2] = "early";
  b[1495] = "late";
  const auto ops = DiffLines(a, b);
  expectReplays(ops, a, b);
  EXPECT_EQ(ops.size(), 1502u);
  EXPECT_EQ(hunkHeaders(UnifiedDiff("f", joinLines(a), joinLines(b), 3)),
            (std::vector<std::string>{"@@ -1,6 +1,6 @@", "@@ -1493,7 +1493,7 @@"}));
}

}  // namespace
}  // namespace tarn::format
