// --selftest: detect the tools exactly as the window does and print what was
// found, as a page for a person or one JSON document for scripts. Changes no
// file; the compiler probes work in temporary folders.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/lint/lint.hpp"
#include "core/platform/platform.hpp"
#include "core/textutil/textutil.hpp"
#include "core/tools/advice.hpp"
#include "core/tools/cxxprobe.hpp"
#include "core/tools/env.hpp"
#include "core/tools/manifest.hpp"
#include "core/tools/pe.hpp"
#include "core/tools/shell.hpp"
#include "core/tools/toolchain_dirs.hpp"
#include "tarnwick/app/cli.hpp"
#include "tarnwick/app/modes.hpp"
#include "tarnwick/app/selftest.hpp"
#include "tarnwick/app/setup.hpp"
#include "tarnwick/app/text.hpp"

namespace tarn::app {

// The window's tool-status view shares this wording; the false case still names iverilog as a way
// to simulate.
std::string capableText(bool capable) {
  return capable ? "available (g++/make found)"
                 : "unavailable (needs g++ and make; simulation via iverilog still works)";
}

namespace {

using Json = nlohmann::ordered_json;

// The JSON form of the self-test: ordered_json keeps the keys in the order they are set here,
// there is one row per tool in detection order, and note and error appear only when they hold
// text.
Json selfTestReport(const context::Context& s) {
  Json j = Json::object();
  j["exeDir"] = s.ExeDir().string();
  j["configPath"] = s.ConfigPath().string();
  j["backend"] = s.Config().Backend;
  Json rows = Json::array();
  for (auto key : tools::ToolKeys()) {
    const tools::Tool t = s.Tools().Get(key);
    Json row = Json::object();
    row["key"] = std::string(key);
    row["name"] = t.Name;
    row["path"] = t.Path;
    row["version"] = t.Version;
    row["found"] = t.Found;
    // Why a found tool shows no version (GTKWave without a display), as the
    // console program's report says it.
    if (!t.Note.empty()) row["note"] = t.Note;
    if (!t.Err.empty()) row["error"] = t.Err;
    rows.push_back(std::move(row));
  }
  j["tools"] = std::move(rows);
  // A plain boolean here, where the text report words it with capableText.
  j["verilatorSimulateCapable"] = s.Tools().CanVerilatorSimulate();
  return j;
}

// Details that only matter once verilator is found: its root, the C++ tool chain notes and
// problems, the build PATH and the POSIX shell that make needs.
void verilatorBlock(Console& con, const context::Context& s) {
  const tools::Tool verilator = s.Tools().Get("verilator");
  const std::string root = tools::VerilatorRoot(verilator.Path);
  // An empty root means none was found beside the verilator binary, so the report advises setting
  // VERILATOR_ROOT.
  if (!root.empty()) {
    con.outf("verilator root      : {}\n", root);
  } else {
    con.outf("verilator root      : not found next to {}\n", verilator.Path);
    con.line("                      set VERILATOR_ROOT in the configuration (env) if verilator reports missing includes");
  }

  const tools::Tool gxx = s.Tools().Get("gxx");
  const std::string& compiler = gxx.Path;
  if (!gxx.Note.empty()) {
    con.line(kRule);
    con.line("C++ tool chain     : " + gxx.Note);
  }

  // What a verilator build of the window gets.
  const tools::EnvList env = s.BuildEnv();
  // The same directories are then checked for tool chain DLL problems, so an empty list is still
  // passed on.
  const std::vector<std::string> buildDirs = tools::BuildPathDirsForExport(compiler, tools::MsysRoots());
  if (!buildDirs.empty()) con.outf("build PATH          : {}\n", fmt::join(buildDirs, " "));

  for (const auto& problem : tools::ToolchainDllProblems(compiler, buildDirs)) {
    con.line(kRule);
    con.line("C++ tool chain     : " + problem);
  }
  if (std::string problem = tools::CppToolchainProblemEnv(compiler, env); !problem.empty()) {
    con.line(kRule);
    con.line("C++ tool chain     : " + problem);
  }

  const tools::ShellStatus shell = tools::POSIXShellStatus(s.ExeDir().string());
  // A shell found next to the program wins; "found on PATH" is printed only when the status names
  // neither a folder nor a problem, and each problem is listed either way.
  if (std::string dir = tools::FindPosixShell(s.ExeDir().string()); !dir.empty()) {
    con.outf("posix shell (make)  : {}\n", dir);
  } else if (shell.Dir.empty() && shell.Problems.empty()) {
    con.line("posix shell (make)  : found on PATH");
  }
  for (const auto& problem : shell.Problems) {
    con.line(kRule);
    con.line("posix shell (make)  : " + problem);
  }
}

// The text report always returns 0, even when no tool is found; only the JSON path can return 2.
int writeText(Console& con, const context::Context& s) {
  const auto unsupported = s.Tools().UnsupportedTools();
  auto isUnsupported = [&](std::string_view key) {
    return std::ranges::find(unsupported, key) != unsupported.end();
  };

  const unsigned codePage = tools::SystemActiveCodePage();
  std::string suffix;
  // A disabled slang takes precedence over the code-page note; a code page other than 65001 gets
  // no suffix at all.
  if (isUnsupported("slang")) {
    suffix = " (slang is disabled on this Windows build - see the notes below)";
  } else if (codePage == 65001) {
    suffix = " (UTF-8, slang can start)";
  }
  con.outf("tarnwick {} tool chain self-test\n", appVersion);
  con.outf("program directory : {}\n", orNone(s.ExeDir().string()));
  con.outf("configuration     : {}\n", orNone(s.ConfigPath().string()));
  con.outf("default backend   : {}\n", s.Config().Backend);
  con.outf("code page         : {}{}\n", codePage, suffix);

  con.line(kRule);
  con.outf("{:<12} {:<7} {:<30} {}\n", "TOOL", "STATUS", "VERSION", "PATH");
  con.line(kRule);
  int present = 0;
  for (auto key : tools::ToolKeys()) {
    const tools::Tool t = s.Tools().Get(key);
    std::string status = "missing";
    std::string version = t.Version;
    // An unsupported tool shows skip even when found. Skip and ok both count as present; for
    // example one skip, one ok and one missing give present = 2, and the "no tools" line appears
    // only when every tool is missing.
    if (isUnsupported(key)) {
      status = "skip";
      version = "cannot run on this OS build";
    } else if (t.Found) {
      status = "ok";
    }
    if (status != "missing") ++present;
    // A tool without a path shows its detection error in the path column instead.
    const std::string where = t.Path.empty() ? t.Err : t.Path;
    // Version and path are shortened in the middle to 30 and 60 characters so the columns stay
    // aligned.
    con.outf("{:<12} {:<7} {:<30} {}\n", key, status, textutil::TruncateMiddle(version, 30), textutil::TruncateMiddle(where, 60));
  }

  con.line(kRule);
  con.outf("verilator simulation: {}\n", capableText(s.Tools().CanVerilatorSimulate()));
  const auto engines = lint::EnginesAvailable(&s.Tools(), config::LintEnginesInRunOrder());
  con.outf("lint engines ready  : {}\n", textutil::Join(engines, ", "));

  const auto& chains = s.Config().Toolchains;
  // The configured-toolchain lines appear only when MSYS2 or Git is set.
  if (!chains.MSYS2.empty() || !chains.Git.empty()) {
    con.outf("toolchains (set)    : msys2={} git={}\n", orNone(chains.MSYS2), orNone(chains.Git));
    con.outf("shell for make      : {}\n", orNone(tools::ConfiguredShellDir()));
  }

  if (s.Tools().Found("verilator")) verilatorBlock(con, s);

  // A second pass after the table, so the per-tool explanations follow the summary rather than
  // breaking it up.
  for (auto key : tools::ToolKeys()) {
    const tools::Tool t = s.Tools().Get(key);
    if (isUnsupported(key)) {
      con.line(kRule);
      con.outf("{}: {}\n", key, t.UnsupportedReason);
      con.line("  the engine is disabled automatically; it works again on a newer Windows build");
    } else if (t.Found) {
      // Version and error are handed over as one text so the advice can match on either.
      std::string advice = tools::ExplainToolFailure(t.Name, t.Version + "\n" + t.Err);
      if (!advice.empty()) {
        con.line(kRule);
        con.line(advice);
      }
    }
  }
  if (present == 0) con.line("no tools were found: put them in <program dir>/tools/<tool>/bin/ or add them to PATH");
  (void)con.flush();
  return 0;
}

}  // namespace

// --json prints the report document and returns 0, or 2 when it cannot be written; otherwise the
// text page is printed. Both detect the tools through loadSetup.
int runSelfTest(const std::vector<std::string>& args) {
  Console con;
  const context::Context s = loadSetup(con);
  if (hasFlag(args, "--json")) return emitJSON(con, selfTestReport(s)) ? 0 : 2;
  return writeText(con, s);
}

}  // namespace tarn::app
