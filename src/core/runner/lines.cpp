// Turning a byte stream into display lines.
#include "core/runner/lines.hpp"

#include "core/textutil/textutil.hpp"

namespace tarn::runner::detail {

void appendCleanLine(std::string& out, std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  // Nearly all tool output is ASCII; one pass that vectorises decides.
  unsigned char any = 0;
  // ORing every byte leaves the high bit set only if some byte is non-ASCII: "ok\xC3\xA9" ORs to
  // 0xEF, so it takes the decoding path.
  for (char c : line) any |= static_cast<unsigned char>(c);
  if (any < 0x80) {
    out.append(line);
    return;
  }
  bool inBadRun = false;
  while (!line.empty()) {
    auto d = textutil::DecodeRune(line);
    // A one-byte U+FFFD marks an invalid byte, while a real encoded U+FFFD is three bytes long and
    // is copied as is. The bytes FF FE yield a single replacement because inBadRun suppresses the
    // second one.
    if (d.rune == U'\uFFFD' && d.size == 1) {
      if (!inBadRun) out.append("\xEF\xBF\xBD");
      inBadRun = true;
    } else {
      out.append(line.substr(0, d.size));
      inBadRun = false;
    }
    line.remove_prefix(d.size);
  }
}

bool plainASCIIWithoutCR(std::string_view data) {
  unsigned char high = 0;
  unsigned char cr = 0;
  for (char c : data) {
    high |= static_cast<unsigned char>(c);
    // The CR test is ORed in too, so the loop has no branch and can vectorise like the one above.
    cr |= static_cast<unsigned char>(c == '\r');
  }
  return high < 0x80 && !cr;
}

}  // namespace tarn::runner::detail
