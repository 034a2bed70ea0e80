// The Verilog highlight tokenizer and line-offset helpers.
#include "core/syntax/syntax.hpp"

#include <algorithm>
#include <unordered_set>

namespace tarn::syntax {

namespace {

constexpr std::string_view kKeywordText =
    "always and assign automatic begin buf bufif0 bufif1 case casex casez cell cmos config "
    "deassign default defparam design disable edge else end endcase endconfig endfunction "
    "endgenerate endmodule endprimitive endspecify endtable endtask event for force forever "
    "fork function generate genvar highz0 highz1 if ifnone incdir initial inout input "
    "instance join large liblist library localparam macromodule medium module nand negedge "
    "nmos nor noshowcancelled not notif0 notif1 or output parameter pmos posedge primitive "
    "pull0 pull1 pulldown pullup pulsestyle_ondetect pulsestyle_onevent rcmos real release "
    "repeat rnmos rpmos rtran rtranif0 rtranif1 scalared showcancelled small specify "
    "specparam strong0 strong1 supply0 supply1 table task tran tranif0 tranif1 tri tri0 "
    "tri1 triand trior trireg use vectored wait wand weak0 weak1 while wor xnor xor "
    "accept_on alias always_comb always_ff always_latch assert assume before bind bins "
    "binsof break checker class clocking const constraint context continue cover covergroup "
    "coverpoint cross dist do endchecker endclass endclocking endgroup endinterface "
    "endpackage endprogram endproperty endsequence expect export extends extern final "
    "first_match foreach forkjoin iff ignore_bins illegal_bins implements implies import "
    "inside interconnect interface intersect join_any join_none let local matches modport "
    "nettype new nexttime null package packed priority program property protected pure rand "
    "randc randcase randsequence ref return restrict s_always s_eventually s_nexttime s_until "
    "s_until_with sequence soft solve static strong struct super sync_accept_on "
    "sync_reject_on tagged this throughout timeprecision timeunit type union unique unique0 "
    "until until_with untyped virtual wait_order weak wildcard with within";

constexpr std::string_view kTypeText =
    "bit byte chandle enum int integer logic longint packed reg shortint shortreal signed "
    "string time real realtime struct typedef union unsigned var void wire genvar";

using WordSet = std::unordered_set<std::string_view>;

// Runs of spaces are skipped, so leading, trailing or doubled spaces never yield an empty word,
// and a repeated word is stored once. The views point into the constexpr text, which lasts for the
// whole program.
WordSet splitWords(std::string_view text) {
  WordSet out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    std::size_t j = i;
    while (j < text.size() && text[j] != ' ') ++j;
    if (j > i) out.insert(text.substr(i, j - i));
    i = j;
  }
  return out;
}

const WordSet& keywords() {
  // A function-local static is built on the first call, and the language makes that first build
  // safe when several threads call at once.
  static const WordSet set = splitWords(kKeywordText);
  return set;
}
const WordSet& typeWords() {
  static const WordSet set = splitWords(kTypeText);
  return set;
}
// Longest word of either set; longer words need no lookup.
constexpr std::size_t kMaxWordLen = 24;

// Both sets are built before anything else runs, so later readers on any
// thread only ever read them.
[[maybe_unused]] const bool kSetsReady = (keywords(), typeWords(), true);

bool isAsciiLetter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char32_t c) { return c >= '0' && c <= '9'; }
// Every code point above 127 starts a word, so non-ASCII letters and the U+FFFD that CodePoints
// makes from bad bytes become part of identifiers.
bool isWordStart(char32_t c) { return c == '_' || isAsciiLetter(c) || c > 127; }
// '$' may continue a word but never start one, because Spans treats a leading '$' as a system
// task.
bool isWordPart(char32_t c) { return isWordStart(c) || isDigit(c) || c == '$'; }
bool isBaseLetter(char32_t c) {
  switch (c) {
    case 'b': case 'B': case 'o': case 'O': case 'd': case 'D': case 'h': case 'H':
      return true;
    default:
      return false;
  }
}
// 's' or 'S' is accepted so that a signed literal such as 'sh1F is seen as the start of a number.
bool isBaseMarker(char32_t c) { return isBaseLetter(c) || c == 's' || c == 'S'; }
bool isBasedDigit(char32_t c) {
  // Digits are not checked against the base, so 'b9 still scans as one literal.
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == 'x' ||
         c == 'X' || c == 'z' || c == 'Z' || c == '?' || c == '_';
}

// End of the based part that starts at the quote at index q.
std::size_t scanBase(const std::u32string& cp, std::size_t q) {
  const std::size_t n = cp.size();
  std::size_t j = q + 1;
  if (j < n && (cp[j] == 's' || cp[j] == 'S')) ++j;
  // If no base letter follows, this returns q + 1, which callers read as no base part. In "'sh1F"
  // with q = 0, j skips 's', accepts 'h' and the digits, and returns 5.
  if (j >= n || !isBaseLetter(cp[j])) return q + 1;
  ++j;
  while (j < n && isBasedDigit(cp[j])) ++j;
  return j;
}

