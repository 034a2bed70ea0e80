// The compile and sim commands: their helpers directly, and the commands run
// as the real program over fixture designs with the real iverilog/vvp and
// Verilator.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/platform/platform.hpp"
#include "testsupport.hpp"
#include "tarnctl/build.hpp"
#include "ctl_files.hpp"

namespace tarn::ctl {
namespace {

using testsupport::readFile;
using testsupport::writeFile;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using OJ = nlohmann::ordered_json;
using testing::CtlRun;
using testing::runCtl;

// The fixture designs are read from the source tree through TARN_SOURCE_ROOT. Each subfolder
// (nested, nowave, syntax, failing, forever, stop, warnings) holds one design, which copyFixture
// copies in whole.
const fs::path kFixtures = fs::path(TARN_SOURCE_ROOT) / "tests" / "fixtures" / "ctl" / "build";

using testing::has;
using testing::keysOf;

// The command fixture with one fixture design copied into its source
// folder, the "work" folder the builds write into.
struct Scratch : testing::Scratch {
  // The builds write into the base fixture's src() folder. s.run() with no --dir works there, so
  // sim.vvp, obj_dir and any waveforms land in it. A relative --dir such as "nowhere" or "sub" is
  // resolved against it.
  fs::path work() const { return src(); }
  void copyFixture(const std::string& name) const {
    // The copy is recursive, so the fixture's subfolders come along. That matters for "nested",
    // which the tests compile with --recursive. With overwrite_existing, copying over files
    // already present replaces them instead of throwing.
    fs::copy(kFixtures / name, work(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }
  // This appends --json, runs the command, and hands the whole run (code, stdout, stderr) back
  // through raw when asked. It then parses stdout. Parsing with allow_exceptions false gives a
  // discarded value instead of throwing. A non-JSON stdout therefore fails one check, printed with
  // both streams, and the test goes on.
  OJ runJSON(std::vector<std::string> args, CtlRun* raw = nullptr) const {
    args.push_back("--json");
    CtlRun r = run(args);
    if (raw) *raw = r;
    OJ j = OJ::parse(r.out, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << "stdout is no JSON document:\n" << r.out << r.err;
    return j;
  }
};

// A tool counts as present when platform::findExecutable finds it. The flow tests skip instead of
// failing on machines without it.
bool haveTool(const char* name) { return platform::findExecutable(name).has_value(); }

// Both programs are needed because every iverilog flow compiles first and then runs vvp. The
// do/while(0) makes the macro one statement. GTEST_SKIP returns from the function it is used in,
// which here is SetUp.
#define REQUIRE_IVERILOG()                                                     \
  do {                                                                         \
    if (!haveTool("iverilog")) GTEST_SKIP() << "iverilog not found";          \
    if (!haveTool("vvp")) GTEST_SKIP() << "vvp not found";                    \
  } while (0)

// A Verilator build also runs make and a C++ compiler, g++ here, so all three must be found before
// a Verilator flow runs.
#define REQUIRE_VERILATOR()                                                    \
  do {                                                                         \
    if (!haveTool("verilator")) GTEST_SKIP() << "verilator not found";        \
    if (!haveTool("make")) GTEST_SKIP() << "make not found";                  \
    if (!haveTool("g++")) GTEST_SKIP() << "g++ not found";                    \
  } while (0)

// The "messages" key is left out of a report that has none (NestedDesignCompilesAndPasses checks
// that). Testing contains first turns that case into an empty list, instead of using const
// operator[] on a missing key.
std::vector<std::string> messagesOf(const OJ& j) {
  std::vector<std::string> out;
  if (j.contains("messages"))
    for (const auto& m : j["messages"]) out.push_back(m.get<std::string>());
  return out;
}

// This is a substring match through testing::has, for notes whose full wording the test does not
// pin.
bool anyMessageHas(const OJ& j, const std::string& needle) {
  for (const auto& m : messagesOf(j))
    if (has(m, needle)) return true;
  return false;
}

// The first problem reported for the file, or null.
OJ problemIn(const OJ& j, const std::string& file) {
  // Each problem's "file" is compared with the name exactly as given, for example "broken.v", not
  // with the absolute "abs" path. The first match is returned.
  for (const auto& p : j["problems"])
    if (p["file"] == file) return p;
  // nullptr builds a JSON null, which callers test with is_null().
  return nullptr;
}

// Processes whose command line or working folder lies in `dir`, other than us.
std::vector<int> processesIn(const fs::path& dir) {
  // This scans /proc, so the search only works where a Linux-style process table exists.
  std::vector<int> pids;
  const std::string needle = dir.string();
  std::error_code ec;
  // increment(ec) sets the error instead of throwing. A failing step ends the scan, and the list
  // found so far is returned.
  for (fs::directory_iterator it("/proc", ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Only all-digit names are process entries, so entries such as "self" or "sys" are skipped.
    // The empty check keeps std::stoi from seeing an empty string.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    int pid = std::stoi(name);
    // The test process itself is left out. Only processes that the commands started, or that were
    // spawned here, are counted.
    if (pid == ::getpid()) continue;
    // /proc/<pid>/cmdline separates arguments with NUL bytes. A substring search still finds the
    // folder inside any single argument.
    std::string cmdline = readFile(it->path() / "cmdline");
    std::error_code e2;
    // A process that ended meanwhile, or whose cwd cannot be read, gives an error and an empty
    // path. Its cwd then never matches and the scan goes on.
    std::string cwd = fs::read_symlink(it->path() / "cwd", e2).string();
    // starts_with on the cwd also catches processes working below dir, for example in obj_dir
    // during a Verilator build.
    if (has(cmdline, needle) || cwd.starts_with(needle)) pids.push_back(pid);
  }
  return pids;
}

// Ended processes may take a moment to be collected by their new parent; one
// that is still alive after that was left running.
std::vector<int> leftoverProcesses(const fs::path& dir) {
  // This polls at most 50 times at 100 ms, about 5 s in all, and stops as soon as the list is
  // empty. Only a process still found after that is reported.
  std::vector<int> left = processesIn(dir);
  for (int i = 0; i < 50 && !left.empty(); ++i) {
    std::this_thread::sleep_for(100ms);
    left = processesIn(dir);
  }
  return left;
}

// ---- Helpers ------------------------------------------------------------------

TEST(Indent, EveryLineGetsTheBar) {
  // An empty text still yields one bar, so the report always shows an "output" line under its
  // header.
  EXPECT_EQ(indent(""), "  | ");
  EXPECT_EQ(indent("a\nb"), "  | a\n  | b");
  // A trailing newline leaves an empty last line, and that line gets its own bar.
  EXPECT_EQ(indent("a\n"), "  | a\n  | ");
}

TEST(WaveformAdvice, DumpCallsAndLeftWaveforms) {
  struct Case {
    std::string name;
    std::string source;  // empty: no source at all
    std::string output;
    std::vector<std::string> vcds;
    std::vector<std::string> want;  // each note begins with this
  };
  // This bench calls both $dumpfile and $dumpvars. The last two cases use it, where the advice
  // turns from the sources to the build and to the waveforms that were left.
  const std::string both = "module t; initial begin $dumpfile(\"w.vcd\"); $dumpvars(0, t); end endmodule\n";
  // The "no call" case puts $dumpfile only inside a line comment. The diagnosis must look past
  // comments, or it would report the call as present.
  const std::vector<Case> cases = {
      {"no source", "", "", {}, {"@DIR holds no Verilog source that could ask for a dump"}},
      {"no call",
       "module t; // $dumpfile in a comment does not count\nendmodule\n",
       "",
       {},
       {"none of the 1 source file(s) here calls $dumpfile or $dumpvars, so nothing asked for a waveform:\n"
        "  a bench has to ask -  initial begin $dumpfile(\"wave.vcd\"); $dumpvars(0, <top module>); end"}},
      {"dumpfile only",
       "module t; initial $dumpfile(\"w.vcd\"); endmodule\n",
       "",
       {},
       {"$dumpfile is called but $dumpvars is not"}},
      {"dumpvars only", "module t; initial $dumpvars; endmodule\n", "", {}, {"$dumpvars is called but no $dumpfile"}},
      {"both, one other waveform",
       both,
       "",
       {"/w/dir/other.vcd"},
       {"the sources do ask for a dump, so check the build",
        "the run did write a waveform under another name: other.vcd\n"
        "  use that name if it is the waveform you meant -  --expect-vcd other.vcd"}},
      {"untraced model, two waveforms",
       both,
       "%Warning: $dumpvars ignored, as Verilated without --trace\n",
       {"/w/a.vcd", "/w/b.fst"},
       {"the model was built without tracing and verilator ignored the dump calls.\n",
        "the run did leave these waveforms: /w/a.vcd, /w/b.fst\n  pass the one you meant to --expect-vcd"}},
  };
  // A fresh Scratch per case keeps one case's t.v from being seen by the next.
  for (const auto& c : cases) {
    Scratch s;
    // An empty source string writes no file, which gives the "no source" case and its @DIR
    // message.
    if (!c.source.empty()) writeFile(s.work() / "t.v", c.source);
    // The vcds paths need not exist. With one left waveform the advice names only its file name
    // (other.vcd). With several it lists the full paths.
    auto notes = waveformAdvice(s.work(), c.output, c.vcds);
    ASSERT_EQ(notes.size(), c.want.size()) << c.name;
    for (size_t i = 0; i < notes.size(); ++i) {
      std::string want = c.want[i];
      // @DIR stands for the scratch folder, known only at run time. substr(4) drops the four
      // marker characters and keeps the rest of the expected text.
      if (want.starts_with("@DIR")) want = s.work().string() + want.substr(4);
      // Only a prefix is compared, because notes go on past the text the case pins.
      EXPECT_TRUE(notes[i].starts_with(want)) << c.name << ": " << notes[i];
    }
  }
}

TEST(Timeout, RefusesValuesThatWouldOverflow) {
  Options o;
  // With no --timeout the default of 600 seconds applies (kDefaultToolTimeoutSec).
  EXPECT_EQ(*timeoutSeconds(o), 600);
  o.values["--timeout"] = {"0"};
  // Zero and negative values come back unchanged. Per the header, the runner treats them as no
  // limit.
  EXPECT_EQ(*timeoutSeconds(o), 0);
  o.values["--timeout"] = {"-5"};
  EXPECT_EQ(*timeoutSeconds(o), -5);
  // The bound is inclusive: exactly runner::kMaxTimeoutSec is accepted and one more is refused.
  o.values["--timeout"] = {std::to_string(runner::kMaxTimeoutSec)};
  EXPECT_EQ(*timeoutSeconds(o), runner::kMaxTimeoutSec);
  o.values["--timeout"] = {std::to_string(runner::kMaxTimeoutSec + 1)};
  ASSERT_FALSE(timeoutSeconds(o));
  EXPECT_EQ(timeoutSeconds(o).error().text(),
            fmt::format("--timeout {} is too large (at most {} seconds)", runner::kMaxTimeoutSec + 1, runner::kMaxTimeoutSec));
  // The largest int64 value parses as a number, so it fails the range check, not the number check.
  // 99999999999999999999 in BuildCommands fails as a number instead.
  o.values["--timeout"] = {"9223372036854775807"};
  EXPECT_FALSE(timeoutSeconds(o));
}

// ---- The commands ---------------------------------------------------------------

struct UsageCase {
  // args is the whole command line after the program name. code is the expected exit code. errHas
  // is a substring of stderr.
  std::vector<std::string> args;
  int code;
  std::string errHas;
};

// Every case must stop before any report, so stdout stays empty. Code 2 marks a usage error and 3
// marks unusable input.
TEST(BuildCommands, UsageErrorsAndUnusableInput) {
  Scratch s;
  // a.v gives a real file to pass as --dir. "empty" holds only a .txt, so the source search finds
  // nothing there.
  writeFile(s.work() / "a.v", "module a; endmodule\n");
  writeFile(s.work() / "empty" / "readme.txt", "no sources here");
  const std::string file = (s.work() / "a.v").string();
  // An unknown backend is refused as a usage error even though resolveBackend does not check it.
  // "1.5" is refused because only whole numbers count. An empty folder exits 3, not 2, and the
  // message names the extensions looked for.
  const std::vector<UsageCase> cases = {
      {{"compile", "--backend", "vcs"}, 2, "tarnctl compile: --backend expects iverilog or verilator, got \"vcs\"\n"},
      {{"sim", "--backend", "vcs"}, 2, "tarnctl sim: --backend expects iverilog or verilator, got \"vcs\"\n"},
      {{"compile", "--timeout", "soon"}, 2, "tarnctl compile: --timeout expects a number, got \"soon\"\n"},
      {{"sim", "--timeout", "1.5"}, 2, "tarnctl sim: --timeout expects a number, got \"1.5\"\n"},
      {{"compile", "--timeout", "99999999999999"},
       2,
       fmt::format("tarnctl compile: --timeout 99999999999999 is too large (at most {} seconds)\n", runner::kMaxTimeoutSec)},
      {{"sim", "--timeout", "9223372036854775807"}, 2, "tarnctl sim: --timeout 9223372036854775807 is too large"},
      {{"sim", "--timeout", "99999999999999999999"}, 2, "tarnctl sim: --timeout expects a number"},
      {{"compile", "--dir", "nowhere"}, 2, "tarnctl compile: --dir " + (s.work() / "nowhere").string() + " is not a directory\n"},
      {{"sim", "--dir", file}, 2, "tarnctl sim: --dir " + file + " is not a directory\n"},
      {{"compile", "--dir", "empty"},
       3,
       "tarnctl compile: no Verilog sources found in " + (s.work() / "empty").string() + " (looked for .v .sv .vh .svh)\n"},
      {{"compile", "--files-from", "missing.txt"}, 2, "tarnctl compile: cannot read the file list"},
  };
  // Each case runs in the same scratch folder. None of them builds anything, so they cannot affect
  // one another.
  for (const auto& c : cases) {
    auto r = s.run(c.args);
    EXPECT_EQ(r.code, c.code) << fmt::format("{}", fmt::join(c.args, " ")) << "\n" << r.err;
    EXPECT_TRUE(has(r.err, c.errHas)) << fmt::format("{}", fmt::join(c.args, " ")) << "\n" << r.err;
    EXPECT_EQ(r.out, "") << fmt::format("{}", fmt::join(c.args, " "));
  }
}

TEST(BuildCommands, ToolChainNotUsable) {
  Scratch s;
  writeFile(s.work() / "tb.v", "module tb; endmodule\n");
  // A sim.vvp is present, so the sim run gets past the missing-model check and reaches the vvp
  // lookup.
  writeFile(s.work() / "sim.vvp", "#! not really a model\n");

  // Nothing on PATH: no compiler, no vvp. The report still follows.
  testing::CtlOptions bare;
  bare.dir = s.work();
  // APPDATA points the configuration at root/cfg, where the later tarnwick.json is written. PATH
  // points at a folder with no programs, so neither iverilog nor vvp can be found.
  bare.extraEnv = {"APPDATA=" + (s.root() / "cfg").string(), "PATH=" + (s.root() / "empty").string()};
  auto c = runCtl({"compile"}, bare);
  EXPECT_EQ(c.code, 3) << c.out << c.err;
  EXPECT_EQ(c.err, "tarnctl compile: iverilog not found: set its path in Tools -> Toolchain\n");
  // The text report still follows, with an empty command line, a zero exit, a zero duration and an
  // empty total.
  EXPECT_TRUE(has(c.out, "command   : \nexit      : 0 in 0s\ntotal     : \n")) << c.out;
  auto sim = runCtl({"sim", "--json"}, bare);
  EXPECT_EQ(sim.code, 3) << sim.out << sim.err;
  EXPECT_EQ(sim.err, "tarnctl sim: vvp not found: set its path in Tools -> Toolchain\n");
  OJ j = OJ::parse(sim.out);
  EXPECT_EQ(j["verdict"], "error");
  // The JSON report carries the same message as stderr, without the "tarnctl sim: " prefix.
  EXPECT_EQ(messagesOf(j), std::vector<std::string>{"vvp not found: set its path in Tools -> Toolchain"});

  // Configured programs that cannot be started: no usage error, a tool problem.
  const fs::path notAProgram = s.root() / "not-a-program";
  // A plain text file is configured as both tools. The lookup finds it by configuration, so the
  // error is a failed start (exit 3), not "not found".
  writeFile(notAProgram, "plain text\n");
  writeFile(s.root() / "cfg" / "tarnwick" / "tarnwick.json",
            OJ{{"tools", {{"iverilog", notAProgram.string()}, {"vvp", notAProgram.string()}}}}.dump());
  auto cj = s.runJSON({"compile"});
  EXPECT_EQ(cj["exitCode"], 3) << cj.dump(2);
  EXPECT_TRUE(cj["summary"].get<std::string>().starts_with("the tool could not be started: ")) << cj.dump(2);
  EXPECT_TRUE(anyMessageHas(cj, "the tool could not be started: "));
  auto sj = s.runJSON({"sim", "--expect-text", "x"});
  // An expected text that is missing turns the failed start into a "failed" verdict with exit 1.
  // The start failure stays the first message and the text note follows.
  EXPECT_EQ(sj["exitCode"], 1) << sj.dump(2);  // the text check still fails it
  EXPECT_EQ(sj["verdict"], "failed");
  auto msgs = messagesOf(sj);
  ASSERT_EQ(msgs.size(), 2u) << sj.dump(2);
  EXPECT_TRUE(msgs[0].starts_with("the simulator could not be started: ")) << msgs[0];
  EXPECT_EQ(msgs[1], "expected text not found in the output: x");
  // Without any check, the same failed start gives an "error" verdict and exit 3.
  auto plain = s.runJSON({"sim"});
  EXPECT_EQ(plain["exitCode"], 3);
  EXPECT_EQ(plain["verdict"], "error");
}

TEST(BuildCommands, StandInToolsSeeTheirEnvironment) {
  Scratch s;
  writeFile(s.work() / "tb.v", "module tb; endmodule\n");
  writeFile(s.work() / "sim.vvp", "model\n");
  const fs::path bin = s.root() / "bin";
  // This script echoes the variables it sees and exits 2 without printing any line the diagnostic
  // parser could read.
  writeFile(bin / "fake-iverilog", "#!/bin/sh\necho \"FOO=$FOO NO_COLOR=$NO_COLOR TERM=$TERM\"\nexit 2\n");
  writeFile(bin / "fake-vvp", "#!/bin/sh\necho \"PATH=$PATH\"\necho \"BAR=$BAR\"\n");
  // owner_all gives the owner read, write and execute, so the scripts can be started.
  fs::permissions(bin / "fake-iverilog", fs::perms::owner_all);
  fs::permissions(bin / "fake-vvp", fs::perms::owner_all);
  // The configuration names the scripts as iverilog and vvp, and gives each backend one env entry.
  writeFile(s.root() / "cfg" / "tarnwick" / "tarnwick.json",
            OJ{{"tools", {{"iverilog", (bin / "fake-iverilog").string()}, {"vvp", (bin / "fake-vvp").string()}}},
               {"env", {{"iverilog", {"FOO=bar"}}, {"vvp", {"BAR=baz"}}}}}
                .dump());

  // The backend's env entries reach the compiler; output it cannot parse and
  // a non-zero exit make a failed build.
  auto c = s.runJSON({"compile"});
  EXPECT_EQ(c["exitCode"], 1) << c.dump(2);
  EXPECT_EQ(c["toolExitCode"], 2);
  EXPECT_EQ(c["summary"],
            "0 error(s), 0 warning(s), 0 note(s); the tool exited non-zero without a parsed diagnostic");
  // Besides the configured FOO, the compiler run sees NO_COLOR=1 and TERM=dumb.
  EXPECT_EQ(c["outputTail"], "FOO=bar NO_COLOR=1 TERM=dumb");
  // A non-zero exit with no parsed diagnostic leaves one note, the exit code.
  EXPECT_EQ(messagesOf(c), std::vector<std::string>{"the tool exited with code 2"});

  // The simulation gets no env entries, and the run program's folder first
  // in PATH.
  auto r = s.runJSON({"sim"});
  EXPECT_EQ(r["verdict"], "passed") << r.dump(2);
  std::string out = r["outputTail"];
  // The folder of the program run comes first in PATH, followed by ":" and the rest.
  EXPECT_TRUE(has(out, "PATH=" + bin.string() + ":")) << out;
  // BAR is empty in the simulation. It shows either before a newline or at the very end of the
  // tail.
  EXPECT_TRUE(has(out, "BAR=\n") || out.ends_with("BAR=")) << out;
}

TEST(BuildCommands, SimWithoutModelSaysHowToBuildOne) {
  REQUIRE_IVERILOG();
  Scratch s;
  writeFile(s.work() / "tb.v", "module tb; endmodule\n");
  // Nothing was compiled, so there is no sim.vvp. Sim exits 3 and its notes say how to build one.
  auto r = s.run({"sim"});
  EXPECT_EQ(r.code, 3) << r.out << r.err;
  const std::string model = (s.work() / "sim.vvp").string();
  EXPECT_EQ(r.err, "tarnctl sim: there is no sim.vvp to run: " + model + " does not exist\n");
  EXPECT_TRUE(has(r.out, "note      : there is no sim.vvp to run: " + model + " does not exist\n"
                         "note      :   sim only runs what a compile step already built - build it first, with the same --dir:\n"
                         "note      :   tarnctl compile --dir . --backend iverilog --top <module>\n"))
      << r.out;
  // The report keeps its full shape with nothing run: zero exit, empty output and an "error"
  // verdict.
  EXPECT_TRUE(has(r.out, "exit      : 0 in 0s\n"));
  EXPECT_TRUE(has(r.out, "output    :\n  | \n"));
  EXPECT_TRUE(has(r.out, "verdict   : error\n"));

  // A model built one folder down is named, the newest of two.
  writeFile(s.work() / "older" / "sim.vvp", "x");
  // Both models are written now. Setting older's time back one hour makes the newest-first choice
  // independent of write timing.
  writeFile(s.work() / "newer" / "sim.vvp", "x");
  fs::last_write_time(s.work() / "older" / "sim.vvp", fs::file_time_type::clock::now() - 1h);
  auto j = s.runJSON({"sim"});
  EXPECT_EQ(j["verdict"], "error");
  EXPECT_EQ(j["exitCode"], 3);
  // commandLine is an empty string, not a missing key, when nothing ran.
  EXPECT_EQ(j["commandLine"], "");
  EXPECT_TRUE(anyMessageHas(j, "\n  a model was built in newer - if that is the design, point sim at it:\n"
                               "  tarnctl sim --dir newer --backend iverilog"))
      << j.dump(2);

  // The configured backend counts when --backend is not given.
  writeFile(s.root() / "cfg" / "tarnwick" / "tarnwick.json", R"({"backend": "verilator"})");
  fs::create_directories(s.work() / "sub");
  auto v = s.run({"sim", "--dir", "sub"});
  EXPECT_EQ(v.code, 3);
  // The Verilator model is obj_dir/simV plus the platform's executable suffix.
  const std::string vmodel = (s.work() / "sub" / "obj_dir" / ("simV" + std::string(platform::exeSuffix()))).string();
  EXPECT_EQ(v.err, "tarnctl sim: there is no model to run: " + vmodel + " does not exist\n");
  EXPECT_TRUE(has(v.out, "backend   : verilator\n"));
  // The advice repeats the --dir exactly as given ("sub") and names the configured backend.
  EXPECT_TRUE(has(v.out, "note      :   tarnctl compile --dir sub --backend verilator --top <module>\n")) << v.out;
}

class IverilogFlow : public ::testing::Test {
 protected:
  // REQUIRE_IVERILOG in SetUp skips every test of this fixture when iverilog or vvp is missing.
  void SetUp() override { REQUIRE_IVERILOG(); }
  Scratch s;
};

TEST_F(IverilogFlow, NestedDesignCompilesAndPasses) {
  s.copyFixture("nested");
  // --recursive is needed because the nested design keeps its sources in subfolders. The report
  // then counts 2 files.
  auto c = s.run({"compile", "--recursive"});
  ASSERT_EQ(c.code, 0) << c.out << c.err;
  EXPECT_TRUE(has(c.out, "backend   : iverilog\ndirectory : " + s.work().string() + "\nfiles     : 2\n")) << c.out;
  // No top line appears because a top module is guessed only for Verilator.
  EXPECT_FALSE(has(c.out, "top       :"));  // no guess for iverilog
  EXPECT_FALSE(has(c.err, "top module:"));
  EXPECT_TRUE(has(c.out, "artifact  : " + (s.work() / "sim.vvp").string() + " ("));
  EXPECT_TRUE(has(c.out, "total     : 0 error(s), 0 warning(s), 0 note(s)\n"));
  // A clean build prints no output section.
  EXPECT_FALSE(has(c.out, "output    :"));

  CtlRun raw;
  // Comma-separated values split: "verbose,+seed=7" runs as "+verbose +seed=7", and "SEED
  // 7,VERBOSE ON" is two expected texts.
  auto j = s.runJSON({"sim", "--plusargs", "verbose,+seed=7", "--expect-text", "PASS sum=17", "--expect-text",
                      "SEED 7,VERBOSE ON", "--reject-text", "MISMATCH", "--expect-vcd", "wave.vcd"},
                     &raw);
  EXPECT_EQ(raw.code, 0) << raw.out << raw.err;
  EXPECT_EQ(j["verdict"], "passed");
  EXPECT_EQ(j["summary"], "passed");
  // A passing simulation reports "problems" as null.
  EXPECT_TRUE(j["problems"].is_null());
  EXPECT_EQ(j["vcd"], (s.work() / "wave.vcd").string());
  EXPECT_TRUE(has(j["commandLine"].get<std::string>(), "sim.vvp +verbose +seed=7")) << j["commandLine"];
  // Keys that do not apply to a sim report, or have no value, are left out entirely.
  for (const char* k : {"files", "top", "artifact", "messages", "timedOut"}) EXPECT_FALSE(j.contains(k)) << k;
}

TEST_F(IverilogFlow, JsonKeyOrderAndNoDuplicateKey) {
  s.copyFixture("nested");
  CtlRun raw;
  auto j = s.runJSON({"compile", "--recursive"}, &raw);
  ASSERT_EQ(raw.code, 0) << raw.err;
  // ordered_json keeps the document's key order, so this pins the envelope keys first and then the
  // compile keys in order.
  EXPECT_EQ(keysOf(j), (std::vector<std::string>{"schema", "tool", "version", "command", "ok", "exitCode",
                                                  "durationMs", "backend", "dir", "files", "commandLine",
                                                  "toolExitCode", "artifact", "problems", "summary"}));
  EXPECT_EQ(j["schema"], 1);
  EXPECT_EQ(j["tool"], "tarnctl");
  EXPECT_EQ(j["version"], "2.2.0");
  EXPECT_EQ(j["command"], "compile");
  EXPECT_EQ(j["ok"], true);
  EXPECT_TRUE(j["problems"].is_array() && j["problems"].empty());
  EXPECT_TRUE(has(j["commandLine"].get<std::string>(), "-o " + (s.work() / "sim.vvp").string()));
  // The raw document holds every key once: the name of the command and the
  // tool's command line are two keys.
  size_t count = 0;
  // A parsed document keeps one value per key, so a duplicate "command" key can only be seen by
  // counting in the raw text.
  for (size_t at = raw.out.find("\"command\""); at != std::string::npos; at = raw.out.find("\"command\"", at + 1))
    ++count;
  EXPECT_EQ(count, 1u) << raw.out;

  auto sim = s.runJSON({"sim"}, &raw);
  // The sim report adds outputTail, verdict, vcd and vcds, and has no files or artifact key.
  EXPECT_EQ(keysOf(sim), (std::vector<std::string>{"schema", "tool", "version", "command", "ok", "exitCode",
                                                    "durationMs", "backend", "dir", "commandLine", "toolExitCode",
                                                    "problems", "summary", "outputTail", "verdict", "vcd", "vcds"}));
  EXPECT_EQ(sim["command"], "sim");
}

TEST_F(IverilogFlow, TextChecksFailTheRun) {
  s.copyFixture("nested");
  ASSERT_EQ(s.run({"compile", "--recursive"}).code, 0);
  // The text checks match case exactly. "pass sum=17" is not found although the output has "PASS
  // sum=17", and --reject-text PASS does match.
  auto r = s.run({"sim", "--expect-text", "pass sum=17,NOT THERE", "--reject-text", "PASS"});
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "note      : expected text not found in the output: pass sum=17\n"
                         "note      : expected text not found in the output: NOT THERE\n"
                         "note      : the output contains PASS, which --reject-text forbids\n"))
      << r.out;
  // The output section shows vvp's lines behind indent's bar.
  EXPECT_TRUE(has(r.out, "output    :\n  | VCD info: dumpfile wave.vcd opened for output.\n"));
  EXPECT_TRUE(has(r.out, "verdict   : failed\n"));
  EXPECT_EQ(r.err, "tarnctl sim: the simulation did not pass\n");

  // Under --quiet the report moves to standard error.
  auto q = s.run({"sim", "--quiet", "--expect-text", "NOT THERE"});
  EXPECT_EQ(q.code, 1);
  EXPECT_EQ(q.out, "");
  EXPECT_TRUE(has(q.err, "verdict   : failed\ntarnctl sim: the simulation did not pass\n")) << q.err;
}

TEST_F(IverilogFlow, ExpectedWaveformUnderAnotherName) {
  s.copyFixture("nested");
  ASSERT_EQ(s.run({"compile", "--recursive"}).code, 0);
  // The fixture dumps to wave.vcd, so expecting trace.vcd fails. The advice then names wave.vcd.
  auto j = s.runJSON({"sim", "--expect-vcd", "trace.vcd"});
  EXPECT_EQ(j["verdict"], "failed");
  EXPECT_EQ(j["exitCode"], 1);
  EXPECT_EQ(messagesOf(j),
            (std::vector<std::string>{
                "the expected waveform was not written: " + (s.work() / "trace.vcd").string(),
                "the sources do ask for a dump, so check the build: a model compiled without --trace ignores those "
                "calls silently",
                "the run did write a waveform under another name: wave.vcd\n"
                "  use that name if it is the waveform you meant -  --expect-vcd wave.vcd"}));
}

TEST_F(IverilogFlow, WaveformLeftByAnEarlierRunDoesNotCount) {
  s.copyFixture("nowave");
  // The nowave design has no dump calls, so no waveform is ever written.
  ASSERT_EQ(s.run({"compile"}).code, 0);
  // Without any waveform: missing.
  auto missing = s.runJSON({"sim", "--expect-vcd", "wave.vcd"});
  EXPECT_EQ(missing["verdict"], "failed");
  EXPECT_EQ(messagesOf(missing),
            (std::vector<std::string>{
                "the expected waveform was not written: " + (s.work() / "wave.vcd").string(),
                "none of the 1 source file(s) here calls $dumpfile or $dumpvars, so nothing asked for a waveform:\n"
                "  a bench has to ask -  initial begin $dumpfile(\"wave.vcd\"); $dumpvars(0, <top module>); end"}));

  // A waveform from an earlier run sits there; this run does not touch it.
  writeFile(s.work() / "wave.vcd", "$timescale 1ns $end\n$enddefinitions $end\n#0\n");
  // The file is dated one hour back, so it is older than this run. A file this run did not change
  // does not count as written.
  fs::last_write_time(s.work() / "wave.vcd", fs::file_time_type::clock::now() - 1h);
  CtlRun raw;
  auto stale = s.runJSON({"sim", "--expect-vcd", "wave.vcd"}, &raw);
  EXPECT_EQ(raw.code, 1) << raw.out;
  EXPECT_EQ(stale["verdict"], "failed");
  EXPECT_EQ(messagesOf(stale),
            (std::vector<std::string>{
                "the expected waveform was not written: " + (s.work() / "wave.vcd").string(),
                "the file is left from an earlier run: this run did not change it",
                "none of the 1 source file(s) here calls $dumpfile or $dumpvars, so nothing asked for a waveform:\n"
                "  a bench has to ask -  initial begin $dumpfile(\"wave.vcd\"); $dumpvars(0, <top module>); end"}));
  // The folder still lists it as a waveform file.
  EXPECT_EQ(stale["vcd"], (s.work() / "wave.vcd").string());
}

TEST_F(IverilogFlow, WaveformRewrittenByThisRunCounts) {
  s.copyFixture("nested");
  ASSERT_EQ(s.run({"compile", "--recursive"}).code, 0);
  ASSERT_EQ(s.run({"sim"}).code, 0);
  // The first run's waveform is there; the second run writes it again.
  fs::last_write_time(s.work() / "wave.vcd", fs::file_time_type::clock::now() - 1h);
  auto r = s.run({"sim", "--expect-vcd", "wave.vcd"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "waveform  : " + (s.work() / "wave.vcd").string() + "\n"));
}

TEST_F(IverilogFlow, SyntaxErrorIsAFinding) {
  s.copyFixture("syntax");
  auto r = s.run({"compile"});
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "SEV     LOCATION")) << r.out;
  EXPECT_TRUE(has(r.out, "broken.v:7")) << r.out;
  // A failed build shows the compiler's output section and a note with its exit code.
  EXPECT_TRUE(has(r.out, "output    :\n  | ")) << r.out;
  EXPECT_TRUE(has(r.out, "note      : the tool exited with code ")) << r.out;
  EXPECT_FALSE(has(r.out, "artifact  :"));

