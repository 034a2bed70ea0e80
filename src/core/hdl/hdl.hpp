#pragma once
// Questions about a project folder answered without any outside tool: which
// files are Verilog/SystemVerilog sources, which module to take as the top of
// a design, and which waveform files a simulation left behind. Plain functions
// over the file system and source text; nothing here changes a file.
#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/textutil/error.hpp"

namespace tarn::hdl {

namespace fs = std::filesystem;

// Lower-case folder names a recursive source collection does not enter (and
// the file browser hides). The name test ignores case: ".Git" is skipped too.
inline constexpr std::array<std::string_view, 10> SkipDirs{
    ".git", ".svn", ".hg", "obj_dir", ".tarnwick", ".tolvex",
    "node_modules", "__pycache__", ".venv", "venv"};

// Source extensions, compared in lower case.
inline constexpr std::array<std::string_view, 4> SourceExtensions{".v", ".sv", ".vh", ".svh"};

// Waveform extensions, compared in lower case.
inline constexpr std::array<std::string_view, 5> WaveformExtensions{".vcd", ".fst", ".lxt",
                                                                    ".lxt2", ".ghw"};

// True when the folder name, lower-cased, is one of SkipDirs.
bool IsSkipDir(std::string_view name);

// True when the extension of the path's last element (from its last "."),
// lower-cased, is a source extension. "/" and "\" both end the element, so a
// dot in a folder name never counts: "Top.SV" and ".v" are sources, "a.v.bak"
// and "a." are not.
bool IsSourceFile(std::string_view path);

// The source files of a folder, sorted byte-wise by their full path text and
// made unique under the platform's path rule. Each path is the folder joined
// with the entry's name, lexically cleaned. Work files of the programs
// (platform::isWorkFile: another run's temporaries) are never listed.
//  - flat: regular files directly in the folder; a folder that cannot be
//    listed gives the listing error;
//  - recursive: depth-first, links to folders not followed, sub-folders named
//    in SkipDirs not entered (the given folder itself always is); anything
//    unreadable, the given folder included, is passed over and no error is
//    ever returned.
Expected<std::vector<fs::path>> CollectSourceFiles(const fs::path& dir, bool recursive);

// Names of the modules declared in a text (a line starting with "module"),
// in text order. Comments are not stripped first.
std::vector<std::string> Modules(std::string_view text);

// Names of the modules a text instantiates ("name [#(...)] inst (" at a line
// start), in text order with duplicates, minus keywords and other words that
// cannot name a module (tested as written and lower-cased).
std::vector<std::string> Instantiated(std::string_view text);

struct TopGuess {
  std::string Name;                     // guessed top module; empty when none
  bool Found = false;                   // Name is not empty
  std::string Reason;                   // why this one; empty when none
  std::vector<std::string> Candidates;  // declared modules nothing instantiates

  bool operator==(const TopGuess&) const = default;
};

// Guesses the top module of the given sources (unreadable files are passed
// over): among the modules no file instantiates, the first whose name, else
// whose file name, contains "tb", "test" or "top", else the first.
TopGuess GuessTop(const std::vector<fs::path>& files);

// Waveform files directly in the folder, newest first by modification time;
// empty when the folder cannot be listed.
std::vector<fs::path> FindVcds(const fs::path& dir);

}  // namespace tarn::hdl
