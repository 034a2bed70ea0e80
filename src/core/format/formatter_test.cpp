/*
 * Exercises the formatter driver in two ways. One uses the real verible-verilog-format and
 * verible-verilog-syntax found on the search path, through a fixture that skips when either is
 * absent. The other uses small shell scripts, written into a fresh folder, that act as the
 * formatter or checker so that exit codes, crashes, time-outs and concurrent edits happen on
 * demand. Besides status and reason, most tests check that the source's bytes are unchanged, that
 * no ".bak" appeared, and that no ".tarnwick-" work file remains.
 */
#include "core/format/formatter.hpp"
#include "testsupport.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/platform/platform.hpp"

namespace tarn::format {
namespace {

using testsupport::readFile;
using testsupport::writeFile;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Returns an empty string when the tool is not found. The fixture turns that into a skip, and
// FormatFile would report it as kNotFoundReason.
std::string toolPath(std::string_view name) {
  auto p = platform::findExecutable(name);
  return p ? p->string() : std::string();
}

// A fresh folder per test, removed afterwards.
struct Dir : testsupport::TempDir {
  Dir() : TempDir("tarn-fmt-test") {}
  fs::path file(const std::string& name, const std::string& text) const { return write(name, text); }
  // A stand-in program: a shell script with the given body.
  std::string script(const std::string& name, const std::string& body) const {
    return TempDir::script(name, body).string();
  }
  // Names in the folder that the driver must never leave behind.
  std::vector<std::string> leftovers() const {
    // Lists only the folder itself, not its subfolders. The re-check's temporary files start with
    // ".tarnwick-fmt-" and land beside the source, so they are caught here.
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(path)) {
      auto n = e.path().filename().string();
      if (n.starts_with(".tarnwick-")) out.push_back(n);
    }
    return out;
  }
};

// Builds a result with only the path, status and reason, for the summary and undo tests that need
// no formatter run.
FileResult result(std::string file, std::string status, std::string reason = "") {
  FileResult r;
  r.File = std::move(file);
  r.Status = std::move(status);
  r.Reason = std::move(reason);
  return r;
}

// This text is not in the formatter's layout, so a run on it changes it and reaches the preview or
// write path.
const std::string kUgly = "module m(input a, output b);\nassign b=a;\nendmodule\n";
const std::string kLongCall =
    "module w;\ninitial $display(\"%d %d %d\", alpha_signal, beta_signal, gamma_signal, delta_signal);\n"
    "endmodule\n";
// An unclosed port list that the formatter cannot parse.
const std::string kBroken = "module m(;\nendmodule\n";

class RealFormatter : public ::testing::Test {
 protected:
  // GTEST_SKIP inside SetUp skips the test body, so every RealFormatter test needs both tools.
  void SetUp() override {
    fmtPath = toolPath("verible-verilog-format");
    if (fmtPath.empty()) GTEST_SKIP() << "verible-verilog-format not found";
    syntaxPath = toolPath("verible-verilog-syntax");
    if (syntaxPath.empty()) GTEST_SKIP() << "verible-verilog-syntax not found";
  }
  // Sets both real tools and leaves every other option at its default: indent 2, no column limit,
  // no backup and no line range.
  Options opts() const {
    Options o;
    o.Formatter = fmtPath;
    o.SyntaxCheck = syntaxPath;
    return o;
  }
  std::string fmtPath, syntaxPath;
  Dir dir;
};

// Indentation, column and line-range options reach the formatter as told.
TEST_F(RealFormatter, OptionsShapeTheOutput) {
  struct Case {
    std::string name;
    std::string text;
    int indent;
    int column;
    std::string lines;
    std::string mustContain;     // in the formatted text
    std::string mustNotContain;  // in the formatted text
  };
  const std::vector<Case> cases = {
      {"indent 4", kUgly, 4, 0, "", "\n    assign b = a;\n", ""},
      {"indent 2", kUgly, 2, 0, "", "\n  assign b = a;\n", "    assign"},
      {"indent 3 means two", kUgly, 3, 0, "", "\n  assign b = a;\n", "   assign"},
      // A wide limit keeps the call on one line; a narrow one breaks it up.
      {"column 200", kLongCall, 2, 200, "", "  initial $display(\"%d %d %d\", alpha_signal,", ""},
      {"column 40", kLongCall, 2, 40, "", "    $display(\n        \"%d %d %d\",\n        alpha_signal,\n", ""},
      // 0 is the formatter's own default (100 columns).
      {"column 0", kLongCall, 2, 0, "", "  initial $display(\"%d %d %d\", alpha_signal,", ""},
      // Only line 2 is formatted; the header stays as written.
      {"line range", kUgly, 2, 0, " 2-2 ", "module m(input a, output b);\n  assign b = a;\n", ""},
      {"blank line range is the whole file", kUgly, 2, 0, "   ", "module m (\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto path = dir.file("t.v", c.text);
    Options o = opts();
    // The driver turns indent 3 into two spaces, omits the column flag for 0, and trims the line
    // range. So " 2-2 " reaches the formatter as --lines=2-2, and a blank range drops the flag.
    o.Indent = c.indent;
    o.ColumnLimit = c.column;
    o.Lines = c.lines;
    auto r = FormatFile(path.string(), 3, o);
    ASSERT_EQ(r.Status, StatusPreview) << r.Reason;
    EXPECT_NE(r.Formatted.find(c.mustContain), std::string::npos) << r.Formatted;
    if (!c.mustNotContain.empty()) {
      EXPECT_EQ(r.Formatted.find(c.mustNotContain), std::string::npos) << r.Formatted;
    }
    EXPECT_EQ(r.Original, c.text);
    EXPECT_EQ(readFile(path), c.text) << "a preview writes nothing";
    EXPECT_TRUE(r.Diff.starts_with("--- t.v (original)\n+++ t.v (formatted)\n")) << r.Diff;
    EXPECT_EQ(r.LinesOld, 4) << "three lines and the final line feed";
  }

}

TEST_F(RealFormatter, InPlaceWritesFileAndBackupAndLeavesNoTemporaryFile) {
  auto path = dir.file("top.v", kUgly);
  ::chmod(path.c_str(), 0640);
  // A stale backup is put in place first, to show that the run overwrites it with the text it
  // formatted.
  writeFile(path.string() + ".bak", "an older backup\n");
  Options o = opts();
  o.Backup = true;
  auto r = FormatFileInPlace(path.string(), 3, o);
  ASSERT_EQ(r.Status, StatusFormatted) << r.Reason;
  EXPECT_TRUE(r.Reason.empty());
  EXPECT_EQ(r.BackupPath, path.string() + ".bak");
  EXPECT_EQ(readFile(r.BackupPath), kUgly) << "the backup holds the text before this formatting";
  EXPECT_EQ(readFile(path), r.Formatted);
  EXPECT_FALSE(r.Diff.empty());
  EXPECT_TRUE(r.Changed());
  // The replaced file keeps the 0640 set above rather than taking a default mode.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms(0640));
  EXPECT_TRUE(dir.leftovers().empty());

  // Now it is formatted: unchanged, nothing written, no backup.
  fs::remove(r.BackupPath);
  // FormatFile reports "unchanged" before any backup or write happens, so with the old backup
  // removed, none may appear.
  auto again = FormatFileInPlace(path.string(), 3, o);
  EXPECT_EQ(again.Status, StatusUnchanged);
  EXPECT_EQ(again.Reason, "already formatted");
  EXPECT_TRUE(again.Diff.empty());
  EXPECT_EQ(again.LinesOld, again.LinesNew);
  EXPECT_FALSE(fs::exists(path.string() + ".bak"));
  EXPECT_TRUE(dir.leftovers().empty());

  // Undo from the backup of a later run.
  writeFile(path, kUgly);
  ASSERT_EQ(FormatFileInPlace(path.string(), 3, o).Status, StatusFormatted);
  EXPECT_EQ(fs::status(path.string() + ".bak").permissions() & fs::perms::all, fs::perms(0640))
      << "a new backup takes the file's permission bits";
  // RestoreBackup copies the last run's ".bak", which holds kUgly, back over the formatted file.
  ASSERT_TRUE(RestoreBackup(path.string()));
  EXPECT_EQ(readFile(path), kUgly);
}

TEST_F(RealFormatter, UnparsableFileIsSkippedUntouchedWithoutBackup) {
  auto path = dir.file("bad.v", kBroken);
  Options o = opts();
  o.Backup = true;
  auto r = FormatFileInPlace(path.string(), 3, o);
  EXPECT_EQ(r.Status, StatusSkipped);
  // This prefix comes from the driver's search of the formatter's error output for "syntax error",
  // "parse error" or "lexical error". Such a file is skipped, not failed.
  EXPECT_TRUE(r.Reason.starts_with("the formatter could not parse the file, it was left untouched: "))
      << r.Reason;
  EXPECT_NE(r.Reason.find("syntax error"), std::string::npos) << r.Reason;
  EXPECT_FALSE(r.ToolError) << "a file the formatter cannot parse is not a tool problem";
  EXPECT_EQ(readFile(path), kBroken);
  EXPECT_FALSE(fs::exists(path.string() + ".bak"));
  EXPECT_TRUE(dir.leftovers().empty());
}

// Verible cannot split a binary file, or text in an encoding other than
// UTF-8, into tokens: it says "lexical error", exits 0 and echoes the file.
// Such a file is no formatted file: it is skipped, untouched, and the reason
// shows the bytes it quotes escaped.
TEST_F(RealFormatter, FileVeribleCannotTokeniseIsSkipped) {
  // Since 37 is odd, i * 37 + 11 modulo 256 takes each of the 256 byte values once, control bytes
  // included.
  std::string binary;
  for (int i = 0; i < 256; ++i) binary += static_cast<char>((i * 37 + 11) & 0xff);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"binary.v", binary},
      {"latin1.v", "module m;\n  wire \xe9t\xe9 = 1'b1;\nendmodule\n"},
  };
  Options o = opts();
  o.Backup = true;
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    auto path = dir.file(name, text);
    // FormatFileInPlace runs FormatFile first, so the preview run and the in-place run stop at the
    // same skip, and neither writes a backup.
    for (bool inPlace : {false, true}) {
      auto r = inPlace ? FormatFileInPlace(path.string(), 3, o) : FormatFile(path.string(), 3, o);
      EXPECT_EQ(r.Status, StatusSkipped) << r.Reason;
      EXPECT_TRUE(r.Reason.starts_with("the formatter could not parse the file, it was left untouched: "))
          << r.Reason;
      EXPECT_NE(r.Reason.find("lexical error"), std::string::npos) << r.Reason;
      // Every byte of the reason must be printable ASCII, because the driver escapes the tool's
      // line that quotes the file's bytes.
      for (unsigned char ch : r.Reason) EXPECT_TRUE(ch >= 0x20 && ch < 0x7f) << r.Reason;
      EXPECT_EQ(readFile(path), text);
      EXPECT_FALSE(fs::exists(path.string() + ".bak"));
    }
  }
  EXPECT_TRUE(dir.leftovers().empty());
}