  auto j = s.runJSON({"compile"});
  EXPECT_EQ(j["exitCode"], 1);
  EXPECT_EQ(j["ok"], false);
  OJ p = problemIn(j, "broken.v");
  ASSERT_FALSE(p.is_null()) << j.dump(2);
  EXPECT_EQ(p["line"], 7);
  EXPECT_EQ(p["severity"], "Error");
  EXPECT_EQ(p["abs"], (s.work() / "broken.v").string());
  EXPECT_TRUE(j.contains("outputTail"));
  // The artifact path is named in JSON even though no model was built. The text report leaves the
  // line out.
  EXPECT_EQ(j["artifact"], (s.work() / "sim.vvp").string());  // named although not built
}

TEST_F(IverilogFlow, FailingBenchFailsTheRun) {
  s.copyFixture("failing");
  ASSERT_EQ(s.run({"compile"}).code, 0);
  // The failing bench ends vvp with code 1 and prints a FATAL line. Both show in the report.
  auto r = s.run({"sim"});
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "exit      : 1 in ")) << r.out;
  EXPECT_TRUE(has(r.out, "note      : the simulator exited with code 1\n")) << r.out;
  EXPECT_TRUE(has(r.out, "  | FATAL: ")) << r.out;
  EXPECT_EQ(r.err, "tarnctl sim: the simulation did not pass\n");
}

