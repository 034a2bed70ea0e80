// Quoting, durations, numbers, trims and case of texts.
#include "core/textutil/textutil.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

namespace tarn::textutil {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendHexEscape(std::string& out, char kind, std::uint32_t v, int digits) {
  out += '\\';
  out += kind;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(v >> shift) & 0xF];
}

// Shortest round-trip digits of |f| in exponent form, split into the digit
// string (no point) and the decimal exponent of the first digit.
struct Digits {
  std::string digits;
  int exp = 0;
};

Digits shortestDigits(double f) {
  std::array<char, 64> buf{};
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(f),
                         std::chars_format::scientific);
  std::string_view s(buf.data(), static_cast<std::size_t>(r.ptr - buf.data()));
  Digits d;
  auto e = s.find('e');
  for (char c : s.substr(0, e))
    if (c != '.') d.digits += c;
  std::string_view es = s.substr(e + 1);
  // The '+' is stripped because from_chars does not accept it.
  if (!es.empty() && es.front() == '+') es.remove_prefix(1);
  std::from_chars(es.data(), es.data() + es.size(), d.exp);
  return d;
}

// The digits in fixed notation: the point placed after exp+1 digits, zeros
// added where needed.
std::string plainDigits(const Digits& d) {
  std::string out;
  if (d.exp < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-d.exp - 1), '0');
    out += d.digits;
  } else {
    auto intDigits = static_cast<std::size_t>(d.exp + 1);
    if (d.digits.size() <= intDigits) {
      out += d.digits;
      out.append(intDigits - d.digits.size(), '0');
    } else {
      out.append(d.digits, 0, intDigits);
      out += '.';
      out.append(d.digits, intDigits);
    }
  }
  return out;
}

std::string specialFloat(double f) {
  if (std::isnan(f)) return "NaN";
  return f > 0 ? "+Inf" : "-Inf";
}

std::string toChars(double f, std::chars_format fmt) {
  std::array<char, 400> buf{};
  // Shortest round-trip digits in the requested notation.
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), f, fmt);
  return std::string(buf.data(), static_cast<std::size_t>(r.ptr - buf.data()));
}

