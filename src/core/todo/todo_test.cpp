/*
 * Checks the marker scanner and its reporting helpers with table-driven gtest cases. Scan results
 * are compared after project maps each Item onto a Want, which drops File and Abs, so paths are
 * checked only in the display-path and fixture-tree tests. The ScanFile tests write large
 * temporary files and require the file reader to give exactly what ScanText gives for the same
 * text, around 1 MiB block ends and past overlong lines. The counting, filter, sort and Markdown
 * tests build items with the item helper, so they depend on no scan.
 */
#include "core/todo/todo.hpp"

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "testsupport.hpp"

namespace tarn::todo {
namespace {

namespace fs = std::filesystem;

// What a case checks of an item; File and Abs are checked separately.
struct Want {
  int line;
  int col;
  std::string keyword;
  std::string owner;
  std::string text;
  // Defaults to false, so cases for markers outside block comments can leave it out of the brace
  // list.
  bool inBlock = false;
  // Defaulted equality lets EXPECT_EQ compare whole vectors of Want, element by element in order.
  bool operator==(const Want&) const = default;
};

// Lets gtest print a Want when a comparison fails; the {:?} format shows owner and text quoted and
// escaped, so blanks, CR bytes and empty strings stay visible.
std::ostream& operator<<(std::ostream& os, const Want& w) {
  return os << fmt::format("{{{}:{} {} owner={:?} text={:?} block={}}}", w.line, w.col, w.keyword,
                           w.owner, w.text, w.inBlock);
}

// Copies the fields in Want's declaration order, so this brace list must follow that order.
std::vector<Want> project(const std::vector<Item>& items) {
  std::vector<Want> out;
  for (const auto& it : items) out.push_back({it.Line, it.Col, it.Keyword, it.Owner, it.Text, it.InBlock});
  return out;
}

// Options fields go Keywords, CaseSensitive, CommentOnly: kAnywhere uses the default keywords in
// any case outside strings, kComments is comment-only ignoring case, kExactComments is
// comment-only and case-sensitive.
const Options kAnywhere{};
const Options kComments{{}, false, true};
const Options kExactComments{{}, true, true};

// The want list of a case is in line order and within a line in column order; an empty list means
// no marker.
TEST(ScanText, Cases) {
  struct Case {
    const char* what;
    Options opts;
    std::string text;
    std::vector<Want> want;
  } cases[] = {
      {"owner after the keyword", kAnywhere, "// TODO(alice): fix the reset",
       {{1, 4, "TODO", "alice", "fix the reset"}}},
      {"one-line block comment, comment-only", kComments, "/* FIXME - check timing */",
       {{1, 4, "FIXME", "", "check timing", true}}},
      {"one-line block comment, anywhere: never in a block", kAnywhere,
       "/* FIXME - check timing */", {{1, 4, "FIXME", "", "check timing", false}}},
      {"block comment over four lines", kComments,
       "/* start TODO one\n   FIXME two\n   HACK three\n   NOTE four */ x = XXX; // TODO five",
       {{1, 10, "TODO", "", "one", true},
        {2, 4, "FIXME", "", "two", true},
        {3, 4, "HACK", "", "three", true},
        {4, 4, "NOTE", "", "four */ x = XXX; // TODO five", true},
        {4, 29, "TODO", "", "five", false}}},
      {"comment close cut only at the very end", kAnywhere, "x = 1; /* TODO later */ y = 2;",
       {{1, 11, "TODO", "", "later */ y = 2;"}}},
      {"comment close at the end is cut", kComments, "x = 1; /* TODO later */",
       {{1, 11, "TODO", "", "later", true}}},
      {"keyword in a string is never reported", kAnywhere, R"(initial $display("TODO x");)", {}},
      {"// inside a string opens no comment", kComments,
       R"(s = "http://TODO"; // NOTE real)", {{1, 23, "NOTE", "", "real"}}},
      {"escaped quote keeps the string open", kComments,
       R"(s = "a\"// TODO"; // HACK z)", {{1, 22, "HACK", "", "z"}}},
      {"word bytes next to the keyword", kAnywhere, "// TODO_LIST XXXL a_NOTE 2TODO", {}},
      {"colon and parentheses are not word bytes", kAnywhere, "// NOTE: x (TODO) y",
       {{1, 4, "NOTE", "", "x (TODO) y"}, {1, 13, "TODO", "", ") y"}}},
      {"ignoring case keeps the spelling", kComments, "// todo: x", {{1, 4, "todo", "", "x"}}},
      {"case-sensitive scan skips other spellings", kExactComments, "// todo: x // Todo", {}},
      {"comment-only skips code", kComments, "wire FIXME ; assign a = b;", {}},
      {"anywhere finds code", kAnywhere, "wire FIXME ;", {{1, 6, "FIXME", "", ";"}}},
      {"column order within a line", kAnywhere, "// NOTE a TODO b",
       {{1, 4, "NOTE", "", "a TODO b"}, {1, 11, "TODO", "", "b"}}},
      {"keyword listed twice hits twice", Options{{"TODO", "TODO"}, true, true}, "// TODO x",
       {{1, 4, "TODO", "", "x"}, {1, 4, "TODO", "", "x"}}},
      {"own keywords replace the defaults, empty entry ignored", Options{{"", "BUG"}, true, false},
       "// BUG here TODO", {{1, 4, "BUG", "", "here TODO"}}},
      {"dashes and colons before the owner", kAnywhere, "// FIXME:-(carol): later",
       {{1, 4, "FIXME", "carol", "later"}}},
      {"only one run of dashes and colons is cut", kAnywhere, "// FIXME:: - later",
       {{1, 4, "FIXME", "", "- later"}}},
      {"en and em dashes are cut", kAnywhere, "// TODO \u2014\u2013 fix - it",
       {{1, 4, "TODO", "", "fix - it"}}},
      {"blank owner", kAnywhere, "// TODO(  ) x", {{1, 4, "TODO", "", "x"}}},
      {"unclosed owner stays text", kAnywhere, "// TODO(alice fix", {{1, 4, "TODO", "", "(alice fix"}}},
      {"nothing after the keyword", kComments, "/* TODO */", {{1, 4, "TODO", "", "", true}}},
      {"CR LF and lone CR end lines", kAnywhere, "// TODO a\r\n// NOTE b\r// XXX c\r\n",
       {{1, 4, "TODO", "", "a"}, {2, 4, "NOTE", "", "b"}, {3, 4, "XXX", "", "c"}}},
      {"columns count bytes", kAnywhere, "// \u00fc TODO x", {{1, 7, "TODO", "", "x"}}},
      {"non-ASCII keyword ignoring case", Options{{"\u00c4NDERN"}, false, true},
       "// \u00e4ndern x // \u00c4NDERN y",
       {{1, 4, "\u00e4ndern", "", "x // \u00c4NDERN y"}, {1, 17, "\u00c4NDERN", "", "y"}}},
      {"block opened on a line without a marker", kComments,
       "/* start\n no marker\n  TODO inside\n*/ TODO outside",
       {{3, 3, "TODO", "", "inside", true}}},
      {"comment mark in a string on an earlier line opens nothing", kComments,
       "x = \"/*\";\ny = 1; TODO code\n// NOTE n",
       {{3, 4, "NOTE", "", "n"}}},
      {"block mark inside a line comment opens nothing", kComments,
       "a = b; // c /* d\nTODO code\n",
       {}},
      {"one-byte keyword ignoring case", Options{{"X"}, false, false}, "// x marks; X=1; xx",
       {{1, 4, "x", "", "marks; X=1; xx"}, {1, 13, "X", "", "=1; xx"}}},
      // The Kelvin sign lower-cases to "k": the hit spans its three bytes.
      {"lower-casing that changes byte length", Options{{"KEEP"}, false, true},
       "// \u212aEEP x", {{1, 4, "\u212aEEP", "", "x"}}},
  };
  for (const auto& c : cases) {
    // Every case scans as /w/a.v under base /w; the what text is attached to a failure so the
    // failing row can be told apart.
    EXPECT_EQ(project(ScanText(c.opts, "/w/a.v", "/w", c.text)), c.want) << c.what;
  }
}

TEST(ScanText, MarkerAtEveryOffset) {
  // Markers at every position of a long line and at the very end of the
  // text, with and without case, are all found where they stand.
  for (bool exact : {true, false}) {
    for (std::size_t pad = 0; pad < 40; ++pad) {
      const std::string text = "x;\n" + std::string(pad, ' ') + "// FIXME y " + std::string(pad, 'a') +
                               " // fixme";
      const auto items = ScanText(Options{{}, exact, true}, "f", "", text);
      std::vector<Want> want{{2, static_cast<int>(pad) + 4, "FIXME", "", "y " + std::string(pad, 'a') + " // fixme"}};
      if (!exact)
        want.push_back({2, static_cast<int>(2 * pad) + 16, "fixme", "", ""});
      EXPECT_EQ(project(items), want) << "pad " << pad << (exact ? " exact" : " ignoring case");
    }
  }
}

TEST(ScanText, SkippingLinesChangesNothing) {
  // A non-ASCII character in the text and the "i" of FIXME make a scan that
  // ignores case search every line; without it, lines without a keyword are
  // skipped. Both must find the same markers in random texts.
  const char* pieces[] = {"TODO", "todo", "FiXmE", "NOTE(", ")", "/*", "*/", "//", "\"", "\\",
                          " ", "a", "_", ":", "\n", "\n", "\r\n", "\r", "x = 1;"};
  // A fixed seed makes every round repeat on each run; a failure prints the round and the text.
  std::mt19937 rng(99);
  // Each text is 0 to 200 pieces long, so some texts are empty.
  std::uniform_int_distribution<int> pick(0, std::size(pieces) - 1), len(0, 200);
  for (int round = 0; round < 400; ++round) {
    std::string text;
    for (int n = len(rng); n > 0; --n) text += pieces[pick(rng)];
    for (bool comments : {false, true}) {
      const Options opts{{}, false, comments};
      const auto skipped = ScanText(opts, "f", "", text);
      // The added last line has no keyword and starts after a line end, so it cannot add a marker
      // or change an earlier one's text; if the text ends in a lone CR, the new LF joins it into
      // one CR LF, so line numbers stay the same.
      auto full = ScanText(opts, "f", "", text + "\n\u00e9");
      EXPECT_EQ(project(skipped), project(full)) << "round " << round << " text " << text;
    }
  }
}

TEST(ScanText, BlockCommentStateAcrossLinesOnlyInCommentScans) {
  // After the closing "*/", only further comments on that line are searched.
  const std::string text = "/*\n TODO a\n*/ FIXME b /* HACK c */ NOTE d\n";
  EXPECT_EQ(project(ScanText(kComments, "f", "", text)),
            (std::vector<Want>{{2, 2, "TODO", "", "a", true}, {3, 15, "HACK", "", "c */ NOTE d", true}}));
  EXPECT_EQ(project(ScanText(kAnywhere, "f", "", text)),
            (std::vector<Want>{{2, 2, "TODO", "", "a"},
                               {3, 4, "FIXME", "", "b /* HACK c */ NOTE d"},
                               {3, 15, "HACK", "", "c */ NOTE d"},
                               {3, 25, "NOTE", "", "d"}}));
}

// A trailing slash on the base is ignored, . and .. are resolved, /w/projx is not inside /w/proj
// because whole path parts are compared, and a relative path or an empty base leaves the path as
// given.
TEST(ScanText, DisplayPaths) {
  struct Case {
    std::string base, path, want;
  } cases[] = {
      {"/w/proj", "/w/proj/rtl/a.v", "rtl/a.v"},
      {"/w/proj/", "/w/proj/rtl/a.v", "rtl/a.v"},
      {"/w/proj", "/w/proj/./rtl/../a.v", "a.v"},
      {"/w/proj", "/w/other/a.v", "/w/other/a.v"},
      {"/w/proj", "/w/projx/a.v", "/w/projx/a.v"},
      {"/w/proj", "/w/a.v", "/w/a.v"},
      {"/w/proj", "rel/a.v", "rel/a.v"},
      {"", "/w/proj/a.v", "/w/proj/a.v"},
  };
  for (const auto& c : cases) {
    const auto items = ScanText(kAnywhere, c.path, c.base, "// TODO x");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].File, c.want) << c.base << " + " << c.path;
    // Abs keeps the path exactly as passed, even where File was resolved.
    EXPECT_EQ(items[0].Abs, c.path);
  }
}

TEST(ScanFile, UnreadableFilesGiveNothing) {
  const fs::path dir = fs::path(TARN_SOURCE_ROOT) / "tests/fixtures/todo";
  EXPECT_TRUE(ScanFile(kAnywhere, (dir / "missing.v").string(), dir.string()).empty());
  // A directory path is read as no file and also gives nothing.
  EXPECT_TRUE(ScanFile(kAnywhere, (dir / "rtl").string(), dir.string()).empty());
}

// Files are read in blocks of 1 MiB: a line end, a block comment or a marker
// at any place around a block's end must give what the whole text gives.
TEST(ScanFile, BlocksReadAsOneText) {
  testsupport::TempDir tmp;
  const std::string path = tmp / "big.v";
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  const std::string snippet = "a\r\n/*\r TODO x\r\n*/ // FIXME y\r// NOTE z\n/* HACK w";
  // Round shift puts snippet byte number shift exactly on the first block end, so every snippet
  // byte lands there once; the snippet mixes LF, CR LF and lone CR, an open block comment and
  // markers.
  for (std::size_t shift = 0; shift < snippet.size(); ++shift) {
    std::string text;
    while (text.size() + 6 < kBlock - shift) text += "x;\n";
    // Filler lines stop at least six bytes short, then blanks pad the text to exactly kBlock -
    // shift bytes; for shift 0 the snippet begins right at the block end.
    text.resize(kBlock - shift, ' ');
    text += snippet;
    text += "\n TODO after */ // XXX tail\n";
    // A second block boundary inside a long run of ordinary lines.
    for (int i = 0; i < 120'000; ++i) text += i % 1000 == 7 ? "// TODO many\n" : "wire w;\n";
    testsupport::writeFile(path, text);
    // Anywhere, comment-only and case-sensitive comment-only scans must each match the in-memory
    // scan of the same text and path.
    for (const Options& opts : {kAnywhere, kComments, kExactComments}) {
      EXPECT_EQ(project(ScanFile(opts, path, "")), project(ScanText(opts, path, "", text)))
          << "shift " << shift << " comments " << opts.CommentOnly;
    }
  }
}

// A line of several MiB (a generated file, a binary given by mistake) is
// passed over without being held; the lines around it keep their numbers.
TEST(ScanFile, OverlongLineIsPassedOver) {
  testsupport::TempDir tmp;
  const std::string path = tmp / "long.v";
  // Each line-end style is tried, since a lone CR must end the long line as well.
  for (std::string end : {"\n", "\r\n", "\r"}) {
    const std::string text = "// TODO one" + end + "// TODO hidden " + std::string(9u << 20, 'x') + end +
                             "// FIXME three" + end + "// NOTE four";
    testsupport::writeFile(path, text);
    EXPECT_EQ(project(ScanFile(kComments, path, "")),
              (std::vector<Want>{{1, 4, "TODO", "", "one"}, {3, 4, "FIXME", "", "three"}, {4, 4, "NOTE", "", "four"}}))
        << "line end " << (end == "\n" ? "LF" : end == "\r" ? "CR" : "CR LF");
  }
}

TEST(ScanFiles, FixtureTree) {
  const fs::path dir = fs::path(TARN_SOURCE_ROOT) / "tests/fixtures/todo";
  // Given out of order and with a missing file: the result is sorted by
  // display path and the missing file adds nothing.
  const std::vector<fs::path> files{dir / "top.v", dir / "missing.v", dir / "rtl/crlf.v",
                                    dir / "rtl/counter.sv"};
  // Case-sensitive comment scan of the four paths, with the fixture folder as base.
  const auto items = ScanFiles(kExactComments, files, dir);
  std::vector<std::string> got;
  for (const auto& it : items)
    got.push_back(fmt::format("{} {} [{}] {}{}", it.Location(), it.Keyword, it.Owner, it.Text,
                              it.InBlock ? " (block)" : ""));
  // Each row reads location, keyword, owner in brackets, text and a block mark; rtl/ sorts before
  // top.v byte-wise.
  EXPECT_EQ(got, (std::vector<std::string>{
                     "rtl/counter.sv:2:4 HACK [] the counter wraps silently. (block)",
                     "rtl/counter.sv:7:29 XXX [bob] reset value from a parameter",
                     "rtl/crlf.v:2:6 TODO [] first",
                     "rtl/crlf.v:3:6 NOTE [] second",
                     "top.v:1:4 TODO [alice] connect the reset synchroniser",
                     "top.v:3:24 FIXME [] width should follow the parameter",
                     "top.v:6:24 NOTE [] keep q registered (block)",
                 }));
  // File is relative, but Abs keeps the joined path as given.
  EXPECT_EQ(items[0].Abs, (dir / "rtl/counter.sv").string());
  // Summary lists the default keywords in their configured order, each once: 2+1+1+1+2 gives the
  // 7.
  EXPECT_EQ(Summary(items, DefaultKeywords()), "7 marker(s): 2 TODO, 1 FIXME, 1 XXX, 1 HACK, 2 NOTE");

  // Two paths with the same display path: one sorted list by line.
  const auto twice = ScanFiles(kExactComments, std::vector<fs::path>{dir / "rtl/crlf.v", dir / "rtl/../rtl/crlf.v"}, dir);
  std::vector<std::string> places;
  for (const auto& it : twice) places.push_back(it.Location() + " " + it.Abs);
  // Both spellings map to rtl/crlf.v, so the stable sort interleaves the two files by line and
  // keeps the given path order at each equal location.
  EXPECT_EQ(places, (std::vector<std::string>{
                        "rtl/crlf.v:2:6 " + (dir / "rtl/crlf.v").string(),
                        "rtl/crlf.v:2:6 " + (dir / "rtl/../rtl/crlf.v").string(),
                        "rtl/crlf.v:3:6 " + (dir / "rtl/crlf.v").string(),
                        "rtl/crlf.v:3:6 " + (dir / "rtl/../rtl/crlf.v").string(),
                    }));

  // Ignoring case also finds "Todo" in the block comment.
  const auto loose = ScanFiles(kComments, files, dir);
  // Ignoring case adds one marker, eight in all.
  ASSERT_EQ(loose.size(), 8u);
  // The keyword keeps the spelling it has in the source.
  EXPECT_EQ(loose[1].Keyword, "Todo");
  EXPECT_EQ(loose[1].Text, "saturate instead");
  EXPECT_EQ(StatusText(loose, DefaultKeywords()), "TODOs: 8 (3 TODO, 1 FIXME, 1 XXX, 1 HACK, 2 NOTE)");
}

Item item(std::string file, std::string keyword, std::string text = "t", std::string owner = "") {
  Item it;
  it.File = std::move(file);
  it.Line = 1;
  it.Col = 1;
  it.Keyword = std::move(keyword);
  it.Owner = std::move(owner);
  it.Text = std::move(text);
  return it;
}

TEST(Counting, SummaryAndStatusText) {
  const std::vector<Item> items{item("a", "TODO"), item("a", "NOTE"), item("b", "todo")};
  const std::vector<std::string> configured{"TODO", "todo", "FIXME"};
  EXPECT_EQ(Summary(items, configured), "3 marker(s): 2 TODO, 1 NOTE");
  EXPECT_EQ(StatusText(items, configured), "TODOs: 3 (2 TODO, 2 TODO)");

  struct Case {
    std::vector<Item> items;
    std::vector<std::string> configured;
    std::string summary, status;
  } cases[] = {
      {{}, {"TODO"}, "no markers found", "TODOs: 0"},
      {std::vector<Item>(5, item("a", "TODO")), {}, "5 marker(s): 5 TODO", "TODOs: 5 ()"},
      {{item("a", "TODO"), item("a", "bug"), item("a", "AAA")},
       {"todo", "FIXME"},
       "3 marker(s): 1 TODO, 1 AAA, 1 BUG",
       "TODOs: 3 (1 TODO)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Summary(c.items, c.configured), c.summary);
    EXPECT_EQ(StatusText(c.items, c.configured), c.status);
  }
  EXPECT_EQ(CountsByKeyword(items), (std::map<std::string, int>{{"NOTE", 1}, {"TODO", 2}}));
  // Upper-casing covers non-ASCII letters: ä becomes Ä.
  EXPECT_EQ(CountsByKeyword({item("a", "\u00e4ndern")}),
            (std::map<std::string, int>{{"\u00c4NDERN", 1}}));
}

TEST(Counting, FilterKeywordIgnoresCase) {
  const std::vector<Item> items{item("a", "TODO", "1"), item("a", "NOTE", "2"),
                                item("a", "Todo", "3"), item("a", "\u00e4ndern", "4")};
  auto texts = [](const std::vector<Item>& v) {
    std::vector<std::string> out;
    for (const auto& it : v) out.push_back(it.Text);
    return out;
  };
  EXPECT_EQ(texts(FilterKeyword(items, "todo")), (std::vector<std::string>{"1", "3"}));
  EXPECT_EQ(texts(FilterKeyword(items, "\u00c4NDERN")), std::vector<std::string>{"4"});
  // Whole keywords only: a prefix matches nothing.
  EXPECT_EQ(texts(FilterKeyword(items, "TOD")), std::vector<std::string>{});
  EXPECT_EQ(FilterKeyword(items, ""), items);
}

TEST(Sorting, ByFileLineColumnAndStable) {
  std::vector<Item> items{item("b.v", "TODO", "1"), item("a.v", "TODO", "2"),
                          item("a.v", "NOTE", "3"), item("B.v", "TODO", "4")};
  items[1].Line = 5;
  items[2].Line = 5;  // same place as the one before: order kept
  // The column does not matter here, because File is compared first.
  items[3].Col = 9;
  Sort(items);
  std::vector<std::string> got;
  for (const auto& it : items) got.push_back(it.Text);
  // Byte order puts B.v (0x42) before a.v (0x61) before b.v; 2 stays before 3 since the sort is
  // stable.
  EXPECT_EQ(got, (std::vector<std::string>{"4", "2", "3", "1"}));
}

TEST(Export, Markdown) {
  // An empty list gives the heading and a note instead of a table.
  EXPECT_EQ(Markdown({}), "# TODO / FIXME list\n\n_No markers found._\n");

  Item zero = item("f.v", "TODO", "a|b");
  zero.Line = 0;
  zero.Col = 0;
  // Location prints a zero line and column as they are.
  EXPECT_EQ(zero.Location(), "f.v:0:0");
  // A "|" in any cell, not only in the text, is escaped so it cannot split
  // the row into extra columns.
  Item piped = item("odd|name.v", "NOTE", "x", "ann|bob");
  piped.Line = 12;
  piped.Col = 3;
  // An empty owner leaves two blanks between its bars, and every pipe becomes \| in whichever cell
  // it appears.
  EXPECT_EQ(Markdown({zero, piped}),
            "# TODO / FIXME list\n"
            "\n"
            "| Location | Keyword | Owner | Text |\n"
            "|---|---|---|---|\n"
            "| f.v:0:0 | TODO |  | a\\|b |\n"
            "| odd\\|name.v:12:3 | NOTE | ann\\|bob | x |\n");
}

}  // namespace
}  // namespace tarn::todo
