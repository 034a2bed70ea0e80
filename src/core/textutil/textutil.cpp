#include "core/textutil/textutil.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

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
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), f, fmt);
  return std::string(buf.data(), static_cast<std::size_t>(r.ptr - buf.data()));
}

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
    unsigned char lo = c0 == 0xE0 ? 0xA0 : 0x80;
    unsigned char hi = c0 == 0xED ? 0x9F : 0xBF;  // no encoded surrogates
    if (cont(1, lo, hi) && cont(2))
      return {static_cast<char32_t>(((c0 & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu)), 3};
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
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

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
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
      out += '\\';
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
  out += '"';
  return out;
}

std::string FormatDuration(std::chrono::nanoseconds d) {
  std::int64_t n = d.count();
  bool neg = n < 0;
  // Unsigned negation keeps the minimum value representable.
  std::uint64_t u = neg ? (~static_cast<std::uint64_t>(n) + 1) : static_cast<std::uint64_t>(n);
  std::string out;  // built backwards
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
  if (neg) out += '-';
  std::reverse(out.begin(), out.end());
  return out;
}

std::string FormatFloatG(double f) {
  if (!std::isfinite(f)) return specialFloat(f);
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
  if (a != 0 && (a < 1e-6 || a >= 1e21)) {
    std::string s = toChars(f, std::chars_format::scientific);
    // "e-07" -> "e-7": one digit suffices for small negative exponents.
    std::size_t n = s.size();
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

std::string_view TrimASCIISpace(std::string_view s) {
  const auto ws = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
  };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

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
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace tarn::textutil
