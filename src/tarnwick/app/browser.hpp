#pragma once
// The file browser's listing modes and the listing itself: which entries of
// a folder the browser shows, sorted, without any widget.
#include <string>
#include <string_view>
#include <vector>

#include "core/textutil/error.hpp"

namespace tarn::app {

// Stored in the configuration as "browser"."filter".
enum class browserFilter : int {
  Hdl = 0,        // folders, and files with an extension of browserExtensions
  All = 1,        // all folders and files but hidden names and skipped folders
  AllHidden = 2,  // every entry
};

// The nine lower-case extensions the HDL mode lists.
inline constexpr std::string_view browserExtensions[] = {".v",   ".sv",  ".vh", ".svh", ".vcd",
                                                         ".fst", ".vpp", ".f",  ".svf"};

// The text trimmed, compared without regard to case: "all" 1, "allHidden"
// 2, anything else 0.
browserFilter parseBrowserFilter(std::string_view text);
// "hdl", "all", "allHidden": the configuration text (values out of range read as 0).
std::string_view String(browserFilter f);
// "Verilog source files", "all files", "all files, hidden entries included".
std::string_view describe(browserFilter f);

struct BrowserListing {
  std::vector<std::string> folders;  // names, sorted by bytes
  std::vector<std::string> files;
};
// The entries of one folder, one level deep, for the mode: names beginning
// with "." only in mode 2; folders named in the source collection's skip
// list only in mode 2; in mode 0 only files whose lower-case extension (from
// the last ".") is one of browserExtensions. A folder that cannot be read
// gives its error.
Expected<BrowserListing> browserEntries(const std::string& folder, browserFilter mode);

}  // namespace tarn::app
