#pragma once
// Windows executables read as bytes: the DLL names a program imports, and
// where Windows would load each of them from. A MinGW-w64 compiler whose
// helper programs (cc1plus, as, ld, ...) miss a DLL, or pick up a foreign copy
// from the system folder, dies at start-up without a useful message; these
// functions find that without running anything.
//
// Pure byte logic: every read is checked against the image size with 64-bit
// arithmetic, so truncated or hostile images give "not ok" or fewer names,
// never a read outside the image. Nothing here returns an error; a file that
// cannot be read or is no PE image contributes nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/textutil/error.hpp"

namespace tarn::tools {

// The imported DLL names in import-descriptor order (duplicates kept). ok is
// false for an image that is no readable PE32/PE32+ image or whose import
// table lies in no section; an import-table address of 0 is ok with no names.
struct PEImports {
  std::vector<std::string> Names;
  bool Ok = false;
};
PEImports PEDllImports(std::string_view image);

// Names of `program`'s imports (API-set names left out) that none of the
// folders holds, in import order.
std::vector<std::string> MissingDllImports(const std::string& program,
                                           const std::vector<std::string>& dirs);

// SystemRoot of the process joined with System32; on Windows C:\Windows\System32
// when SystemRoot is empty, elsewhere the empty text (there is no system folder).
std::string SystemDirectory();

// Where Windows looks for a program's DLLs: its own folder, the Windows
// folder's System32 and the Windows folder itself (SystemRoot of `env`), the
// current folder, then the extra folders. Empty and "." entries dropped, later
// duplicates (by path key) dropped.
std::vector<std::string> RuntimeDllSearchDirs(const std::string& program,
                                              const std::vector<std::string>& extraDirs,
                                              const std::vector<std::string>& env);

// One line per non-virtual import saying where it would be loaded from.
std::vector<std::string> DllImportOrigins(const std::string& program,
                                          const std::vector<std::string>& extraDirs,
                                          const std::vector<std::string>& env);

// The compiler and its companion programs (as, ld, ar, objcopy beside it and in
// each target's bin folder; collect2 and cc1plus below lib/gcc) that exist.
std::vector<std::string> CompilerChildren(const std::string& compiler);

// One line per program of CompilerChildren that imports DLLs found nowhere.
// The Windows folders searched follow the process environment's SystemRoot.
std::vector<std::string> ToolchainDllProblems(const std::string& compiler,
                                              const std::vector<std::string>& extraDirs);

// One line per DLL that Windows would take from the system folder although the
// tool chain has its own copy.
std::vector<std::string> ShadowedToolchainDlls(const std::string& compiler,
                                               const std::vector<std::string>& extraDirs,
                                               const std::string& systemDir);

// ---- Module-private, visible for tests and the manifest reader -------------

struct PEHeaderFacts {
  std::uint64_t OptHeaderOff = 0;
  std::uint64_t DataDirOff = 0;
  std::uint32_t NumSections = 0;
  std::uint32_t OptHeaderSize = 0;
  std::uint64_t SectionTableOff = 0;
  bool Ok = false;
};
PEHeaderFacts peHeaders(std::string_view image);
// File offset of a relative virtual address, or nullopt.
std::optional<std::uint64_t> rvaToOffset(std::string_view image, const PEHeaderFacts& h,
                                         std::uint64_t rva);
bool isVirtualDllName(std::string_view name);
bool dllInDirs(const std::string& dll, const std::vector<std::string>& dirs);

// Little-endian reads that fail instead of leaving the image.
std::optional<std::uint32_t> readU16(std::string_view b, std::uint64_t off);
std::optional<std::uint32_t> readU32(std::string_view b, std::uint64_t off);
// True when [off, off+len) lies inside the image.
bool fits(std::string_view b, std::uint64_t off, std::uint64_t len);

// The whole file as bytes.
Expected<std::string> readFileBytes(const std::string& path);

}  // namespace tarn::tools
