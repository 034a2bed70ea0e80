#pragma once
// The POSIX shell that make needs for the recipes of Verilator's verilated.mk,
// the basic commands beside it, and the read-only check of the tool names
// recorded in verilated.mk. Nothing here changes a file or fails: problems
// come back as texts.
//
// On Windows the shell is looked for in Git for Windows and MSYS2
// installations; elsewhere it is "sh" on PATH, then /usr/bin and /bin.
#include <string>
#include <string_view>
#include <vector>

namespace tarn::tools {

// Folders searched for the shell, in order; may hold folders that do not
// exist and the same folder twice.
std::vector<std::string> posixShellDirs(const std::string& programDir);
// The first folder of the search list holding the shell; empty when none does.
std::string FindPosixShell(const std::string& programDir);
// Empty when the shell is on PATH; else FindPosixShell. Callers put a
// non-empty result in front of a child's PATH.
std::string POSIXShellDir(const std::string& programDir);

struct ShellStatus {
  std::string Dir;                    // folder to put in front of PATH; empty when none is needed or found
  std::vector<std::string> Problems;  // empty when the shell and its commands are there
};
ShellStatus POSIXShellStatus(const std::string& programDir);

// The required commands (sh, uname, xargs, mkdir, cat, rm, basename) the folder
// lacks, in byte order; empty for an empty folder name.
std::vector<std::string> MissingPosixCommands(const std::string& folder);

// Tool names in root/include/verilated.mk that cannot work here, one text
// each in line order; empty when the file cannot be read. Of AR, CXX, LINK,
// RANLIB and OBJCACHE only values beginning with "/" are examined, and such a
// path is reported only when the repair's usability test fails for it.
std::vector<std::string> VerilatedMakefileIssues(const std::string& root, const std::string& shellDir);

// One make-file line read as an assignment NAME = value (also += and ?=).
struct MakeAssignment {
  std::string Name;
  std::string Value;
  bool Ok = false;
};
// Strict form: a value with a blank or tab must be wholly quoted.
MakeAssignment cutAssignment(std::string_view line);
// The same without that rule (for a recorded command with arguments).
MakeAssignment cutAssignmentAny(std::string_view line);

// Whether the command recorded for VERILATOR_INCLUDER can work here.
bool mkIncluderUsable(std::string_view value, const std::string& root);

// ---- Module-private, visible for tests ------------------------------------

// Index of the "#" that starts a comment (outside quotes), or npos.
std::size_t commentIndex(std::string_view line);
bool isQuoted(std::string_view s);
std::string_view unquote(std::string_view s);

}  // namespace tarn::tools