// End of the number that starts at index i (a digit or a quote).
std::size_t scanNumber(const std::u32string& cp, std::size_t i) {
  const std::size_t n = cp.size();
  // A leading quote is an unsized literal such as 'hFF, so the scan goes straight to the base
  // part.
  if (cp[i] == '\'') return scanBase(cp, i);
  std::size_t j = i;
  while (j < n && (isDigit(cp[j]) || cp[j] == '_')) ++j;
  // A fraction needs a digit after the dot, so "3." ends before the dot.
  if (j + 1 < n && cp[j] == '.' && isDigit(cp[j + 1])) {
    j += 1;
    while (j < n && isDigit(cp[j])) ++j;
  }
  // The exponent is taken only when a digit follows the optional sign. For "2e+" the number ends
  // before 'e', which then starts a word. For "1.5e-3" the scan returns 6.
  if (j < n && (cp[j] == 'e' || cp[j] == 'E')) {
    std::size_t k = j + 1;
    if (k < n && (cp[k] == '+' || cp[k] == '-')) ++k;
    if (k < n && isDigit(cp[k])) {
      while (k < n && isDigit(cp[k])) ++k;
      j = k;
    }
  }
  // For "8'hFF" the quote is at j = 1 and scanBase returns 5 > 2, so the whole literal is one
  // span. For "8'x" it returns 2, so the number ends at 1 and the quote is left.
  if (j < n && cp[j] == '\'') {
    std::size_t b = scanBase(cp, j);
    if (b > j + 1) return b;
  }
  return j;
}

// Width of the valid UTF-8 sequence at s[i], or 0 when it is not one.
std::size_t utf8Width(std::string_view s, std::size_t i, char32_t& out) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  const std::size_t n = s.size();
  // cont bounds-checks k, so a sequence cut off by the end of the text gives width 0.
  auto cont = [&](std::size_t k, unsigned lo = 0x80, unsigned hi = 0xBF) {
    return k < n && byte(k) >= lo && byte(k) <= hi;
  };
  if (b0 < 0x80) {
    out = b0;
    return 1;
  }
  // Starting at 0xC2 rejects overlong two-byte forms. The raised lower limits after 0xE0 and 0xF0
  // reject overlong three- and four-byte forms.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (!cont(i + 1)) return 0;
    out = (char32_t(b0 & 0x1F) << 6) | (byte(i + 1) & 0x3F);
    return 2;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    unsigned lo = b0 == 0xE0 ? 0xA0 : 0x80;
    unsigned hi = b0 == 0xED ? 0x9F : 0xBF;  // no surrogates
    if (!cont(i + 1, lo, hi) || !cont(i + 2)) return 0;
    out = (char32_t(b0 & 0x0F) << 12) | (char32_t(byte(i + 1) & 0x3F) << 6) |
          (byte(i + 2) & 0x3F);
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    unsigned lo = b0 == 0xF0 ? 0x90 : 0x80;
    unsigned hi = b0 == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
    if (!cont(i + 1, lo, hi) || !cont(i + 2) || !cont(i + 3)) return 0;
    out = (char32_t(b0 & 0x07) << 18) | (char32_t(byte(i + 1) & 0x3F) << 12) |
          (char32_t(byte(i + 2) & 0x3F) << 6) | (byte(i + 3) & 0x3F);
    return 4;
  }
  // Continuation bytes 0x80–0xBF, 0xC0–0xC1 and 0xF5–0xFF never start a sequence.
  return 0;
}

}  // namespace

// The caller must pass i < text.size(). Bad input has width 1, so the next byte is tried again as
// a start. "\xE2\x82" therefore decodes as two U+FFFD.
Decoded DecodeAt(std::string_view text, std::size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) return {c, 1};
  char32_t cp = 0;
  const std::size_t w = utf8Width(text, i, cp);
  if (w == 0) return {U'\uFFFD', 1};
  return {cp, w};
}

std::u32string CodePoints(std::string_view text, std::vector<std::size_t>* byteStarts) {
  std::u32string out;
  // Each code point takes at least one byte, so text.size() is an upper bound for both buffers.
  out.reserve(text.size());
  if (byteStarts) {
    byteStarts->clear();
    byteStarts->reserve(text.size() + 1);
  }
  std::size_t i = 0;
  while (i < text.size()) {
    if (byteStarts) byteStarts->push_back(i);
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {  // the common case, kept out of the decoder
      out.push_back(c);
      ++i;
      continue;
    }
    const Decoded d = DecodeAt(text, i);
    out.push_back(d.Rune);
    i += d.Width;
  }
  // With the final entry, code point k covers bytes [byteStarts[k], byteStarts[k+1]).
  if (byteStarts) byteStarts->push_back(text.size());
  return out;
}

