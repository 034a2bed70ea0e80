// tarnwick's command line as a user meets it: a copy of the program in a
// scratch folder, with its own HOME and configuration folder and no display.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/platform/platform.hpp"
#include "installed_verilator.hpp"
#include "run_program.hpp"
#include "testsupport.hpp"

namespace tarn::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using testsupport::ProgramRun;
using testsupport::has;
using testsupport::readFile;
using testsupport::writeFile;

// The tool keys in the order the self-test lists them, used to check the text rows and the JSON
// "tools" array by position.
const std::vector<std::string> kKeys = {"iverilog",       "vvp",           "gtkwave",           "verilator",
                                        "verible_lint",   "verible_format", "verible_syntax", "verible_obfuscate",
                                        "slang",          "gxx",           "make"};

// Every test gets a fresh scratch folder with bin, home and work inside it, and runs a copy of the
// program from bin with work as its working folder.
class Tarnwick : public ::testing::Test {
 protected:
  testsupport::TempDir tmp{"tarnwick-cli"};
  fs::path exe;
  std::vector<std::string> env;

  void SetUp() override {
    fs::create_directories(tmp.path / "bin");
    fs::create_directories(tmp.path / "home");
    fs::create_directories(tmp.path / "work");
    exe = tmp.path / "bin" / "tarnwick";
    // Running a copy makes the program directory the scratch bin folder, so the configuration
    // beside the program (configFile) starts absent, and the tests can check it stays that way.
    fs::copy_file(TARNWICK_EXE, exe);
    for (auto& e : platform::currentEnvironment()) {
      const std::string name = e.substr(0, e.find('='));
      // Display variables are removed so no window can open unless a test sets one again. HOME and
      // the XDG folders are replaced below, and TMPDIR is dropped so the child uses its default.
      if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "QT_QPA_PLATFORM" || name == "HOME" ||
          name == "XDG_CONFIG_HOME" || name == "XDG_DATA_HOME" || name == "TMPDIR") {
        continue;
      }
      env.push_back(e);
    }
    env.push_back("HOME=" + (tmp.path / "home").string());
    env.push_back("XDG_CONFIG_HOME=" + (tmp.path / "home" / ".config").string());
    env.push_back("XDG_DATA_HOME=" + (tmp.path / "home" / ".local" / "share").string());
  }

  // Replaces (or adds) one variable of the child's environment.
  void setEnv(const std::string& name, const std::string& value) {
    // Entries are matched on the name before '='; an entry with no '=' is compared whole.
    std::erase_if(env, [&](const std::string& e) { return e.substr(0, e.find('=')) == name; });
    env.push_back(name + "=" + value);
  }

  // The program path goes in front of the arguments. stdoutFile redirects the child's standard
  // output; the tests pass /dev/full to make writing the report fail.
  ProgramRun run(std::vector<std::string> args, const std::string& stdoutFile = "") {
    args.insert(args.begin(), exe.string());
    testsupport::ProgramOptions o;
    o.dir = (tmp.path / "work").string();
    o.env = env;
    o.stdoutFile = stdoutFile;
    return testsupport::runProgram(args, o);
  }

  // The configuration file the program reads beside itself; several tests check it is never
  // created.
  fs::path configFile() const { return tmp.path / "bin" / "tarnwick.json"; }
};

// Splits on newlines; a final newline does not produce an empty last element.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}


// ---- Entry --------------------------------------------------------------------

TEST_F(Tarnwick, VersionAndHelp) {
  // Both spellings print the same banner to stdout and nothing on stderr.
  for (const char* word : {"--version", "-V"}) {
    auto r = run({word});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "tarnwick v2.2.0 (backend: iverilog/verilator)\n") << word;
    EXPECT_EQ(r.err, "");
  }
  // Compared against a checked-in usage text; the emptiness check keeps a missing fixture from
  // passing against an empty help output.
  const std::string golden = readFile(fs::path(TARN_SOURCE_ROOT) / "tests/fixtures/tarnwick/usage.txt");
  ASSERT_FALSE(golden.empty());
  for (const char* word : {"--help", "-h", "help"}) {
    // Arguments after the help word are ignored.
    auto r = run({word, "--ignored"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, golden) << word;
  }
}

