// The todo, obfuscate and restore commands, run as the real program.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/platform/platform.hpp"
#include "core/runner/runner.hpp"
#include "ctl_files.hpp"

namespace tarn::ctl {
namespace {

using namespace testing;
using OJ = nlohmann::ordered_json;

const std::string kMarked =
    "module m;\n"                                  // 1
    "  // TODO(alice): fix the reset\n"            // 2
    "  /* FIXME - check timing */\n"               // 3
    "  // todo lower case\n"                       // 4
    "  initial $display(\"TODO in a string\");\n"  // 5
    "  wire NOTE;\n"                               // 6
    "endmodule\n";

// One text-report case: config null means an empty configuration object is written, so the
// built-in defaults apply. outHas and outLacks are substrings checked against standard output
// only.
struct TodoCase {
  std::string name;
  std::vector<std::string> args;
  nlohmann::json config;  // null: the defaults
  int code;
  std::vector<std::string> outHas;
  std::vector<std::string> outLacks;
};

TEST(TodoCmd, TextReports) {
  Scratch s;
  s.file("a.v", kMarked);
  s.file("sub/b.v", "// HACK: later\n");
  // Columns are 1-based: two spaces, "//" and a space put the marker at column 6. The location
  // "a.v:2:6" is 7 characters padded to 40, then one separating space.
  const std::string todoRow = "  TODO     a.v:2:6                                  fix the reset (alice)\n";
  const std::string fixmeRow = "  FIXME    a.v:3:6                                  check timing\n";
  const std::vector<TodoCase> cases = {
      {"defaults: case-sensitive, comments only",
       {"todo"},
       nullptr,
       0,
       {"directory : " + s.src().string() + "\nfiles     : 1\n" + todoRow + fixmeRow +
        "total     : 2 marker(s): 1 TODO, 1 FIXME\n"},
       {"todo lower", "NOTE", "HACK"}},
      {"fail on match", {"todo", "--fail-on-match"}, nullptr, 1, {todoRow}, {}},
      {"fail on match without markers", {"todo", "--fail-on-match", "--keywords", "XXX"}, nullptr, 0,
       {"total     : no markers found\n"}, {}},
      {"whole text finds code markers", {"todo", "--whole-text"}, nullptr, 0,
       {"  NOTE     a.v:6:8 ", "3 marker(s): 1 TODO, 1 FIXME, 1 NOTE"}, {"in a string"}},
      {"comments-only wins over whole-text", {"todo", "--whole-text", "--comments-only"}, nullptr, 0,
       {"2 marker(s)"}, {"a.v:6:8"}},
      {"empty keyword option uses the configured keywords", {"todo", "--keywords", ""}, nullptr, 0,
       {"2 marker(s): 1 TODO, 1 FIXME"}, {}},
      {"keywords option", {"todo", "--keywords", "FIXME, HACK", "--recursive"}, nullptr, 0,
       {"files     : 2\n", fixmeRow, "  HACK     sub/b.v:1:4 ", "total     : 2 marker(s): 1 FIXME, 1 HACK\n"}, {todoRow}},
      {"configured case-insensitive scan", {"todo"}, {{"todo", {{"caseSensitive", false}}}}, 0,
       {"  todo     a.v:4:6                                  lower case\n", "3 marker(s): 2 TODO, 1 FIXME"}, {}},
      {"case-sensitive option wins over the configuration", {"todo", "--case-sensitive"},
       {{"todo", {{"caseSensitive", false}}}}, 0, {"2 marker(s)"}, {"lower case"}},
      {"exclude", {"todo", "--exclude", "a.v"}, nullptr, 0, {"files     : 0\ntotal     : no markers found\n"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The configuration is rewritten on every case so that one case's settings do not carry over
    // to the next.
    s.config(c.config.is_null() ? nlohmann::json::object() : c.config);
    auto r = s.run(c.args);
    // Both streams are printed on failure to show why the exit code differs.
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    for (const auto& h : c.outHas) EXPECT_TRUE(has(r.out, h)) << "missing: " << h << "\nin:\n" << r.out;
    for (const auto& h : c.outLacks) EXPECT_FALSE(has(r.out, h)) << h << "\nin:\n" << r.out;
  }
}

// A comment that would retitle the terminal and clear the screen, in a file
// whose name would colour it, and a file name holding a line feed: the text
// report shows every one of them escaped, one row per marker.
TEST(TodoCmd, FileTextAndNamesAreShownEscaped) {
  // Escape bytes are put both in the file name and in the comment text, and a line feed in a
  // second file name.
  Scratch s;
  s.file("esc\x1b[31mred.v", "// TODO \x1b]0;TITLE\x07 hi \x1b[2J\n");
  s.file("two\nlines.v", "// FIXME (b\x1bob) x\n");
  auto r = s.run({"todo"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The padding to 40 columns counts the escaped form of the location. The second marker shows the
  // parenthesised part after the keyword as the owner, after the text.
  EXPECT_EQ(r.out, "directory : " + s.src().string() + "\nfiles     : 2\n" +
                       "  TODO     esc\\x1b[31mred.v:1:4                     \\x1b]0;TITLE\\a hi \\x1b[2J\n"
                       "  FIXME    two\\nlines.v:1:4                         x (b\\x1bob)\n"
                       "total     : 2 marker(s): 1 TODO, 1 FIXME\n");
  // The JSON report carries the raw, unescaped text and file name; escaping applies only to the
  // text report.
  auto j = OJ::parse(s.run({"todo", "--json"}).out);
  EXPECT_EQ(j["items"][0]["text"], "\x1b]0;TITLE\x07 hi \x1b[2J");
  EXPECT_EQ(j["items"][1]["file"], "two\nlines.v");
}

TEST(TodoCmd, JSONReport) {
  Scratch s;
  s.file("a.v", kMarked);
  s.config({{"todo", {{"caseSensitive", false}}}});
  auto r = s.run({"todo", "--json", "--fail-on-match"});
  EXPECT_EQ(r.code, 1) << r.err;
  auto j = OJ::parse(r.out);
  auto keys = envelopeKeys();
  for (auto k : {"dir", "files", "count", "countByKeyword", "summary", "items"}) keys.push_back(k);
  // ordered_json keeps the key order as written: the envelope keys first, then the command's own
  // keys in insertion order.
  EXPECT_EQ(keysOf(j), keys);
  EXPECT_EQ(j["command"], "todo");
  EXPECT_EQ(j["ok"], false);
  EXPECT_EQ(j["exitCode"], 1);
  EXPECT_EQ(j["files"], 1);
  EXPECT_EQ(j["count"], 3);
  EXPECT_EQ(j["countByKeyword"].dump(), R"({"FIXME":1,"TODO":2})");
  EXPECT_EQ(j["summary"], "3 marker(s): 2 TODO, 1 FIXME");
  ASSERT_EQ(j["items"].size(), 3u);
  // The first item has an owner but no inBlockComment key; the second, from the block comment, has
  // no owner.
  EXPECT_EQ(keysOf(j["items"][0]),
            (std::vector<std::string>{"file", "abs", "line", "column", "keyword", "owner", "text"}));
  EXPECT_EQ(j["items"][0]["owner"], "alice");
  EXPECT_EQ(j["items"][0]["abs"], (s.src() / "a.v").string());
  EXPECT_EQ(keysOf(j["items"][1]),
            (std::vector<std::string>{"file", "abs", "line", "column", "keyword", "text", "inBlockComment"}));
  EXPECT_EQ(j["items"][1]["inBlockComment"], true);
  EXPECT_EQ(j["items"][2]["keyword"], "todo") << "each item keeps its own spelling";

  // A keyword that matches nothing: exit 0, ok true, an empty countByKeyword object and null
  // items.
  r = s.run({"todo", "--json", "--keywords", "XXX"});
  EXPECT_EQ(r.code, 0);
  j = OJ::parse(r.out);
  EXPECT_EQ(j["ok"], true);
  EXPECT_EQ(j["count"], 0);
  EXPECT_TRUE(j["countByKeyword"].is_object());
  EXPECT_TRUE(j["countByKeyword"].empty());
  EXPECT_TRUE(j["items"].is_null());
  EXPECT_EQ(j["summary"], "no markers found");
}

TEST(TodoCmd, Errors) {
  Scratch s;
  // An empty scratch folder has no sources, which is fault code 3. A missing --dir fails in absDir
  // and is a usage failure, 2.
  auto r = s.run({"todo"});
  EXPECT_EQ(r.code, 3);
  EXPECT_TRUE(has(r.err, "tarnctl todo: no Verilog sources found")) << r.err;
  r = s.run({"todo", "--dir", "missing"});
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(has(r.err, "tarnctl todo: ")) << r.err;
}

// ---- obfuscate and restore ---------------------------------------------------

const std::string kCounter =
    "// counter\n"
    "module counter #(parameter WIDTH = 4) (\n"
    "    input  wire             clk,\n"
    "    input  wire             rst,\n"
    "    output reg  [WIDTH-1:0] count\n"
    ");\n"
    "  wire go = ~rst;\n"
    "  always @(posedge clk) begin\n"
    "    if (rst) count <= 0;\n"
    "    else if (go) count <= count + 1'b1;\n"
    "  end\n"
    "endmodule\n";

class ObfuscateCmd : public ::testing::Test {
 protected:
  // The whole fixture is skipped when the tool is not on the path; each test starts with counter.v
  // written.
  void SetUp() override {
    if (!platform::findExecutable("verible-verilog-obfuscate")) GTEST_SKIP() << "verible-verilog-obfuscate not found";
    src = s.file("counter.v", kCounter);
  }
  Scratch s;
  fs::path src;
};

TEST_F(ObfuscateCmd, RoundTripThroughTheCommands) {
  auto r = s.run({"obfuscate", "counter.v"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  const fs::path copy = s.src() / "counter_obf.v";
  const fs::path map = s.src() / "counter_obf.map";
  const auto size = fs::file_size(copy);
  // The text report puts each label in 9 columns plus a space; the byte count is the size of the
  // copy on disk.
  EXPECT_EQ(r.out, fmt::format("in        {}\nout       {} ({} bytes)\nmap       {}\n"
                               "note      keep the map with the copy: restoring needs it\n",
                               src.string(), copy.string(), size, map.string()));
  EXPECT_FALSE(has(readFile(copy), "module counter")) << "default renames the interface too";

  // The compile check runs only when iverilog is found; "-t null" compiles without writing output,
  // with a 60-second limit.
  auto iverilog = platform::findExecutable("iverilog");
  if (iverilog) {
    auto c = runner::RunCaptured({iverilog->string(), "-t", "null", copy.string()}, s.src().string(),
                                 std::chrono::seconds(60), {});
    EXPECT_FALSE(c.Err) << "the copy still compiles\n" << c.Output;
  }

  // Restore is given the copy's absolute path and writes a file ending in _restored next to it,
  // using the map beside the copy.
  r = s.run({"restore", copy.string()});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  const fs::path restored = s.src() / "counter_restored.v";
  EXPECT_EQ(r.out, fmt::format("in        {}\nout       {} ({} bytes)\nmap       {}\n", copy.string(),
                               restored.string(), kCounter.size(), map.string()));
  // The restored file must equal the original byte for byte, and the original must be left
  // untouched.
  EXPECT_EQ(readFile(restored), kCounter) << "byte for byte";
  EXPECT_EQ(readFile(src), kCounter);

  // A second obfuscation would orphan the copy: refused, with the JSON first.
  r = s.run({"obfuscate", "counter.v", "--json"});
  EXPECT_EQ(r.code, 1);
  auto j = OJ::parse(r.out);
  auto keys = envelopeKeys();
  for (auto k : {"in", "out", "map", "bytes"}) keys.push_back(k);
  EXPECT_EQ(keysOf(j), keys);
  EXPECT_EQ(j["ok"], false);
  EXPECT_EQ(j["exitCode"], 1);
  EXPECT_EQ(j["in"], src.string());
  EXPECT_EQ(j["out"], "");
  EXPECT_EQ(j["bytes"], 0);
  EXPECT_EQ(r.err,
            "tarnctl obfuscate: the translation map counter_obf.map already exists.\n\nA copy obfuscated with it "
            "could not be restored any more, so it is not replaced.\nMove or delete that file (and the copy next to "
            "it) if you really want a new one.\n");
  // Skipped only at the end so that every other check has run; the skip marks that the compile
  // check did not happen.
  if (!iverilog) GTEST_SKIP() << "iverilog not found";
}

TEST_F(ObfuscateCmd, JSONAndInterfaceChoice) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    bool configured;
    bool keepsInterface;
  };
  // --rename-all overrides both the configuration and --preserve-interface; either of those alone
  // keeps the interface.
  const std::vector<Case> cases = {
      {"default renames all", {}, false, false},
      {"preserve-interface", {"--preserve-interface"}, false, true},
      {"configured", {}, true, true},
      {"rename-all wins over both", {"--rename-all", "--preserve-interface"}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The map from the previous case is removed so that the refusal to replace an existing map
    // does not fail this case.
    fs::remove(s.src() / "counter_obf.map");
    s.config({{"obfuscate", {{"preserveInterface", c.configured}}}});
    std::vector<std::string> args{"obfuscate", src.string(), "--json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = s.run(args);
    ASSERT_EQ(r.code, 0) << r.err;
    auto j = OJ::parse(r.out);
    auto keys = envelopeKeys();
    for (auto k : {"in", "out", "map", "bytes"}) keys.push_back(k);
    EXPECT_EQ(keysOf(j), keys) << "no warnings key without warnings";
    EXPECT_EQ(j["ok"], true);
    EXPECT_EQ(j["out"], (s.src() / "counter_obf.v").string());
    EXPECT_EQ(j["map"], (s.src() / "counter_obf.map").string());
    EXPECT_EQ(j["bytes"], fs::file_size(s.src() / "counter_obf.v"));
    // The module name stays readable exactly when the interface is preserved.
    EXPECT_EQ(has(readFile(s.src() / "counter_obf.v"), "module counter"), c.keepsInterface);
  }
}

TEST(ObfuscateErrors, ChecksInOrder) {
  Scratch s;
  s.file("a.v", "module a; endmodule\n");
  s.file("notes.txt", "x\n");
  fs::create_directories(s.src() / "dir.v");
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    int code;
    std::string err;
  };
  const std::string txt = (s.src() / "notes.txt").string();
  const std::vector<Case> cases = {
      {"two files", {"obfuscate", "a.v", "b.v"}, {}, 2, "tarnctl obfuscate: obfuscate needs exactly one file\n"},
      {"no file", {"restore"}, {}, 2, "tarnctl restore: restore needs exactly one file\n"},
      {"missing", {"obfuscate", "gone.v"}, {}, 3, "tarnctl obfuscate: " + (s.src() / "gone.v").string() + " does not exist\n"},
      {"folder", {"restore", "dir.v"}, {}, 3, "tarnctl restore: " + (s.src() / "dir.v").string() + " does not exist\n"},
      {"not a source", {"obfuscate", "notes.txt"}, {}, 2,
       "tarnctl obfuscate: " + txt + " is not a Verilog source (.v .sv .vh .svh)\n"},
      {"restore does not check the extension", {"restore", "notes.txt"}, {}, 1,
       "tarnctl restore: the translation map notes.map is missing.\n\nIt is written next to the obfuscated copy when "
       "it is created (notes.txt),\nso restoring needs that file to be back in the same folder.\n"},
      {"tool missing", {"obfuscate", "a.v"}, {pathWithoutVerible()}, 3,
       "tarnctl obfuscate: verible-verilog-obfuscate was not found\nput verible next to this program ("},
      {"tool missing (restore)", {"restore", "a.v"}, {pathWithoutVerible()}, 3,
       "tarnctl restore: verible-verilog-obfuscate was not found\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = s.run(c.args, c.env);
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    // starts_with compares only the head of the message, so the tool-missing cases need not match
    // the full hint path.
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
    // Standard output stays empty in every case, since none of them asks for JSON.
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
}

// What the real tool cannot show on demand: a failing run with error output.
TEST(ObfuscateErrors, ToolFailureIsReportedWhole) {
  Scratch s;
  s.file("a.v", "module a; endmodule\n");
  auto tool = s.script("verible-verilog-obfuscate",
                       "[ \"$1\" = --version ] && { echo v0.0-stand-in; exit 0; }\ncat >/dev/null\n"
                       "echo 'cannot rename this' >&2\nexit 4");
  s.config({{"tools", {{"verible_obfuscate", tool}}}});
  auto r = s.run({"obfuscate", "a.v"});
  EXPECT_EQ(r.code, 1);
  // The exit status and the tool's own error output both appear in the message.
  EXPECT_EQ(r.err, "tarnctl obfuscate: verible-verilog-obfuscate failed: exit status 4\n\ncannot rename this\n");
  // A failed run leaves neither the copy nor the map behind.
  EXPECT_FALSE(fs::exists(s.src() / "a_obf.v"));
  EXPECT_FALSE(fs::exists(s.src() / "a_obf.map"));
}

}  // namespace
}  // namespace tarn::ctl
