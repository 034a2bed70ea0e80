// The sources and config commands, run as the real program.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "ctl_run.hpp"
#include "small_fs.hpp"

namespace tarn::ctl {
namespace {

namespace fs = std::filesystem;
using testsupport::writeFile;
using testsupport::readFile;
using testing::CtlOptions;
using testing::runCtl;
using testing::keysOf;
using testing::TempDir;

// The tree holds two .v files under rtl (one nested in rtl/old), a .sv file at the top and one
// non-Verilog file.
class Sources : public ::testing::Test {
 protected:
  TempDir tmp;
  void SetUp() override {
    // This text is 31 bytes long, the size the recursive report checks.
    writeFile(tmp.path / "rtl/alu.v", "module alu(input a); endmodule\n");
    writeFile(tmp.path / "rtl/old/alu_old.v", "module alu_old; endmodule\n");
    writeFile(tmp.path / "tb_top.sv", "module tb_top; alu u(.a(1'b0)); endmodule\n");
    writeFile(tmp.path / "notes.txt", "x\n");
  }
};

// The recursive scan counts 3 sources (rtl/alu.v, rtl/old/alu_old.v, tb_top.sv) and skips
// notes.txt; rtl/alu.v comes first in the list.
TEST_F(Sources, RecursiveJsonReport) {
  auto r = runCtl({"sources", "--dir", tmp.path.string(), "--recursive", "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  auto j = nlohmann::ordered_json::parse(r.out);
  // The envelope keys come first, then the command's keys in the order cmdSources inserts them.
  EXPECT_EQ(keysOf(j), (std::vector<std::string>{"schema", "tool", "version", "command", "ok", "exitCode", "durationMs",
                                                 "dir", "recursive", "count", "top", "topReason", "files"}));
  EXPECT_EQ(j["command"], "sources");
  EXPECT_EQ(j["count"], 3);
  EXPECT_EQ(j["top"], "tb_top");
  EXPECT_EQ(j["files"][0]["file"], "rtl/alu.v");
  EXPECT_EQ(keysOf(j["files"][0]), (std::vector<std::string>{"file", "abs", "size"}));
  EXPECT_EQ(j["files"][0]["size"], 31);
}

// --exclude takes comma-separated patterns. When nothing is left, top is "" and topReason is
// absent, and the text form stops after the two header lines.
TEST_F(Sources, ExcludeEverythingLeavesAnEmptyListAndNoTop) {
  auto r = runCtl({"sources", "--dir", tmp.path.string(), "--recursive", "--exclude", "*.v,*.sv", "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  auto j = nlohmann::ordered_json::parse(r.out);
  EXPECT_EQ(j["count"], 0);
  EXPECT_TRUE(j["files"].is_array() && j["files"].empty());
  EXPECT_EQ(j["top"], "");
  EXPECT_FALSE(j.contains("topReason"));
  // The same holds without --recursive and with a single "*".
  auto t = runCtl({"sources", "--dir", tmp.path.string(), "--exclude", "*"});
  EXPECT_EQ(t.code, 0);
  EXPECT_EQ(t.out, "directory : " + tmp.path.string() + "\nfiles     : 0\n");
}

// An explicit --files list skips notes.txt with a warning on stderr yet still exits 0. The run is
// not recursive and the list is explicit, so only tb_top.sv remains.
TEST_F(Sources, TextReportAndFileListWarnings) {
  auto r = runCtl({"sources", "--dir", tmp.path.string(), "--files", "tb_top.sv,notes.txt", "--exclude", "old/*"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "directory : " + tmp.path.string() +
                       "\nfiles     : 1\n  tb_top.sv\ntop module: tb_top (module name looks like a testbench/top)\n");
  EXPECT_EQ(r.err, "warning: not a Verilog source, skipped: " + (tmp.path / "notes.txt").string() + "\n");
  // With --quiet, stdout stays empty and the rows are written to stderr instead.
  auto q = runCtl({"sources", "--dir", tmp.path.string(), "--quiet"});
  EXPECT_EQ(q.out, "");
  EXPECT_NE(q.err.find("files     : 1\n  tb_top.sv\n"), std::string::npos) << q.err;
}

// A file name is shown escaped: an escape sequence in it never reaches the
// terminal, and a line feed in it never splits its row.
TEST(SourcesText, FileNamesAreShownEscaped) {
  TempDir tmp;
  writeFile(tmp.path / "esc\x1b[31mred.v", "module red; endmodule\n");
  writeFile(tmp.path / "two\nlines.v", "module two; endmodule\n");
  auto r = runCtl({"sources", "--dir", tmp.path.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  // Each control byte is shown as a backslash escape, e.g. ESC as \x1b and a line feed as \n.
  EXPECT_TRUE(r.out.starts_with("directory : " + tmp.path.string() +
                                 "\nfiles     : 2\n  esc\\x1b[31mred.v\n  two\\nlines.v\ntop module: "))
      << r.out;
  // The JSON form holds the names as they are.
  auto j = nlohmann::json::parse(runCtl({"sources", "--dir", tmp.path.string(), "--json"}).out);
  EXPECT_EQ(j["files"][0]["file"], "esc\x1b[31mred.v");
  EXPECT_EQ(j["files"][1]["file"], "two\nlines.v");
}

// "-" reads the list from stdin. CRLF endings, "#" comment lines and blank lines are dropped and
// names are trimmed; giving "-" twice still lists each file once.
TEST_F(Sources, FilesFromStdinSkipsCommentsAndBlankLines) {
  CtlOptions o;
  o.stdinText = "# list\r\n\r\nrtl/alu.v\r\n  tb_top.sv  \n";
  auto r = runCtl({"sources", "--dir", tmp.path.string(), "--files-from", "-", "--files-from", "-"}, o);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("files     : 2\n  rtl/alu.v\n  tb_top.sv\n"), std::string::npos) << r.out;
}

// Only a prefix of stderr is compared, since some messages go on with text from the system.
TEST_F(Sources, Failures) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  };
  const std::string dir = tmp.path.string();
  // The rows cover a --dir that names a file (2), a --files list of only a comma, which selects
  // nothing (3), a missing list file (2), and a stray positional (2).
  for (const auto& c : std::vector<Case>{
           {{"sources", "--dir", (tmp.path / "notes.txt").string()}, 2,
            "tarnctl sources: --dir " + (tmp.path / "notes.txt").string() + " is not a directory\n"},
           {{"sources", "--dir", dir, "--files", ","}, 3,
            "tarnctl sources: no Verilog sources found in " + dir + " (looked for .v .sv .vh .svh)\n"},
           {{"sources", "--dir", (tmp.path / "rtl/old").string(), "--files-from", (tmp.path / "missing").string()}, 2,
            "tarnctl sources: cannot read the file list: "},
           {{"sources", "rtl"}, 2, "tarnctl sources: unexpected argument \"rtl\""},
       }) {
    auto r = runCtl(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
  }
}

// The program runs through testing::isolatedCtl with APPDATA pointed into the temp folder, so the
// file it saves is expected at bin/tarnwick.json under that folder and the user's own
// configuration is not read.
class Config : public ::testing::Test {
 protected:
  TempDir tmp;
  CtlOptions opts;
  fs::path file;
  void SetUp() override {
    opts.exe = testing::isolatedCtl(tmp.path);
    opts.extraEnv = {"APPDATA=" + (tmp.path / "appdata").string()};
    file = tmp.path / "bin/tarnwick.json";
  }
  // Puts "config" in front so each case lists only the action and its words.
  testing::CtlRun ctl(std::vector<std::string> args) {
    args.insert(args.begin(), "config");
    return runCtl(args, opts);
  }
};

// A success row checks the whole stdout, "key = value  (written to path)". A refusal row checks
// the whole stderr and that the file bytes did not change. The rows show lowercasing
// ("Verilator"), "TRUE" taken as true, "--" letting through words that begin with "-", an empty
// tool path being accepted, and editor.args being split on whitespace.
TEST_F(Config, SetTable) {
  struct Case {
    std::vector<std::string> args;  // after "set"
    int code;
    std::string out;  // text after the key for success, stderr message for refusals
  };
  for (const auto& c : std::vector<Case>{
           {{"backend", "Verilator"}, 0, "backend = \"verilator\""},
           {{"browser.filter", "ALL"}, 2,
            "tarnctl config: browser.filter expects hdl, all or allHidden, got \"ALL\"\n"},
           {{"saveLogs", "TRUE"}, 0, "saveLogs = true"},
           {{"saveLogs", "yes"}, 2, "tarnctl config: saveLogs expects true or false, got \"yes\"\n"},
           {{"format.indent", "3"}, 2, "tarnctl config: format.indent expects 2 or 4, got 3\n"},
           {{"format.indent", "4x"}, 2, "tarnctl config: format.indent expects a whole number, got \"4x\"\n"},
           {{"lint.engines", "slang, verible"}, 0, "lint.engines = [\"slang\",\"verible\"]"},
           {{"lint.engines", "Slang"}, 2,
            "tarnctl config: unknown engine \"Slang\" (iverilog, verilator, verible, slang)\n"},
           {{"--", "lint.args.verilator", "-Wall", "-Wno-fatal"}, 0, "lint.args.verilator = \"-Wall -Wno-fatal\""},
           {{"tools.", "x"}, 2, "tarnctl config: tools. needs a tool name, e.g. tools.verilator\n"},
           {{"tools.verilator", "/no/such/file"}, 2,
            "tarnctl config: tools.verilator: /no/such/file does not exist\n"},
           {{"tools.verilator", ""}, 0, "tools.verilator = \"\""},
           {{"editor.args", " -g   {file}:{line} "}, 0, "editor.args = [\"-g\",\"{file}:{line}\"]"},
           {{"nope", "1"}, 2, "tarnctl config: unknown key \"nope\" (see 'tarnctl config keys')\n"},
           {{"backend"}, 2, "tarnctl config: config set needs a key and a value\n"},
           // A Latin-1 folder name would be stored as U+FFFD, naming no folder.
           {{"workdir", "/tmp/caf\xe9"}, 2,
            "tarnctl config: workdir expects UTF-8 text (the configuration file cannot hold other bytes as they "
            "are), got \"/tmp/caf\\xe9\"\n"},
           {{"env.caf\xe9", "A=1"}, 2,
            "tarnctl config: \"env.caf\\xe9\" expects UTF-8 text (the configuration file cannot hold other bytes "
            "as they are), got \"A=1\"\n"},
           {{"workdir", "/tmp/caf\xc3\xa9"}, 0, "workdir = \"/tmp/caf\xc3\xa9\""},
       }) {
    std::vector<std::string> args{"set"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The file is read again for every row because earlier successful rows rewrite it.
    std::string before = fs::exists(file) ? readFile(file) : "";
    auto r = ctl(args);
    EXPECT_EQ(r.code, c.code) << c.args[0] << r.err;
    if (c.code == 0) {
      EXPECT_EQ(r.out, c.out + "  (written to " + file.string() + ")\n");
    } else {
      EXPECT_EQ(r.err, c.out);
      EXPECT_EQ(fs::exists(file) ? readFile(file) : "", before) << "a refusal must not touch the file";
    }
  }
}

// A value the next load would replace is refused, so what `set` reports is
// what the programs then use.
TEST_F(Config, ValuesTheLoadWouldRepairAreRefused) {
  ASSERT_EQ(ctl({"set", "ui.fontSize", "12"}).code, 0);
  const std::string before = readFile(file);
  for (const auto& [args, err] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"set", "ui.fontSize", " -5"}, "tarnctl config: ui.fontSize expects a whole number above 0, got -5\n"},
           {{"set", "format.columnLimit", "--", "-1"},
            "tarnctl config: format.columnLimit expects a whole number above 0, got -1\n"},
           {{"set", "lint.timeoutSec", "0"}, "tarnctl config: lint.timeoutSec expects a whole number above 0, got 0\n"},
           {{"set", "pollSeconds", "--", "-1"}, "tarnctl config: pollSeconds expects 0 or more, got -1\n"},
           {{"set", "lint.engines", ""},
            "tarnctl config: lint.engines expects at least one engine (iverilog, verilator, verible, slang), got \"\"\n"},
           {{"set", "todo.keywords", " , "}, "tarnctl config: todo.keywords expects at least one keyword, got \" , \"\n"},
           {{"set", "ui.fontName", "  "}, "tarnctl config: ui.fontName expects a font name, got \"  \"\n"},
       }) {
    auto r = ctl(args);
    EXPECT_EQ(r.code, 2) << args[1];
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(readFile(file), before) << "a refusal must not touch the file";
  }
  EXPECT_EQ(ctl({"get", "ui.fontSize"}).out, "ui.fontSize = 12\n");
  EXPECT_EQ(ctl({"set", "pollSeconds", "0"}).code, 0);  // 0 switches polling off: allowed
}

// Relative paths are resolved against opts.dir. "./real/../mytool" names work/mytool.
// "link/../mytool" names work/real/mytool, because the link points to real/inner and ".." climbs
// to real. Only the plain name has one exact stored form; the others are compared with
// fs::equivalent.
TEST_F(Config, ToolPathIsStoredAbsolute) {
  // The stored path names the file that was checked: "link/.." climbs out of
  // the link's target, not back to the folder holding the link.
  writeFile(tmp.path / "work/mytool", "");
  writeFile(tmp.path / "work/real/mytool", "");
  fs::create_directories(tmp.path / "work/real/inner");
  fs::create_symlink(tmp.path / "work/real/inner", tmp.path / "work/link");
  opts.dir = tmp.path / "work";
  for (const auto& [given, want] : std::vector<std::pair<std::string, fs::path>>{
           {"mytool", tmp.path / "work/mytool"},
           {"./real/../mytool", tmp.path / "work/mytool"},
           {"link/../mytool", tmp.path / "work/real/mytool"},
       }) {
    auto r = ctl({"set", "tools.iverilog", given});
    ASSERT_EQ(r.code, 0) << given << r.err;
    auto j = nlohmann::ordered_json::parse(ctl({"get", "tools.iverilog", "--json"}).out);
    std::string stored = j["value"];
    EXPECT_TRUE(fs::path(stored).is_absolute()) << given << ": " << stored;
    std::error_code ec;
    EXPECT_TRUE(fs::equivalent(stored, want, ec)) << given << ": " << stored;
    if (given == "mytool") {
      EXPECT_EQ(stored, want.string());
    }
  }
}

// window.width is not one of the settable keys, yet get reads it from the defaults (1180), and
// tools reads as an empty object. In the text show, "configuration : -\n" is 18 characters and
// "would write to: " is 16, so 60 characters reach 26 characters into the path.
TEST_F(Config, GetShowAndKeys) {
  auto w = ctl({"get", "window.width"});
  EXPECT_EQ(w.out, "window.width = 1180\n");
  auto t = ctl({"get", "tools"});
  EXPECT_EQ(t.out, "tools = {}\n");
  auto j = nlohmann::ordered_json::parse(ctl({"get", "backend", "--json"}).out);
  EXPECT_EQ(keysOf(j), (std::vector<std::string>{"key", "schema", "value"}));
  auto k = nlohmann::ordered_json::parse(ctl({"keys", "--json"}).out);
  EXPECT_EQ(keysOf(k), (std::vector<std::string>{"keys", "schema"}));
  EXPECT_EQ(k["keys"].size(), 28u);
  EXPECT_EQ(k["keys"][4], "tools.<tool>");
  auto s = nlohmann::ordered_json::parse(ctl({"show", "--json"}).out);
  EXPECT_EQ(keysOf(s).back(), "config");
  EXPECT_EQ(s["path"], file.string());
  EXPECT_EQ(s["exists"], false);
  auto txt = ctl({"show"});
  EXPECT_EQ(txt.out.substr(0, 60), "configuration : -\nwould write to: " + file.string().substr(0, 60 - 34));
}

// Every usage fault exits 2, and its stderr is compared whole.
TEST_F(Config, UsageErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  for (const auto& c : std::vector<Case>{
           {{}, "tarnctl config: config needs an action: show, keys, get <key> or set <key> <value>\n"},
           {{"Show"}, "tarnctl config: unknown action \"Show\" (show, get, set, keys)\n"},
           {{"get"}, "tarnctl config: config get needs a key\n"},
           {{"get", "window.nope"}, "tarnctl config: unknown key \"window.nope\" (see 'tarnctl config keys')\n"},
           {{"get", "backend.x"}, "tarnctl config: unknown key \"backend.x\" (see 'tarnctl config keys')\n"},
       }) {
    auto r = ctl(c.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, c.err);
  }
}

// A folder where the configuration file is looked for: the warning names it
// (the load keeps no path to save to, but the message must not lose it).
TEST_F(Config, WarningNamesAConfigurationThatIsAFolder) {
  // A folder in place of the file still lets show exit 0; only the warning reports it.
  fs::create_directories(file);
  auto r = ctl({"show"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(r.err.starts_with("warning: " + file.string() + " could not be read (")) << r.err;
  EXPECT_TRUE(r.err.find("); using the defaults\n") != std::string::npos) << r.err;
}

// A truncated JSON file makes set fail with exit 3, and the file keeps its exact bytes.
TEST_F(Config, RefusesToSaveOverAFileThatDoesNotParse) {
  writeFile(file, "{ \"backend\": ");
  auto r = ctl({"set", "saveLogs", "false"});
  EXPECT_EQ(r.code, 3);
  EXPECT_NE(r.err.find("warning: " + file.string() + " could not be read"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("tarnctl config: cannot write " + file.string()), std::string::npos) << r.err;
  // The refusal names the parse error that the load warning gave.
  auto from = r.err.find(" could not be read (");
  ASSERT_NE(from, std::string::npos) << r.err;
  // 20 is the length of " could not be read (", so from points at the first character of the parse
  // error.
  from += 20;
  std::string parseError = r.err.substr(from, r.err.find("); using the defaults", from) - from);
  EXPECT_FALSE(parseError.empty());
  // The same parse error text must appear again after the "cannot write" message.
  EXPECT_NE(r.err.find(parseError, r.err.find("tarnctl config: cannot write")), std::string::npos) << r.err;
  EXPECT_EQ(readFile(file), "{ \"backend\": ");
}

// A full disk (no free block nor inode) while a setting is saved: the
// command fails and the file keeps every setting it had.
TEST_F(Config, FullDiskKeepsTheFileWhole) {
  // The body runs inside a small file system mounted at appdata. Each failed step returns its own
  // number, so the final EXPECT shows which step failed; kNoSmallFs means no such file system
  // could be made, and the test is skipped.
  const fs::path appdata = tmp.path / "appdata";
  fs::create_directories(appdata);
  const int code = testsupport::inSmallFileSystem(appdata, 64 * 1024, 16, [&]() -> int {
    // The per-user file is the one loaded, so it is the one saved.
    const fs::path saved = appdata / "tarnwick/tarnwick.json";
    writeFile(saved, "{}\n");
    if (ctl({"set", "ui.fontSize", "12"}).code != 0) return 1;
    const std::string before = readFile(saved);
    if (before.find("\"fontSize\": 12") == std::string::npos) return 2;
    // The first set must have succeeded and written the setting before the file system is filled.
    testsupport::fillFileSystem(appdata);
    // An 8000-character font name makes the new text larger than the old one.
    auto r = ctl({"set", "ui.fontName", std::string(8000, 'F')});
    // stderr is echoed because only the return code leaves the lambda.
    std::fprintf(stderr, "%s", r.err.c_str());
    if (r.code != 3) return 3;
    if (r.err.find("tarnctl config: cannot write " + saved.string() + ": ") == std::string::npos) return 4;
    if (r.err.find("No space left on device") == std::string::npos) return 5;
    if (readFile(saved) != before) return 6;
    return 0;
  });
  if (code == testsupport::kNoSmallFs) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace tarn::ctl
