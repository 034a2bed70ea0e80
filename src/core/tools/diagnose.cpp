// Gathering the tool-chain findings of a Verilator build.
#include "core/tools/diagnose.hpp"

#include "core/tools/cxxprobe.hpp"
#include "core/tools/pe.hpp"
#include "core/tools/shell.hpp"
#include "core/tools/toolchain_dirs.hpp"

namespace tarn::tools {

// Runs four separate diagnoses and only collects their texts. The compiler is the gxx tool's path
// and the root is derived from verilator's path; either may be empty when the set lacks that tool.
VerilatorToolchainFindings DiagnoseVerilatorToolchain(const Set& set, const std::string& programDir,
                                                      const EnvList& env) {
  VerilatorToolchainFindings out;
  const std::string cxx = set.Get("gxx").Path;
  const std::string root = VerilatorRoot(set.Get("verilator").Path);
  out.CxxProblem = CppToolchainProblemEnv(cxx, env);
  out.RuntimeProblem = VerilatorRuntimeProblem(cxx, root, env);
  // The DLL check gets the compiler's own folder followed by each existing MSYS2 bin folder, with
  // duplicates left out.
  out.DllProblems = ToolchainDllProblems(cxx, BuildPathDirsForExport(cxx, MsysRoots()));
  out.MakefileIssues = VerilatedMakefileIssues(root, FindPosixShell(programDir));
  return out;
}

}  // namespace tarn::tools
