// The lint command: its pieces (severity filter, per-engine arguments, time
// limit) and the real program run on the fixture designs.
#include "tarnctl/lint.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/engines/engines.hpp"
#include "core/platform/platform.hpp"
#include "core/tools/detect.hpp"
#include "project_tools.hpp"
#include "core/runner/runner.hpp"
#include "tarnctl/build.hpp"
#include "ctl_run.hpp"

namespace tarn::ctl {
namespace {

namespace fs = std::filesystem;
using testing::CtlRun;
using testing::runCtl;
using OJson = nlohmann::ordered_json;
using testing::has;
using testing::keysOf;

// Fixture designs below this folder: clean (nested under rtl/ and tb/, so only found with
// --recursive), dirty (two warnings), broken (syntax errors) and define (needs a WIDTH macro).
const fs::path kDesigns = fs::path(TARN_SOURCE_ROOT) / "tests/fixtures/ctl/lint";

// ---- pieces ---------------------------------------------------------------

Options withTimeout(std::optional<std::string> v) {
  // Only --timeout is set; an absent value leaves the key out entirely, so lintTimeout falls back
  // to the configured seconds.
  Options o;
  if (v) o.values["--timeout"] = {*v};
  return o;
}

// Traces through lintTimeout: {"0", 90} reads 0, which is below 1 and so becomes 120; {nullopt,
// INT64_MAX} is first clamped to kMaxTimeoutSec, so it yields exactly that value instead of being
// refused; "99999999999999999999" does not fit 64 bits and fails as "not a number"; "9223372036"
// fits but exceeds kMaxTimeoutSec and fails as "at most".
TEST(LintTimeout, DefaultsFloorsAndRefusals) {
  struct Case {
    std::optional<std::string> value;
    int64_t configured;
    // -1 marks a case that must be refused, and then wantError is compared as the exact text.
    int64_t wantSeconds;  // -1: refused
    std::string wantError;
  } cases[] = {
      {std::nullopt, 90, 90, ""},
      {"", 90, 90, ""},
      {"30", 90, 30, ""},
      {" +7 ", 90, 7, ""},
      {"0", 90, 120, ""},
      {"-5", 90, 120, ""},
      {std::nullopt, 0, 120, ""},
      {std::to_string(runner::kMaxTimeoutSec), 90, runner::kMaxTimeoutSec, ""},
      {"abc", 90, -1, "--timeout expects a number, got \"abc\""},
      {"1.5", 90, -1, "--timeout expects a number, got \"1.5\""},
      // Seconds whose deadline (now + limit, in nanoseconds) would wrap round.
      {std::to_string(runner::kMaxTimeoutSec + 1), 90, -1,
       fmt::format("--timeout expects at most {0} seconds, got \"{1}\"", runner::kMaxTimeoutSec, runner::kMaxTimeoutSec + 1)},
      {"9223372036", 90, -1,
       fmt::format("--timeout expects at most {} seconds, got \"9223372036\"", runner::kMaxTimeoutSec)},
      {"99999999999999999999", 90, -1, "--timeout expects a number, got \"99999999999999999999\""},
      // A configured value that large means "no practical limit", not a wrap.
      {std::nullopt, INT64_MAX, runner::kMaxTimeoutSec, ""},
  };
  for (const auto& c : cases) {
    auto got = lintTimeout(withTimeout(c.value), c.configured);
    if (c.wantSeconds < 0) {
      ASSERT_FALSE(got) << c.value.value_or("<none>");
      EXPECT_EQ(got.error().text(), c.wantError);
    } else {
      // The streamed message is evaluated only when the assertion fails, so error() is read only
      // when got holds an error.
      ASSERT_TRUE(got) << got.error().text();
      EXPECT_EQ(got->count(), c.wantSeconds) << c.value.value_or("<none>");
      // Every accepted limit must still convert to a positive nanosecond count; a conversion that
      // wrapped would show up here as zero or negative.
      EXPECT_GT(std::chrono::duration_cast<std::chrono::nanoseconds>(*got).count(), 0);
    }
  }
}

// ---- the program ----------------------------------------------------------

using testsupport::findTool;

// The first of the engines' programs that is not installed, or "".
std::string missingEngine() {
  // Program names as found on PATH; the first one missing is named in the skip message, in this
  // order.
  for (auto p : {"verilator", "verible-verilog-lint", "slang", "iverilog"}) {
    if (!findTool(p)) return p;
  }
  // An empty string means all four programs were found.
  return "";
}

// The major version of the Verilator installed here.
int verilatorMajor() {
  // findTool's result is dereferenced, so call this only after REQUIRE_ENGINES has confirmed that
  // verilator is installed.
  return engines::verilatorMajor(tools::versionOf(findTool("verilator")->string(), "--version"));
}

// A private configuration folder (so no user configuration leaks in) and a
// PATH that reaches our slang command and the Verible programs.
class CtlLint : public ::testing::Test {
 protected:
  // Each test gets a fresh temporary folder; tmp is its path, used for the configuration, logs and
  // scratch sources.
  testsupport::TempDir scratch{"tarnctl-lint"};
  fs::path tmp = scratch.path;
  // The configuration folder must exist before any run points APPDATA at it.
  void SetUp() override { fs::create_directories(tmp / "appdata"); }