// Only an exact mode word in first position picks a mode. Other capitalisations, "-v", a mode word
// after a file, and a word that merely starts with "--selftest" all fall through to the window.
// With no display it exits with 2 and the message on stderr.
TEST_F(Tarnwick, AnythingButAModeWordStartsTheWindow) {
  // Without a display the window cannot open: it says so, and no mode runs.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"--Version"}, {"-v"}, {"top.v", "--help"}, {"--selftest-please"}}) {
    auto r = run(args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(has(r.err, "no display to open the window on")) << r.err;
  }
}

TEST_F(Tarnwick, GuiSelfTestOpensTheWindowAndClosesItWithoutSaving) {
  // The offscreen platform lets the window open without a display.
  setEnv("QT_QPA_PLATFORM", "offscreen");
  setEnv("TARNWICK_SMOKE_HOLD", "1");
  auto r = run({"--gui-selftest"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(has(r.out, "GUI_SMOKE_OK: main window, menu, toolbar, file browser, tabs and status bar created\n"))
      << r.out;
  // Neither the file beside the program nor the one in the XDG configuration folder may be
  // written.
  EXPECT_FALSE(fs::exists(configFile()));
  EXPECT_FALSE(fs::exists(tmp.path / "home" / ".config" / "tarnwick" / "tarnwick.json"));
}

// ---- --selftest ---------------------------------------------------------------------

TEST_F(Tarnwick, SelfTestText) {
  auto r = run({"--selftest"});
  ASSERT_EQ(r.code, 0) << r.err;
  auto ls = lines(r.out);
  ASSERT_GT(ls.size(), 18u) << r.out;
  EXPECT_EQ(ls[0], "tarnwick v2.2.0 tool chain self-test");
  EXPECT_EQ(ls[1], "program directory : " + (tmp.path / "bin").string());
  EXPECT_EQ(ls[2], "configuration     : (none)");
  EXPECT_EQ(ls[3], "default backend   : iverilog");
  EXPECT_EQ(ls[6], "TOOL         STATUS  VERSION                        PATH");
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    EXPECT_TRUE(ls[8 + i].starts_with(kKeys[i] + " ")) << ls[8 + i];
    EXPECT_TRUE(has(ls[8 + i], " ok ")) << ls[8 + i];
  }
  // The leading newline pins the match to the start of a line.
  EXPECT_TRUE(has(r.out, "\nverilator simulation: available (g++/make found)\n"));
  EXPECT_TRUE(has(r.out, "\nlint engines ready  : verilator, verible, slang, iverilog\n"));
  EXPECT_TRUE(has(r.out, "\nverilator root      : /")) << r.out;
  EXPECT_FALSE(has(r.out, "no tools were found"));
}

TEST_F(Tarnwick, SelfTestJson) {
  // A configuration beside the program picks the verilator backend, which the JSON must echo
  // together with the file's path.
  writeFile(configFile(), R"({"backend": "verilator"})");
  // "=yes" turns JSON on; the next test shows "=0" keeps the text form.
  auto r = run({"--selftest", "--json=yes"});
  ASSERT_EQ(r.code, 0) << r.err;
  auto j = ordered_json::parse(r.out);
  std::vector<std::string> keys;
  for (auto& [k, v] : j.items()) keys.push_back(k);
  // ordered_json keeps the document's key order, so this checks the order as well as the set of
  // keys.
  EXPECT_EQ(keys, (std::vector<std::string>{"exeDir", "configPath", "backend", "tools", "verilatorSimulateCapable"}));
  EXPECT_EQ(j["exeDir"], (tmp.path / "bin").string());
  EXPECT_EQ(j["configPath"], configFile().string());
  EXPECT_EQ(j["backend"], "verilator");
  ASSERT_EQ(j["tools"].size(), kKeys.size());
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    EXPECT_EQ(j["tools"][i]["key"], kKeys[i]);
    EXPECT_EQ(j["tools"][i]["found"], true) << kKeys[i];
  }
  EXPECT_EQ(j["verilatorSimulateCapable"], true);
}