TEST_F(IverilogFlow, OutputMarkerFailsACleanExit) {
  // The bench exits 0 but prints "Error:" and "assertion failed". The output scan alone fails the
  // run.
  writeFile(s.work() / "tb.v",
            "module tb; initial begin $display(\"Error: value mismatch\"); $display(\"assertion failed\"); "
            "$finish; end endmodule\n");
  ASSERT_EQ(s.run({"compile"}).code, 0);
  auto j = s.runJSON({"sim"});
  EXPECT_EQ(j["toolExitCode"], 0);
  EXPECT_EQ(j["verdict"], "failed");
  // One note names the marker as "error:", although the bench printed "Error:" and another failure
  // line.
  EXPECT_EQ(messagesOf(j), (std::vector<std::string>{"the simulator output contains error:"}));
}

TEST_F(IverilogFlow, EndlessBenchIsStoppedAndLeavesNoProcess) {
  {
    // The leftover search does find a process working in the folder.
    platform::SpawnOptions so;
    // This first block checks the search itself: a sleep started in the folder must be found.
    // Otherwise the final empty-list check could pass without finding anything.
    so.argv = {"sleep", "30"};
    so.dir = s.work();
    auto child = platform::spawn(so);
    ASSERT_TRUE(child) << child.error().text();
    EXPECT_EQ(processesIn(s.work()), std::vector<int>{child->pid});
    // The helper process is killed, waited for, and its pipe ends closed, so it is not counted by
    // the check below.
    platform::killTree(child->pid);
    (void)platform::waitChild(child->pid);
    platform::closeFd(child->outFd);
    platform::closeFd(child->errFd);
  }
  s.copyFixture("forever");
  ASSERT_EQ(s.run({"compile"}).code, 0);
  CtlRun raw;
  // The forever fixture never ends. A 1-second limit stops it, which gives a "failed" verdict with
  // exit 1 and timedOut true.
  auto j = s.runJSON({"sim", "--timeout", "1"}, &raw);
  EXPECT_EQ(raw.code, 1) << raw.out << raw.err;
  EXPECT_EQ(j["verdict"], "failed");
  EXPECT_EQ(j["timedOut"], true);
  EXPECT_EQ(messagesOf(j).front(), "the simulation did not finish within 1s");
  // The output printed before the stop is kept in the tail.
  EXPECT_TRUE(has(j["outputTail"].get<std::string>(), "running"));
  // No process started by the run may remain in the folder once the limit has ended it.
  EXPECT_EQ(leftoverProcesses(s.work()), std::vector<int>{});
}