// A file the run may not replace is refused before anything is written; a
// replaced file and its backup keep the file's owner, group and mode.
TEST_F(RealFormatter, ProtectionOwnerAndModeOfTheFile) {
  // Only the superuser can give a file to another owner, so the owner cases further down depend on
  // this.
  const bool root = ::geteuid() == 0;
  Options o = opts();
  o.Backup = true;

  // Write-protected (the superuser's access check would pass it).
  auto ro = dir.file("ro.v", kUgly);
  ::chmod(ro.c_str(), 0444);
  auto r = FormatFileInPlace(ro.string(), 3, o);
  // The replaceability check runs before the syntax re-check and the backup, so the refusal leaves
  // mode 0444 and no ".bak".
  EXPECT_EQ(r.Status, StatusFailed);
  EXPECT_EQ(r.Reason, "writing failed: write " + ro.string() + ": Permission denied");
  EXPECT_EQ(readFile(ro), kUgly);
  EXPECT_EQ(fs::status(ro).permissions() & fs::perms::all, fs::perms(0444));
  EXPECT_FALSE(fs::exists(ro.string() + ".bak"));
  EXPECT_TRUE(dir.leftovers().empty());
  if (!root) GTEST_SKIP() << "the owner cases need the superuser to set them up";

  // Another user's file, formatted by the superuser.
  auto theirs = dir.file("theirs.v", kUgly);
  // Sets owner and group to ids other than the superuser's. The loop then checks that both the
  // rewritten file and its new backup carry them and mode 0640.
  ASSERT_EQ(::chown(theirs.c_str(), 4242, 4343), 0);
  ASSERT_EQ(::chmod(theirs.c_str(), 0640), 0);
  r = FormatFileInPlace(theirs.string(), 3, o);
  ASSERT_EQ(r.Status, StatusFormatted) << r.Reason;
  for (const fs::path& p : {theirs, fs::path(r.BackupPath)}) {
    SCOPED_TRACE(p.string());
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4242u);
    EXPECT_EQ(st.st_gid, 4343u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
  }
  EXPECT_EQ(readFile(r.BackupPath), kUgly);

  // A folder that takes no new file: the re-check has nowhere to write its
  // copy. That is the reason given, not a parse failure.
  fs::path locked = dir.path / "locked";
  fs::create_directories(locked);
  auto shared = locked / "shared.v";
  writeFile(shared, kUgly);
  ::chmod(shared.c_str(), 0666);
  ::chmod(locked.c_str(), 0555);
  ::chmod(dir.path.c_str(), 0755);
  // The subfolder is at 0555, the file at 0666 and the test folder at 0755. So the file can be
  // reached and read, but without the superuser's rights no new file can be made beside it for the
  // re-check. The lambda returns 0 on success, or 1, 2 or 3 to show which expectation failed.
  int status = testsupport::asOrdinaryUser([&] {
    auto res = FormatFileInPlace(shared.string(), 3, o);
    if (res.Status != StatusFailed) return 1;
    if (!res.Reason.starts_with("the formatted text could not be checked, the file was left untouched: "
                                "cannot create its temporary file: open ")) {
      return 2;
    }
    if (res.Reason.find("Permission denied") == std::string::npos) return 3;
    return 0;
  });
  ::chmod(locked.c_str(), 0755);
  // The subfolder's write bit was given back just before this, whatever the outcome, so its
  // contents can be deleted afterwards.
  EXPECT_EQ(status, 0);
  EXPECT_EQ(readFile(shared), kUgly);
}

