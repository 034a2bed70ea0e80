// Severity scale, locations, sorts, counts, the filter and the merge rules.
#include <gtest/gtest.h>

#include "core/diag/diag.hpp"

namespace tarn::diag {
namespace {

// Builds one finding. Abs is "/w/" + file when a file is named, so Merge keys on Abs; an empty
// file gives an empty Abs, which makes "no path" cases.
Diagnostic finding(std::string file, int line, int col, Severity sev, std::string engine,
                   std::string message, std::string code = "") {
  Diagnostic d;
  d.File = file;
  d.Abs = file.empty() ? "" : "/w/" + file;
  d.Line = line;
  d.Col = col;
  d.Severity = sev;
  d.Code = std::move(code);
  d.Engine = std::move(engine);
  d.Message = std::move(message);
  return d;
}

// The off-scale values 7 and -1 read as "Info" and "I".
TEST(Severity, TextsLettersAndWords) {
  EXPECT_EQ(String(Severity::Error), "Error");
  EXPECT_EQ(String(Severity::Note), "Note");
  EXPECT_EQ(Short(Severity::Warning), "W");
  EXPECT_EQ(String(static_cast<Severity>(7)), "Info");
  EXPECT_EQ(Short(static_cast<Severity>(-1)), "I");

  struct Case {
    const char* word;
    Severity want;
  };
  for (const Case& c : {Case{"err", Severity::Error}, Case{" FATAL ", Severity::Error},
                        Case{"Failed", Severity::Error}, Case{"fail", Severity::Error},
                        Case{"warn", Severity::Warning}, Case{"Warning", Severity::Warning},
                        Case{"hint", Severity::Note}, Case{"note", Severity::Note},
                        Case{"info", Severity::Info}, Case{"", Severity::Info},
                        Case{"errors", Severity::Info}}) {
    // "errors" is not in ParseSeverity's word list and reads Info, unlike AtOrAbove, which accepts
    // plurals.
    EXPECT_EQ(ParseSeverity(c.word), c.want) << "word '" << c.word << "'";
  }
}

TEST(Diagnostic, LocationAndEngineLabel) {
  // With no line the column is hidden too, even though it is 5.
  EXPECT_EQ(finding("top.v", 0, 5, Severity::Error, "x", "m").Location(), "top.v");
  EXPECT_EQ(finding("top.v", 3, 0, Severity::Error, "x", "m").Location(), "top.v:3");
  EXPECT_EQ(finding("top.v", 3, 7, Severity::Error, "x", "m").Location(), "top.v:3:7");
  // No file and no line give an empty location.
  EXPECT_EQ(finding("", 0, 0, Severity::Error, "x", "m").Location(), "");

  Diagnostic d = finding("a.v", 1, 1, Severity::Note, "slang", "m");
  EXPECT_EQ(d.EngineLabel(), "slang");
  d.Engines = {"verilator", "slang"};
  // Once Engines is filled it takes over from Engine in the label.
  EXPECT_EQ(d.EngineLabel(), "verilator+slang");
}

TEST(List, SortsAreStableAndOrdered) {
  List l{finding("b.v", 2, 1, Severity::Warning, "e", "first"),
         finding("a.v", 9, 0, Severity::Note, "e", "a9"),
         finding("b.v", 2, 1, Severity::Error, "e", "worse"),
         finding("B.v", 1, 1, Severity::Info, "e", "upper"),
         finding("b.v", 2, 1, Severity::Warning, "e", "second"),
         finding("a.v", 2, 5, Severity::Warning, "e", "a2c5"),
         finding("a.v", 2, 3, Severity::Error, "e", "a2c3")};
  List byLoc = l;
  SortByLocation(byLoc);
  std::vector<std::string> got;
  for (const auto& d : byLoc) got.push_back(d.Message);
  // Byte order puts "B.v" before "a.v"; at one place the worse finding leads
  // and equal ones keep their order.
  EXPECT_EQ(got, (std::vector<std::string>{"upper", "a2c3", "a2c5", "a9", "worse", "first",
                                           "second"}));

  List bySev = l;
  SortBySeverity(bySev);
  got.clear();
  for (const auto& d : bySev) got.push_back(d.Message);
  // Errors come first (a.v before b.v), then the Warnings a2c5, "first", "second" with the tie
  // kept in order, then the Note a9 and the Info "upper".
  EXPECT_EQ(got, (std::vector<std::string>{"a2c3", "worse", "a2c5", "first", "second", "a9",
                                           "upper"}));
}

TEST(List, CountsAndSummary) {
  List l{finding("a.v", 1, 0, Severity::Error, "e", "x"),
         finding("a.v", 2, 0, Severity::Warning, "e", "x"),
         finding("a.v", 3, 0, Severity::Warning, "e", "x"),
         finding("a.v", 4, 0, Severity::Note, "e", "x"),
         finding("a.v", 5, 0, Severity::Info, "e", "x"),
         finding("a.v", 6, 0, static_cast<Severity>(7), "e", "x")};
  // Note, Info and the off-scale 7 all land in `others`, which gives 3.
  EXPECT_EQ(Counts(l), (CountsResult{1, 2, 3}));
  EXPECT_EQ(Summary(l), "1 error(s), 2 warning(s), 3 note(s)");
  // An empty list still gives the full sentence with zeros.
  EXPECT_EQ(Summary({}), "0 error(s), 0 warning(s), 0 note(s)");
}

TEST(Filter, Table) {
  Diagnostic merged = finding("rtl/top.v", 4, 2, Severity::Warning, "verilator",
                              "Signal is not used", "FOO_BAR");
  // Engine stays "verilator" while Engines also lists slang, so an engine filter can match through
  // either field.
  merged.Engines = {"verilator", "slang"};
  const List all{finding("rtl/top.v", 1, 0, Severity::Info, "iverilog", "info text"),
                 finding("rtl/top.v", 2, 0, Severity::Note, "slang", "note text"),
                 finding("rtl/top.v", 3, 0, Severity::Error, "verible", "syntax error"),
                 merged};
  struct Case {
    const char* name;
    Filter filter;
    std::vector<int> want;  // lines kept, in order
  };
  const std::vector<Case> cases{
      {"empty filter keeps all", {}, {1, 2, 3, 4}},
      {"min warning drops info and note", {{}, Severity::Warning, ""}, {3, 4}},
      {"min error", {{}, Severity::Error, ""}, {3}},
      {"engine via Engines list", {{{"slang", true}}, Severity::Info, ""}, {2, 4}},
      {"engine via Engine", {{{"verible", true}}, Severity::Info, ""}, {3}},
      {"false entries do not count", {{{"verible", false}}, Severity::Info, ""}, {1, 2, 3, 4}},
      {"false beside true", {{{"verible", false}, {"iverilog", true}}, Severity::Info, ""}, {1}},
      {"query matches code, trimmed, any case", {{}, Severity::Info, "  Foo "}, {4}},
      {"query matches file", {{}, Severity::Info, "RTL/TOP"}, {1, 2, 3, 4}},
      {"query matches message", {{}, Severity::Info, "syntax"}, {3}},
      {"query and severity together", {{}, Severity::Error, "signal"}, {}},
      {"query spans message and file", {{}, Severity::Info, "text rtl"}, {1, 2}},
  };
  for (const Case& c : cases) {
    List got = c.filter.Apply(all);
    std::vector<int> lines;
    for (const auto& d : got) lines.push_back(d.Line);
    EXPECT_EQ(lines, c.want) << c.name;
  }
  // Apply takes the list by const reference and builds a new list.
  EXPECT_EQ(all.size(), 4u);  // the input is left alone
}

// One merge case: two findings at places chosen by the case; `merged` tells
// whether they become one.
struct MergeCase {
  const char* name;
  Diagnostic first;
  Diagnostic second;
  // True expects one finding after the merge, false expects two.
  bool merged;
};

TEST(Merge, SimilarityTable) {
  auto at = [](std::string file, int line, std::string engine, std::string msg,
               Severity sev = Severity::Warning) {
    // Both findings of a case share column 4, because Merge ignores columns when it groups.
    return finding(std::move(file), line, 4, sev, std::move(engine), std::move(msg));
  };
  const std::vector<MergeCase> cases{
      {"same problem, two engines, punctuation and prefix differ",
       at("t.v", 5, "verilator", "Signal is not used: 'x'"),
       at("t.v", 5, "slang", "warning: signal is not used: x"), true},
      {"next line stays apart", at("t.v", 5, "verilator", "Signal is not used: 'x'"),
       at("t.v", 6, "slang", "warning: signal is not used: x"), false},
      {"other file stays apart", at("t.v", 5, "verilator", "Signal is not used: 'x'"),
       at("u.v", 5, "slang", "Signal is not used: 'x'"), false},
      {"containment with long cores merges",
       at("t.v", 5, "iverilog", "implicit net declared"),
       at("t.v", 5, "slang", "Implicit net declared for 'a'"), true},
      {"short core must be equal", at("t.v", 5, "iverilog", "latch"),
       at("t.v", 5, "slang", "latch inferred"), false},
      {"short cores equal merge", at("t.v", 5, "iverilog", "Latch!"),
       at("t.v", 5, "slang", "error: latch"), true},
      {"repeated prefixes removed", at("t.v", 5, "a", "Error: warning - Width mismatch"),
       at("t.v", 5, "b", "width mismatch"), true},
      {"different wording", at("t.v", 5, "a", "unused variable 'a'"),
       at("t.v", 5, "b", "signal is not driven, nor used: 'a'"), false},
      {"empty core only matches empty", at("t.v", 5, "a", "!!!"), at("t.v", 5, "b", "???"), true},
      {"empty against text", at("t.v", 5, "a", ""), at("t.v", 5, "b", "something else"), false},
      {"letters outside a-z dropped without a gap", at("t.v", 5, "a", "caf\xc3\xa9 is open"),
       at("t.v", 5, "b", "caf is open"), true},
      {"no line never merges", at("t.v", 0, "a", "engine failed"),
       at("t.v", 0, "a", "engine failed"), false},
      {"no path never merges", at("", 3, "a", "engine failed"), at("", 3, "b", "engine failed"),
       false},
      // One engine's two findings at one line are two problems unless the
      // wording is the same: containment would lose the second one.
      {"same engine, contained core stays apart", at("t.v", 2, "verilator", "not used: 'a'"),
       at("t.v", 2, "verilator", "not used: 'ab'"), false},
      {"same engine, long contained core stays apart",
       at("t.v", 2, "slang", "unused variable 'data'"),
       at("t.v", 2, "slang", "unused variable 'data_q'"), false},
      {"same engine, equal core merges", at("t.v", 2, "verilator", "Signal unused: 'a'"),
       at("t.v", 2, "verilator", "signal unused a"), true},
  };
  for (const MergeCase& c : cases) {
    // Each finding comes in its own list, so the first is kept and the second is tested against
    // it.
    List got = Merge({List{c.first}, List{c.second}});
    EXPECT_EQ(got.size(), c.merged ? 1u : 2u) << c.name;
  }
}

TEST(Merge, AbsorbingKeepsAndFills) {
  Diagnostic warn = finding("t.v", 5, 0, Severity::Warning, "verilator", "Signal is not used: 'x'");
  warn.Raw = {};
  Diagnostic err = finding("t.v", 5, 9, Severity::Error, "slang", "error: signal is not used: x",
                           "unused");
  err.Raw = {"  excerpt"};
  err.File = "other/spelling.v";  // the kept File/Abs/Line/Engine stay

  List up = Merge({List{warn}, List{err}});
  ASSERT_EQ(up.size(), 1u);
  // The worse severity brings its message along; Code, Col and Raw were empty or zero in the kept
  // finding, so they are filled from slang's.
  EXPECT_EQ(up[0].Severity, Severity::Error);
  EXPECT_EQ(up[0].Message, "error: signal is not used: x");
  EXPECT_EQ(up[0].Code, "unused");
  EXPECT_EQ(up[0].Col, 9);
  EXPECT_EQ(up[0].Raw, std::vector<std::string>{"  excerpt"});
  EXPECT_EQ(up[0].File, "t.v");
  // The kept finding's Engine and File stay; only the engines list grows.
  EXPECT_EQ(up[0].Engine, "verilator");
  EXPECT_EQ(up[0].EngineLabel(), "verilator+slang");

  // An Error that absorbs a Warning keeps its severity and message.
  List down = Merge({List{err}, List{warn}});
  ASSERT_EQ(down.size(), 1u);
  // The kept Error is not worse than the Warning, so its message stays, and its nonzero column 9
  // is not overwritten.
  EXPECT_EQ(down[0].Severity, Severity::Error);
  EXPECT_EQ(down[0].Message, "error: signal is not used: x");
  EXPECT_EQ(down[0].Col, 9);
  EXPECT_EQ(down[0].EngineLabel(), "slang+verilator");
}

TEST(Merge, EnginesListedOnceAndInOrder) {
  Diagnostic a = finding("t.v", 5, 1, Severity::Warning, "verilator", "width mismatch on y");
  Diagnostic b = finding("t.v", 5, 2, Severity::Warning, "slang", "Width mismatch on y");
  // b's Engines is already filled, so Merge adds nothing from its Engine. When it is absorbed, the
  // empty name and the repeated "verilator" are skipped.
  b.Engines = {"slang", "", "verilator"};  // already merged once elsewhere
  Diagnostic c = finding("t.v", 5, 3, Severity::Warning, "verible", "width mismatch on y");
  List got = Merge({List{a}, List{b, c}});
  ASSERT_EQ(got.size(), 1u);
  // c's empty Engines gets "verible" from its Engine, and it joins the kept finding last.
  EXPECT_EQ(got[0].Engines, (std::vector<std::string>{"verilator", "slang", "verible"}));
}

TEST(Merge, KeysFollowThePlatformPathRule) {
  Diagnostic a = finding("top.v", 3, 1, Severity::Warning, "verilator", "Signal is not used: 'x'");
  Diagnostic b = finding("TOP.V", 3, 1, Severity::Warning, "slang", "signal is not used: x");
  a.Abs = "/w/src/top.v";
  // The two Abs paths differ only in letter case, so whether they share a key depends on
  // platform::pathKey.
  b.Abs = "/w/SRC/TOP.V";
  List got = Merge({List{a}, List{b}});
#ifdef _WIN32
  EXPECT_EQ(got.size(), 1u);
#else
  // On Linux these are two different files.
  EXPECT_EQ(got.size(), 2u);
#endif
  // Without Abs the File is the path; spelled the same it shares a bucket.
  a.Abs.clear();
  b.Abs.clear();
  b.File = "top.v";
  // With Abs empty the File is the key, and both now spell "top.v".
  EXPECT_EQ(Merge({List{a}, List{b}}).size(), 1u);
}

TEST(Merge, EmptyInputsAndResultSortedByLocation) {
  // No lists, and lists that hold nothing, both merge to nothing.
  EXPECT_TRUE(Merge({}).empty());
  EXPECT_TRUE(Merge({List{}, List{}}).empty());
  List got = Merge({List{finding("b.v", 1, 0, Severity::Info, "x", "one"),
                         finding("", 0, 0, Severity::Error, "x", "engine failed"),
                         finding("a.v", 2, 0, Severity::Info, "x", "two")}});
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].Message, "engine failed");
  EXPECT_EQ(got[1].File, "a.v");
  EXPECT_EQ(got[2].File, "b.v");
  // Every finding of the result lists its engine.
  for (const auto& d : got) EXPECT_EQ(d.Engines, std::vector<std::string>{"x"});
}

