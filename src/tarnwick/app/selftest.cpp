// --selftest: detect the tools exactly as the window does and print what was
// found, as a page for a person or one JSON document for scripts. Changes no
// file; the compiler probes work in temporary folders.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/lint/lint.hpp"
#include "core/platform/platform.hpp"
#include "core/textutil/json.hpp"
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

std::string capableText(bool capable) {
  return capable ? "available (g++/make found)"
                 : "unavailable (needs g++ and make; simulation via iverilog still works)";
}

namespace {

using Json = nlohmann::ordered_json;

Json selfTestReport(const Setup& s) {
  Json j = Json::object();
  j["exeDir"] = s.exeDir;
  j["configPath"] = s.load.path.string();
  j["backend"] = s.cfg().Backend;
  Json rows = Json::array();
  for (auto key : selftestOrder) {
    const tools::Tool t = s.tools.Get(key);
    Json row = Json::object();
    row["key"] = std::string(key);
    row["name"] = t.Name;
    row["path"] = t.Path;
    row["version"] = t.Version;
    row["found"] = t.Found;
    if (!t.Err.empty()) row["error"] = t.Err;
    rows.push_back(std::move(row));
  }
  j["tools"] = std::move(rows);
  j["verilatorSimulateCapable"] = s.tools.CanVerilatorSimulate();
  return j;
}

int writeJSON(Console& con, const Setup& s) {
  auto text = textutil::ToJson(selfTestReport(s), textutil::JsonOptions{.indented = true, .trailingNewline = true});
  if (!text) {
    con.errf("encode: {}\n", text.error().text());
    return 2;
  }
  con.out(*text);
  if (auto e = con.flush()) {
    con.errf("encode: {}\n", e->text());
    return 2;
  }
  return 0;
}

void verilatorBlock(Console& con, const Setup& s) {
  const tools::Tool verilator = s.tools.Get("verilator");
  const std::string root = tools::VerilatorRoot(verilator.Path);
  if (!root.empty()) {
    con.outf("verilator root      : {}\n", root);
  } else {
    con.outf("verilator root      : not found next to {}\n", verilator.Path);
    con.line("                      set VERILATOR_ROOT in the configuration (env) if verilator reports missing includes");
  }

  const tools::Tool gxx = s.tools.Get("gxx");
  const std::string& compiler = gxx.Path;
  if (!gxx.Note.empty()) {
    con.line(kRule);
    con.line("C++ tool chain     : " + gxx.Note);
  }

  const std::vector<std::string> roots = tools::MsysRoots();
  const tools::EnvList env =
      tools::BuildEnv(compiler, roots, platform::currentEnvironment(), tools::EnvList{"NO_COLOR=1"});
  const std::vector<std::string> buildDirs = tools::BuildPathDirsForExport(compiler, roots);
  if (!buildDirs.empty()) con.outf("build PATH          : {}\n", fmt::join(buildDirs, " "));

  for (const auto& problem : tools::ToolchainDllProblems(compiler, buildDirs)) {
    con.line(kRule);
    con.line("C++ tool chain     : " + problem);
  }
  if (std::string problem = tools::CppToolchainProblemEnv(compiler, env); !problem.empty()) {
    con.line(kRule);
    con.line("C++ tool chain     : " + problem);
  }

  const tools::ShellStatus shell = tools::POSIXShellStatus(s.exeDir);
  if (std::string dir = tools::FindPosixShell(s.exeDir); !dir.empty()) {
    con.outf("posix shell (make)  : {}\n", dir);
  } else if (shell.Dir.empty() && shell.Problems.empty()) {
    con.line("posix shell (make)  : found on PATH");
  }
  for (const auto& problem : shell.Problems) {
    con.line(kRule);
    con.line("posix shell (make)  : " + problem);
  }
}

int writeText(Console& con, const Setup& s) {
  const auto unsupported = s.tools.UnsupportedTools();
  auto isUnsupported = [&](std::string_view key) {
    return std::ranges::find(unsupported, key) != unsupported.end();
  };

  const unsigned codePage = tools::SystemActiveCodePage();
  std::string suffix;
  if (isUnsupported("slang")) {
    suffix = " (slang is disabled on this Windows build - see the notes below)";
  } else if (codePage == 65001) {
    suffix = " (UTF-8, slang can start)";
  }
  con.outf("tarnwick {} tool chain self-test\n", appVersion);
  con.outf("program directory : {}\n", orNone(s.exeDir));
  con.outf("configuration     : {}\n", orNone(s.load.path.string()));
  con.outf("default backend   : {}\n", s.cfg().Backend);
  con.outf("code page         : {}{}\n", codePage, suffix);

  con.line(kRule);
  con.outf("{:<12} {:<7} {:<30} {}\n", "TOOL", "STATUS", "VERSION", "PATH");
  con.line(kRule);
  int present = 0;
  for (auto key : selftestOrder) {
    const tools::Tool t = s.tools.Get(key);
    std::string status = "missing";
    std::string version = t.Version;
    if (isUnsupported(key)) {
      status = "skip";
      version = "cannot run on this OS build";
    } else if (t.Found) {
      status = "ok";
    }
    if (status != "missing") ++present;
    const std::string where = t.Path.empty() ? t.Err : t.Path;
    con.outf("{:<12} {:<7} {:<30} {}\n", key, status, truncateMiddle(version, 30), truncateMiddle(where, 60));
  }

  con.line(kRule);
  con.outf("verilator simulation: {}\n", capableText(s.tools.CanVerilatorSimulate()));
  const auto engines = lint::EnginesAvailable(&s.tools, {"verilator", "verible", "slang", "iverilog"});
  con.outf("lint engines ready  : {}\n", joinComma(engines));

  const auto& chains = s.cfg().Toolchains;
  if (!chains.MSYS2.empty() || !chains.Git.empty()) {
    con.outf("toolchains (set)    : msys2={} git={}\n", orNone(chains.MSYS2), orNone(chains.Git));
    con.outf("shell for make      : {}\n", orNone(tools::ConfiguredShellDir()));
  }

  if (s.tools.Found("verilator")) verilatorBlock(con, s);

  for (auto key : selftestOrder) {
    const tools::Tool t = s.tools.Get(key);
    if (isUnsupported(key)) {
      con.line(kRule);
      con.outf("{}: {}\n", key, t.UnsupportedReason);
      con.line("  the engine is disabled automatically; it works again on a newer Windows build");
    } else if (t.Found) {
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

int runSelfTest(const std::vector<std::string>& args) {
  Console con;
  const Setup s = loadSetup(con);
  return hasFlag(args, "--json") ? writeJSON(con, s) : writeText(con, s);
}

}  // namespace tarn::app
