// The format command, run as the real program over real and stand-in formatters.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <thread>

#include "core/platform/platform.hpp"
#include "ctl_files.hpp"
#include "small_fs.hpp"

namespace tarn::ctl {
namespace {

using namespace testing;
using OJ = nlohmann::ordered_json;

const std::string kUgly = "module m(input a, output b);\nassign b=a;\nendmodule\n";
// verible's own output for kUgly with the default indentation and column limit.
const std::string kPretty = "module m (\n    input  a,\n    output b\n);\n  assign b = a;\nendmodule\n";
// Same as kPretty but with the module body indented by four.
const std::string kPretty4 = "module m (\n    input  a,\n    output b\n);\n    assign b = a;\nendmodule\n";
// Does not parse, so the formatter reports it as not formattable.
const std::string kBroken = "module m(;\nendmodule\n";

// Skips unless both verible programs are on PATH, and adds a file needing changes and one already
// formatted to the scratch sources.
class FormatCmd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!platform::findExecutable("verible-verilog-format")) GTEST_SKIP() << "verible-verilog-format not found";
    if (!platform::findExecutable("verible-verilog-syntax")) GTEST_SKIP() << "verible-verilog-syntax not found";
    s.file("ugly.v", kUgly);
    s.file("good.v", kPretty);
  }
  Scratch s;
};

// One run of the table: its arguments, the expected exit code, and the substrings that must or
// must not appear on standard output and standard error.
struct TextCase {
  std::string name;
  std::vector<std::string> args;
  int code;
  std::vector<std::string> outHas;
  std::vector<std::string> errHas;
  std::vector<std::string> outLacks;
  std::vector<std::string> errLacks;
};

// "indent 4" passes "4x" to show that trailing text after the number is ignored. "bad indent"
// expects no report at all ("directory" is absent).
TEST_F(FormatCmd, TextReportsAndExitCodes) {
  const std::string notFormatted = "tarnctl format: 1 file(s) are not formatted\n";
  const std::vector<TextCase> cases = {
      {"check is the default",
       {"format"},
       1,
       {"directory : " + s.src().string() + "\n", "mode      : check\n", "files     : 2\n",
        "  unchanged: already formatted     good.v\n", "  preview (7 lines, was 4)         ugly.v\n",
        "summary   : 1 would change, 1 already formatted, 0 not formattable, 0 failed\n"},
       {notFormatted},
       {"--- "},
       {}},
      {"diff prints diffs and no not-formatted line",
       {"format", "--diff"},
       1,
       {"--- ugly.v\n--- ugly.v (original)\n+++ ugly.v (formatted)\n@@ -1,3 +1,6 @@\n-module m(input a, output b);\n",
        "mode      : diff\n"},
       {},
       {"--- good.v"},
       {"not formatted"}},
      {"check and diff together print diffs",
       {"format", "--check", "--diff"},
       1,
       {"--- ugly.v\n", "mode      : diff\n"},
       {},
       {},
       {}},
      {"quiet moves the report to stderr but keeps diffs on stdout",
       {"format", "--diff", "--quiet"},
       1,
       {"--- ugly.v\n"},
       {"mode      : diff\n", "summary   : 1 would change"},
       {"mode      :"},
       {}},
      {"indent 4", {"format", "--diff", "--indent", "4x", "--files", "good.v"}, 1, {"+    assign b = a;\n"}, {}, {}, {}},
      {"indent 3 means two", {"format", "--indent", "3", "--files", "good.v"}, 0, {"unchanged"}, {}, {}, {}},
      {"bad indent",
       {"format", "--indent", "abc"},
       2,
       {},
       {"tarnctl format: --indent expects a number, got \"abc\"\n"},
       {"directory"},
       {}},
      {"bad column", {"format", "--column", "wide"}, 2, {}, {"tarnctl format: --column expects a number, got \"wide\"\n"}, {}, {}},
      {"everything excluded",
       {"format", "--exclude", "*.v"},
       0,
       {"files     : 0\nsummary   : 0 would change, 0 already formatted, 0 not formattable, 0 failed\n"},
       {},
       {"  preview", "  unchanged"},
       {}},
      // A file verible cannot parse is not formattable, which is no finding in a check.
      {"unparsable file",
       {"format", "--files", "sub/bad.v,good.v"},
       0,
       {"  skipped: the formatter could not parse the file, it was left untouched: ",
        "0 would change, 1 already formatted, 1 not formattable, 0 failed"},
       {},
       {},
       {}},
      {"no sources", {"format", "--files", "notes.txt"}, 3, {}, {"warning: not a Verilog source, skipped:", "tarnctl format: no Verilog sources found"}, {}, {}},
      {"bad dir", {"format", "--dir", "nowhere"}, 2, {}, {"tarnctl format: "}, {}, {}},
      {"unreadable list", {"format", "--files-from", "missing.lst"}, 2, {}, {"tarnctl format: cannot read the file list"}, {}, {}},
  };
  // These are added before any case runs, so every case sees them. The default selection still
  // counts 2 files, so sub/bad.v and notes.txt come in only through --files.
  s.file("sub/bad.v", kBroken);
  s.file("notes.txt", "x");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = s.run(c.args);
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    for (const auto& h : c.outHas) EXPECT_TRUE(has(r.out, h)) << "missing: " << h << "\nin:\n" << r.out;
    for (const auto& h : c.errHas) EXPECT_TRUE(has(r.err, h)) << "missing: " << h << "\nin:\n" << r.err;
    for (const auto& h : c.outLacks) EXPECT_FALSE(has(r.out, h)) << h << "\nin:\n" << r.out;
    for (const auto& h : c.errLacks) EXPECT_FALSE(has(r.err, h)) << h << "\nin:\n" << r.err;
  }
  // Check and diff wrote nothing.
  EXPECT_EQ(readFile(s.src() / "ugly.v"), kUgly);
  EXPECT_FALSE(fs::exists(s.src() / "ugly.v.bak"));
}