// $stop ends a non-interactive vvp as $finish does: the run is over at once
// with its verdict, instead of waiting at a prompt until the time limit.
TEST_F(IverilogFlow, BenchEndingInStopEnds) {
  s.copyFixture("stop");
  ASSERT_EQ(s.run({"compile"}).code, 0);
  CtlRun raw;
  // The 60-second limit is far above the bench's run time. Ending at $stop gives "passed" with no
  // timedOut key.
  auto j = s.runJSON({"sim", "--timeout", "60", "--expect-text", "PASS stopped at 100000"}, &raw);
  EXPECT_EQ(raw.code, 0) << raw.out << raw.err;
  EXPECT_EQ(j["verdict"], "passed") << j.dump(2);
  EXPECT_FALSE(j.contains("timedOut"));
  // Text the bench would print after its $stop is absent, so the run ended at the stop.
  EXPECT_FALSE(has(j["outputTail"].get<std::string>(), "after the stop"));
  // vvp runs with -n, its non-interactive flag, which is why $stop ends the run.
  EXPECT_TRUE(has(j["commandLine"].get<std::string>(), " -n ")) << j["commandLine"];
}

// compile has no --max: a table cut at 50 rows points to the JSON report,
// which holds every finding.
TEST_F(IverilogFlow, LongFindingsTableNamesAnOptionCompileHas) {
  std::string text = "module many;\n  reg [7:0] r;\n  initial begin\n";
  // Sixty assignments from the undeclared names u0 to u59 give 60 findings. The text table shows
  // 50 and counts the other 10 as omitted.
  for (int i = 0; i < 60; ++i) text += fmt::format("    r = u{};\n", i);
  writeFile(s.work() / "many.v", text + "  end\nendmodule\n");
  auto r = s.run({"compile"});
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "\n... 10 more finding(s) omitted (--json lists them all)\n")) << r.out;
  EXPECT_FALSE(has(r.out, "--max")) << r.out;
  auto j = s.runJSON({"compile"});
  EXPECT_EQ(j["problems"].size(), 60u);
}

