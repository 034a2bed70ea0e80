#pragma once
// Environment lists for child processes ("NAME=value" texts) and the pieces
// that C++ builds and Verilator runs add to them. Nothing here changes the
// program's own environment.
//
// Names follow the system's rule: compared without regard to case on Windows,
// exactly on Linux. The functions that take a `caseInsensitive` flag apply the
// rule they are given; the others use the platform's.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/tools/toolset.hpp"

namespace tarn::tools {

using EnvList = std::vector<std::string>;

// True when this system compares environment names without regard to case.
bool EnvNamesFoldCase();

// The name of an entry: the text before its first '=', or the whole entry when
// it has none; upper-cased when names fold case.
std::string EnvKey(std::string_view entry, bool caseInsensitive);
std::string EnvKey(std::string_view entry);

// Merges lists in order: empty entries are skipped, a later entry replaces an
// earlier one of the same name in its place (its spelling of the name
// included), new names are appended.
EnvList MergeEnvLists(const std::vector<const EnvList*>& lists, bool caseInsensitive);

template <typename... More>
EnvList MergeEnv(bool caseInsensitive, const EnvList& base, const More&... more) {
  return MergeEnvLists({&base, &more...}, caseInsensitive);
}
template <typename... More>
EnvList MergeEnv(const EnvList& base, const More&... more) {
  return MergeEnvLists({&base, &more...}, EnvNamesFoldCase());
}

// The value of the first entry holding '=' whose name matches; entries
// without '=' never match.
std::optional<std::string> LookupEnv(const EnvList& list, std::string_view name,
                                     bool caseInsensitive);
std::optional<std::string> LookupEnv(const EnvList& list, std::string_view name);

// The folder in front of an old PATH value, joined with the system's list
// separator; the folder alone when the old value is empty.
std::string PrependPath(std::string_view dir, std::string_view oldValue);

// Folders a build puts in front of PATH: the compiler's own folder (when it
// exists), then each root's ucrt64/bin, mingw64/bin, clang64/bin and usr/bin
// that exist, each folder once.
std::vector<std::string> BuildPathDirsForExport(const std::string& compilerPath,
                                                const std::vector<std::string>& msysRoots);

// The environment of a build, lint run or built model: the merged lists with
// the build folders put in front of PATH (nothing added when there are none).
EnvList BuildEnvLists(const std::string& compilerPath, const std::vector<std::string>& msysRoots,
                      const std::vector<const EnvList*>& lists, bool caseInsensitive);

template <typename... More>
EnvList BuildEnv(const std::string& compilerPath, const std::vector<std::string>& msysRoots,
                 const EnvList& base, const More&... more) {
  return BuildEnvLists(compilerPath, msysRoots, {&base, &more...}, EnvNamesFoldCase());
}

// "MAKE=<path with forward slashes>" when the make program found is not
// called make or gmake (so Verilator's make files call it by its own name);
// nothing otherwise.
EnvList MakeEnv(const Set* s);

// VERILATOR_ROOT (when the given program environment has none and the
// verilator found is a binary whose root can be found), then MakeEnv.
EnvList VerilatorEnv(const Set* s, const EnvList& programEnv);
EnvList VerilatorEnv(const Set* s);  // with the program's own environment

// Verilator's installation root for the executable at `verilatorPath`: the
// first of ../share/verilator, ../../share/verilator, .. and the folder itself
// whose include folder holds one of verilated.mk, verilated_std.sv,
// verilated_std_waiver.vlt. Empty when none does.
std::string VerilatorRoot(const std::string& verilatorPath);

// The list's VERILATOR_ROOT value, trimmed; empty when it has none.
std::string VerilatorRootFromEnv(const EnvList& list);

// The file begins with "#!".
bool IsScriptLauncher(const std::filesystem::path& p);

// Verilator is a binary whose root is neither set in the build environment
// nor found beside it: its builds will fail to find their make files.
bool VerilatorEnvMissingRoot(const Set* s, const EnvList& buildEnv);

// Existence tests: any error of the query counts as "does not exist"; a file
// exists only when it is not a folder.
bool dirExists(const std::filesystem::path& p);
bool fileExists(const std::filesystem::path& p);

}  // namespace tarn::tools
