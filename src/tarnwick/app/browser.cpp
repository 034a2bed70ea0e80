/*
 * Maps the browser filter setting between configuration text, the enum and a description, and
 * lists one folder's entries for a mode. parseBrowserFilter and String convert text to and from
 * the enum. browserEntries walks a single directory level with the non-throwing iterator, drops
 * entries by mode, then sorts folders and files separately.
 */
#include "tarnwick/app/browser.hpp"

#include <algorithm>
#include <filesystem>

#include "core/hdl/hdl.hpp"
#include "core/textutil/textutil.hpp"

namespace tarn::app {

namespace fs = std::filesystem;

namespace {

// Takes the extension from the last dot, so "a.tar.V" gives ".V", which is lowered to ".v" before
// the lookup; a name with no dot, such as "Makefile", is not listed.
bool listedExtension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string ext = textutil::ToLowerASCII(name.substr(dot));
  return std::ranges::find(browserExtensions, ext) != std::end(browserExtensions);
}

}  // namespace

browserFilter parseBrowserFilter(std::string_view text) {
  // Unrecognised text, including empty text, falls back to Hdl, so a bad configuration value
  // selects the default mode rather than failing.
  const std::string t = textutil::ToLowerASCII(textutil::TrimSpace(text));
  if (t == "all") return browserFilter::All;
  if (t == "allhidden") return browserFilter::AllHidden;
  return browserFilter::Hdl;
}

std::string_view String(browserFilter f) {
  switch (f) {
    case browserFilter::All: return "all";
    case browserFilter::AllHidden: return "allHidden";
    default: return "hdl";
  }
}

std::string_view describe(browserFilter f) {
  switch (f) {
    case browserFilter::All: return "all files";
    case browserFilter::AllHidden: return "all files, hidden entries included";
    default: return "Verilog source files";
  }
}

Expected<BrowserListing> browserEntries(const std::string& folder, browserFilter mode) {
  BrowserListing out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return fail(wrapf(systemError(ec), "open {}", folder));
  const bool everything = mode == browserFilter::AllHidden;
  // A read error during iteration is stored in ec and reported after the loop instead of throwing.
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.empty()) continue;
    if (!everything && name.front() == '.') continue;
    std::error_code typeEc;
    // If the type query fails, is_directory returns false, so the entry is treated as a file and
    // passes through the file filter.
    if (it->is_directory(typeEc)) {
      if (!everything && hdl::IsSkipDir(name)) continue;
      out.folders.push_back(std::move(name));
    } else if (mode != browserFilter::Hdl || listedExtension(name)) {
      out.files.push_back(std::move(name));
    }
  }
  if (ec) return fail(wrapf(systemError(ec), "read {}", folder));
  // Sorting compares bytes, so upper-case and dot-prefixed names come before lower-case ones, e.g.
  // "Makefile" before "notes.txt".
  std::ranges::sort(out.folders);
  std::ranges::sort(out.files);
  return out;
}

}  // namespace tarn::app
