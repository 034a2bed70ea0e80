/*
 * Exercises source selection on plain paths and on real files. A table runs exclusion globs
 * against a fixed base, and a duplicate-removal case has a result that depends on the platform's
 * case rule. SelectSources runs on a scratch folder to show which name source wins, how a list
 * file is parsed, which fault each failure gives, and that excluding everything is not a fault.
 */
#include "core/hdl/sources.hpp"

#include <gtest/gtest.h>

#include "testsupport.hpp"

namespace tarn::hdl {
namespace {

using testsupport::TempDir;
using testsupport::writeFile;

TEST(Exclude, PatternTable) {
  struct Case {
    std::string path;
    std::string pattern;
    bool excluded;
  };
  const fs::path base = "/w";
  // "/elsewhere/x.sv" lies outside the base, so its relative form starts with "..", and the
  // pattern matches the whole-path candidate instead. "A.sv" against "a.sv" shows that matching
  // keeps case.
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
           {"/w/rtl/a.sv", "rtl?a.sv", true},  // "?" crosses "/": only "\" separates
           {"/elsewhere/x.sv", "/elsewhere/*", true},
       }) {
    EXPECT_EQ(Excluded(c.path, {c.pattern}, base), c.excluded) << c.path << " " << c.pattern;
  }
  EXPECT_EQ(FilterExcluded({"/w/a.sv", "/w/b.sv"}, {}, base).size(), 2u);
  // "b*" drops /w/b.sv through its last element "b.sv", while "x" matches nothing.
  EXPECT_EQ(FilterExcluded({"/w/a.sv", "/w/b.sv"}, {"x", "b*"}, base), std::vector<fs::path>{"/w/a.sv"});
}

TEST(Unique, FirstFormKeptAndPathRuleFollowed) {
  // The first two paths clean to the same /w/A.sv, and the first form is kept. /w//a.sv cleans to
  // /w/a.sv, which stays a separate entry unless the platform folds case.
  auto u = UniquePaths({"/w/./A.sv", "/w/A.sv", "/w//a.sv"});
#ifdef _WIN32
  EXPECT_EQ(u.size(), 1u);
#else
  ASSERT_EQ(u.size(), 2u);  // A.sv and a.sv are two files here
  EXPECT_EQ(u[0], fs::path("/w/A.sv"));
  EXPECT_EQ(u[1], fs::path("/w/a.sv"));
#endif
}

TEST(SelectSources, ListBeforeListFileBeforeFolder) {
  TempDir t("tarn-sources");
  writeFile(t.path / "a.v", "module a; endmodule\n");
  writeFile(t.path / "b.sv", "module b; endmodule\n");
  // The list uses CRLF line ends, a comment and a blank line. Only b.sv and notes.txt remain, and
  // notes.txt lands in Skipped.
  writeFile(t.path / "list.txt", "# comment\r\n\r\nb.sv\r\nnotes.txt\n");

  SourceRequest folder;
  auto all = SelectSources(folder, t.path);
  EXPECT_EQ(all.Fault, SourceFault::None);
  EXPECT_EQ(all.Files, (std::vector<fs::path>{t.path / "a.v", t.path / "b.sv"}));

  SourceRequest fromFile;
  fromFile.FilesFrom = (t.path / "list.txt").string();
  auto listed = SelectSources(fromFile, t.path);
  EXPECT_EQ(listed.Files, std::vector<fs::path>{t.path / "b.sv"});
  EXPECT_EQ(listed.Skipped, std::vector<fs::path>{t.path / "notes.txt"});

  SourceRequest both = fromFile;
  // Files takes precedence over the list file that is still set, and "a.v" and "./a.v" collapse
  // into one entry.
  both.Files = std::vector<std::string>{"a.v", "./a.v"};
  auto given = SelectSources(both, t.path);
  EXPECT_EQ(given.Files, std::vector<fs::path>{t.path / "a.v"});
}

TEST(SelectSources, FaultsAndEverythingExcluded) {
  TempDir t("tarn-sources");
  writeFile(t.path / "a.v", "module a; endmodule\n");
  fs::create_directories(t.path / "lists.d");
  struct Case {
    fs::path list;
    std::string err;
  } cases[] = {
      {t.path / "missing.txt", "cannot read the file list: open " + (t.path / "missing.txt").string() +
                                   ": No such file or directory"},
      // A folder opens like a file; reading it fails and must not pass for an empty list.
      {t.path / "lists.d", "cannot read the file list: read " + (t.path / "lists.d").string() + ": Is a directory"},
  };
  for (const auto& c : cases) {
    SourceRequest req;
    req.FilesFrom = c.list.string();
    auto got = SelectSources(req, t.path);
    EXPECT_EQ(got.Fault, SourceFault::FileList) << c.list;
    ASSERT_TRUE(got.Err) << c.list;
    EXPECT_EQ(got.Err->text(), c.err);
  }

  SourceRequest none;
  none.Files = std::vector<std::string>{"readme.txt"};
  // With no sources the selection fails before exclusions run, so AllExcluded stays false.
  auto empty = SelectSources(none, t.path);
  EXPECT_EQ(empty.Fault, SourceFault::NoSources);
  ASSERT_TRUE(empty.Err);
  EXPECT_EQ(empty.Err->text(),
            "no Verilog sources found in " + t.path.string() + " (looked for .v .sv .vh .svh)");
  EXPECT_FALSE(empty.AllExcluded());

  SourceRequest missingFolder;
  auto unreadable = SelectSources(missingFolder, t.path / "gone");
  EXPECT_EQ(unreadable.Fault, SourceFault::Folder);

  SourceRequest excluded;
  excluded.Exclude = {"*.v"};
  auto gone = SelectSources(excluded, t.path);
  EXPECT_EQ(gone.Fault, SourceFault::None);
  EXPECT_TRUE(gone.Files.empty());
  EXPECT_EQ(gone.Collected, 1u);
  EXPECT_TRUE(gone.AllExcluded());
}

}  // namespace
}  // namespace tarn::hdl
