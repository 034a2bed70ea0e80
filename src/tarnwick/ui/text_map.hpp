#pragma once
// The text of a source tab and its positions counted three ways: bytes (the
// tools' columns and the line helpers), code points (the highlight
// tokenizer's spans) and UTF-16 units (Qt's text positions).
//
// The UTF-16 text handed to the view is built here with the tokenizer's own
// decoding (a byte that starts no valid UTF-8 sequence is one U+FFFD), so
// every code point is exactly one or two units and a position converted one
// way lands on the same character as the others. The view's own text is
// never read back: Qt gives a lone CR and U+2028 back as LF and no-break
// spaces as blanks.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarn::ui {

class TextMap {
 public:
  TextMap() = default;
  explicit TextMap(std::string text);

  const std::string& text() const { return text_; }
  // The text in UTF-16, one code point after another.
  std::u16string utf16() const;
  // Units of the whole text.
  std::size_t u16Size() const { return u16Size_; }

  // The unit where the code point holding byte `byte` starts (a byte inside
  // a sequence maps to the sequence's start); offsets past the end give the
  // end.
  std::size_t u16OfByte(std::size_t byte) const;
  // The byte where the code point holding unit `unit` starts (the second
  // unit of a surrogate pair maps to the pair's start).
  std::size_t byteOfU16(std::size_t unit) const;
  // The unit of every code-point offset in `cps` (ascending), in one pass.
  std::vector<int> u16OfCodePoints(const std::vector<int>& cps) const;

 private:
  std::string text_;
  std::size_t u16Size_ = 0;
  bool ascii_ = true;
  // Start of every line (after each LF), in bytes and in units; only kept
  // for a text that is not plain ASCII, where the two differ.
  std::vector<std::uint32_t> lineByte_;
  std::vector<std::uint32_t> lineU16_;
};

}  // namespace tarn::ui
