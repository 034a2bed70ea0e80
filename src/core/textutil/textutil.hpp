#pragma once
// Text helpers shared by every module. Messages, reports and the configuration
// file follow one set of conventions for quoting, durations and numbers (those
// of Go's strconv/time/fmt packages, which older releases and their users'
// scripts depend on); they are built once here and tested against tables.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarn::textutil {

// Double-quoted text with backslash escapes, as %q prints a string:
// \a \b \f \n \r \t \v \\ \" for those characters, printable Unicode kept,
// other code points as \xNN (below U+0080), \uNNNN or \UNNNNNNNN, and every
// byte that is not part of valid UTF-8 as \xNN.
std::string Quote(std::string_view s);
// The same escapes without the quotes, and with '"' and '\\' left as they
// are: file content shown inside a message or a text report, so control
// bytes and broken UTF-8 can never act on the terminal.
std::string Printable(std::string_view s);

// True when the code point counts as printable for Quote: letters, marks,
// numbers, punctuation, symbols and the ASCII blank.
bool IsPrint(char32_t r);

// A duration as "72h3m0.5s", "1.5s", "250ms", "1.234µs", "5ns" or "0s": the
// largest unit first, fractions without trailing zeros, "-" for negatives.
std::string FormatDuration(std::chrono::nanoseconds d);

// Shortest text that reads back as the same double, as %g prints it with
// the shortest precision: exponent form ("1e+06", "1.234567e+06", "1e-05")
// when the decimal exponent is below -4 or at least 6, plain digits
// otherwise ("123456", "0.0001", "1.5"). NaN, "+Inf", "-Inf".
std::string FormatFloatG(double f);

// A number as the JSON writer prints it: fixed notation with the shortest
// digits, exponent notation below 1e-6 and from 1e21 on ("1e-7", "1e+21").
// NaN and infinities have no JSON form; they give "NaN", "+Inf", "-Inf".
std::string FormatFloatJSON(double f);

// Removes leading and trailing Unicode white space (ASCII blanks, tabs, line
// ends, vertical tab, form feed, U+0085, U+00A0 and the other Unicode spaces).
std::string_view TrimSpace(std::string_view s);
// Trims only the ASCII white space blank, tab, CR, LF, FF and VT (make-file
// and tool-output syntax, where other code points are text).
std::string_view TrimASCIISpace(std::string_view s);

// The text before the first line feed, as it stands (a CR before the line
// feed stays): a report's field that must not run over several lines.
std::string FirstLine(std::string_view s);
// The text before the first CR or LF, blanks and tabs trimmed at both ends:
// a tool's one-line summary (its version line, its first error line).
std::string FirstLineTrimmed(std::string_view s);

// Replaces each byte that is not part of valid UTF-8 by U+FFFD.
std::string ToValidUTF8(std::string_view s);
// True when every byte is part of valid UTF-8 (what ToValidUTF8 leaves as it is).
bool IsValidUTF8(std::string_view s);

// Decodes one UTF-8 sequence at the start of s. Returns the code point and its
// length in bytes; an invalid or truncated sequence (including encoded
// surrogates and overlong forms) gives U+FFFD with length 1. Empty input gives
// length 0.
struct DecodedRune {
  char32_t rune;
  std::size_t size;
};
DecodedRune DecodeRune(std::string_view s);
// Appends the UTF-8 encoding of r (U+FFFD for surrogates and values past U+10FFFF).
void AppendRune(std::string& out, char32_t r);

// ASCII-only case-insensitive equality.
bool EqualFoldASCII(std::string_view a, std::string_view b);
// The text with A-Z turned into a-z (or a-z into A-Z); every other byte,
// UTF-8 sequences included, stays as it is. The one case rule for names,
// extensions, keys and tool output.
std::string ToLowerASCII(std::string_view s);
std::string ToUpperASCII(std::string_view s);

// The texts with `sep` between each two of them ("" for none).
std::string Join(const std::vector<std::string>& items, std::string_view sep);

// A whole decimal integer: an optional "+" or "-" and one or more digits 0-9,
// nothing else (no blanks; callers trim first when blanks are allowed).
// Nothing for any other text and for a value outside the 64-bit range, which
// is never wrapped or clamped.
std::optional<std::int64_t> ParseInt64(std::string_view s);

// Shell-style match of a whole text: "*" any run of characters, "?" any one
// character, "[a-z0-9_]" one character of a set with ranges, "[^...]" one
// outside it; any other character matches itself. "\" is an ordinary
// character, never an escape. A set that is not closed makes the pattern
// malformed, and a malformed pattern matches nothing. Bytes compare as bytes.
struct GlobRules {
  char separator = 0;        // "*" and "?" never match it (0: no separator)
  bool foldCase = false;     // ASCII letters match without regard to case
  bool bangNegates = false;  // "[!...]" negates like "[^...]"
};
bool GlobMatch(std::string_view pattern, std::string_view text, const GlobRules& rules = {});

// At most n bytes: a longer text becomes its first (n-3)/2 bytes, "..." and
// its last n-3-(n-3)/2 bytes (n below 3: the first n bytes). Report columns.
std::string TruncateMiddle(std::string_view s, std::size_t n);

// The duration rounded to a multiple of `unit`, halves away from zero,
// without overflowing at the ends of the range (a unit of 0 or less: as is).
std::chrono::nanoseconds RoundDuration(std::chrono::nanoseconds d, std::chrono::nanoseconds unit);
// A duration as the reports write it, to the millisecond: "0s", "250ms",
// "1.5s", "2m3.004s", "1h2m3s". Parts below a millisecond are dropped, so
// callers round first (RoundDuration) when they want rounding.
std::string DurationText(std::chrono::nanoseconds d);

}  // namespace tarn::textutil
