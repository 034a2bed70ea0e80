// --cxx-probe: runs the C++ compiler a verilator build would use, in the
// environment such a build gets, and prints everything it learns (the
// folders put on PATH, three probe steps with their whole output, where the
// compiler's libraries come from, and whether verilator's run-time source
// compiles). For finding out why a build fails on a machine.
#include <filesystem>

#include <fmt/format.h>

#include "core/platform/platform.hpp"
#include "core/textutil/textutil.hpp"
#include "core/tools/cxxprobe.hpp"
#include "core/tools/env.hpp"
#include "core/tools/pe.hpp"
#include "core/tools/toolchain_dirs.hpp"
#include "tarnwick/app/cli.hpp"
#include "tarnwick/app/modes.hpp"
#include "tarnwick/app/setup.hpp"
#include "tarnwick/app/text.hpp"

namespace tarn::app {

namespace fs = std::filesystem;

namespace {

// The output of a compiler run, one "  | " line per line that is not blank;
// `whenEmpty` when there is none.
void outputBlock(Console& con, std::string_view output, std::string_view whenEmpty) {
  while (output.ends_with('\n')) output.remove_suffix(1);
  bool any = false;
  for (std::string_view rest = output; !rest.empty();) {
    const auto nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl);
    if (line.find_first_not_of(" \t\r\v\f") != std::string_view::npos) {
      con.outf("  | {}\n", line);
      any = true;
    }
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  if (!any) con.line(whenEmpty);
}

// The PATH a build gets, shortened to its first eight entries.
void pathLine(Console& con, const tools::EnvList& env) {
  auto path = tools::LookupEnv(env, "PATH", true);
  if (!path) return;
  const char sep = platform::pathListSeparator();
  std::vector<std::string> entries;
  std::string_view rest = *path;
  while (true) {
    const auto at = rest.find(sep);
    entries.emplace_back(rest.substr(0, at));
    if (at == std::string_view::npos) break;
    rest.remove_prefix(at + 1);
  }
  const std::size_t count = entries.size();
  if (entries.size() > 8) {
    entries.resize(8);
    entries.emplace_back("...");
  }
  con.outf("PATH      : {} ({} entries)\n", textutil::Join(entries, std::string(1, sep)), count);
}

// The verilator run-time check; true when it failed.
bool runtimeCheck(Console& con, const std::string& compiler, const std::string& verilatorPath,
                  const tools::EnvList& env) {
  const std::string root = tools::VerilatorRoot(verilatorPath);
  con.line(kRule);
  con.outf("verilator root    : {}\n", root);
  // An empty answer of the check also means "could not check": say which.
  if (root.empty()) {
    con.line("verilator runtime : not checked (no verilator root was found next to " + verilatorPath + ")");
    return false;
  }
  const fs::path source = fs::path(root) / "include" / "verilated.cpp";
  if (!tools::fileExists(source)) {
    con.line("verilator runtime : not checked (" + source.string() + " does not exist)");
    return false;
  }
  const std::string problem = tools::VerilatorRuntimeProblem(compiler, root, env);
  if (problem.empty()) {
    con.line("verilator runtime : ok (the model source compiles)");
    return false;
  }
  con.outf("verilator runtime : {}\n", problem);
  std::vector<std::string> args{"-v"};
  for (auto& a : tools::VerilatorRuntimeArguments(root)) args.push_back(std::move(a));
  const tools::VerboseRun run = tools::RunCompilerVerbose(compiler, args, env);
  con.outf("  command: {} {}\n", compiler, textutil::Join(args, " "));
  outputBlock(con, run.Output, fmt::format("  | (no output at all; {})", run.Err));
  return true;
}

}  // namespace

int runCxxProbeCLI(const std::vector<std::string>& args) {
  Console con;
  const context::Context s = loadSetup(con);
  std::string compiler = getOpt(args, "--cxx", "");
  if (compiler.empty()) compiler = s.Tools().Get("gxx").Path;
  if (compiler.empty()) {
    con.err("no C++ compiler found; pass --cxx <path>\n");
    return 2;
  }

  // The environment a verilator build of the window gets with this
  // compiler: the one given, not the one detected.
  const std::vector<std::string> roots = tools::MsysRoots();
  const tools::EnvList env = s.BuildEnvFor(compiler);
  const std::vector<std::string> buildDirs = tools::BuildPathDirsForExport(compiler, roots);
  con.outf("compiler  : {}\n", compiler);
  con.outf("msys2     : {}\n", textutil::Join(roots, " "));
  con.outf("build PATH: {}\n", textutil::Join(buildDirs, " "));
  pathLine(con, env);

  int failures = 0;
  auto steps = tools::RunCxxProbeSteps(compiler, env);
  if (!steps) {
    con.line(kRule);
    con.outf("the compiler probe could not be set up: {}\n", steps.error().text());
    ++failures;
  } else {
    for (const auto& step : *steps) {
      con.line(kRule);
      if (step.ExitErr.empty()) {
        con.outf("{}: ok\n", step.Label);
      } else {
        con.outf("{}: FAILED ({})\n", step.Label, step.ExitErr);
        ++failures;
      }
      std::string command = compiler;
      for (const auto& a : step.Argv) command += " " + a;
      con.outf("  command: {}\n", command);
      outputBlock(con, step.Output, "  | (no output at all)");
    }
  }

  for (const auto& program : tools::CompilerChildren(compiler)) {
    for (const auto& line : tools::DllImportOrigins(program, buildDirs, env)) con.outf("  {}\n", line);
  }
  if (auto missing = tools::MissingCompilerDLLs(compiler); !missing.empty()) {
    con.line(kRule);
    con.outf("runtime libraries : {} needs {}, which was not found next to it\n", compiler, textutil::Join(missing, ", "));
  }
  if (auto problems = tools::ToolchainDllProblems(compiler, buildDirs); !problems.empty()) {
    con.line(kRule);
    con.line("tool chain libraries:");
    for (const auto& p : problems) con.outf("  {}\n", p);
  }
  if (s.Tools().Found("verilator") && runtimeCheck(con, compiler, s.Tools().Get("verilator").Path, env)) ++failures;

  (void)con.flush();
  return failures > 0 ? 1 : 0;
}

}  // namespace tarn::app