  std::vector<std::string> env(std::string path = "") const {
    // The default PATH puts the repository's script and venv bin folders ahead of the inherited
    // PATH, with /usr/bin:/bin when PATH is unset; a non-empty path replaces PATH entirely.
    if (path.empty()) {
      path = std::string(TARN_SOURCE_ROOT) + "/scripts/bin:" + TARN_SOURCE_ROOT + "/build/venv/bin:" +
             platform::getEnv("PATH").value_or("/usr/bin:/bin");
    }
    // Both APPDATA and USERPROFILE point at the private folder, so neither variable can reach a
    // real user configuration.
    return {"APPDATA=" + (tmp / "appdata").string(), "USERPROFILE=" + (tmp / "appdata").string(), "PATH=" + path};
  }
  CtlRun lint(const fs::path& dir, std::vector<std::string> args, std::optional<std::string> stdinText = {},
              std::string path = "") const {
    // Prepends the subcommand, so tests pass only the lint options.
    args.insert(args.begin(), "lint");
    testing::CtlOptions o;
    o.dir = dir;
    o.extraEnv = env(std::move(path));
    o.stdinText = std::move(stdinText);
    return runCtl(args, o);
  }
  void writeConfig(const std::string& json) const {
    // Writes tarnwick.json where the tests below expect the program to read it, given the APPDATA
    // that env() sets.
    fs::create_directories(tmp / "appdata/tarnwick");
    std::ofstream(tmp / "appdata/tarnwick/tarnwick.json") << json;
  }
};

// The do/while(0) makes the macro one statement; GTEST_SKIP returns from the test body when an
// engine is missing.
#define REQUIRE_ENGINES()                                           \
  do {                                                              \
    if (auto m = missingEngine(); !m.empty()) GTEST_SKIP() << m << " not found"; \
  } while (0)


// Names all four engines explicitly, so neither the configured nor the default list is used.
const std::vector<std::string> kAll = {"--engine", "verilator,verible,slang,iverilog"};

// Takes a by value and appends b, so the shared kAll stays unchanged.
std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(CtlLint, CleanNestedDesignTextReport) {
  REQUIRE_ENGINES();
  const fs::path dir = kDesigns / "clean";
  // --recursive is needed because the clean design keeps no sources in its top folder (see
  // NoSourcesInTheTopFolderWithoutRecursive).
  auto r = lint(dir, plus(kAll, {"--recursive", "--args", "verilator=--timing"}));
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(r.out.starts_with("directory : " + dir.string() + "\ntop module: counter_tb\nfiles     : 2\n")) << r.out;
  // Short names are padded to the width of "verilator" so the columns line up; the match includes
  // that padding.
  for (auto e : {"verilator", "verible  ", "slang    ", "iverilog "}) {
    EXPECT_TRUE(has(r.out, std::string("\nengine ") + e + " 0 finding(s), exit=0 in ")) << e << "\n" << r.out;
  }
  EXPECT_TRUE(r.out.ends_with("\ntotal: 0 error(s), 0 warning(s), 0 note(s)\n")) << r.out;
  // The table header appears only when there are findings.
  EXPECT_FALSE(has(r.out, "SEV")) << "no table for no findings";
  // The guessed top goes to stderr, and only without --quiet.
  EXPECT_EQ(r.err, "top module: counter_tb (module name looks like a testbench/top)\n");
}

// Verilator 5 refuses delays unless a timing choice is made; lint makes the
// one a compile makes, and a choice of the user's own stands.
TEST_F(CtlLint, DelaysLintAsTheyCompile) {
  REQUIRE_ENGINES();
  if (verilatorMajor() < 5) {
    GTEST_SKIP() << "Verilator 4 has no timing switch";
  }
  auto commandOf = [](const CtlRun& r) {
    // The command is read from the JSON report, where engines[0] is verilator because it is the
    // only engine asked for.
    return OJson::parse(r.out)["engines"][0]["command"].get<std::string>();
  };
  auto r = lint(kDesigns / "clean", {"--recursive", "--engine", "verilator", "--top", "counter_tb", "--json"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  // The spaces make this match a whole argument, so "--no-timing" does not count as "--timing".
  EXPECT_TRUE(has(commandOf(r), " --timing ")) << r.out;
  EXPECT_FALSE(has(r.out, "NEEDTIMINGOPT")) << r.out;

  auto own = lint(kDesigns / "clean", {"--recursive", "--engine", "verilator", "--top", "counter_tb", "--json",
                                       "--args", "verilator=--no-timing"});
  EXPECT_TRUE(has(commandOf(own), " --no-timing ")) << own.out;
  // The user's own choice replaces the default, so the two switches never appear together.
  EXPECT_FALSE(has(commandOf(own), " --timing ")) << own.out;
}

// The bundled example lints clean with every engine, without extra arguments.
TEST_F(CtlLint, TheExampleLintsCleanWithEveryEngine) {
  REQUIRE_ENGINES();
  const fs::path dir = fs::path(TARN_SOURCE_ROOT) / "examples/counter";
  auto r = lint(dir, plus(kAll, {"--top", "tb_counter"}));
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(r.out.ends_with("\ntotal: 0 error(s), 0 warning(s), 0 note(s)\n")) << r.out;
}

// A source that is not there is never a clean lint, even when the engine
// passes over it (iverilog ends clean with a missing file among others).
TEST_F(CtlLint, AnUnreadableSourceIsAnError) {
  REQUIRE_ENGINES();
  // A minimal module, so that the missing or unreadable second file is the only source of error.
  std::ofstream(tmp / "a.v") << "module a;\nendmodule\n";
  // A folder whose name looks like a source file: it exists, but it cannot be read as a file.
  fs::create_directories(tmp / "folder.v");
  for (const std::string missing : {"nothere.v", "folder.v"}) {
    SCOPED_TRACE(missing);
    auto r = lint(tmp, {"--engine", "iverilog", "--top", "a", "--files", "a.v," + missing});
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    // The missing file appears as one Error row whose location is the file name itself.
    EXPECT_TRUE(has(r.out, "\nE       " + missing)) << r.out;
    EXPECT_TRUE(has(r.out, "unreadable-file")) << r.out;
    EXPECT_TRUE(r.out.ends_with("\ntotal: 1 error(s), 0 warning(s), 0 note(s)\n")) << r.out;
    // The exit-1 message comes from the outcome's message, written to stderr in text mode.
    EXPECT_EQ(r.err, "tarnctl lint: 1 error(s) found\n");
  }
}

TEST_F(CtlLint, DirtyDesignJsonReport) {
  REQUIRE_ENGINES();
  const fs::path dir = kDesigns / "dirty";
  auto r = lint(dir, plus(kAll, {"--json"}));
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "top module: dirty (the only module nothing else instantiates)\n");
  OJson j = OJson::parse(r.out);
  // The ordered key list is exact; "messages" is absent because exit 0 leaves the outcome's
  // message empty, and cmdLint adds the key only when the message is non-empty.
  EXPECT_EQ(keysOf(j), (std::vector<std::string>{"schema", "tool", "version", "command", "ok", "exitCode",
                                                 "durationMs", "dir", "top", "files", "summary", "errors",
                                                 "warnings", "notes", "engines", "problems"}));
  EXPECT_EQ(j["command"], "lint");
  EXPECT_EQ(j["ok"], true);
  EXPECT_EQ(j["exitCode"], 0);
  EXPECT_EQ(j["dir"], dir.string());
  EXPECT_EQ(j["top"], "dirty");
  EXPECT_EQ(j["files"], OJson::array({(dir / "dirty.v").string()}));
  EXPECT_EQ(j["summary"], "0 error(s), 2 warning(s), 0 note(s)");
  EXPECT_EQ(j["warnings"], 2);
  ASSERT_EQ(j["engines"].size(), 4u);
  const auto& v = j["engines"][0];
  EXPECT_EQ(keysOf(v), (std::vector<std::string>{"engine", "command", "exitCode", "duration", "status", "diagnostics"}));
  EXPECT_EQ(v["engine"], "verilator");
  // Verilator 5 lints with the timing choice a compile makes.
  const std::string timing = verilatorMajor() >= 5 ? " --timing" : "";
  EXPECT_TRUE(has(v["command"].get<std::string>(), " --lint-only -Wall -Wno-fatal --error-limit 100 -I" +
                                                      dir.string() + " --top-module dirty" + timing + " dirty.v"))
      << v["command"];
  EXPECT_EQ(v["status"], "ok");
  ASSERT_EQ(v["diagnostics"].size(), 1u);
  EXPECT_EQ(v["diagnostics"][0]["code"], "WIDTH");
  // An engine's status depends on whether it ran, not on its exit code.
  EXPECT_EQ(j["engines"][1]["exitCode"], 1) << "verible exits 1 with findings and is still ok";
  EXPECT_EQ(j["engines"][1]["status"], "ok");
  // An engine with no findings reports an empty array.
  EXPECT_EQ(j["engines"][2]["diagnostics"], OJson::array()) << "never null";
  ASSERT_EQ(j["problems"].size(), 2u);
  EXPECT_EQ(j["problems"][0]["line"], 7) << "sorted by location";
  EXPECT_EQ(j["problems"][1]["line"], 9);
}

TEST_F(CtlLint, SeverityFiltersProblemsButNotEngineDiagnostics) {
  REQUIRE_ENGINES();
  // "ERRORS " with capitals and a trailing space is still accepted as the error level.
  auto r = lint(kDesigns / "dirty", {"--engine", "verilator,verible", "--json", "--quiet", "--severity", "ERRORS "});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  // --quiet suppresses the top-module guess, which is the only stderr output of a clean run.
  EXPECT_EQ(r.err, "") << "--quiet hides the guessed top line";
  OJson j = OJson::parse(r.out);
  // The dirty design has only warnings, so filtering to errors empties the problem list and the
  // tally.
  EXPECT_EQ(j["problems"], OJson::array());
  EXPECT_EQ(j["summary"], "0 error(s), 0 warning(s), 0 note(s)");
  EXPECT_EQ(j["warnings"], 0);
  // Each engine's own diagnostics keep every finding, whatever the severity filter.
  EXPECT_EQ(j["engines"][0]["diagnostics"].size(), 1u);
  EXPECT_EQ(j["engines"][1]["diagnostics"].size(), 1u);

  auto w = lint(kDesigns / "dirty", {"--engine", "verilator,verible", "--severity", "warning"});
  EXPECT_EQ(w.code, 0);
  // At warning level both warnings survive into the total.
  EXPECT_TRUE(has(w.out, "\ntotal: 0 error(s), 2 warning(s), 0 note(s)\n")) << w.out;
}

TEST_F(CtlLint, SyntaxErrorJsonCarriesTheMessage) {
  REQUIRE_ENGINES();
  auto r = lint(kDesigns / "broken", plus(kAll, {"--json"}));
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  OJson j = OJson::parse(r.out);
  EXPECT_EQ(j["ok"], false);
  EXPECT_EQ(j["exitCode"], 1);
  const auto keys = keysOf(j);
  // cmdLint adds "messages" after every other key, so it comes last.
  EXPECT_EQ(keys.back(), "messages");
  const int errors = j["errors"].get<int>();
  EXPECT_GE(errors, 1);
  // The message repeats the error tally, e.g. 3 errors gives "3 error(s) found".
  EXPECT_EQ(j["messages"], OJson::array({std::to_string(errors) + " error(s) found"}));
  for (const auto& e : j["engines"]) EXPECT_EQ(e["status"], "ok") << e["engine"];
  // In JSON mode cmdLint returns right after emitting the report, so the message never reaches
  // stderr.
  EXPECT_FALSE(has(r.err, "error(s) found")) << "JSON mode keeps the message in the report";
}

// A file Verible cannot split into tokens (binary bytes, another encoding):
// its "lexical error" is an Error finding, though the linter exits 0 on it.
TEST_F(CtlLint, FileVeribleCannotTokeniseIsAnError) {
  if (!platform::findExecutable("verible-verilog-lint")) GTEST_SKIP() << "verible-verilog-lint not found";
  fs::create_directories(tmp / "bin");
  // Leading bytes that are not Verilog text.
  std::string binary = "\x7f""ELF\x02\x01\x01";
  // Appends 200 bytes with values i*53 mod 256 (i=5 gives 265-256=9); 53 is odd, so the 200 values
  // are all distinct.
  for (int i = 0; i < 200; ++i) binary += static_cast<char>(i * 53 % 256);
  // Binary mode keeps every byte exactly as written.
  std::ofstream(tmp / "bin" / "blob.v", std::ios::binary) << binary;
  auto r = lint(tmp / "bin", {"--engine", "verible", "--json"});
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  OJson j = OJson::parse(r.out);
  ASSERT_EQ(j["problems"].size(), 1u) << j.dump(2);
  EXPECT_EQ(j["problems"][0]["severity"], "Error");
  EXPECT_TRUE(has(j["problems"][0]["message"].get<std::string>(), "lexical error")) << j.dump(2);
}

TEST_F(CtlLint, MaxLimitsTheTableRows) {
  REQUIRE_ENGINES();
  const fs::path dir = kDesigns / "broken";
  // --max 0 and --max -1 both mean no limit, so their row counts match.
  auto all = lint(dir, plus(kAll, {"--max", "0"}));
  auto cut = lint(dir, plus(kAll, {"--max", "1"}));
  auto neg = lint(dir, plus(kAll, {"--max", "-1"}));
  EXPECT_EQ(cut.code, 1);
  auto rows = [](const std::string& out) {
    int n = 0;
    // Counts table rows that start with the Error severity column.
    for (size_t p = out.find("\nE "); p != std::string::npos; p = out.find("\nE ", p + 1)) ++n;
    return n;
  };
  ASSERT_GE(rows(all.out), 2) << all.out;
  EXPECT_EQ(rows(neg.out), rows(all.out));
  EXPECT_EQ(rows(cut.out), 1) << cut.out;
  // The cut-off line counts the rows left out: with 3 error rows and --max 1 it reads "... 2 more
  // finding(s) omitted".
  EXPECT_TRUE(has(cut.out, "... " + std::to_string(rows(all.out) - 1) + " more finding(s) omitted")) << cut.out;
  EXPECT_FALSE(has(all.out, "omitted"));
}

TEST_F(CtlLint, DefineValueGoesToEveryEngine) {
  REQUIRE_ENGINES();
  const fs::path dir = kDesigns / "define";
  const std::vector<std::string> engines = {"--engine", "verilator,slang,iverilog", "--json"};
  auto bare = lint(dir, engines);
  // Without the macro, every engine that needs WIDTH fails, giving exit 1.
  EXPECT_EQ(bare.code, 1) << "WIDTH is undefined without the define\n" << bare.out;
  // An --args value with no engine key goes to every selected engine.
  auto r = lint(dir, plus(engines, {"--args", "-DWIDTH=8"}));
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  OJson j = OJson::parse(r.out);
  for (const auto& e : j["engines"]) {
    // The define lands just before the source file in every command.
    EXPECT_TRUE(has(e["command"].get<std::string>(), " -DWIDTH=8 widthdef.v")) << e["command"];
  }
  // An engine key still picks one engine: only verilator gets the define.
  auto one = lint(dir, plus(engines, {"--args", "verilator=-DWIDTH=8"}));
  OJson k = OJson::parse(one.out);
  // Only verilator got the define, so it alone finds nothing.
  EXPECT_EQ(k["engines"][0]["diagnostics"].size(), 0u);
  EXPECT_FALSE(has(k["engines"][1]["command"].get<std::string>(), "-DWIDTH")) << k["engines"][1]["command"];
  // The other engines still fail without the define, so the run as a whole still exits 1.
  EXPECT_EQ(one.code, 1);
}

TEST_F(CtlLint, ExcludeAndFilesFromStdin) {
  REQUIRE_ENGINES();
  const fs::path dir = kDesigns / "clean";
  // Excluding the testbench leaves one file, and the guessed top moves from counter_tb to counter.
  auto ex = lint(dir, {"--recursive", "--engine", "iverilog", "--exclude", "tb/*", "--json"});
  EXPECT_EQ(ex.code, 0) << ex.out << ex.err;
  OJson j = OJson::parse(ex.out);
  EXPECT_EQ(j["files"], OJson::array({(dir / "rtl/core/counter.v").string()}));
  EXPECT_EQ(j["top"], "counter");

  auto none = lint(dir, {"--recursive", "--engine", "iverilog", "--exclude", "*.v", "--json"});
  // An --exclude that removes every file returns the step code 3 from lintOnce, and cmdLint writes
  // no report at all.
  EXPECT_EQ(none.code, 3);
  EXPECT_EQ(none.out, "") << "no report when the step could not run";
  EXPECT_EQ(none.err, "tarnctl lint: every file was excluded by --exclude\n");

  // A file list on stdin: the comment line and the blank line are dropped, leaving two files.
  auto in = lint(dir, {"--engine", "iverilog", "--files-from", "-", "--json"},
                 "# the design\nrtl/core/counter.v\n\ntb/counter_tb.v\n");
  EXPECT_EQ(in.code, 0) << in.out << in.err;
  OJson k = OJson::parse(in.out);
  EXPECT_EQ(k["files"].size(), 2u);
  // Listed paths reach the engine as written, relative to the folder and in list order.
  EXPECT_TRUE(has(k["engines"][0]["command"].get<std::string>(), " rtl/core/counter.v tb/counter_tb.v"));
}

TEST_F(CtlLint, LogFolderGetsOneFilePerEngineJob) {
  REQUIRE_ENGINES();
  const fs::path logs = tmp / "logs";
  auto r = lint(kDesigns / "dirty", {"--engine", "verilator,iverilog,verible", "--log", logs.string(), "--json"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_FALSE(has(r.out, logs.string())) << "the report names no log file";
  std::vector<std::string> names;
  // Log files go into a .tarnwick folder under --log, one file per engine job.
  for (const auto& f : fs::directory_iterator(logs / ".tarnwick")) names.push_back(f.path().filename().string());
  // Sorted by name, the order is iverilog, verible, verilator, whatever order the engines ran in.
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 3u);
  const std::string prefixes[] = {"lint_iverilog_", "lint_verible_", "lint_verilator_"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(names[i].starts_with(prefixes[i]) && names[i].ends_with(".log")) << names[i];
  }
}

TEST_F(CtlLint, NoSourcesInTheTopFolderWithoutRecursive) {
  // Without --recursive only the top folder is searched, and the clean design has no sources
  // there.
  auto r = lint(kDesigns / "clean", {"--engine", "iverilog"});
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("tarnctl lint: no Verilog sources found in ")) << r.err;
}

TEST_F(CtlLint, EveryEngineSkippedWhenNoToolIsInstalled) {
  fs::create_directories(tmp / "emptybin");
  // With no arguments and a PATH holding an empty folder, the default engines run and none of
  // their tools can be found.
  auto r = lint(kDesigns / "dirty", {}, std::nullopt, (tmp / "emptybin").string());
  // Every engine skipped means nothing was checked: exit 3, not 0.
  EXPECT_EQ(r.code, 3) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "engine verilator skipped: verilator not found (Tools -> Toolchain)\n")) << r.out;
  // The skip message names the tool "verible_lint", not the engine name.
  EXPECT_TRUE(has(r.out, "engine verible   skipped: verible_lint not found (Tools -> Toolchain)\n")) << r.out;
  EXPECT_TRUE(has(r.out, "engine slang     skipped: slang not found (Tools -> Toolchain)\n")) << r.out;
  EXPECT_TRUE(r.err.ends_with(
      "tarnctl lint: every engine was skipped (the tools are not installed); nothing was checked\n"))
      << r.err;
}

TEST_F(CtlLint, TimedOutEngineMeansNothingWasChecked) {
  const fs::path fake = tmp / "hang-iverilog";
  std::ofstream(fake) << "#!/bin/sh\n"
                         "case \"$1\" in -V|--version) echo 'Icarus Verilog version 11.0 (stable)'; exit 0;; esac\n"
                         "echo \"mark=$LINT_MARK\"\n"
                         "sleep 30\n";
  // owner_all includes the execute bit, so the script can run.
  fs::permissions(fake, fs::perms::owner_all);
  // The configuration alone selects the engine, the tool path, the extra environment and the
  // one-second limit.
  writeConfig(R"({"tools": {"iverilog": ")" + fake.string() +
              R"("}, "env": {"iverilog": ["LINT_MARK=from-config"]}, "lint": {"engines": ["iverilog"], "timeoutSec": 1}})");
  auto r = lint(kDesigns / "dirty", {"--json"});
  EXPECT_EQ(r.code, 3) << r.out << r.err;
  OJson j = OJson::parse(r.out);
  ASSERT_EQ(j["engines"].size(), 1u);
  EXPECT_EQ(j["engines"][0]["command"], fake.string() + " -t null -I" + (kDesigns / "dirty").string() +
                                            " -g2012 -Wall dirty.v");
  // A timed-out engine counts as failed, with the limit given in its reason.
  EXPECT_EQ(j["engines"][0]["status"], "failed");
  EXPECT_EQ(j["engines"][0]["reason"], "timed out after 1s");
  EXPECT_EQ(j["messages"], OJson::array({"no engine ran: nothing was checked"}));

  // The same run in text: the failure line, then the verdict on stderr; the
  // configuration's env entries reached the engine.
  auto t = lint(kDesigns / "dirty", {"--log", (tmp / "logs").string()});
  EXPECT_EQ(t.code, 3);
  EXPECT_TRUE(has(t.out, "engine iverilog  FAILED (timed out after 1s) exit=")) << t.out;
  EXPECT_TRUE(t.err.ends_with("tarnctl lint: no engine ran: nothing was checked\n")) << t.err;
  std::string logText;
  // Keeps the text of the last file read; with one engine job that file is its only log.
  for (const auto& f : fs::directory_iterator(tmp / "logs/.tarnwick")) {
    std::ifstream in(f.path());
    logText.assign(std::istreambuf_iterator<char>(in), {});
  }
  EXPECT_TRUE(has(logText, "mark=from-config")) << logText;
}

