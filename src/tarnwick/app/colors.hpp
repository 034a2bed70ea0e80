#pragma once
// The colours of the source view's syntax colouring, by the highlight
// tokenizer's span kind. Values in the 0x00BBGGRR form the window's colour
// conversion expects (blue in bits 16-23, red in bits 0-7).
#include <array>
#include <cstdint>

#include "core/syntax/syntax.hpp"

namespace tarn::app {

inline constexpr std::array<std::uint32_t, 7> syntaxColors = [] {
  std::array<std::uint32_t, 7> c{};
  c[syntax::KindKeyword] = 0xC00000;     // 0, 0, 192
  c[syntax::KindType] = 0x997F26;        // 38, 127, 153
  c[syntax::KindNumber] = 0x588609;      // 9, 134, 88
  c[syntax::KindString] = 0x1515A3;      // 163, 21, 21
  c[syntax::KindComment] = 0x008000;     // 0, 128, 0
  c[syntax::KindDirective] = 0x265E79;   // 121, 94, 38
  c[syntax::KindSystemTask] = 0x9D3E7A;  // 122, 62, 157
  return c;
}();

}  // namespace tarn::app