TEST_F(Tarnwick, SelfTestWithoutAnyTool) {
  // PATH points only at the empty home folder, so no tool can be found.
  setEnv("PATH", (tmp.path / "home").string());
  auto r = run({"--selftest", "--json=0"});  // "=0" keeps the text page
  ASSERT_EQ(r.code, 0) << r.err;
  auto ls = lines(r.out);
  ASSERT_GT(ls.size(), 8 + kKeys.size());
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    EXPECT_TRUE(ls[8 + i].starts_with(kKeys[i] + " ")) << ls[8 + i];
    EXPECT_TRUE(has(ls[8 + i], " missing ")) << ls[8 + i];
  }
  EXPECT_TRUE(has(r.out, "verilator simulation: unavailable (needs g++ and make; simulation via iverilog still works)"));
  EXPECT_FALSE(has(r.out, "verilator root"));
  EXPECT_EQ(ls.back(), "no tools were found: put them in <program dir>/tools/<tool>/bin/ or add them to PATH");

  // In JSON a missing tool has found false, an empty path and an "error" entry.
  auto j = run({"--selftest", "--json"});
  ASSERT_EQ(j.code, 0);
  auto doc = ordered_json::parse(j.out);
  for (const auto& t : doc["tools"]) {
    EXPECT_EQ(t["found"], false);
    EXPECT_EQ(t["path"], "");
    EXPECT_TRUE(t.contains("error")) << t.dump();
  }
}

TEST_F(Tarnwick, ReportsThatCannotBeWrittenFail) {
  // Writes to /dev/full fail, so the report cannot be written. That is exit code 2, with an
  // "encode: " message.
  auto self = run({"--selftest", "--json"}, "/dev/full");
  EXPECT_EQ(self.code, 2);
  EXPECT_TRUE(self.err.starts_with("encode: ")) << self.err;

  // A source has to exist so that lint gets as far as writing its report.
  writeFile(tmp.path / "work" / "a.v", "module a; endmodule\n");
  auto lint = run({"--lint-cli", "--engine", "verible", "--json"}, "/dev/full");
  EXPECT_EQ(lint.code, 2);
  EXPECT_TRUE(has(lint.err, "encode: ")) << lint.err;
}

TEST_F(Tarnwick, AnUnreadableConfigurationIsAWarning) {
  // Malformed configuration only produces a warning on stderr; the run succeeds and falls back to
  // the iverilog backend.
  writeFile(configFile(), "{ nope");
  auto r = run({"--selftest", "--json"});
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(r.err.starts_with("warning: configuration could not be read (")) << r.err;
  EXPECT_TRUE(has(r.err, "); using defaults\n")) << r.err;
  EXPECT_EQ(ordered_json::parse(r.out)["backend"], "iverilog");
}

// ---- --lint-cli ----------------------------------------------------------------------

class LintCLI : public Tarnwick {
 protected:
  fs::path work;
  void SetUp() override {
    Tarnwick::SetUp();
    // With no --dir, lint scans the working folder, so the report's directory is this path.
    work = tmp.path / "work";
    // A finding for every engine: trailing blanks (verible) and an undeclared
    // name (the compilers).
    writeFile(work / "faults.sv",
              "module faults (\n  input  logic       clk,\n  output logic [3:0] q,\n  output logic       r\n);\n"
              "  logic [7:0] wide;   \n  assign q = wide;\n  assign r = missing_sig;\n"
              "  always_ff @(posedge clk) wide <= wide + 1;\nendmodule\n");
  }
  // Puts "--lint-cli --json" in front of the arguments and checks the exit code. Unparsable output
  // is recorded as a failure and returns a null document, so the test carries on.
  ordered_json lintJson(std::vector<std::string> args, int wantCode) {
    args.insert(args.begin(), {"--lint-cli", "--json"});
    auto r = run(args);
    EXPECT_EQ(r.code, wantCode) << r.err << r.out;
    try {
      return ordered_json::parse(r.out);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what() << ": " << r.out;
      return {};
    }
  }
};

