/*
 * Tests the tokenizer behind Spans and the line helpers. A parameterized table runs short ASCII
 * texts through render and compares the kind and text of every span: keywords, type words, number
 * forms, strings, comments, directives and system tasks, including unterminated and malformed
 * input. Further tests check that positions count code points, that spans come back sorted and
 * disjoint, and how the line helpers clamp out-of-range input.
 */
#include "core/syntax/syntax.hpp"

#include <ostream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace tarn::syntax {
namespace {

// Maps each Kind to the short tag used in the expected strings; a value outside the listed kinds
// renders as "?" so it shows up in a failed comparison.
const char* kindName(Kind k) {
  switch (k) {
    case KindKeyword: return "kw";
    case KindType: return "type";
    case KindNumber: return "num";
    case KindString: return "str";
    case KindComment: return "com";
    case KindDirective: return "dir";
    case KindSystemTask: return "sys";
  }
  return "?";
}

// Renders the spans of an ASCII text as "kind:text" items joined by " | ",
// which keeps the table below readable and checks both ends of every span.
std::string render(std::string_view text) {
  std::string out;
  for (const Span& s : Spans(text)) {
    if (!out.empty()) out += " | ";
    // Start and End count code points while substr counts bytes, so this slice is right only for
    // ASCII text; the non-ASCII tests below compare Span values directly.
    out += fmt::format("{}:{}", kindName(s.Kind), text.substr(s.Start, s.End - s.Start));
  }
  return out;
}

// One table row: name becomes the test's name suffix, and want is the expected render output,
// empty when no span is reported.
struct TokCase {
  const char* name;
  std::string text;
  std::string want;
};

// ctest lists each case by its name, not by a byte dump of the struct.
void PrintTo(const TokCase& c, std::ostream* os) { *os << c.name; }

class TokenizerTable : public ::testing::TestWithParam<TokCase> {};

TEST_P(TokenizerTable, Spans) {
  const TokCase& c = GetParam();
  EXPECT_EQ(render(c.text), c.want) << "text: " << c.text;
}

// The name generator returns each row's name, so names must be unique and made only of letters,
// digits and underscores for the suite to register.
INSTANTIATE_TEST_SUITE_P(
    Cases, TokenizerTable,
    ::testing::Values(
        TokCase{"keyword", "module top;", "kw:module"},
        TokCase{"typeWord", "wire [7:0] x;", "type:wire | num:7 | num:0"},
        TokCase{"caseCounts", "Module top;", ""},
        TokCase{"bothSetsIsType", "genvar g; struct packed", "type:genvar | type:struct | type:packed"},
        TokCase{"wordWithDigitsAndDollar", "always_ff a$1 endmodule", "kw:always_ff | kw:endmodule"},
        TokCase{"sizedHex", "8'hFF", "num:8'hFF"},
        TokCase{"signedBinary", "4'sb1010;", "num:4'sb1010"},
        TokCase{"unsizedWithXZ", "x = 'b1x_z?;", "num:'b1x_z?"},
        TokCase{"realWithExponent", "1.5e-3", "num:1.5e-3"},
        TokCase{"exponentWithoutDigit", "1e", "num:1"},
        TokCase{"dotWithoutDigit", "3.x", "num:3"},
        TokCase{"underscoreDigits", "1_000.25", "num:1_000.25"},
        TokCase{"blankAfterBase", "8'h FF", "num:8'h"},
        TokCase{"badBaseLetter", "12'q", "num:12"},
        TokCase{"quoteZero", "'0", "num:0"},
        TokCase{"quoteSignOnly", "'s;", "num:'"},
        TokCase{"hexLettersAnyBase", "'d1f", "num:'d1f"},
        TokCase{"systemTask", "$display(", "sys:$display"},
        TokCase{"loneDollar", "$ x", "sys:$"},
        TokCase{"directive", "`define WIDTH 8", "dir:`define | num:8"},
        TokCase{"loneBackQuote", "` x", "dir:`"},
        TokCase{"escapedQuote", R"(s = "a\"b" ; end)", R"(str:"a\"b" | kw:end)"},
        TokCase{"unterminatedString", "\"abc\nend", "str:\"abc | kw:end"},
        TokCase{"escapedNewlineInString", "\"a\\\nb\" end", "str:\"a\\\nb\" | kw:end"},
        TokCase{"stringToEnd", "\"abc", "str:\"abc"},
        TokCase{"trailingBackslashInString", "\"ab\\", "str:\"ab\\"},
        TokCase{"commentInString", "\"// not /* a comment\" wire", "str:\"// not /* a comment\" | type:wire"},
        TokCase{"lineComment", "a // reg x\nreg", "com:// reg x | type:reg"},
        TokCase{"blockComment", "/* a */ reg", "com:/* a */ | type:reg"},
        TokCase{"slashStarSlashDoesNotClose", "/*/ reg */ wire", "com:/*/ reg */ | type:wire"},
        TokCase{"unclosedBlock", "/* reg\nwire", "com:/* reg\nwire"},
        TokCase{"stringInComment", "// \"x\nreg", "com:// \"x | type:reg"},
        TokCase{"emptyText", "", ""}),
    [](const ::testing::TestParamInfo<TokCase>& p) { return std::string(p.param.name); });

TEST(Tokenizer, PositionsCountCodePoints) {
  // "é" is two bytes but one code point: the string starts at index 2.
  const std::string text = "\xC3\xA9 \"s\" wire";
  const auto spans = Spans(text);
  ASSERT_EQ(spans.size(), 2u);
  // é is code point 0 and the blank 1, so the string "s" spans 2 to 5 (end exclusive) and wire
  // spans 6 to 10.
  EXPECT_EQ(spans[0], (Span{2, 5, KindString}));
  EXPECT_EQ(spans[1], (Span{6, 10, KindType}));
}

TEST(Tokenizer, InvalidBytesCountOneEach) {
  // Two stray continuation bytes and a truncated three-byte lead: five code
  // points before the blank, so "reg" starts at 6.
  const std::string text = "\x80\x80\xE2\x82 reg";
  const auto spans = Spans(text);
  // The stray bytes are word characters (above 127) that glue to nothing here.
  ASSERT_EQ(spans.size(), 1u);
  // The four bytes before the blank count one code point each, the blank is 4, so reg covers 5 to
  // 8.
  EXPECT_EQ(spans[0], (Span{5, 8, KindType}));
  std::vector<std::size_t> starts;
  // Four bytes, the blank and three letters make 8 code points; the start list ends with an entry
  // equal to the byte length.
  EXPECT_EQ(CodePoints(text, &starts).size(), 8u);
  EXPECT_EQ(starts.back(), text.size());
}

TEST(Tokenizer, NonAsciiLettersJoinWords) {
  // A code point above 127 continues a word, so "regé" is no type word.
  EXPECT_EQ(render("reg\xC3\xA9 x"), "");
}

TEST(Tokenizer, SpansNeverOverlapAndStayInside) {
  const std::string text =
      "module m #(parameter W = 8'hF)(input wire [W-1:0] a);\n"
      "  // c\n  initial begin $display(\"%d /* x */\", 4'b1?_0); end /* t\n";
  const auto spans = Spans(text);
  int last = 0;
  // Each span must start at or after the previous end and be non-empty, which rules out
  // overlapping and zero-width spans.
  for (const Span& s : spans) {
    EXPECT_GE(s.Start, last);
    EXPECT_LT(s.Start, s.End);
    last = s.End;
  }
  // The last span may end exactly at the code point count, as the unclosed block comment ending
  // the text does.
  EXPECT_LE(last, static_cast<int>(CodePoints(text).size()));
}

// Empty text has no lines; a trailing newline opens a further, empty line that is counted.
TEST(LineHelpers, CountLines) {
  EXPECT_EQ(CountLines(""), 0);
  EXPECT_EQ(CountLines("a"), 1);
  EXPECT_EQ(CountLines("a\n"), 2);
  EXPECT_EQ(CountLines("a\nb\nc"), 3);
}

// Lines number from 1; numbers below 1 clamp to offset 0 and numbers past the last line clamp to
// the byte length.
TEST(LineHelpers, LineStartOffset) {
  const std::string_view t = "ab\ncd\nef";
  EXPECT_EQ(LineStartOffset(t, -1), 0u);
  EXPECT_EQ(LineStartOffset(t, 0), 0u);
  EXPECT_EQ(LineStartOffset(t, 1), 0u);
  EXPECT_EQ(LineStartOffset(t, 2), 3u);
  EXPECT_EQ(LineStartOffset(t, 3), 6u);
  EXPECT_EQ(LineStartOffset(t, 5), t.size());
  EXPECT_EQ(LineStartOffset("a\n", 2), 2u);
}

// The end is the offset of the line's terminator, with the \r of a CRLF excluded; offsets past the
// end clamp to the length.
TEST(LineHelpers, LineEndOffsetWithCrLf) {
  const std::string_view t = "ab\r\ncd";
  struct {
    std::size_t at, want;
  } cases[] = {{0, 2}, {2, 2}, {3, 3}, {4, 6}, {6, 6}, {10, 6}};
  for (auto c : cases) EXPECT_EQ(LineEndOffset(t, c.at), c.want) << "offset " << c.at;
  EXPECT_EQ(LineEndOffset("\r\n", 0), 0u);
  EXPECT_EQ(LineEndOffset("", 0), 0u);
}

TEST(LineHelpers, LineOfOffset) {
  const std::string_view t = "ab\ncd\nef";
  EXPECT_EQ(LineOfOffset(t, -4), 1);
  EXPECT_EQ(LineOfOffset(t, 0), 1);
  EXPECT_EQ(LineOfOffset(t, 2), 1);
  EXPECT_EQ(LineOfOffset(t, 3), 2);
  EXPECT_EQ(LineOfOffset(t, 100), 3);
  EXPECT_EQ(LineOfOffset("a\n", 100), 2);
}

}  // namespace
}  // namespace tarn::syntax