TEST_F(RealFormatter, BlankFileGivesEmptyOutput) {
  auto path = dir.file("blank.v", "   \n\n");
  // Whitespace only: the formatter's output is blank, which the driver skips before counting
  // lines, so LinesOld stays 0.
  auto r = FormatFileInPlace(path.string(), 3, opts());
  EXPECT_EQ(r.Status, StatusSkipped);
  EXPECT_EQ(r.Reason, kEmptyOutputReason);
  EXPECT_EQ(r.LinesOld, 0);
  EXPECT_EQ(readFile(path), "   \n\n");
}

TEST(FormatterLineEnds, CRLFOnlyDifferenceIsAPreviewWithEmptyDiffAndIsRewritten) {
  // verible keeps CR LF; a formatter that drops it changes no line.
  Dir dir;
  auto path = dir.file("crlf.v", "a\r\nb\r\n");
  Options o;
  // A script that deletes every CR acts as the formatter, and no syntax check is set. Its output
  // differs from the file, so the run is a preview, but UnifiedDiff reads CR LF as LF and finds no
  // changed line.
  o.Formatter = dir.script("lf-only", "tr -d '\\r'");
  auto r = FormatFile(path.string(), 3, o);
  ASSERT_EQ(r.Status, StatusPreview) << r.Reason;
  EXPECT_TRUE(r.Diff.empty());
  auto w = FormatFileInPlace(path.string(), 3, o);
  // In place, the differing bytes are still written, so the file ends up with LF line ends only.
  EXPECT_EQ(w.Status, StatusFormatted) << w.Reason;
  EXPECT_EQ(readFile(path), "a\nb\n");
}

