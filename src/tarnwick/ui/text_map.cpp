/*
 * Converts positions in a source tab's UTF-8 text between bytes, code points and UTF-16 units,
 * using the tokenizer's DecodeAt so that the UTF-16 copy and every conversion agree character for
 * character. The constructor checks whether the text is all ASCII, where the three counts coincide
 * and each lookup returns its input. Otherwise it records where each line starts, both in bytes
 * and in units. The single-position lookups binary-search those tables for the line, then decode
 * forward within it; u16OfCodePoints instead walks once from the start, so its offsets must
 * ascend.
 */
#include "tarnwick/ui/text_map.hpp"

#include <algorithm>

#include "core/syntax/syntax.hpp"

namespace tarn::ui {

namespace {

std::size_t unitsOf(char32_t rune) { return rune > 0xFFFF ? 2 : 1; }

void appendUtf16(std::u16string& out, char32_t rune) {
  if (rune > 0xFFFF) {
    rune -= 0x10000;
    // Surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving 0xD800+0x3D = 0xD83D, then
    // 0xDC00+0x200 = 0xDE00.
    out.push_back(static_cast<char16_t>(0xD800 + (rune >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (rune & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(rune));
  }
}

}  // namespace

TextMap::TextMap(std::string text) : text_(std::move(text)) {
  ascii_ = std::ranges::all_of(text_, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii_) {
    u16Size_ = text_.size();
    return;
  }
  // Multi-byte sequences never hold an LF byte, so the lines decode on their
  // own exactly as the whole text does.
  lineByte_.push_back(0);
  lineU16_.push_back(0);
  std::size_t units = 0;
  for (std::size_t i = 0; i < text_.size();) {
    const syntax::Decoded d = syntax::DecodeAt(text_, i);
    units += unitsOf(d.Rune);
    i += d.Width;
    if (d.Rune == U'\n') {
      lineByte_.push_back(static_cast<std::uint32_t>(i));
      lineU16_.push_back(static_cast<std::uint32_t>(units));
    }
  }
  u16Size_ = units;
}

std::u16string TextMap::utf16() const {
  std::u16string out;
  out.reserve(u16Size_);
  if (ascii_) {
    out.assign(text_.begin(), text_.end());
    return out;
  }
  for (std::size_t i = 0; i < text_.size();) {
    const syntax::Decoded d = syntax::DecodeAt(text_, i);
    appendUtf16(out, d.Rune);
    i += d.Width;
  }
  return out;
}

std::size_t TextMap::u16OfByte(std::size_t byte) const {
  if (byte >= text_.size()) return u16Size_;
  if (ascii_) return byte;
  const auto line = static_cast<std::size_t>(
      std::upper_bound(lineByte_.begin(), lineByte_.end(), static_cast<std::uint32_t>(byte)) - lineByte_.begin() - 1);
  std::size_t units = lineU16_[line];
  for (std::size_t i = lineByte_[line]; i < text_.size();) {
    const syntax::Decoded d = syntax::DecodeAt(text_, i);
    // A byte inside a sequence stops here: with "é" in bytes 0–1, byte 1 gives unit 0.
    if (i + d.Width > byte) break;
    units += unitsOf(d.Rune);
    i += d.Width;
  }
  return units;
}

std::size_t TextMap::byteOfU16(std::size_t unit) const {
  if (unit >= u16Size_) return text_.size();
  if (ascii_) return unit;
  const auto line = static_cast<std::size_t>(
      std::upper_bound(lineU16_.begin(), lineU16_.end(), static_cast<std::uint32_t>(unit)) - lineU16_.begin() - 1);
  std::size_t units = lineU16_[line];
  std::size_t i = lineByte_[line];
  while (i < text_.size()) {
    const syntax::Decoded d = syntax::DecodeAt(text_, i);
    // The second unit of a pair stops here: an emoji at unit 0 gives 0+2 > 1, so unit 1 maps to
    // the emoji's first byte.
    if (units + unitsOf(d.Rune) > unit) break;
    units += unitsOf(d.Rune);
    i += d.Width;
  }
  return i;
}

std::vector<int> TextMap::u16OfCodePoints(const std::vector<int>& cps) const {
  std::vector<int> out;
  out.reserve(cps.size());
  if (ascii_) {
    for (int cp : cps) out.push_back(std::min(cp, static_cast<int>(u16Size_)));
    return out;
  }
  std::size_t byte = 0;
  int cp = 0;
  int units = 0;
  for (int want : cps) {
    // Offsets past the last code point stop at the end and repeat the total unit count, as the
    // ASCII path's min does.
    while (cp < want && byte < text_.size()) {
      const syntax::Decoded d = syntax::DecodeAt(text_, byte);
      units += static_cast<int>(unitsOf(d.Rune));
      byte += d.Width;
      ++cp;
    }
    out.push_back(units);
  }
  return out;
}

}  // namespace tarn::ui