TEST_F(LintCLI, EveryEngineReportsTheFaults) {
  // Exit code 1 means errors were found. Without --top, the guessed top module and the reason for
  // the guess go to stderr.
  auto r = run({"--lint-cli", "--engine", "verilator,verible,slang,iverilog"});
  ASSERT_EQ(r.code, 1) << r.err << r.out;
  EXPECT_EQ(r.err, "top module guess: faults (the only module nothing else instantiates)\n");
  auto ls = lines(r.out);
  EXPECT_EQ(ls[0], "directory : " + work.string());
  EXPECT_EQ(ls[1], "top module: faults");
  EXPECT_EQ(ls[2], "files     : 1");
  for (const char* engine : {"verilator", "verible", "slang", "iverilog"}) {
    std::string head = "engine " + std::string(engine);
    // Padding to 16 columns matches the engine column exactly; "engine verilator" fills all 16.
    head.resize(16, ' ');
    auto line = std::ranges::find_if(ls, [&](const std::string& l) { return l.starts_with(head); });
    ASSERT_NE(line, ls.end()) << engine << "\n" << r.out;
    EXPECT_FALSE(has(*line, " 0 finding(s)")) << *line;
    EXPECT_FALSE(has(*line, "FAILED")) << *line;
  }
  EXPECT_TRUE(has(r.out, "\nW       faults.sv:6:20")) << r.out;
  EXPECT_TRUE(has(r.out, "verible            Remove trailing spaces.\n")) << r.out;
  EXPECT_TRUE(has(r.out, "\nE       faults.sv:8:14 ")) << r.out;
  EXPECT_TRUE(has(r.out, "\ntotal: ")) << r.out;

  // --quiet drops the header and the top-module note, so stderr is empty and stdout starts with
  // the first finding.
  auto quiet = run({"--lint-cli", "--engine", "slang", "--quiet"});
  EXPECT_EQ(quiet.code, 1);
  EXPECT_EQ(quiet.err, "");
  EXPECT_TRUE(quiet.out.starts_with("E       faults.sv:8:14")) << quiet.out;
}

TEST_F(LintCLI, JsonReport) {
  // An explicit --top means no guess is printed. Between them the two engines report one error and
  // one warning.
  auto j = lintJson({"--engine", "verible,slang", "--top", "faults"}, 1);
  std::vector<std::string> keys;
  for (auto& [k, v] : j.items()) keys.push_back(k);
  // The document has no top-level "diagnostics" key; per-engine diagnostics live inside each
  // "engines" record.
  EXPECT_EQ(keys, (std::vector<std::string>{"dir", "top", "files", "summary", "errors", "warnings", "notes",
                                            "engines", "problems"}));
  EXPECT_EQ(j["files"], ordered_json::array({(work / "faults.sv").string()}));
  EXPECT_EQ(j["errors"], 1);
  EXPECT_EQ(j["warnings"], 1);
  ASSERT_EQ(j["engines"].size(), 2u);
  EXPECT_EQ(j["engines"][1]["status"], "ok");
  EXPECT_EQ(j["problems"][0]["file"], "faults.sv");
  EXPECT_EQ(j["problems"][0]["severity"], "Warning");

  // Nothing found: the lists are null.
  writeFile(work / "faults.sv", "module clean;\nendmodule\n");
  auto clean = lintJson({"--engine", "slang"}, 0);
  EXPECT_TRUE(clean["problems"].is_null());
  EXPECT_TRUE(clean["engines"][0]["diagnostics"].is_null());
  EXPECT_EQ(clean["summary"], "0 error(s), 0 warning(s), 0 note(s)");
}