TEST_F(RealFormatter, FileChangedWhileFormattingIsNotOverwritten) {
  auto path = dir.file("busy.v", kUgly);
  // Stands in for an editor saving the file while the formatter runs: the
  // "formatter" appends a line to the file, then runs the real one on what
  // it was given.
  Options o = opts();
  o.Backup = true;
  // The driver passes the source path right after --stdin_name, so $2 is the file. exec then hands
  // every argument to the real formatter, which still reads the original text from standard input.
  o.Formatter = dir.script("editing-fmt", "printf '// saved by an editor\\n' >> \"$2\"\nexec '" + fmtPath +
                                              "' \"$@\"");
  auto r = FormatFileInPlace(path.string(), 3, o);
  // The driver rereads the file after formatting and finds the appended line, so it stops before
  // the backup step: no BackupPath and no ".bak".
  EXPECT_EQ(r.Status, StatusSkipped);
  EXPECT_EQ(r.Reason, "file changed during formatting");
  EXPECT_TRUE(r.BackupPath.empty());
  EXPECT_EQ(readFile(path), kUgly + "// saved by an editor\n") << "the edit survives";
  EXPECT_FALSE(fs::exists(path.string() + ".bak"));
  EXPECT_TRUE(dir.leftovers().empty());
}

TEST_F(RealFormatter, FailedSyntaxRecheckLeavesFileAlone) {
  auto path = dir.file("r.v", kUgly);
  Options o = opts();
  o.Backup = true;
  // The script prints its first argument, which is the temporary file given to the checker, inside
  // a syntax-error line and exits 1. The driver reports that as text that does not parse.
  o.SyntaxCheck = dir.script("picky-syntax", "echo \"$1:3:1: syntax error at token x\"\nexit 1");
  auto r = FormatFileInPlace(path.string(), 3, o);
  EXPECT_EQ(r.Status, StatusSkipped);
  EXPECT_TRUE(r.Reason.starts_with("the formatted text does not parse, the file was left untouched: "))
      << r.Reason;
  // The checker saw a temporary file beside the source with its extension.
  EXPECT_NE(r.Reason.find(dir.path.string() + "/.tarnwick-fmt-"), std::string::npos) << r.Reason;
  EXPECT_NE(r.Reason.find(".v:3:1: syntax error"), std::string::npos) << r.Reason;
  EXPECT_EQ(readFile(path), kUgly);
  EXPECT_FALSE(fs::exists(path.string() + ".bak"));
  EXPECT_TRUE(dir.leftovers().empty());
}