std::vector<Span> Spans(std::string_view text) {
  const std::u32string cp = CodePoints(text);
  const std::size_t n = cp.size();
  std::vector<Span> out;
  // Spans are added in scan order and i always moves past each one, which keeps them ordered and
  // non-overlapping.
  auto add = [&](std::size_t s, std::size_t e, Kind k) {
    out.push_back(Span{static_cast<int>(s), static_cast<int>(e), k});
  };
  const WordSet& kw = keywords();
  const WordSet& tw = typeWords();
  // Lookups take a string_view into this stack buffer, so no string is built per word. Only ASCII
  // words of at most kMaxWordLen code points are copied into it.
  char word[kMaxWordLen];

  std::size_t i = 0;
  while (i < n) {
    const char32_t c = cp[i];
    // Past the end, next is 0, which matches none of the characters tested below.
    const char32_t next = i + 1 < n ? cp[i + 1] : 0;
    if (c == '/' && next == '/') {
      std::size_t j = i + 2;
      while (j < n && cp[j] != '\n') ++j;
      add(i, j, KindComment);
      i = j;
    } else if (c == '/' && next == '*') {
      // The search starts after "/*", so "/*/" does not close itself.
      std::size_t j = i + 2;
      // An unclosed block comment runs to the end of the text.
      std::size_t end = n;
      for (; j + 1 < n; ++j) {
        if (cp[j] == '*' && cp[j + 1] == '/') {
          end = j + 2;
          break;
        }
      }
      add(i, end, KindComment);
      i = end;
    } else if (c == '"') {
      std::size_t j = i + 1;
      std::size_t end = n;
      while (j < n) {
        if (cp[j] == '\\') {
          j += 2;  // skips anything, an LF included
        } else if (cp[j] == '"') {
          end = j + 1;
          break;
        } else if (cp[j] == '\n') {
          end = j;
          break;
        } else {
          ++j;
        }
      }
      end = std::min(end, n);
      add(i, end, KindString);
      i = end;
    } else if (c == '`' || c == '$') {
      // A lone backtick or '$' still gets a span of one code point.
      std::size_t j = i + 1;
      while (j < n && isWordPart(cp[j])) ++j;
      add(i, j, c == '`' ? KindDirective : KindSystemTask);
      i = j;
    } else if (isDigit(c) || (c == '\'' && isBaseMarker(next))) {
      std::size_t j = scanNumber(cp, i);
      add(i, j, KindNumber);
      i = j;
    } else if (isWordStart(c)) {
      std::size_t j = i + 1;
      // Only words that are all ASCII are narrowed into word, because narrowing wider code points
      // would corrupt them.
      bool ascii = c < 128;
      while (j < n && isWordPart(cp[j])) {
        ascii = ascii && cp[j] < 128;
        ++j;
      }
      const std::size_t len = j - i;
      if (ascii && len <= kMaxWordLen) {
        for (std::size_t k = 0; k < len; ++k) word[k] = static_cast<char>(cp[i + k]);
        const std::string_view w(word, len);
        // The type set is checked first, so words in both lists, such as packed, struct, union,
        // real and genvar, are coloured as types.
        if (tw.contains(w)) {
          add(i, j, KindType);
        } else if (kw.contains(w)) {
          add(i, j, KindKeyword);
        }
      }
      // Identifiers get no span but are skipped whole, so "endmodule_x" shows no keyword inside
      // it.
      i = j;
    } else {
      ++i;
    }
  }
  return out;
}

int CountLines(std::string_view text) {
  if (text.empty()) return 0;
  // A trailing LF starts an empty last line, so "a\n" counts 2.
  return static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
}

std::size_t LineStartOffset(std::string_view text, int line) {
  if (line < 2) return 0;
  int seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && ++seen == line - 1) return i + 1;
  }
  return text.size();
}

std::size_t LineEndOffset(std::string_view text, std::size_t offset) {
  if (offset > text.size()) return text.size();
  const std::size_t lf = text.find('\n', offset);
  if (lf == std::string_view::npos) return text.size();
  // For "ab\r\ncd" with offset 0 the LF is at 3, and the CR makes the result 2.
  if (lf > offset && text[lf - 1] == '\r') return lf - 1;
  return lf;
}

int LineOfOffset(std::string_view text, std::ptrdiff_t offset) {
  const auto size = static_cast<std::ptrdiff_t>(text.size());
  offset = std::clamp<std::ptrdiff_t>(offset, 0, size);
  // Only LFs before the offset count, so an offset on an LF belongs to the line that LF ends. In
  // "a\nb", offset 1 gives 1 and offset 2 gives 2.
  return static_cast<int>(std::count(text.begin(), text.begin() + offset, '\n')) + 1;
}

}  // namespace tarn::syntax
