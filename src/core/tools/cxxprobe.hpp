#pragma once
// Can this C++ compiler really build a program here? Compiles and links a
// tiny probe program in a temporary folder and turns a failure into a plain
// diagnosis text (empty = no problem). Also: the check that Verilator's own
// run-time source compiles, the verbose step-by-step probe, the compiler's
// missing run-time DLLs, the other compilers on the machine, and the swap of
// a compiler that fails the probe for one that passes.
//
// Every compiler run is a child started from an argument list (never through
// a shell) in the current folder, with both output streams collected into one
// text. Each run has a time limit at which its whole process group is ended,
// so a compiler that hangs cannot freeze start-up or a compile.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/textutil/error.hpp"
#include "core/tools/env.hpp"
#include "core/tools/toolset.hpp"

namespace tarn::tools {

// Time limits of the compiler runs: one step of the probe, and the check of
// Verilator's run-time source (a large file).
inline constexpr std::chrono::seconds kCompilerRunLimit{60};
inline constexpr std::chrono::seconds kRuntimeCheckLimit{180};

// One step of the verbose probe.
struct CxxProbeResult {
  std::string Label;              // "version", "syntax check" or "link"
  std::vector<std::string> Argv;  // compiler arguments, without the compiler
  std::string Output;             // both streams in arrival order
  std::string ExitErr;            // run error; empty when it exited with 0
};

// A probe maps a compiler path to a diagnosis; empty = the compiler passed.
using CompilerProbe = std::function<std::string(const std::string&)>;

// Diagnosis of the compiler: empty when it can syntax-check and link the
// probe program (or when the probe cannot be set up). An empty environment
// list means the program's own environment; otherwise it is the whole
// environment of the child.
std::string CppToolchainProblemEnv(const std::string& compiler, const EnvList& env);
// With the program's environment: the probe detection uses.
std::string CppToolchainProblem(const std::string& compiler);

struct VerboseRun {
  std::string Output;
  std::string Err;  // empty when the compiler exited with 0
};
// One compiler run with the output and the error text; both empty for an
// empty compiler path.
VerboseRun RunCompilerVerbose(const std::string& compiler, const std::vector<std::string>& args,
                              const EnvList& env);

// -fsyntax-only -std=c++17 -I<root>/include -I<root>/include/vltstd
// <root>/include/verilated.cpp
std::vector<std::string> VerilatorRuntimeArguments(const std::string& verilatorRoot);
// Empty when a path is empty, when the root has no include/verilated.cpp, or
// when the run-time source compiles.
std::string VerilatorRuntimeProblem(const std::string& compiler, const std::string& verilatorRoot,
                                    const EnvList& env);

// The MinGW-w64 run-time DLL patterns that match nothing beside the compiler,
// as written. Always empty on Linux, where the system loader finds a
// compiler's libraries and no DLLs sit beside it.
std::vector<std::string> MissingCompilerDLLs(const std::string& compiler);

// Other compilers on the machine, in trial order: tools/*/bin/g++ and then
// tools/*/*/bin/g++ below the program folder (each pattern's matches in byte
// order), the compilers of the MSYS2 roots, then g++ on PATH; each file once.
std::vector<std::string> CompilerCandidates(const std::string& programDir);

// When the Set's compiler fails `probe`, the first candidate that passes
// replaces its Path (and its Version, read again), with a Note naming both.
// Returns the new path, or empty when nothing was changed.
std::string RecoverCompiler(Set* set, const std::string& programDir, const CompilerProbe& probe);

// Version, syntax check and link with -v, each run whatever became of the one
// before. Empty when the probe cannot be set up.
std::vector<CxxProbeResult> RunCxxProbe(const std::string& compiler, const EnvList& env);
// The same, with the reason when the probe folder or its source cannot be
// made (no step runs then).
Expected<std::vector<CxxProbeResult>> RunCxxProbeSteps(const std::string& compiler, const EnvList& env);

// ---- Module-private, visible for tests ------------------------------------

struct CompilerRun {
  std::string Output;  // both streams in arrival order
  std::string Err;     // start error, "exit status N" or "timed out after ..."; empty on success
  bool TimedOut = false;
};
// Most output bytes one run keeps; the rest is read and dropped, so a program
// that floods its output until the time limit cannot exhaust memory.
inline constexpr std::size_t kMaxRunOutput = 8u << 20;
// Runs a program to its end or to `limit` (0 = none), when the whole process
// group is ended. Empty `env` = the program's environment. Output beyond
// kMaxRunOutput bytes is dropped.
CompilerRun runLimited(const std::vector<std::string>& argv, const EnvList& env,
                       std::chrono::nanoseconds limit);

// The diagnosis with explicit time limit per compiler run.
std::string cppToolchainProblemWithin(const std::string& compiler, const EnvList& env,
                                      std::chrono::nanoseconds limit);
std::string verilatorRuntimeProblemWithin(const std::string& compiler, const std::string& root,
                                          const EnvList& env, std::chrono::nanoseconds limit);

bool notAnExecutable(std::string_view runErr, std::string_view output);
bool denied(std::string_view runErr, std::string_view output);
std::string firstLines(std::string_view text, std::size_t n);
std::string indent(std::string_view text);

// Wildcard test of one path: a plain path matches an existing file; a pattern
// ("*", "?", "[...]" in its file name) matches when some entry of its folder
// does.
bool hasGlobMatch(const std::string& pathOrPattern);
bool wildcardMatch(std::string_view pattern, std::string_view name);
// The patterns (as written) with no match in `dir`.
std::vector<std::string> missingDLLsIn(const std::string& dir);

// The probe program's source text.
std::string_view probeSource();

}  // namespace tarn::tools