// The unparsable file gives exit 1 here, while a check exits 0 for it. Backups appear only for
// files that were rewritten, and the diff is suppressed.
TEST_F(FormatCmd, InPlaceRewritesWithBackups) {
  s.file("bad.v", kBroken);
  auto r = s.run({"format", "--in-place", "--diff"});
  EXPECT_EQ(r.code, 1) << "the unparsable file counts against an in-place run\n" << r.out << r.err;
  EXPECT_FALSE(has(r.out, "--- ")) << "in-place wins over diff";
  EXPECT_TRUE(has(r.out, "mode      : in-place\n"));
  EXPECT_TRUE(has(r.out, "  formatted (7 lines, was 4), backup ugly.v.bak ugly.v\n")) << r.out;
  EXPECT_TRUE(has(r.out, "summary   : 1 formatted, 1 already formatted, 1 skipped, 0 failed\n")) << r.out;
  EXPECT_EQ(readFile(s.src() / "ugly.v"), kPretty);
  EXPECT_EQ(readFile(s.src() / "ugly.v.bak"), kUgly);
  EXPECT_EQ(readFile(s.src() / "bad.v"), kBroken);
  EXPECT_FALSE(fs::exists(s.src() / "bad.v.bak"));
  EXPECT_FALSE(fs::exists(s.src() / "good.v.bak"));
  EXPECT_TRUE(s.leftovers().empty());

  // Configured indentation and no backups.
  s.config({{"format", {{"indent", 4}, {"backup", false}}}});
  s.file("ugly2.v", kUgly);
  r = s.run({"format", "--in-place", "--files", "ugly2.v", "--json"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(readFile(s.src() / "ugly2.v"), kPretty4);
  EXPECT_FALSE(fs::exists(s.src() / "ugly2.v.bak"));
  auto j = OJ::parse(r.out);
  EXPECT_EQ(j["formatted"], 1);
  EXPECT_EQ(j["wouldChange"], 1);
  EXPECT_EQ(j["files"][0]["status"], "formatted");
  EXPECT_FALSE(j["files"][0].contains("backup"));
}

// Four in-place runs in one folder at once: none ever lists another's
// temporaries as a source, every file ends formatted with the text before
// it in its backup, and nothing of theirs is left behind.
TEST_F(FormatCmd, ConcurrentInPlaceRunsNeverSeeEachOthersTemporaries) {
  // Four threads start together over the same 26 files: these 24 plus the two from SetUp.
  constexpr int kFiles = 24;
  for (int i = 0; i < kFiles; ++i) s.file(fmt::format("u{:02}.v", i), kUgly);
  std::vector<CtlRun> runs(4);
  std::vector<std::thread> threads;
  for (auto& r : runs) threads.emplace_back([&] { r = s.run({"format", "--in-place", "--json"}); });
  for (auto& t : threads) t.join();
  for (const auto& r : runs) {
    auto j = OJ::parse(r.out, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << r.out << r.err;
    // Each run must list exactly the 26 sources, so a temporary file from another run would show
    // up as an extra entry or as a ".tarnwick-" name.
    ASSERT_EQ(j["files"].size(), kFiles + 2u) << r.out;
    for (const auto& f : j["files"]) {
      const std::string name = f["file"];
      EXPECT_FALSE(name.starts_with(".tarnwick-")) << name;
      EXPECT_NE(f["status"], "failed") << f.dump();
    }
  }
  for (int i = 0; i < kFiles; ++i) {
    const fs::path p = s.src() / fmt::format("u{:02}.v", i);
    EXPECT_EQ(readFile(p), kPretty) << p;
    EXPECT_EQ(readFile(p.string() + ".bak"), kUgly) << p;
  }
  EXPECT_TRUE(s.leftovers().empty());
}

// A write-protected file is not replaced: the run fails on it and leaves it
// (and no backup) as it was, also when the superuser runs it.
TEST_F(FormatCmd, WriteProtectedFileFailsUntouched) {
  // Mode 0444 makes the file read-only; the row must carry the write error with its full path.
  const fs::path ro = s.file("ro.v", kUgly);
  fs::permissions(ro, fs::perms(0444));
  auto r = s.run({"format", "--in-place", "--files", "ro.v"});
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "  failed: writing failed: write " + ro.string() + ": Permission denied ro.v\n")) << r.out;
  EXPECT_TRUE(has(r.out, "summary   : 0 formatted, 0 already formatted, 0 skipped, 1 failed\n")) << r.out;
  EXPECT_EQ(readFile(ro), kUgly);
  EXPECT_FALSE(fs::exists(ro.string() + ".bak"));
  EXPECT_TRUE(s.leftovers().empty());
}

// A full disk (no free block nor inode) during an in-place run: the run
// fails and every file keeps its text whole, with or without backups.
TEST_F(FormatCmd, FullDiskLeavesEveryFileWhole) {
  // Runs once with backups and once without, each inside a small file system that is filled before
  // formatting.
  for (const bool backup : {true, false}) {
    SCOPED_TRACE(backup ? "with backups" : "without backups");
    s.config({{"format", {{"backup", backup}}}});
    // The lambda returns a different code for each failed check (1 to 4), so the outer expectation
    // shows which check broke. Output goes to stderr for diagnosis, and kNoSmallFs skips the test.
    const int code = testsupport::inSmallFileSystem(s.src(), 64 * 1024, 16, [&]() -> int {
      s.file("ugly.v", kUgly);
      testsupport::fillFileSystem(s.src());
      auto r = s.run({"format", "--in-place", "--files", "ugly.v"});
      std::fprintf(stderr, "%s%s", r.out.c_str(), r.err.c_str());
      if (r.code != 1) return 1;
      if (!has(r.out, "0 formatted, 0 already formatted")) return 2;
      if (readFile(s.src() / "ugly.v") != kUgly) return 3;
      if (!s.leftovers().empty()) return 4;
      return 0;
    });
    if (code == testsupport::kNoSmallFs) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(code, 0);
  }
}

// Verible cannot split a binary file into tokens ("lexical error", exit 0):
// such a file is not formattable and stays as it is, whatever the mode.
TEST_F(FormatCmd, BinaryFileIsSkippedAndUntouched) {
  // A binary prefix followed by 200 generated bytes gives content that verible cannot split into
  // tokens.
  std::string binary = "\x7f""ELF\x02\x01\x01";
  for (int i = 0; i < 200; ++i) binary += static_cast<char>(i * 53 % 256);
  s.file("blob.v", binary);
  // A check counts it as not formattable; an in-place run fails on it.
  for (auto [mode, code] : {std::pair{"--check", 0}, std::pair{"--in-place", 1}}) {
    SCOPED_TRACE(mode);
    auto r = s.run({"format", mode, "--files", "blob.v", "--json"});
    EXPECT_EQ(r.code, code) << r.out << r.err;
    auto j = OJ::parse(r.out);
    EXPECT_EQ(j["skipped"], 1);
    EXPECT_EQ(j["files"][0]["status"], "skipped");
    EXPECT_TRUE(has(j["files"][0]["reason"].get<std::string>(), "lexical error")) << j.dump(2);
    EXPECT_EQ(readFile(s.src() / "blob.v"), binary);
    EXPECT_FALSE(fs::exists(s.src() / "blob.v.bak"));
  }
}

TEST_F(FormatCmd, JSONReport) {
  // With --json the diff text is never printed, even though mode is "diff".
  auto r = s.run({"format", "--diff", "--json"});
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_FALSE(has(r.out, "--- ")) << "no diff text in JSON mode";
  auto j = OJ::parse(r.out);
  auto keys = envelopeKeys();
  for (auto k : {"dir", "mode", "files", "formatted", "unchanged", "skipped", "failed", "wouldChange", "summary"}) {
    keys.push_back(k);
  }
  EXPECT_EQ(keysOf(j), keys);
  EXPECT_EQ(j["command"], "format");
  EXPECT_EQ(j["ok"], false);
  EXPECT_EQ(j["exitCode"], 1);
  EXPECT_EQ(j["mode"], "diff");
  EXPECT_EQ(j["dir"], s.src().string());
  ASSERT_EQ(j["files"].size(), 2u);
  // good.v carries "reason" and nonzero line counts, while ugly.v has no reason; absent keys must
  // stay absent.
  const auto& good = j["files"][0];
  EXPECT_EQ(keysOf(good), (std::vector<std::string>{"file", "abs", "status", "changed", "reason", "linesBefore",
                                                    "linesAfter"}));
  EXPECT_EQ(good["file"], "good.v");
  EXPECT_EQ(good["abs"], (s.src() / "good.v").string());
  EXPECT_EQ(good["status"], "unchanged");
  EXPECT_EQ(good["changed"], false);
  EXPECT_EQ(good["reason"], "already formatted");
  const auto& ugly = j["files"][1];
  EXPECT_EQ(keysOf(ugly), (std::vector<std::string>{"file", "abs", "status", "changed", "linesBefore", "linesAfter"}));
  EXPECT_EQ(ugly["status"], "preview");
  EXPECT_EQ(ugly["changed"], true);
  EXPECT_EQ(ugly["linesBefore"], 4);
  EXPECT_EQ(ugly["linesAfter"], 7);
  EXPECT_EQ(j["summary"], "1 would change, 1 already formatted, 0 not formattable, 0 failed");

  // Excluding every file gives null files and ok true with exit 0.
  r = s.run({"format", "--exclude", "*.v", "--json"});
  EXPECT_EQ(r.code, 0);
  j = OJ::parse(r.out);
  EXPECT_TRUE(j["files"].is_null());
  EXPECT_EQ(j["ok"], true);
}

TEST(FormatTool, MissingFormatter) {
  // Without verible the exit code is 3, but the text report still prints with zero files and an
  // empty summary.
  Scratch s;
  s.file("a.v", kUgly);
  auto r = s.run({"format"}, {pathWithoutVerible()});
  EXPECT_EQ(r.code, 3);
  EXPECT_TRUE(has(r.err, "tarnctl format: verible-verilog-format was not found\nput verible next to this program ("))
      << r.err;
  EXPECT_TRUE(has(r.err, "/tools/verible) or set tools.verible_format\n")) << r.err;
  EXPECT_TRUE(has(r.out, "mode      : check\nfiles     : 0\nsummary   : \n")) << r.out;

  // --in-place is given, yet the JSON mode stays "check" because formatOnce returns before reading
  // the mode options.
  r = s.run({"format", "--in-place", "--json"}, {pathWithoutVerible()});
  EXPECT_EQ(r.code, 3);
  auto j = OJ::parse(r.out);
  EXPECT_EQ(j["ok"], false);
  EXPECT_EQ(j["exitCode"], 3);
  EXPECT_EQ(j["mode"], "check");
  EXPECT_TRUE(j["files"].is_null());
  EXPECT_EQ(j["summary"], "");
}

// A formatter that cannot do its work makes a check a tool problem (3), not
// a list of files that merely are not formattable.
TEST(FormatTool, BrokenFormatterIsAToolProblemInCheckAndDiff) {
  Scratch s;
  s.file("a.v", kUgly);
  s.file("b.v", kUgly);
  // The script answers --version and otherwise kills itself with SIGSEGV, which the expected
  // reason shows as exit status 139.
  const std::string crashing =
      s.script("verible-verilog-format", "[ \"$1\" = --version ] && { echo v0.0-stand-in; exit 0; }\nkill -SEGV $$");
  // This file exists but has no execute permission, so starting it fails with "Permission denied".
  fs::path unstartable = s.root() / "nox" / "verible-verilog-format";
  writeFile(unstartable, "not a program\n");  // exists, but cannot be executed

  struct Case {
    std::string name, formatter;
    std::vector<std::string> args;
    int code;
    std::string outHas, errHas;
  };
  // In check and diff mode these failures give exit 3 as tool problems. In-place gives 1, counting
  // the crashes as skipped and the start failures as failed.
  const std::vector<Case> cases = {
      {"crash, check", crashing, {"format"}, 3, "0 would change, 0 already formatted, 2 not formattable, 0 failed",
       "tarnctl format: the formatter could not run on 2 file(s)\n"},
      {"crash, diff", crashing, {"format", "--diff"}, 3, "  skipped: formatter failed (exit 139): exit status 139", ""},
      {"crash, in place", crashing, {"format", "--in-place"}, 1, "0 formatted, 0 already formatted, 2 skipped, 0 failed", ""},
      {"cannot start, check", unstartable.string(), {"format"}, 3,
       "  failed: start " + unstartable.string() + ": Permission denied", "could not run on 2 file(s)"},
      {"cannot start, in place", unstartable.string(), {"format", "--in-place"}, 1, "2 failed", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case points tools.verible_format at its own formatter; a.v must stay unformatted and
    // nothing may be left behind.
    s.config({{"tools", {{"verible_format", c.formatter}}}});
    auto r = s.run(c.args);
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    EXPECT_TRUE(has(r.out, c.outHas)) << r.out;
    EXPECT_TRUE(has(r.err, c.errHas)) << r.err;
    EXPECT_EQ(readFile(s.src() / "a.v"), kUgly);
    EXPECT_TRUE(s.leftovers().empty());
  }
}

}  // namespace
}  // namespace tarn::ctl
