#pragma once
// The working folder and the source list of a command: --dir, --files,
// --files-from, --recursive and --exclude.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/textutil/error.hpp"
#include "tarnctl/options.hpp"

namespace tarn::ctl {

namespace fs = std::filesystem;

// The absolute working folder from --dir (the current folder when blank).
Expected<fs::path> absDir(const Options& o);

struct CollectedFiles {
  std::vector<fs::path> files;
  int exitCode = 0;     // 0, or 2/3 with `error`
  std::optional<Error> error;
};

// The command's source list (exclusions not applied). Warnings about dropped
// non-sources go to `warn` (standard error).
CollectedFiles collectFiles(const Options& o, const fs::path& dir,
                            void (*warn)(std::string_view) = nullptr);

// Duplicates removed under the platform's path rule; first form kept, cleaned.
std::vector<fs::path> uniquePaths(const std::vector<fs::path>& paths);

// The --exclude test: patterns tried against the relative path, the whole
// path, the base name and the tails of the relative path.
bool excluded(const fs::path& path, const std::vector<std::string>& patterns, const fs::path& base);
std::vector<fs::path> filterExcluded(const std::vector<fs::path>& files,
                                     const std::vector<std::string>& patterns, const fs::path& base);

// Shell-style match of the whole text: "*" any run, "?" one character, "[a-z]"
// and "[^...]" sets; "\" is the separator, not an escape. A malformed pattern
// matches nothing.
bool globMatch(std::string_view pattern, std::string_view text);

}  // namespace tarn::ctl