TEST_F(CtlLint, LargestTimeoutDoesNotEndTheEngineAtOnce) {
  // The largest accepted limit must still lie in the future once added to the
  // clock; a wrapped deadline ended every engine the moment it started.
  const fs::path fake = tmp / "slow-iverilog";
  // Sleeps briefly, so the run passes only if its deadline lies in the future.
  std::ofstream(fake) << "#!/bin/sh\n"
                         "case \"$1\" in -V|--version) echo 'Icarus Verilog version 11.0 (stable)'; exit 0;; esac\n"
                         "sleep 0.3\n";
  fs::permissions(fake, fs::perms::owner_all);
  writeConfig(R"({"tools": {"iverilog": ")" + fake.string() + R"("}, "lint": {"engines": ["iverilog"]}})");
  // The largest accepted value; an "ok" status shows the engine was not ended at once.
  auto r = lint(kDesigns / "dirty", {"--json", "--timeout", std::to_string(runner::kMaxTimeoutSec)});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  OJson j = OJson::parse(r.out);
  ASSERT_EQ(j["engines"].size(), 1u);
  EXPECT_EQ(j["engines"][0]["status"], "ok") << j["engines"][0].dump();

  // Just below 2^63 nanoseconds: fits the limit, not the deadline - refused
  // on the command line instead of timing out at once.
  auto big = lint(kDesigns / "dirty", {"--timeout", "9223372036"});
  EXPECT_EQ(big.code, 2) << big.out << big.err;
  EXPECT_TRUE(has(big.err, "tarnctl lint: --timeout expects at most ")) << big.err;
  EXPECT_FALSE(has(big.out, "timed out")) << big.out;
}