TEST_F(IverilogFlow, LogFolderIsNamedTwice) {
  s.copyFixture("nested");
  const fs::path logs = s.root() / "logs";
  // --log takes a folder outside the work folder. The raw output goes below its .tarnwick
  // subfolder.
  auto r = s.run({"compile", "--recursive", "--log", logs.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  auto at = r.out.find("note      : raw output: " + (logs / ".tarnwick").string());
  ASSERT_NE(at, std::string::npos) << r.out;
  auto last = r.out.find("raw output: " + (logs / ".tarnwick").string(), at + 12);
  EXPECT_NE(last, std::string::npos) << r.out;
  // The sim report names its log under logTo, and that file holds the simulator's raw output.
  auto j = s.runJSON({"sim", "--log", logs.string()});
  ASSERT_TRUE(j.contains("logTo"));
  std::string log = j["logTo"];
  EXPECT_TRUE(log.starts_with((logs / ".tarnwick").string())) << log;
  EXPECT_TRUE(has(readFile(log), "PASS sum=17"));
}

TEST_F(IverilogFlow, ExtraArguments) {
  s.copyFixture("nowave");
  struct Case {
    std::vector<std::string> extra;
    std::string has;
    std::string lacks;
  };
  // The first case passes no --args, so the command line shows the configured iverilog text
  // "-g2012 -Wall".
  const std::vector<Case> cases = {
      {{}, " -g2012 -Wall ", ""},
      {{"--args", "   "}, " -g2012 -Wall ", ""},  // blank keeps the configured text
      {{"--args", " -g2005 "}, " -g2005 ", "-Wall"},  // replaces, never joins
      // A value keyed for another backend or engine is not this one's; one
      // keyed for this backend is, without its key.
      {{"--args", "verilator=--timing"}, " -g2012 -Wall ", "verilator="},
      {{"--args", "slang=-Weverything"}, " -g2012 -Wall ", "slang="},
      {{"--args", "iverilog=-g2005", "--args", "verilator=--timing"}, " -g2005 ", "-Wall"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"compile"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    auto j = s.runJSON(args);
    // Each case is judged only on the compiler command line in the JSON report.
    const std::string line = j["commandLine"];
    EXPECT_EQ(j["exitCode"], 0) << j.dump(2);
    EXPECT_TRUE(has(line, c.has)) << line;
    if (!c.lacks.empty()) {
      EXPECT_FALSE(has(line, c.lacks)) << line;
    }
  }
}

// An --exclude that removes every source: a command that would start a tool
// on the sources stops before it with the no-source message; the listing
// and scanning commands report an empty list.
TEST_F(IverilogFlow, ExcludeEverythingStartsNoTool) {
  s.copyFixture("nested");
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;  // the line on standard error; empty: none
  };
  for (const auto& c : std::vector<Case>{
           {{"compile"}, 3, "tarnctl compile: every file was excluded by --exclude\n"},
           {{"compile", "--json"}, 3, "tarnctl compile: every file was excluded by --exclude\n"},
           {{"lint"}, 3, "tarnctl lint: every file was excluded by --exclude\n"},
           {{"verify", "--json"}, 3, "tarnctl lint: every file was excluded by --exclude\n"},
           {{"sources"}, 0, ""},
           {{"todo"}, 0, ""},
       }) {
    std::vector<std::string> args = c.args;
    // --recursive with --exclude "*.v" removes every source of the nested design.
    args.insert(args.end(), {"--recursive", "--exclude", "*.v"});
    auto r = s.run(args);
    EXPECT_EQ(r.code, c.code) << c.args[0] << r.err;
    if (!c.err.empty()) {
      EXPECT_TRUE(has(r.err, c.err)) << c.args[0] << ": " << r.err;
    }
    // For compile, the exclusion must stop the step before the compiler starts: no report and no
    // sim.vvp.
    if (c.args[0] == "compile") {
      EXPECT_EQ(r.out, "") << "no report without a build";
      EXPECT_FALSE(fs::exists(s.work() / "sim.vvp"));
    }
  }
}

class VerilatorFlow : public ::testing::Test {
 protected:
  // REQUIRE_VERILATOR in SetUp skips the Verilator flows unless verilator, make and g++ are all
  // found.
  void SetUp() override { REQUIRE_VERILATOR(); }
  Scratch s;
};

TEST_F(VerilatorFlow, NestedDesignBuildsWithGuessedTopAndPasses) {
  s.copyFixture("nested");
  // The backend value "  VERILATOR " is trimmed and lower-cased before use.
  auto c = s.run({"compile", "--recursive", "--backend", "  VERILATOR "});
  ASSERT_EQ(c.code, 0) << c.out << c.err;
  // The guessed top module is announced on stderr with its reason in parentheses, and it appears
  // in the report as "top".
  EXPECT_TRUE(has(c.err, "top module: tb_adder (")) << c.err;
  EXPECT_TRUE(has(c.out, "top       : tb_adder\n"));
  const std::string model = (s.work() / "obj_dir" / ("simV" + std::string(platform::exeSuffix()))).string();
  EXPECT_TRUE(has(c.out, "artifact  : " + model + " (")) << c.out;

  auto r = s.run({"sim", "--backend", "verilator", "--plusargs", "verbose", "--expect-text", "VERBOSE ON",
                  "--expect-vcd", "wave.vcd"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  // The Verilator model runs directly, with the plusarg behind it.
  EXPECT_TRUE(has(r.out, "command   : " + model + " +verbose\n")) << r.out;
  EXPECT_TRUE(has(r.out, "verdict   : passed\n"));
}

TEST_F(VerilatorFlow, SyntaxErrorIsAFinding) {
  s.copyFixture("syntax");
  // Verilator places the syntax error at the same file and line as iverilog does.
  auto j = s.runJSON({"compile", "--backend", "verilator"});
  EXPECT_EQ(j["exitCode"], 1) << j.dump(2);
  OJ p = problemIn(j, "broken.v");
  ASSERT_FALSE(p.is_null()) << j.dump(2);
  EXPECT_EQ(p["line"], 7);
  EXPECT_EQ(p["severity"], "Error");
}

// Verilator's warnings are fatal unless told otherwise: a build that stops on
// them says so instead of "without a parsed diagnostic".
TEST_F(VerilatorFlow, WarningsAloneAreNamedAsTheFailure) {
  s.copyFixture("warnings");
  auto j = s.runJSON({"compile", "--backend", "verilator"});
  EXPECT_EQ(j["exitCode"], 1) << j.dump(2);
  // The summary names the fatal warnings as the reason and the flag that lets them pass.
  EXPECT_EQ(j["summary"],
            "0 error(s), 1 warning(s), 0 note(s); failed: 1 warning(s) are fatal; -Wno-fatal lets them pass");
}

// Two builds started together in one folder: one waits for the other's
// build folder, says so, and both succeed ("archive has no index" was what
// two builds writing one obj_dir at once ended with).
TEST_F(VerilatorFlow, ConcurrentBuildsInOneFolderBothSucceed) {
  s.copyFixture("nested");
  CtlRun runs[2];
  // The two threads share one Scratch, and each writes only its own slot of runs.
  std::thread other([&] { runs[1] = s.run({"compile", "--recursive", "--backend", "verilator"}); });
  runs[0] = s.run({"compile", "--recursive", "--backend", "verilator"});
  other.join();
  int waited = 0;
  for (const auto& r : runs) {
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    if (has(r.err, "tarnctl compile: the build folder " + (s.work() / "obj_dir").string() +
                       " is in use by another build; waiting for it (at most 600s)\n")) {
      ++waited;
      EXPECT_TRUE(has(r.out, "note      : waited ")) << r.out;
    }
  }
  // Exactly one build waits. The message gives the 600-second default as the most it will wait.
  EXPECT_EQ(waited, 1) << runs[0].err << runs[1].err;
  // The model that both builds wrote still runs.
  auto sim = s.run({"sim", "--backend", "verilator"});
  EXPECT_EQ(sim.code, 0) << sim.out << sim.err;
}

// Files anywhere below `dir` whose name begins "pwned".
std::vector<std::string> pwnedFiles(const fs::path& dir) {
  std::vector<std::string> out;
  // recursive_directory_iterator is used without an error_code, so a folder it cannot read throws
  // and fails the test.
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.path().filename().string().starts_with("pwned")) out.push_back(e.path().string());
  }
  return out;
}

// Verilator starts make on its build folder through a shell: a working
// folder named like a command must not run it, in compile, sim or verify.
TEST_F(VerilatorFlow, AFolderNamedLikeACommandRunsNothing) {
  struct Case {
    std::string folder;
    int compileCode;  // make cannot build in a folder with a blank
  };
  // The ";" in each folder name would separate shell commands if the path reached a shell as plain
  // text. The "id>" redirection or the touch would then create a "pwned" file. The first name has
  // a blank, so make fails there and compile exits 1. The second builds and exits 0.
  for (const Case& c : std::vector<Case>{{"w;touch pwned;x", 1}, {"w;id>pwned;x", 0}}) {
    const fs::path odd = s.work() / c.folder;
    fs::create_directories(odd);
    fs::copy(kFixtures / "nested", odd, fs::copy_options::recursive);
    CtlRun raw;
    auto j = s.runJSON({"compile", "--dir", odd.string(), "--recursive", "--backend", "verilator"}, &raw);
    EXPECT_EQ(raw.code, c.compileCode) << c.folder << "\n" << j.dump(2);
    // The build folder is passed by the relative name obj_dir, not by a path that contains the
    // folder name.
    EXPECT_TRUE(has(j["commandLine"].get<std::string>(), " --Mdir obj_dir ")) << j["commandLine"];
    if (c.compileCode == 0) {
      auto sim = s.run({"sim", "--dir", odd.string(), "--backend", "verilator"});
      EXPECT_EQ(sim.code, 0) << sim.out << sim.err;
    }
    // verify with the Verilator backend and the iverilog engine builds the same way, so its exit
    // code must match compile's.
    auto v = s.run({"verify", "--dir", odd.string(), "--recursive", "--backend", "verilator", "--engine",
                    "iverilog", "--simulate", "--all"});
    EXPECT_EQ(v.code, c.compileCode) << v.out << v.err;
    // The whole scratch root is searched, so a file written beside the odd folder would also be
    // found.
    EXPECT_EQ(pwnedFiles(s.root()), std::vector<std::string>{}) << c.folder;
  }
}

TEST_F(VerilatorFlow, BuildStoppedAtTheLimitLeavesNoProcess) {
  s.copyFixture("nested");
  CtlRun raw;
  // One second is too short for a Verilator build. A compile stopped at the limit exits 3, where a
  // timed-out sim exits 1.
  auto j = s.runJSON({"compile", "--recursive", "--backend", "verilator", "--timeout", "1"}, &raw);
  EXPECT_EQ(raw.code, 3) << raw.out << raw.err;
  EXPECT_EQ(j["timedOut"], true);
  EXPECT_EQ(j["summary"], "the tool was stopped after 1s");
  EXPECT_TRUE(anyMessageHas(j, "stopped after 1s"));
  // The make and compiler processes the build started must also be gone.
  EXPECT_EQ(leftoverProcesses(s.work()), std::vector<int>{});
}

TEST_F(VerilatorFlow, EndlessModelIsStoppedAndLeavesNoProcess) {
  s.copyFixture("forever");
  auto c = s.run({"compile", "--backend", "verilator"});
  ASSERT_EQ(c.code, 0) << c.out << c.err;
  // The endless Verilator model stopped at the limit fails the run with exit 1, as the iverilog
  // one does.
  auto r = s.run({"sim", "--backend", "verilator", "--timeout", "1"});
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "note      : the simulation did not finish within 1s\n")) << r.out;
  EXPECT_EQ(leftoverProcesses(s.work()), std::vector<int>{});
}

}  // namespace
}  // namespace tarn::ctl
