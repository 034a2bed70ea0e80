#pragma once
// The command-line modes of tarnwick. Each takes the arguments after its mode
// word, writes its report to standard output and its problems to standard
// error, and returns the process exit code.
#include <string>
#include <vector>

#include "core/tools/toolset.hpp"
#include "tarnwick/app/console.hpp"

namespace tarn::app {

// "--selftest [--json]": the tools as the window would detect them. 0, or 2
// when the JSON document could not be written.
int runSelfTest(const std::vector<std::string>& args);

// "--lint-cli": lint engines over a folder or a file list. 0 no errors, 1
// errors found, 2 bad input, every engine failed or the report not written.
int runLintCLI(const std::vector<std::string>& args);

// "--cxx-probe [--cxx p]": the C++ compiler run verbosely in the build
// environment. 0 all passed, 1 a step failed, 2 no compiler.
int runCxxProbeCLI(const std::vector<std::string>& args);

// "--toolchains [--msys2 d] [--git d]": record the folders, show the tool
// chain and repair verilated.mk when it is complete.
int runToolchains(const std::vector<std::string>& args);
// "--fix-verilator [--root d] [--cxx p] [--ar p]".
int runFixVerilator(const std::vector<std::string>& args);
// "--fix-slang [--path exe]".
int runFixSlang(const std::vector<std::string>& args);

// The verilated.mk repair shared by --toolchains and --fix-verilator.
int fixVerilatorBuildPaths(Console& con, const tools::Set& set, const std::string& exeDir,
                           const std::vector<std::string>& args);

}  // namespace tarn::app