TEST_F(RealFormatter, BackupThatCannotBeWrittenLeavesFileAlone) {
  auto path = dir.file("b.v", kUgly);
  fs::create_directory(path.string() + ".bak");  // no file can be written there
  Options o = opts();
  o.Backup = true;
  // The backup failure stops the run before the source is replaced. No work file from the re-check
  // or the backup may remain.
  auto r = FormatFileInPlace(path.string(), 3, o);
  EXPECT_EQ(r.Status, StatusFailed);
  EXPECT_TRUE(r.Reason.starts_with("backup failed, the file was left untouched: ")) << r.Reason;
  EXPECT_EQ(readFile(path), kUgly);
  EXPECT_TRUE(dir.leftovers().empty());
}

TEST_F(RealFormatter, ReplaceThatFailsRemovesItsTemporaryFile) {
  auto path = dir.file("ro.v", kUgly);
  // An immutable file cannot be replaced, even by root.
  auto chattr = platform::findExecutable("chattr");
  if (!chattr) GTEST_SKIP() << "chattr not found";
  std::string cmd = fmt::format("'{}' +i '{}' 2>/dev/null", chattr->string(), path.string());
  // chattr +i fails where the attribute cannot be set, and then the test is skipped.
  if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "chattr +i is not supported on this file system";
  auto r = FormatFileInPlace(path.string(), 3, opts());
  // The flag is cleared right after the run, before any expectation, so the file can be removed
  // even when an expectation fails.
  std::system(fmt::format("'{}' -i '{}'", chattr->string(), path.string()).c_str());
  EXPECT_EQ(r.Status, StatusFailed);
  EXPECT_TRUE(r.Reason.starts_with("writing failed: write " + path.string() + ": ")) << r.Reason;
  EXPECT_EQ(readFile(path), kUgly);
  EXPECT_TRUE(dir.leftovers().empty());
}

