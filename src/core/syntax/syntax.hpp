#pragma once
// Verilog/SystemVerilog highlight tokenizer and small line helpers.
//
// The tokenizer is one left-to-right pass over code points, not a parser: a
// word is a keyword wherever it stands, and identifiers, operators and white
// space get no span. Span positions count code points (a byte that is not
// valid UTF-8 counts as one); the line helpers work on byte offsets.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarn::syntax {

// Class of a span. The values index the window's colour table, so they are
// fixed and must not be reordered.
enum Kind : int {
  KindKeyword = 0,
  KindType = 1,
  KindNumber = 2,
  KindString = 3,
  KindComment = 4,
  KindDirective = 5,
  KindSystemTask = 6,
};

struct Span {
  int Start = 0;  // first code point
  int End = 0;    // one past the last code point
  tarn::syntax::Kind Kind = KindKeyword;

  bool operator==(const Span&) const = default;
};

// Coloured spans of `text` in text order; spans never overlap. Never fails.
std::vector<Span> Spans(std::string_view text);

// Decodes UTF-8 into code points the way Spans counts them: every byte that
// does not start a valid sequence becomes one U+FFFD. `byteStarts`, when
// given, receives the byte offset of each code point plus a final entry equal
// to text.size().
std::u32string CodePoints(std::string_view text, std::vector<std::size_t>* byteStarts = nullptr);

// The code point that begins at byte `i` (below text.size()) and its
// length in bytes, decoded exactly as CodePoints counts: a byte that does
// not start a valid sequence is U+FFFD of length 1.
struct Decoded {
  char32_t Rune = 0;
  std::size_t Width = 1;
};
Decoded DecodeAt(std::string_view text, std::size_t i);

// 0 for an empty text, else the number of LF bytes plus 1.
int CountLines(std::string_view text);
// Byte offset where 1-based `line` starts: 0 for lines below 2, the text's
// length when the text has fewer lines.
std::size_t LineStartOffset(std::string_view text, int line);
// Byte offset of the end of the line holding `offset`: the next LF at or after
// it (the CR before that LF when the CR lies at or after `offset`), or the
// text's length when no LF follows or `offset` lies beyond the text.
std::size_t LineEndOffset(std::string_view text, std::size_t offset);
// 1-based line of a byte offset; the offset is clamped to [0, text.size()].
int LineOfOffset(std::string_view text, std::ptrdiff_t offset);

}  // namespace tarn::syntax