TEST_F(LintCLI, Options) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    int code;
    std::function<void(const ordered_json&)> check;
  };
  // engines lists the engine names in report order; command returns an engine's command line, or
  // "(not run)" when the engine is absent.
  auto engines = [](const ordered_json& j) {
    std::vector<std::string> out;
    for (const auto& e : j["engines"]) out.push_back(e["engine"]);
    return out;
  };
  auto command = [](const ordered_json& j, const std::string& engine) {
    for (const auto& e : j["engines"]) {
      if (e["engine"] == engine) return e["command"].get<std::string>();
    }
    return std::string("(not run)");
  };
  // Engine names are trimmed and lower-cased, empty entries are skipped, and the report keeps the
  // given order. Blanks around "=" in --args are trimmed. Unqualified --args reach every engine,
  // but an engine's own --args replace them (slang loses -DWIDTH). "Verible=" does not reach
  // verible. A timeout that overflows 64 bits falls back to the default. The largest 64-bit value
  // runs without a limit. --files entries are trimmed, blanks are skipped, and paths resolve
  // against the folder.
  for (const Case& c : std::vector<Case>{
           {"engine list in any spelling", {"--engine", " Verilator, ,VERIBLE"}, 1,
            [&](const ordered_json& j) { EXPECT_EQ(engines(j), (std::vector<std::string>{"verilator", "verible"})); }},
           {"arguments for one engine", {"--engine=verible", "--args", "verible = --rules=-no-trailing-spaces"}, 0,
            [&](const ordered_json& j) {
              EXPECT_TRUE(has(command(j, "verible"), " --rules=-no-trailing-spaces ")) << command(j, "verible");
              EXPECT_TRUE(j["problems"].is_null());
            }},
           {"arguments without an engine go to every engine, a later one per engine wins",
            {"--engine", "verilator,slang", "--args", "-DWIDTH", "--args=slang=-DDEPTH=2"}, 1,
            [&](const ordered_json& j) {
              EXPECT_TRUE(has(command(j, "verilator"), " -DWIDTH ")) << command(j, "verilator");
              EXPECT_TRUE(has(command(j, "slang"), " -DDEPTH=2 ")) << command(j, "slang");
              EXPECT_FALSE(has(command(j, "slang"), "WIDTH")) << command(j, "slang");
            }},
           {"an engine name is taken as written", {"--engine", "verible", "--args", "Verible=--rules=-no-trailing-spaces"},
            0, [&](const ordered_json& j) { EXPECT_FALSE(has(command(j, "verible"), "no-trailing-spaces")); }},
           {"a time limit too large for 64 bits is the default", {"--engine", "slang", "--timeout", "99999999999999999999"},
            1, [&](const ordered_json& j) { EXPECT_EQ(j["engines"][0]["status"], "ok"); }},
           {"a time limit past the runner's range runs without one",
            {"--engine", "slang", "--timeout", "9223372036854775807"}, 1,
            [&](const ordered_json& j) { EXPECT_EQ(j["engines"][0]["status"], "ok"); }},
           {"files relative to the folder", {"--engine", "slang", "--files", " faults.sv ,, "}, 1,
            [&](const ordered_json& j) {
              EXPECT_EQ(j["files"], ordered_json::array({(work / "faults.sv").string()}));
            }},
       }) {
    // Labels any failure with the case name.
    SCOPED_TRACE(c.name);
    c.check(lintJson(c.args, c.code));
  }
}

TEST_F(LintCLI, InputErrors) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string err;
  };
  // Every case is bad input: exit code 2, one message on stderr, nothing on stdout. A --files list
  // of only separators counts as no sources. --dir is resolved against the working folder before
  // it is checked.
  for (const Case& c : std::vector<Case>{
           {"files of commas and blanks", {"--files", ", ,"},
            "no Verilog sources found in " + work.string() + " (looked for .v .sv .vh .svh)\n"},
           {"a folder that is not there", {"--dir", "nope"},
            "--dir " + (work / "nope").string() + " is not a directory\n"},
           {"a file as the folder", {"--dir=faults.sv"},
            "--dir " + (work / "faults.sv").string() + " is not a directory\n"},
       }) {
    // The immediately invoked lambda copies the case's arguments with "--lint-cli" in front.
    auto r = run([&] {
      auto a = c.args;
      a.insert(a.begin(), "--lint-cli");
      return a;
    }());
    EXPECT_EQ(r.code, 2) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
  }
  fs::create_directories(tmp.path / "empty");
  // An existing but empty folder is also bad input: code 2 with the no-sources message.
  auto none = run({"--lint-cli", "--dir", (tmp.path / "empty").string()});
  EXPECT_EQ(none.code, 2);
  EXPECT_TRUE(has(none.err, "no Verilog sources found in ")) << none.err;
}

