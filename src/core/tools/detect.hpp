#pragma once
// Tool detection: finds each of the eleven outside tools once, when a program
// loads its configuration, and records path, cleaned version line or the
// reason it was not found in a Set. Never fails as a whole.
//
// Search order per tool: the configured path, the tool's sub-folders below
// <program folder>/tools (then tools/ucrt64/bin, tools/mingw64/bin,
// tools/clang64/bin), the same sub-folders below the program folder, the MSYS2
// compiler folders (g++ and make only), then PATH. Each hit is asked for its
// version with a 5-second limit. Last, slang is marked unsupported on Windows
// builds that ignore a manifest's UTF-8 code page, and a C++ compiler that
// cannot build a program is replaced by one that can.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/config.hpp"
#include "core/tools/cxxprobe.hpp"
#include "core/tools/toolset.hpp"

namespace tarn::tools {

// Detects every tool. `cfg` may be null (no configured paths, and the
// configured tool-chain folders stay as they are); `programDir` may be empty
// (then nothing beside the program is searched).
Set Detect(const config::Config* cfg, const std::string& programDir);

// The Windows build number; 0 when it cannot be read (always 0 on Linux).
unsigned OSBuildNumber();

// The text carries the assertion of a tool that needs the UTF-8 code page:
// "65001" together with "GetACP()" or "setupConsole".
bool looksLikeCodePageAssertion(std::string_view text);

// Time limit of one version probe.
inline constexpr std::chrono::seconds kVersionProbeLimit{5};

// ---- Module-private, visible for tests ------------------------------------

// One row of the tool table.
struct toolRow {
  std::string_view Key;
  std::string_view Name;
  std::vector<std::string_view> Names;    // executable names, in trial order
  std::vector<std::string_view> SubDirs;  // below tools/ and below the program folder
  std::string_view VersionSwitch;
  bool Optional = false;
};
// The eleven rows in detection order.
const std::vector<toolRow>& toolRows();
const toolRow* findToolRow(std::string_view key);

// Executable search on PATH: the path found, or nothing.
using LookupFn = std::function<std::optional<std::string>(const std::string&)>;
LookupFn pathLookup();

// Everything detection takes from the system, replaceable for tests.
struct DetectHooks {
  std::string Suffix;                                   // executable suffix
  LookupFn Lookup;                                      // PATH search
  std::function<std::vector<std::string>()> MsysRoots;  // MSYS2 roots for g++/make
  std::function<unsigned()> BuildNumber;                // Windows build number
  CompilerProbe Probe;                                  // compiler check (none: skipped)
};
DetectHooks defaultDetectHooks();
Set detectWith(const config::Config* cfg, const std::string& programDir, const DetectHooks& hooks);

// Searches one tool (first hit wins); see the search order above.
Tool probeWithRow(const std::string& configured, const std::string& programDir,
                   std::string_view suffix, const LookupFn& lookup, const toolRow& row,
                   const std::vector<std::string>& extraDirs);

// <root>/ucrt64/bin, <root>/mingw64/bin, <root>/clang64/bin per root, for
// "gxx" and "make" only.
std::vector<std::string> absoluteToolDirs(std::string_view key, const std::vector<std::string>& msysRoots);

// A found Tool for the first `dir`/<name><suffix> that is a file.
std::optional<Tool> probeDir(const std::string& dir, std::string_view suffix, const toolRow& row);

// The configured path itself when it is a file; inside a folder the first of
// <name>, <name><suffix> per name that exists (file or folder); else empty.
std::string existingWithSuffix(const std::string& path, const std::vector<std::string_view>& names,
                               std::string_view suffix);

// The cleaned first line of the tool's version output; empty when it prints
// nothing useful, cannot start or outlasts `limit` (its process group is then
// ended).
std::string versionOf(const std::string& exe, std::string_view versionSwitch);
std::string versionOfWithin(const std::string& exe, std::string_view versionSwitch,
                            std::chrono::nanoseconds limit);
// The same, but only from a run that ends with success: a tool that refuses
// the switch (Debian's sh is dash: "sh: 0: Illegal option --", exit 2) has
// no version, and its complaint is not one.
std::string answeredVersionOf(const std::string& exe, std::string_view versionSwitch);

// First non-blank line, white space collapsed, one known prefix removed
// (any case), and a long text cut before " (" when a digit precedes it.
std::string firstVersionLine(std::string_view output);
bool containsDigit(std::string_view s);

// Marks slang unsupported when the build number lies in 1..18361 and its
// version output carries the code-page assertion.
void markUnsupported(Set* set, unsigned buildNumber);

}  // namespace tarn::tools