// No Abs and column 0: AtOrAbove looks only at severity and keeps the input order.
Diagnostic levelFinding(Severity s, int line) {
  Diagnostic d;
  d.File = "a.v";
  d.Line = line;
  d.Severity = s;
  d.Engine = "verilator";
  return d;
}

TEST(AtOrAbove, LevelsKeepTheirSeverityAndAboveInOrder) {
  const List all = {levelFinding(Severity::Warning, 1), levelFinding(Severity::Error, 2),
                          levelFinding(Severity::Info, 3), levelFinding(Severity::Note, 4),
                          levelFinding(Severity::Error, 5)};
  struct Case {
    std::string level;
    std::vector<int> lines;
  } cases[] = {
      {"error", {2, 5}},      {"ERRORS ", {2, 5}},     {" warning", {1, 2, 5}},
      {"Warnings", {1, 2, 5}}, {"note", {1, 2, 4, 5}}, {"notes", {1, 2, 4, 5}},
      {"info", {1, 2, 3, 4, 5}}, {"all", {1, 2, 3, 4, 5}}, {"", {1, 2, 3, 4, 5}},
      {"warnign", {1, 2, 3, 4, 5}},
  };
  for (const auto& c : cases) {
    std::vector<int> got;
    for (const auto& d : AtOrAbove(all, c.level)) got.push_back(d.Line);
    EXPECT_EQ(got, c.lines) << "level " << c.level;
  }
}

}  // namespace
}  // namespace tarn::diag