TEST_F(LintCLI, EveryEngineFailing) {
  // Engines that never end, and a time limit of one second.
  const fs::path fake = tmp.path / "fake";
  for (const char* name : {"verilator", "slang"}) {
    writeFile(fake / name, "#!/bin/sh\ncase \"$1\" in --version) echo \"" + std::string(name) +
                               " 5.0\"; exit 0;; esac\nexec sleep 30\n");
    ::chmod((fake / name).c_str(), 0755);
  }
  // The fake folder goes first on PATH so it shadows the installed tools, and the original PATH
  // follows it.
  std::string path = fake.string();
  for (const auto& e : env) {
    if (e.starts_with("PATH=")) path += ":" + e.substr(5);
  }
  setEnv("PATH", path);
  auto j = lintJson({"--engine", "verilator,slang", "--timeout", "1"}, 2);
  ASSERT_EQ(j["engines"].size(), 2u);
  for (const auto& e : j["engines"]) EXPECT_EQ(e["status"], "failed") << e.dump();
}

// A source that is not there is never a clean lint, even when the engine
// passes over it (iverilog ends clean with a missing file among others).
TEST_F(LintCLI, AnUnreadableSourceIsAnError) {
  // a.v exists and nothere.v does not. The missing file yields one "unreadable-file" error with
  // its relative and absolute paths, while iverilog's own status stays "ok".
  writeFile(work / "a.v", "module a;\nendmodule\n");
  auto j = lintJson({"--engine", "iverilog", "--files", "a.v,nothere.v"}, 1);
  EXPECT_EQ(j["summary"], "1 error(s), 0 warning(s), 0 note(s)") << j.dump(2);
  ASSERT_EQ(j["problems"].size(), 1u) << j.dump(2);
  const auto& p = j["problems"][0];
  EXPECT_EQ(p["file"], "nothere.v");
  EXPECT_EQ(p["abs"], (work / "nothere.v").string());
  EXPECT_EQ(p["severity"], "Error");
  EXPECT_EQ(p["code"], "unreadable-file");
  EXPECT_TRUE(has(p["message"].get<std::string>(), "nothere.v")) << p.dump();
  EXPECT_EQ(j["engines"][0]["status"], "ok") << "iverilog itself passes over the file";

  // The text form counts the same error in its total line and also exits with 1.
  auto text = run({"--lint-cli", "--engine", "iverilog", "--files", "a.v,nothere.v"});
  EXPECT_EQ(text.code, 1);
  EXPECT_TRUE(has(text.out, "\ntotal: 1 error(s), 0 warning(s), 0 note(s)\n")) << text.out;
}

// ---- --cxx-probe ---------------------------------------------------------------------