// The listed code points plus the range U+2000 to U+200A.
bool isUnicodeSpace(char32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

// Decodes the last rune of s (for trimming from the right).
DecodedRune decodeLastRune(std::string_view s) {
  std::size_t start = s.size() - 1;
  std::size_t lim = s.size() >= 4 ? s.size() - 4 : 0;
  while (start > lim && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  DecodedRune d = DecodeRune(s.substr(start));
  if (start + d.size != s.size()) return {0xFFFD, 1};
  return d;
}

}  // namespace

// Empty input gives U+FFFD with size 0, and any invalid or truncated sequence U+FFFD with size 1,
// so callers tell an invalid byte from an encoded U+FFFD (size 3) by its size. Lead C0, C1 and F5
// up to FF never start a sequence.
DecodedRune DecodeRune(std::string_view s) {
  if (s.empty()) return {0xFFFD, 0};
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c0 = b(0);
  if (c0 < 0x80) return {c0, 1};
  auto cont = [&](std::size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return i < s.size() && b(i) >= lo && b(i) <= hi;
  };
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    if (cont(1)) return {static_cast<char32_t>(((c0 & 0x1Fu) << 6) | (b(1) & 0x3Fu)), 2};
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    // Limits on the second byte reject overlong three-byte forms (after E0) and encoded surrogates
    // (after ED).
    unsigned char lo = c0 == 0xE0 ? 0xA0 : 0x80;
    unsigned char hi = c0 == 0xED ? 0x9F : 0xBF;  // no encoded surrogates
    if (cont(1, lo, hi) && cont(2))
      return {static_cast<char32_t>(((c0 & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu)), 3};
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    // After F0 the second byte must be at least 0x90 to reject overlong forms; after F4 at most
    // 0x8F, keeping the value at or below U+10FFFF.
    unsigned char lo = c0 == 0xF0 ? 0x90 : 0x80;
    unsigned char hi = c0 == 0xF4 ? 0x8F : 0xBF;
    if (cont(1, lo, hi) && cont(2) && cont(3))
      return {static_cast<char32_t>(((c0 & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) |
                                    ((b(2) & 0x3Fu) << 6) | (b(3) & 0x3Fu)),
              4};
  }
  return {0xFFFD, 1};
}

void AppendRune(std::string& out, char32_t r) {
  // Surrogates and values above U+10FFFF cannot be encoded and are written as U+FFFD.
  if ((r >= 0xD800 && r <= 0xDFFF) || r > 0x10FFFF) r = 0xFFFD;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

// Each invalid byte becomes one encoded U+FFFD; valid sequences are copied as they are.
std::string ToValidUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    DecodedRune d = DecodeRune(s);
    if (d.rune == 0xFFFD && d.size == 1)
      out += "\xEF\xBF\xBD";
    else
      out.append(s.substr(0, d.size));
    s.remove_prefix(d.size);
  }
  return out;
}

bool IsValidUTF8(std::string_view s) {
  while (!s.empty()) {
    DecodedRune d = DecodeRune(s);
    if (d.rune == 0xFFFD && d.size == 1) return false;
    s.remove_prefix(d.size);
  }
  return true;
}

namespace {

// The escapes of Quote; with `quotes` false, '"' and '\\' stay as they are.
void appendEscaped(std::string& out, std::string_view s, bool quotes) {
  while (!s.empty()) {
    DecodedRune d = DecodeRune(s);
    std::string_view raw = s.substr(0, d.size);
    s.remove_prefix(d.size);
    if (d.rune == 0xFFFD && d.size == 1) {
      appendHexEscape(out, 'x', static_cast<unsigned char>(raw[0]), 2);
      continue;
    }
    char32_t r = d.rune;
    if (r == '"' || r == '\\') {
      if (quotes) out += '\\';
      out += static_cast<char>(r);
      continue;
    }
    if (IsPrint(r)) {
      out.append(raw);
      continue;
    }
    switch (r) {
      case '\a': out += "\\a"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\v': out += "\\v"; continue;
      default: break;
    }
    if (r < ' ' || r == 0x7F)
      appendHexEscape(out, 'x', r, 2);
    else if (r < 0x10000)
      appendHexEscape(out, 'u', r, 4);
    else
      appendHexEscape(out, 'U', r, 8);
  }
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  appendEscaped(out, s, true);
  out += '"';
  return out;
}

// The fast path holds only for bytes 0x20 to 0x7E; a non-ASCII byte is negative as char and fails
// it. Otherwise escapes apply as in Quote, except quotes and backslashes.
std::string Printable(std::string_view s) {
  // Nearly always plain printable ASCII: taken as it is.
  bool plain = true;
  for (char c : s) plain = plain && c >= ' ' && c < 0x7f;
  if (plain) return std::string(s);
  std::string out;
  out.reserve(s.size());
  appendEscaped(out, s, false);
  return out;
}

// Built backwards from the last character and reversed at the end. 1.5 seconds: 's', the fraction
// digits "5" and '.', then 1, giving "1.5s"; 90 minutes gives "1h30m0s".
std::string FormatDuration(std::chrono::nanoseconds d) {
  std::int64_t n = d.count();
  bool neg = n < 0;
  // Unsigned negation keeps the minimum value representable.
  std::uint64_t u = neg ? (~static_cast<std::uint64_t>(n) + 1) : static_cast<std::uint64_t>(n);
  std::string out;  // built backwards
  // Takes the prec lowest digits from u, dropping trailing zeros and writing the point only if a
  // digit was kept; 1500000ns in the milliseconds branch gives ".5" and leaves u at 1, so "1.5ms".
  auto fmtFrac = [&](int prec) {
    bool print = false;
    for (int i = 0; i < prec; ++i) {
      auto digit = static_cast<char>(u % 10);
      print = print || digit != 0;
      if (print) out += static_cast<char>('0' + digit);
      u /= 10;
    }
    if (print) out += '.';
  };
  auto fmtInt = [&](std::uint64_t v) {
    if (v == 0) {
      out += '0';
      return;
    }
    while (v > 0) {
      out += static_cast<char>('0' + v % 10);
      v /= 10;
    }
  };
  constexpr std::uint64_t kSecond = 1'000'000'000;
  // Below one second the unit follows the size: ns below 1000, µs below a million, ms otherwise,
  // with fmtFrac dividing u down to that unit.
  if (u < kSecond) {
    out += 's';
    int prec = 0;
    if (u == 0) {
      return "0s";
    } else if (u < 1'000) {
      prec = 0;
      out += 'n';
    } else if (u < 1'000'000) {
      prec = 3;
      out += "\xB5\xC2";  // "µ" reversed
    } else {
      prec = 6;
      out += 'm';
    }
    fmtFrac(prec);
    fmtInt(u);
  } else {
    // From one second on: seconds with up to nine fraction digits, then minutes, then hours
    // without bound.
    out += 's';
    fmtFrac(9);
    fmtInt(u % 60);
    u /= 60;
    if (u > 0) {
      out += 'm';
      fmtInt(u % 60);
      u /= 60;
      if (u > 0) {
        out += 'h';
        fmtInt(u);
      }
    }
  }
  // Appended last so it comes first after the reversal.
  if (neg) out += '-';
  std::reverse(out.begin(), out.end());
  return out;
}

// Exponent form when the decimal exponent is below -4 or at least 6, with at least two exponent
// digits: 1234567 gives "1.234567e+06", 0.00001 gives "1e-05", 0.0001 stays "0.0001".
std::string FormatFloatG(double f) {
  if (!std::isfinite(f)) return specialFloat(f);
  // Keeps the sign of negative zero.
  if (f == 0) return std::signbit(f) ? "-0" : "0";
  Digits d = shortestDigits(f);
  std::string out = std::signbit(f) ? "-" : "";
  if (d.exp < -4 || d.exp >= 6) {
    out += d.digits[0];
    if (d.digits.size() > 1) {
      out += '.';
      out.append(d.digits, 1);
    }
    out += 'e';
    out += d.exp < 0 ? '-' : '+';
    int e = d.exp < 0 ? -d.exp : d.exp;
    if (e < 10) out += '0';
    out += std::to_string(e);
    return out;
  }
  out += plainDigits(d);
  return out;
}

std::string FormatFloatJSON(double f) {
  if (!std::isfinite(f)) return specialFloat(f);
  double a = std::fabs(f);
  // Exponent form for magnitudes below 1e-6 or from 1e21 on; zero stays in fixed form.
  if (a != 0 && (a < 1e-6 || a >= 1e21)) {
    std::string s = toChars(f, std::chars_format::scientific);
    // "e-07" -> "e-7": one digit suffices for small negative exponents.
    std::size_t n = s.size();
    // Only a two-digit exponent with a leading zero is shortened; "e+21" and "e-100" stay as they
    // are.
    if (n >= 4 && s[n - 4] == 'e' && s[n - 3] == '-' && s[n - 2] == '0') {
      s[n - 2] = s[n - 1];
      s.pop_back();
    }
    return s;
  }
  // Fixed notation from the shortest digits (to_chars' fixed form would
  // print the exact binary value's digits for large numbers).
  if (f == 0) return std::signbit(f) ? "-0" : "0";
  return (std::signbit(f) ? "-" : "") + plainDigits(shortestDigits(f));
}

// Returns a view into s, so s must outlive the result.
std::string_view TrimASCIISpace(std::string_view s) {
  const auto ws = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
  };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

// Trims from each end with the Unicode space set and stops at the first invalid byte on either
// side; the result is a view into s.
std::string_view TrimSpace(std::string_view s) {
  while (!s.empty()) {
    DecodedRune d = DecodeRune(s);
    if (d.size == 1 && d.rune == 0xFFFD) break;
    if (!isUnicodeSpace(d.rune)) break;
    s.remove_prefix(d.size);
  }
  while (!s.empty()) {
    DecodedRune d = decodeLastRune(s);
    if (d.size == 1 && d.rune == 0xFFFD) break;
    if (!isUnicodeSpace(d.rune)) break;
    s.remove_suffix(d.size);
  }
  return s;
}

bool EqualFoldASCII(std::string_view a, std::string_view b) {
  // A length difference fails at once; bytes outside A to Z must match exactly.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string ToLowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// With no newline the whole text; a '\r' before the newline is kept.
std::string FirstLine(std::string_view s) { return std::string(s.substr(0, s.find('\n'))); }

// Cuts at the first CR or LF and trims only blanks and tabs; a blank or empty first line gives "".
std::string FirstLineTrimmed(std::string_view s) {
  const std::string_view head = s.substr(0, s.find_first_of("\r\n"));
  const auto b = head.find_first_not_of(" \t");
  if (b == std::string_view::npos) return "";
  return std::string(head.substr(b, head.find_last_not_of(" \t") - b + 1));
}

std::string ToUpperASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string Join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

// An optional sign and at least one digit, nothing else: no blanks, no prefix. Values outside
// int64 give nullopt.
std::optional<std::int64_t> ParseInt64(std::string_view s) {
  std::string_view digits = s;
  bool neg = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    neg = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  // Accumulated as a negative number: its range reaches INT64_MIN.
  std::int64_t v = 0;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const int d = c - '0';
    // Rejects a step that would go below INT64_MIN before the multiply can overflow.
    if (v < (kMin + d) / 10) return std::nullopt;
    v = v * 10 - d;
  }
  if (neg) return v;
  // "9223372036854775808" reaches INT64_MIN, which has no positive counterpart; with a leading '-'
  // it is accepted.
  if (v == kMin) return std::nullopt;
  return -v;
}

// Lengths count bytes. For n below 3 a plain prefix; otherwise an extra byte goes to the tail: ten
// bytes "abcdefghij" with n 7 give "ab...ij".
std::string TruncateMiddle(std::string_view s, std::size_t n) {
  if (s.size() <= n) return std::string(s);
  if (n < 3) return std::string(s.substr(0, n));
  const std::size_t head = (n - 3) / 2;
  const std::size_t tail = n - 3 - head;
  return std::string(s.substr(0, head)) + "..." + std::string(s.substr(s.size() - tail));
}

// Rounds to the nearest multiple of unit, halves away from zero; a unit of zero or less returns d.
// 1500ms to 1s gives 2s, -1500ms gives -2s.
std::chrono::nanoseconds RoundDuration(std::chrono::nanoseconds d, std::chrono::nanoseconds unit) {
  if (unit.count() <= 0) return d;
  const std::int64_t n = d.count();
  const std::int64_t u = unit.count();
  std::int64_t q = n / u;
  std::int64_t r = n % u;
  if (r < 0) r = -r;
  if (r >= u - r) q += n < 0 ? -1 : 1;
  return std::chrono::nanoseconds(q * u);
}

std::string DurationText(std::chrono::nanoseconds d) {
  // duration_cast truncates toward zero, so 1.2345s reads "1.234s".
  return FormatDuration(std::chrono::duration_cast<std::chrono::milliseconds>(d));
}

namespace {

// A compiled pattern element: a literal byte, '?', a run of '*', or a bracket set of byte ranges.
struct globToken {
  enum Kind { Literal, Any, Star, Set };
  Kind kind = Literal;
  unsigned char ch = 0;                                    // Literal
  bool negated = false;                                    // Set
  std::vector<std::pair<unsigned char, unsigned char>> ranges;  // Set
};

unsigned char foldByte(unsigned char c, bool fold) {
  return fold && c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// Each byte outside the wildcards is a literal, a backslash included. In a set, ']' right after
// the opening (or the negation) is a member, "a-z" is a range and a '-' before ']' is literal. An
// unclosed set returns nullopt, which GlobMatch treats as no match.
std::optional<std::vector<globToken>> compileGlob(std::string_view p, const GlobRules& rules) {
  std::vector<globToken> out;
  std::size_t i = 0;
  while (i < p.size()) {
    const char c = p[i];
    globToken t;
    if (c == '*') {
      ++i;
      if (!out.empty() && out.back().kind == globToken::Star) continue;  // a run of stars is one
      t.kind = globToken::Star;
    } else if (c == '?') {
      ++i;
      t.kind = globToken::Any;
    } else if (c == '[') {
      t.kind = globToken::Set;
      ++i;
      if (i < p.size() && (p[i] == '^' || (rules.bangNegates && p[i] == '!'))) {
        t.negated = true;
        ++i;
      }
      bool first = true;
      for (;;) {
        if (i >= p.size()) return std::nullopt;  // never closed
        if (p[i] == ']' && !first) {
          ++i;
          break;
        }
        first = false;
        auto lo = static_cast<unsigned char>(p[i++]);
        auto hi = lo;
        // "[a-]" holds 'a' and '-': the dash is read as a range only when a byte other than ']'
        // follows.
        if (i + 1 < p.size() && p[i] == '-' && p[i + 1] != ']') {
          hi = static_cast<unsigned char>(p[i + 1]);
          i += 2;
        }
        t.ranges.emplace_back(lo, hi);
      }
    } else {
      ++i;
      t.ch = static_cast<unsigned char>(c);
    }
    out.push_back(std::move(t));
  }
  return out;
}

// A byte hits a range directly or, when folding, with the byte and both bounds lowered; negation
// flips the result. With folding, [A-Z] matches 'q'.
bool inGlobSet(const globToken& t, unsigned char c, bool fold) {
  bool hit = false;
  for (const auto& [lo, hi] : t.ranges) {
    hit = hit || (c >= lo && c <= hi) ||
          (fold && foldByte(c, true) >= foldByte(lo, true) && foldByte(c, true) <= foldByte(hi, true));
  }
  return hit != t.negated;
}

}  // namespace

// Tokens are applied one at a time over the set of reachable text positions. A star keeps every
// reachable position and extends across each further byte except the separator; every other token
// consumes one byte, and only '?' refuses the separator. The match holds when the whole text is
// reachable after the last token.
bool GlobMatch(std::string_view pattern, std::string_view text, const GlobRules& rules) {
  auto tokens = compileGlob(pattern, rules);
  if (!tokens) return false;
  const bool hasSep = rules.separator != 0;
  const auto sep = static_cast<unsigned char>(rules.separator);
  // reach[j]: the tokens so far can consume exactly text[0, j). One pass per
  // token keeps the cost at tokens x text length whatever the stars are.
  std::vector<char> reach(text.size() + 1, 0), next(text.size() + 1, 0);
  reach[0] = 1;
  for (const globToken& t : *tokens) {
    std::fill(next.begin(), next.end(), 0);
    for (std::size_t j = 0; j <= text.size(); ++j) {
      if (t.kind == globToken::Star) {
        // The star may extend over text[j-1] unless it is the separator; next[j-1] is already
        // final because j rises.
        const bool crossable = j > 0 && !(hasSep && static_cast<unsigned char>(text[j - 1]) == sep);
        if (reach[j] || (crossable && next[j - 1])) next[j] = 1;
        continue;
      }
      // A consuming token cannot match at the end of the text.
      if (!reach[j] || j == text.size()) continue;
      const auto c = static_cast<unsigned char>(text[j]);
      bool ok = false;
      switch (t.kind) {
        case globToken::Literal: ok = foldByte(c, rules.foldCase) == foldByte(t.ch, rules.foldCase); break;
        case globToken::Any: ok = !(hasSep && c == sep); break;
        case globToken::Set: ok = inGlobSet(t, c, rules.foldCase); break;
        case globToken::Star: break;
      }
      if (ok) next[j + 1] = 1;
    }
    reach.swap(next);
  }
  return reach[text.size()] != 0;
}

}  // namespace tarn::textutil
