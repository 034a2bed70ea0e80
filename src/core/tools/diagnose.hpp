#pragma once
// What the tool chain of a Verilator build says about itself: the compiler
// probes, the run-time libraries, and the make file's recorded tool names,
// gathered once for both front ends. Nothing is changed; every finding is a
// text of the diagnosis it comes from (empty when that one found nothing).
#include <string>
#include <vector>

#include "core/tools/env.hpp"
#include "core/tools/toolset.hpp"

namespace tarn::tools {

struct VerilatorToolchainFindings {
  std::string CxxProblem;                   // CppToolchainProblemEnv of the compiler
  std::string RuntimeProblem;               // VerilatorRuntimeProblem of compiler and root
  std::vector<std::string> DllProblems;     // ToolchainDllProblems over the build folders
  std::vector<std::string> MakefileIssues;  // VerilatedMakefileIssues with the POSIX shell found
};

// The compiler is the tool "gxx" of the set, the root VerilatorRoot of the
// tool "verilator"; `env` is the build's environment (the probes run the
// compiler in it) and `programDir` where the POSIX shell is looked for.
VerilatorToolchainFindings DiagnoseVerilatorToolchain(const Set& set, const std::string& programDir,
                                                      const EnvList& env);

}  // namespace tarn::tools
