#pragma once
// The tool-chain report: where the five programs a Verilator model build needs
// (C++ compiler, make, archiver, POSIX shell, uname) would be taken from for a
// given pair of installation folders, with their version lines, and why a
// missing one is missing. It only looks and asks for versions; it changes and
// stores nothing.
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/platform.hpp"
#include "core/textutil/error.hpp"

namespace tarn::tools {

// One row of the report. Found exactly when Path is not empty.
struct ToolchainRow {
  std::string Name;     // program file name (with the system's executable suffix)
  std::string Path;     // the file found; empty when missing
  std::string Version;  // first version line; empty when missing or silent
  std::string Note;     // empty when found; else why and where it was looked for

  friend bool operator==(const ToolchainRow&, const ToolchainRow&) = default;
};

// The name of the make row: MSYS2's own make on Windows, plain make elsewhere.
inline constexpr std::string_view kMakeRowName = platform::kWindows ? "mingw32-make" : "make";

// Always five rows: g++, make (kMakeRowName), ar, sh, uname (names with the
// system's executable suffix). The folder texts may be empty; they are normalised here
// and the configured pair is not changed. The program folder plays no part.
std::vector<ToolchainRow> ToolchainReport(std::string_view msys2, std::string_view git,
                                          std::string_view programDir);

// Ready when a compiler (g++, c++ or clang++), make (mingw32-make or make) and
// sh are found; ar and uname do not count.
bool ToolchainReportReady(const std::vector<ToolchainRow>& rows);

// ---- Module-private, visible for tests ------------------------------------

// The first folder holding <name><suffix> as a file, joined; empty when none.
std::string findInDirs(const std::vector<std::string>& dirs, std::string_view name);
// The program on PATH; a name without ".exe" is also tried with it.
Expected<std::string> lookPathAny(std::string_view name);

}  // namespace tarn::tools