// Failure paths the real formatter cannot show, with stand-in programs.
TEST(FormatterFailures, StandIns) {
  Dir dir;
  struct Case {
    std::string name;
    std::string formatter;  // script body; empty: a program that does not exist
    std::string status;
    std::string reasonStart;
    std::string reasonHas;
    bool toolError;
  };
  // A missing program fails to start and is the only "failed" case. A non-zero exit gives
  // "formatter failed (exit N)" followed by the first line of error output, or the runner's own
  // text such as "exit status 2" when there is none. With cat echoing the file, a "parse error" on
  // standard error still skips it. A shell that kills itself with SIGSEGV exits 139, which counts
  // as a crash. Only the start failure, the crash and the time-out set ToolError.
  const std::vector<Case> cases = {
      {"cannot be started", "", "failed", "start ", "No such file or directory", true},
      {"exit 1 with a syntax error", "echo 'x.v:1:1: syntax error at token' >&2\nexit 1", "skipped",
       "formatter failed (exit 1): x.v:1:1: syntax error at token", "", false},
      {"exit 0 with a parse error", "cat\necho 'parse error here' >&2", "skipped",
       "the formatter could not parse the file, it was left untouched: parse error here", "", false},
      {"exit 2 without error output", "exit 2", "skipped", "formatter failed (exit 2): exit status 2", "",
       false},
      {"crash", "kill -SEGV $$", "skipped", "formatter failed (exit 139): ", "", true},
      {"time-out", "sleep 30", "skipped", "formatter failed (exit ", "timed out after 1s", true},
      {"empty output", "cat >/dev/null", "skipped", std::string(kEmptyOutputReason), "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto path = dir.file("s.v", kUgly);
    Options o;
    o.Formatter = c.formatter.empty() ? (dir.path / "no-such-formatter").string()
                                      : dir.script("fmt.sh", c.formatter);
    // One second keeps the sleep case short and appears in the reason as "timed out after 1s".
    o.Timeout = 1s;
    o.Backup = true;
    auto r = FormatFileInPlace(path.string(), 3, o);
    EXPECT_EQ(r.Status, c.status);
    EXPECT_TRUE(r.Reason.starts_with(c.reasonStart)) << r.Reason;
    if (!c.reasonHas.empty()) {
      EXPECT_NE(r.Reason.find(c.reasonHas), std::string::npos) << r.Reason;
    }
    EXPECT_EQ(r.ToolError, c.toolError);
    EXPECT_EQ(readFile(path), kUgly);
    EXPECT_FALSE(fs::exists(path.string() + ".bak"));
    EXPECT_TRUE(dir.leftovers().empty());
  }
}

TEST(FormatterFailures, ArgumentsInOrder) {
  Dir dir;
  auto path = dir.file("a.v", "x\n");
  Options o;
  // The script prints each argument in brackets, one per line, and that output becomes Formatted,
  // so the whole argument list can be compared. It differs from "x\n", so the run is a preview.
  o.Formatter = dir.script("echo-args", "for a in \"$@\"; do echo \"[$a]\"; done");
  o.Indent = 4;
  o.ColumnLimit = 80;
  o.Lines = " 1-3 ";
  auto r = FormatFile(path.string(), 3, o);
  ASSERT_EQ(r.Status, StatusPreview) << r.Reason;
  EXPECT_EQ(r.Formatted, fmt::format("[--stdin_name]\n[{}]\n[--indentation_spaces=4]\n[--column_limit=80]\n"
                                     "[--lines=1-3]\n[-]\n",
                                     path.string()));
  // Indent 3 falls back to 2, and a column limit of 0 and a blank line range drop their flags.
  // That leaves only the name, the path and the indentation before "-".
  o.Indent = 3;
  o.ColumnLimit = 0;
  o.Lines = "  ";
  r = FormatFile(path.string(), 3, o);
  EXPECT_EQ(r.Formatted, fmt::format("[--stdin_name]\n[{}]\n[--indentation_spaces=2]\n[-]\n", path.string()));
}

TEST(FormatterFailures, ReadErrorsAndMissingFormatter) {
  Dir dir;
  Options named;
  named.Formatter = "x";
  auto missing = FormatFile((dir.path / "none.v").string(), 3, named);
  EXPECT_EQ(missing.Status, StatusFailed);
  EXPECT_TRUE(missing.Reason.starts_with("cannot read: ")) << missing.Reason;

  auto path = dir.file("a.v", kUgly);
  // Reading comes before the formatter check, so the result still carries the file's text. No run
  // was tried, so this is no tool error.
  auto noTool = FormatFile(path.string(), 3, Options{});
  EXPECT_EQ(noTool.Status, StatusFailed);
  EXPECT_EQ(noTool.Reason, kNotFoundReason);
  EXPECT_EQ(noTool.Original, kUgly);
  EXPECT_FALSE(noTool.ToolError);
}

// Undo puts back only what this run saved, and only over what it wrote.
TEST(UndoFormatted, OnlyThisRunsBackupOverThisRunsText) {
  Dir dir;
  struct Case {
    std::string name;
    std::string fileNow;     // the file's text at undo time
    bool backupWritten;      // the run reported a backup
    std::string wantError;   // empty: restored
    std::string wantFile;    // the file afterwards
  };
  // In each case the file holds fileNow, the run claims to have written "new\n", and "a.v.bak"
  // holds "old\n". The backup goes back only when BackupPath is set and the file still equals
  // Formatted.
  for (const Case& c : std::vector<Case>{
           {"restored", "new\n", true, "", "old\n"},
           {"edited since", "edited\n", true, "changed since it was formatted", "edited\n"},
           {"no backup this run", "new\n", false, "no backup was written for a.v", "new\n"},
       }) {
    auto path = dir.file("a.v", c.fileNow);
    // A ".bak" is there in every case: in the last one it is an earlier run's.
    dir.file("a.v.bak", "old\n");
    FileResult w = result(path.string(), "formatted");
    w.Formatted = "new\n";
    if (c.backupWritten) w.BackupPath = path.string() + ".bak";
    auto r = UndoFormatted(w);
    EXPECT_EQ(r ? std::string() : r.error().text(), c.wantError) << c.name;
    EXPECT_EQ(readFile(path), c.wantFile) << c.name;
  }
  // A file that no longer exists cannot be read, so the undo fails without writing anything.
  FileResult gone = result((dir.path / "gone.v").string(), "formatted");
  gone.BackupPath = gone.File + ".bak";
  EXPECT_FALSE(UndoFormatted(gone));
}

TEST(RestoreBackup, MissingBackupNamesBothFiles) {
  Dir dir;
  auto path = dir.file("a.v", "x\n");
  auto r = RestoreBackup(path.string());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "no backup found for a.v (looked for a.v.bak)");
}

