#include "tarnwick/app/text.hpp"

#include "core/textutil/textutil.hpp"

namespace tarn::app {

std::string joinComma(const std::vector<std::string>& items) { return joinWith(items, ", "); }

std::string joinWith(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (const auto& s : items) {
    if (!out.empty()) out += sep;
    out += s;
  }
  return out;
}

std::vector<std::string> nonBlankLines(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!textutil::TrimSpace(line).empty()) out.emplace_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

}  // namespace tarn::app
