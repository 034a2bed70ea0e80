#pragma once
// How each outside tool is called: argument lists of the lint engines, the
// build backends, the simulation and the waveform viewer, built from the tool
// set, the file list, the working folder, the top module and the user's extra
// argument text. Pure functions: nothing is started and no file is touched.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/engines/engines.hpp"
#include "core/textutil/error.hpp"
#include "core/tools/toolset.hpp"

namespace tarn::tools {

using Args = std::vector<std::string>;

// Splits a user's argument text: blanks, tabs and line ends separate; single
// and double quotes group (an empty pair gives an empty argument); outside
// quotes a backslash takes the next byte literally; inside double quotes only
// \" and \\ are escapes; inside single quotes nothing is.
Args ShellFields(std::string_view text);

// The inverse of ShellFields: one line that splits back into `args`. An
// argument without blank, tab, line end, quote or backslash stays as it is;
// any other goes in double quotes with \" and \\ escaped; an empty one is "".
std::string ShellJoin(const Args& args);

// One display line for logs, previews and reports; never handed to a shell.
// Arguments that are empty or hold a blank, tab, quote or one of $&|<>()^ are
// put in double quotes, inner double quotes written as \".
std::string CommandLine(const Args& args);

// `path` relative to `base` with forward slashes ("." for the base itself);
// the path unchanged when base is empty, when no relative path can be formed
// or when the path lies outside the base.
std::string RelForCmd(std::string_view base, std::string_view path);

// One row of the lint-engine table (core/engines).
using EngineInfo = engines::Engine;

// The lint engines in run order.
std::span<const EngineInfo> EngineInfos();
// Tool key of an engine name ("verible" -> "verible_lint"); empty when unknown.
std::string EngineToolKey(std::string_view engine);

// File name of the Verilator model: "simV" with the system's executable suffix.
std::string BuiltBinaryName();
// The folder a Verilator build writes, below the working folder.
inline constexpr std::string_view kVerilatorBuildDir = "obj_dir";

// Lint command of one engine, built by its row of the engine table from the
// tool found in the Set (and, for Verilator, its version). Files are appended
// as given (callers pass them relative to the working folder through
// RelForCmd).
Expected<Args> LintCommand(std::string_view engine, const Set* set, const Args& files,
                           const std::string& workdir, const std::string& top,
                           std::string_view extra);

struct CompileLine {
  Args Argv;
  std::string Output;  // sim.vvp, or the model inside obj_dir
};

// Build command of a backend: exactly "verilator" selects Verilator, anything
// else Icarus Verilog.
Expected<CompileLine> CompileCommand(std::string_view backend, const Set* set, const Args& files,
                                     const std::string& workdir, const std::string& top,
                                     std::string_view extra);

// Run command of the built simulation: the Verilator model alone, or vvp -n
// (non-interactive: $stop ends the run) on sim.vvp; the model file is always
// the last argument.
Expected<Args> SimulateCommand(std::string_view backend, const Set* set,
                               const std::string& workdir);

// GTKWave on a waveform file.
Expected<Args> WaveformCommand(const Set* set, const std::string& waveFile);

// Module-private, visible for tests.
// A field of the extra text begins with "-LDFLAGS" or "--ldflags".
bool hasLinkFlagsOverride(std::string_view extra);
// A relative path that begins with '-' would be read as an option by every
// tool: it is given as "./-name".
std::string pathArg(std::string_view path);

}  // namespace tarn::tools