TEST(Summary, CountsAndReasonLines) {
  std::vector<FileResult> failed;
  for (int i = 1; i <= 7; ++i) {
    failed.push_back(result(fmt::format("/d/f{}.v", i), "failed", "boom"));
  }
  // Seven failures give the count line and only five reason lines, f1 to f5.
  EXPECT_EQ(SummaryText(failed),
            "0 formatted, 0 already formatted, 0 skipped, 7 failed\n  f1.v: boom\n  f2.v: boom\n"
            "  f3.v: boom\n  f4.v: boom\n  f5.v: boom");

  std::vector<FileResult> previews{result("a.v", "preview"), result("b.v", "preview")};
  // Previews count as skipped in the totals, but only "skipped" and "failed" results get a reason
  // line, so none follow here.
  EXPECT_EQ(SummaryText(previews), "0 formatted, 0 already formatted, 2 skipped, 0 failed");

  std::vector<FileResult> mixed{result("p.v", "preview"),
                                result("x/s.v", "skipped", "why"),
                                result("u.v", "unchanged"),
                                result("f.v", "formatted")};
  auto c = Summary(mixed);
  EXPECT_EQ(c.Formatted, 1);
  EXPECT_EQ(c.Unchanged, 1);
  EXPECT_EQ(c.Skipped, 2);
  EXPECT_EQ(c.Failed, 0);
  EXPECT_EQ(SummaryText(mixed), "1 formatted, 1 already formatted, 2 skipped, 0 failed\n  s.v: why");
}

TEST(RunBatch, OneResultPerPathInOrder) {
  Dir dir;
  auto a = dir.file("a.v", "x\n");
  Options o;
  o.Formatter = dir.script("upper", "tr a-z A-Z");
  // The script upper-cases its input. The first a.v becomes "X\n" and is written. The missing file
  // fails on reading without stopping the batch. The second a.v already reads "X\n", so it is
  // unchanged.
  auto rs = format::Run({a.string(), (dir.path / "gone.v").string(), a.string()}, true, 3, o);
  ASSERT_EQ(rs.size(), 3u);
  EXPECT_EQ(rs[0].Status, StatusFormatted);
  EXPECT_EQ(rs[1].Status, StatusFailed);
  EXPECT_EQ(rs[2].Status, StatusUnchanged) << rs[2].Reason;
}

}  // namespace
}  // namespace tarn::format