TEST_F(Tarnwick, CxxProbe) {
  // The compiler is found on PATH and shown as an absolute path. The version, syntax-check and
  // link steps pass and each shows its command, and the verilator runtime source compiles.
  auto r = run({"--cxx-probe"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(r.out.starts_with("compiler  : /")) << r.out;
  for (const char* step : {"\nversion: ok\n", "\nsyntax check: ok\n", "\nlink: ok\n", "\n  command: "}) {
    EXPECT_TRUE(has(r.out, step)) << step;
  }
  EXPECT_TRUE(has(r.out, "\nverilator runtime : ok (the model source compiles)\n")) << r.out;
}

TEST_F(Tarnwick, CxxProbeOfACompilerThatIsNotThere) {
  // A given compiler path that does not exist is still probed. Every step fails, the exit code is
  // 1, and the version step reports that it produced no output.
  auto r = run({"--cxx-probe", "--cxx", "/nonexistent/g++"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.out.starts_with("compiler  : /nonexistent/g++\n")) << r.out;
  for (const char* step : {"\nversion: FAILED (", "\nsyntax check: FAILED (", "\nlink: FAILED ("}) {
    EXPECT_TRUE(has(r.out, step)) << step << "\n" << r.out;
  }
  EXPECT_TRUE(has(r.out, "\n  command: /nonexistent/g++ --version\n  | (no output at all)\n")) << r.out;
}

TEST_F(Tarnwick, CxxProbeSaysWhenVerilatorsRuntimeWasNotChecked) {
  // A verilator without an installation root beside it.
  const fs::path fake = tmp.path / "fake";
  // The fake verilator prints a version but has no installation root beside it. The root line is
  // left empty and the runtime check is skipped, which does not count as a failure.
  writeFile(fake / "verilator", "#!/bin/sh\necho Verilator 5.0\n");
  ::chmod((fake / "verilator").c_str(), 0755);
  std::string path = fake.string();
  for (const auto& e : env) {
    if (e.starts_with("PATH=")) path += ":" + e.substr(5);
  }
  setEnv("PATH", path);
  auto r = run({"--cxx-probe"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "\nverilator root    : \nverilator runtime : not checked (no verilator root was found next to " +
                             (fake / "verilator").string() + ")\n"))
      << r.out;
  EXPECT_FALSE(has(r.out, "model source compiles"));
}

TEST_F(Tarnwick, CxxProbeWithoutATemporaryFolder) {
  // With an unusable temporary folder the probe cannot be set up: exit code 1, and no step runs.
  setEnv("TMPDIR", "/nonexistent");
  auto r = run({"--cxx-probe"});
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "\nthe compiler probe could not be set up: ")) << r.out;
  EXPECT_FALSE(has(r.out, "\nversion: ")) << r.out;
}

// ---- --toolchains, --fix-verilator, --fix-slang -----------------------------------------

TEST_F(Tarnwick, ToolchainsOnThisMachineChangesNothing) {
  // An empty path from the helper ends the test early. Otherwise the installed verilated.mk is
  // read so the test can check it is left byte for byte unchanged.
  const fs::path mk = testsupport::requireInstalledMakeFileUnchanged();
  if (mk.empty()) return;
  const std::string before = readFile(mk);
  // The stray extra argument does not make the run fail.
  auto r = run({"--toolchains", "stray"});
  ASSERT_EQ(r.code, 0) << r.err << r.out;
  auto ls = lines(r.out);
  EXPECT_EQ(ls[0], "MSYS2          : (none)");
  EXPECT_EQ(ls[1], "Git            : (none)");
  // A tool row is found when the line starts with the tool's name or contains it as "/name" in a
  // path.
  for (const char* row : {"g++ ", "make", "ar ", "sh ", "uname "}) {
    auto at = std::ranges::find_if(ls, [&](const std::string& l) { return l.starts_with(row) || has(l, "/" + std::string(row)); });
    EXPECT_NE(at, ls.end()) << row << "\n" << r.out;
  }
  EXPECT_FALSE(has(r.out, "missing: "));
  EXPECT_TRUE(has(r.out, "verilator root : /")) << r.out;
  EXPECT_TRUE(has(r.out, ": no change needed (every recorded tool name is usable on this machine)")) << r.out;
  // No change is needed here: the makefile is untouched and no .orig backup is made. With no
  // folder option, no configuration is saved.
  EXPECT_EQ(readFile(mk), before);
  EXPECT_FALSE(fs::exists(mk.string() + ".orig"));
  EXPECT_FALSE(fs::exists(configFile()));  // no option: nothing saved
}

TEST_F(Tarnwick, ToolchainsRecordsTheFolders) {
  if (testsupport::requireInstalledMakeFileUnchanged().empty()) return;
  // The msys2 folder already recorded is kept. The --git value is trimmed and added, and the first
  // line then shows the configuration in use.
  writeFile(configFile(), R"({"toolchains": {"msys2": "/opt/msys64"}})");
  auto r = run({"--toolchains", "--git", " /opt/git "});
  ASSERT_EQ(r.code, 0) << r.err << r.out;
  auto ls = lines(r.out);
  EXPECT_EQ(ls[0], "configuration  : " + configFile().string());
  EXPECT_EQ(ls[1], "MSYS2          : /opt/msys64");
  EXPECT_EQ(ls[2], "Git            : /opt/git");
  auto j = nlohmann::json::parse(readFile(configFile()));
  EXPECT_EQ(j["toolchains"]["msys2"], "/opt/msys64");
  EXPECT_EQ(j["toolchains"]["git"], "/opt/git");
}

TEST_F(Tarnwick, ToolchainsNeverWritesOverAConfigurationThatDoesNotParse) {
  // Truncated JSON is not overwritten. The run exits with 1, prints nothing on stdout, and leaves
  // the file byte for byte as it was.
  writeFile(configFile(), "{ \"backend\": ");
  auto r = run({"--toolchains", "--git", "/opt/git"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(has(r.err, "\ncannot write the configuration: ")) << r.err;
  EXPECT_EQ(readFile(configFile()), "{ \"backend\": ");
}

TEST_F(Tarnwick, ToolchainsWithoutACompilerMakeOrShell) {
  // With no compiler, make or shell on PATH, the g++ row reads missing, the exit code is 2, and
  // stderr says what to install.
  setEnv("PATH", (tmp.path / "home").string());
  auto r = run({"--toolchains"});
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(has(r.out, "\ng++              missing: ")) << r.out;
  EXPECT_EQ(r.err,
            "\nthe verilator backend needs a C++ compiler, make and a POSIX shell:\n"
            "install them (g++, make and sh on PATH) and run this again\n");
}

TEST_F(Tarnwick, FixVerilatorRewritesACopiedRootOnce) {
  const fs::path root = tmp.path / "verilator";
  // The helper copies an installed verilator root whose verilated.mk names a compiler that does
  // not exist, and returns that file's text. An empty string means no installed root, and the test
  // is skipped.
  const std::string broken = testsupport::copyVerilatorRootWithForeignCompiler(root);
  if (broken.empty()) GTEST_SKIP() << "no installed verilator root";
  const fs::path mk = root / "include" / "verilated.mk";

  // The first run saves the broken makefile as verilated.mk.orig and rewrites the compiler path.
  auto r = run({"--fix-verilator", "--root", root.string()});
  ASSERT_EQ(r.code, 0) << r.err << r.out;
  EXPECT_TRUE(r.out.starts_with("verilator root : " + root.string() + "\nCXX / LINK     : /")) << r.out;
  EXPECT_EQ(readFile(mk.string() + ".orig"), broken);
  const std::string fixed = readFile(mk);
  EXPECT_FALSE(has(fixed, "/no/such/dir/g++"));

  // A second run, using the "--root=" form, finds nothing to change. It rewrites neither the fixed
  // file nor the .orig backup, which still holds the first broken text.
  auto again = run({"--fix-verilator", "--root=" + root.string()});
  EXPECT_EQ(again.code, 0);
  EXPECT_TRUE(has(again.out, "no change needed")) << again.out;
  EXPECT_EQ(readFile(mk), fixed);
  EXPECT_EQ(readFile(mk.string() + ".orig"), broken);
}

TEST_F(Tarnwick, FixVerilatorWithoutVerilator) {
  setEnv("PATH", (tmp.path / "home").string());
  // Without a verilator on PATH and without --root, the exit code is 2 with a hint on stderr.
  auto r = run({"--fix-verilator"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "verilator was not found; put it in <program dir>/tools/verilator/ or pass --root <dir>\n");
}

TEST_F(Tarnwick, FixSlangOnAFileThatIsNoWindowsProgram) {
  // The script lies in the working folder, so the relative --path resolves to it.
  const fs::path file = tmp.path / "work" / "slang";
  writeFile(file, "#!/bin/sh\necho not a PE image\n");
  auto r = run({"--fix-slang", "--path", "slang"});  // relative: made absolute
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(has(r.out, "\npatching   : " + file.string() + "\n")) << r.out;
  EXPECT_TRUE(r.out.starts_with("code page  : ")) << r.out;
  EXPECT_TRUE(r.err.starts_with("failed: ")) << r.err;
  // A file that cannot be patched is left as it was, and no .orig backup is made.
  EXPECT_EQ(readFile(file), "#!/bin/sh\necho not a PE image\n");
  EXPECT_FALSE(fs::exists(file.string() + ".orig"));
}

}  // namespace
}  // namespace tarn::app
