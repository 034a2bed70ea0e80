/*
 * Splits text into its non-blank lines, keeping their order.
 */
#include "tarnwick/app/text.hpp"

#include "core/textutil/textutil.hpp"

namespace tarn::app {

std::vector<std::string> nonBlankLines(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // Only one CR before each LF is dropped, so a line that is a lone CR counts as blank.
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!textutil::TrimSpace(line).empty()) out.emplace_back(line);
    // A last line without an LF still counts; a trailing LF adds no empty line.
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

}  // namespace tarn::app
