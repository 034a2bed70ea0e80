#pragma once
// Tool-chain folders: the MSYS2 and Git for Windows installations the C++
// side of the tool chain and the POSIX shell come from. Turns folder texts a
// user typed or picked into installation roots, keeps the configured pair as
// process-wide state, derives the shell and compiler folders of a root, and
// finds the MSYS2 installations on the machine. Runs no program and writes no
// file; nothing here fails.
//
// Path texts follow the system's rules: on Windows backslashes and lexical
// cleaning by Windows rules (C: cleans to "C:."); on Linux forward slashes and
// POSIX cleaning. The *Rules forms take the rule set as a flag so both can be
// exercised anywhere. There are no MSYS2 installations on Linux: MsysRoots()
// is always empty there.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarn::tools {

// Said after the folders were recorded where no search of a build uses them
// (everywhere but Windows), so a user does not expect them to take effect.
inline constexpr std::string_view kFoldersRecordedNote =
    "the msys2 and Git folders are recorded for Windows only; here the C++ compiler, make and sh are taken "
    "from PATH";

// Stores the normalised MSYS2 and Git folders; when the pair differs from the
// one held, the cached MSYS2 roots are dropped. Called by detection.
void SetConfiguredToolchains(std::string_view msys2, std::string_view git);
// The pair stored last (empty at start).
std::string ConfiguredMSYS2();
std::string ConfiguredGit();

// The shell folder of the configured Git root, else of the configured MSYS2
// root, else empty.
std::string ConfiguredShellDir();

// A folder picked inside an installation becomes its root:
// C:\msys64\ucrt64\bin -> C:\msys64, C:\Program Files\Git\usr\bin ->
// C:\Program Files\Git. Only names are looked at, never the file system.
std::string NormalizeMSYS2Root(std::string_view folder);
std::string NormalizeGitRoot(std::string_view folder);

// The first of root/usr/bin and root/bin holding the shell ("sh" with the
// executable suffix) as a file; empty when none does or the root is empty.
std::string shellDirOf(std::string_view root);

// root/ucrt64/bin, root/mingw64/bin, root/clang64/bin and root/bin, whether or
// not they exist; empty for an empty root.
std::vector<std::string> compilerEnvDirs(std::string_view root);

// The MSYS2 roots on this machine, scanned anew at every call (none on Linux).
std::vector<std::string> MsysRoots();
// The same, for callers outside the module.
std::vector<std::string> MsysRootsForExport();
// The roots scanned at most once per configured pair (detection only).
std::vector<std::string> cachedMsysRoots();

// ---- Module-private, visible for tests ------------------------------------

// Lexical cleaning: Windows rules (separators become '\', "C:" -> "C:.") or
// POSIX rules ('/' only; an empty path gives ".").
std::string cleanPathRules(std::string_view path, bool windows);
// Joins elements with the rule set's separator, then cleans.
std::string joinPathRules(std::string_view base, const std::vector<std::string_view>& elems,
                          bool windows);

// Cleans a typed folder: blanks and surrounding double quotes trimmed, trailing
// separators dropped, cleaned lexically. A lone separator stays as it is.
std::string cleanDirInputRules(std::string_view text, bool windows);

// Walks up from the folder while its last element (lower-cased) is one of
// `names`, at most `limit` steps, never above the root or a drive letter.
std::string normalizeByWalkingUpRules(std::string_view folder, int limit,
                                      const std::vector<std::string_view>& names, bool windows);
std::string normalizeByWalkingUp(std::string_view folder, int limit,
                                 const std::vector<std::string_view>& names);

std::vector<std::string> compilerEnvDirsRules(std::string_view root, bool windows);

// The MSYS2 scan of Windows with its inputs given: the configured root, the
// values of USERPROFILE and ProgramFiles, and the folder-existence test. The
// drive letters C to Z are tried as fixed texts.
std::vector<std::string> msysRootsScan(std::string_view configured, std::string_view userProfile,
                                       std::string_view programFiles,
                                       const std::function<bool(const std::string&)>& dirExistsFn);

}  // namespace tarn::tools
