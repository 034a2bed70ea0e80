#include "tarnwick/app/text.hpp"

#include "core/textutil/textutil.hpp"

namespace tarn::app {

std::string truncateMiddle(std::string_view s, std::size_t width) {
  if (s.size() <= width) return std::string(s);
  if (width < 3) return std::string(s.substr(0, width));
  const std::size_t head = (width - 3) / 2;
  const std::size_t tail = width - 3 - head;
  return std::string(s.substr(0, head)) + "..." + std::string(s.substr(s.size() - tail));
}

std::string firstLine(std::string_view s) {
  const auto end = s.find_first_of("\r\n");
  std::string_view head = s.substr(0, end);
  const auto b = head.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return "";
  const auto e = head.find_last_not_of(" \t\r\n");
  return std::string(head.substr(b, e - b + 1));
}

std::string lowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string joinComma(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& s : items) {
    if (!out.empty()) out += ", ";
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
