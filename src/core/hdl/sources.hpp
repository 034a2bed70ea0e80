#pragma once
// Which source files a run works on: an explicit list, a list file (or
// standard input), or the sources of a folder; made unique, non-sources set
// aside, and the exclusion patterns applied.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/textutil/error.hpp"

namespace tarn::hdl {

namespace fs = std::filesystem;

// Where the list comes from: Files when given, else FilesFrom when given,
// else the sources of the folder. A source that is not used is ignored.
struct SourceRequest {
  // Explicit items; one not absolute counts from the folder.
  std::optional<std::vector<std::string>> Files;
  // A file holding one path a line ("-": standard input); blank lines and
  // lines beginning with "#" are skipped. A relative name of the list file
  // counts from the current folder; the paths in it count from the folder.
  std::optional<std::string> FilesFrom;
  // The folder scan enters sub-folders (CollectSourceFiles).
  bool Recursive = false;
  // Exclusion patterns (Excluded).
  std::vector<std::string> Exclude;
};

enum class SourceFault {
  None,
  FileList,   // the list file or standard input could not be read
  Folder,     // the folder could not be listed
  NoSources,  // nothing was left that is a Verilog source
};

struct SourceSelection {
  std::vector<fs::path> Files;    // sources in list order, exclusions applied
  std::size_t Collected = 0;      // sources before the exclusions
  std::vector<fs::path> Skipped;  // listed paths that are no Verilog source
  SourceFault Fault = SourceFault::None;
  std::optional<Error> Err;       // set with a fault; the text says what failed

  // Every source was excluded (and there were some).
  bool AllExcluded() const { return Fault == SourceFault::None && Collected > 0 && Files.empty(); }
};

// The sources of a run in folder `dir` (absolute). Whether the listed paths
// exist is not tested. Errors: "cannot read the file list from stdin: %v",
// "cannot read the file list: %v", "cannot read %s: %v", and "no Verilog
// sources found in %s (looked for .v .sv .vh .svh)".
SourceSelection SelectSources(const SourceRequest& req, const fs::path& dir);

// Duplicates removed under the platform's path rule (Top.v and top.v are one
// file on Windows, two elsewhere): each path cleaned, the first form kept, in
// order of first appearance.
std::vector<fs::path> UniquePaths(const std::vector<fs::path>& paths);

// The exclusion test. A path is tried, as a whole, in this order: relative to
// the base (the path itself when none can be formed), the whole path, its
// last element, and each tail of the relative path after a "/", longest
// first; every "\" is read as "/" first. The patterns are shell-style globs
// (textutil::GlobMatch) with "\" as the separator, so "*" runs across "/":
// "backup/*" also excludes backup/old/a.v, and "*_old.sv" matches rtl/a_old.sv
// by its last element.
bool Excluded(const fs::path& path, const std::vector<std::string>& patterns, const fs::path& base);
// The files no pattern excludes, in order; all of them without patterns.
std::vector<fs::path> FilterExcluded(const std::vector<fs::path>& files, const std::vector<std::string>& patterns,
                                     const fs::path& base);

}  // namespace tarn::hdl