struct UsageCase {
  std::string name;
  std::vector<std::string> args;
  std::optional<std::string> stdinText;
  std::string errHas;
};
// Test names in ctest's list: the case's own name, not a byte dump.
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

// Reuses CtlLint's private environment and the lint() helper for each table row.
class CtlLintUsage : public CtlLint, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(CtlLintUsage, RefusedWithExitCode2) {
  const auto& c = GetParam();
  auto r = lint(kDesigns / "dirty", c.args, c.stdinText);
  EXPECT_EQ(r.code, 2) << r.out << r.err;
  EXPECT_TRUE(has(r.err, c.errHas)) << r.err;
  // Even the --json row writes no report, because the refusal comes before any output.
  EXPECT_FALSE(has(r.out, "\"schema\"")) << "no JSON report";
}

INSTANTIATE_TEST_SUITE_P(
    Table, CtlLintUsage,
    ::testing::Values(
        UsageCase{"CapitalisedEngine", {"--engine", "verilator,Slang"}, std::nullopt,
                  "tarnctl lint: unknown engine \"Slang\" (iverilog, verilator, verible, slang)\n"},
        UsageCase{"UnknownEngineInJson", {"--json", "--engine", "gcc"}, std::nullopt,
                  "tarnctl lint: unknown engine \"gcc\" (iverilog, verilator, verible, slang)\n"},
        UsageCase{"TimeoutNotANumber", {"--timeout", " 12s "}, std::nullopt,
                  "tarnctl lint: --timeout expects a number, got \"12s\"\n"},
        UsageCase{"TimeoutTooLarge", {"--timeout", "99999999999"}, std::nullopt,
                  fmt::format("tarnctl lint: --timeout expects at most {} seconds, got \"99999999999\"\n",
                              runner::kMaxTimeoutSec)},
        UsageCase{"BadDir", {"--dir", "no-such-folder"}, std::nullopt, "tarnctl lint: --dir "},
        UsageCase{"UnreadableFileList", {"--files-from", "/no/such/list.txt"}, std::nullopt,
                  "tarnctl lint: cannot read the file list: open /no/such/list.txt: "},
        UsageCase{"MaxNotANumber", {"--engine", "iverilog", "--max", "lots"}, std::nullopt,
                  "tarnctl lint: --max expects a number, got \"lots\"\n"}),
    [](const auto& p) { return p.param.name; });

// cmdLint writes the directory, file and engine lines before it reads --max, so a bad value stops
// the run only after them.
TEST_F(CtlLint, BadMaxStillWritesTheReportLines) {
  REQUIRE_ENGINES();
  auto r = lint(kDesigns / "dirty", {"--engine", "iverilog", "--max", "x"});
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(has(r.out, "engine iverilog  0 finding(s), exit=0 in ")) << r.out;
  // The usage error returns before the problem table and the total.
  EXPECT_FALSE(has(r.out, "total:")) << r.out;
}

TEST_F(CtlLint, BlankEngineListFallsBackToTheDefaults) {
  REQUIRE_ENGINES();
  // --engine is present but yields no names, so lintOnce goes straight to the default list without
  // consulting the configured one.
  auto r = lint(kDesigns / "dirty", {"--engine", " , ,", "--json"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  OJson j = OJson::parse(r.out);
  std::vector<std::string> names;
  for (const auto& e : j["engines"]) names.push_back(e["engine"]);
  // The defaults are three engines, in this order; iverilog is not among them.
  EXPECT_EQ(names, (std::vector<std::string>{"verilator", "verible", "slang"}));
}

}  // namespace
}  // namespace tarn::ctl
