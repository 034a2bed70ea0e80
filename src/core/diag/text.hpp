#pragma once
// Small text helpers shared by the files of this module (not for other modules).
#include <string>
#include <string_view>

namespace tarn::diag {

inline bool isSpaceByte(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

inline std::string_view trimSpace(std::string_view s) {
  while (!s.empty() && isSpaceByte(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpaceByte(s.back())) s.remove_suffix(1);
  return s;
}

inline std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace tarn::diag
