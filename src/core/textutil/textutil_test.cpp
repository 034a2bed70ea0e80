/*
 * Table-driven tests pin the text helpers in textutil.hpp and the JSON writer, reader and field
 * binders from json.hpp to exact expected bytes. Most tables are arrays of Case structs walked by
 * a loop that streams the input, the expected text or a label after a failing check, so a broken
 * row names itself. The textutil tests cover quoting, duration and float formatting, trimming,
 * ASCII case, joining, integer parsing, truncation, rounding and UTF-8 repair. The JSON tests
 * check escaping, member order, indentation, error texts, duplicate keys, surrogates, nesting
 * depth and typed field reads. The tests share no state.
 */
#include "core/textutil/textutil.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "core/textutil/json.hpp"

namespace tarn::textutil {
namespace {

using namespace std::chrono_literals;

// Expected texts below were produced by the reference formatting routines
// (strconv.Quote, time.Duration.String, strconv.FormatFloat 'g' -1,
// encoding/json) so older files and reports compare byte for byte.

TEST(Quote, Table) {
  // string_view lets a row hold embedded NUL bytes; the control-byte row builds its view with an
  // explicit length of 3, since a plain literal would end at its first NUL.
  struct Case {
    std::string_view in, want;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"abc", R"("abc")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string_view("\x00\x1f\x7f", 3), R"("\x00\x1f\x7f")"},
      {"é€😀", "\"é€😀\""},
      {"\u00a0\u2028\u200b\ufeff", R"("\u00a0\u2028\u200b\ufeff")"},
      {"\xff\xc3", R"("\xff\xc3")"},
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},  // an encoded surrogate is not UTF-8
      {"\U0010ffff", R"("\U0010ffff")"},
      {"\u0378", R"("\u0378")"},  // unassigned
      {"<&>", R"("<&>")"},
      {"\u0085", R"("\u0085")"},
      {"C:\\work\\top.v", R"("C:\\work\\top.v")"},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.want;
}

// Rows pin the unit boundaries: 999 stays in nanoseconds while 1000 becomes 1µs, and from one
// minute on every larger unit is written even when zero, as in 1h0m0s. The int64 maximum traces as
// 9223372036.854775807 s, which is 2562047 h with 2836.854775807 s left, that is 47 m and
// 16.854775807 s; the minimum, whose magnitude no positive int64 holds, must still print with
// ...808.
TEST(FormatDuration, Table) {
  struct Case {
    std::int64_t ns;
    std::string_view want;
  };
  const Case cases[] = {
      {0, "0s"},
      {1, "1ns"},
      {999, "999ns"},
      {1000, "1µs"},
      {1234, "1.234µs"},
      {1500000, "1.5ms"},
      {250000000, "250ms"},
      {1000000000, "1s"},
      {1500000000, "1.5s"},
      {123042000000, "2m3.042s"},
      {3600000000000, "1h0m0s"},
      {-1500000000, "-1.5s"},
      {360000000000000, "100h0m0s"},
      {9223372036854775807, "2562047h47m16.854775807s"},
      {std::numeric_limits<std::int64_t>::min(), "-2562047h47m16.854775808s"},
      {61000000000, "1m1s"},
      {60000000000, "1m0s"},
      {1000000001, "1.000000001s"},
      {-5, "-5ns"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatDuration(std::chrono::nanoseconds(c.ns)), c.want) << c.ns;
}

// Each row gives one double with both texts, so the two exponent thresholds show side by side: 1e6
// has decimal exponent 6, which sends the %g form to 1e+06, while JSON stays fixed until 1e21. For
// 12345678901234567890.0 the JSON form pads the 17 shortest digits with three zeros to reach 20
// digits.
TEST(FormatFloat, GAndJsonTable) {
  struct Case {
    double f;
    std::string_view g, json;
  };
  const Case cases[] = {
      {0, "0", "0"},
      {-0.0, "-0", "-0"},
      {1, "1", "1"},
      {-1, "-1", "-1"},
      {1.5, "1.5", "1.5"},
      {1e6, "1e+06", "1000000"},
      {123456, "123456", "123456"},
      {1234567, "1.234567e+06", "1234567"},
      {123456789, "1.23456789e+08", "123456789"},
      {0.0001, "0.0001", "0.0001"},
      {0.00001, "1e-05", "0.00001"},
      {1e21, "1e+21", "1e+21"},
      {1e20, "1e+20", "100000000000000000000"},
      {1e-6, "1e-06", "0.000001"},
      {1e-7, "1e-07", "1e-7"},
      {0.1, "0.1", "0.1"},
      {1.0 / 3, "0.3333333333333333", "0.3333333333333333"},
      {2.5e-300, "2.5e-300", "2.5e-300"},
      {1.7976931348623157e308, "1.7976931348623157e+308", "1.7976931348623157e+308"},
      {5e-324, "5e-324", "5e-324"},
      {100, "100", "100"},
      {12345678901234567890.0, "1.2345678901234567e+19", "12345678901234567000"},
      {-0.000012, "-1.2e-05", "-0.000012"},
      {3.14159, "3.14159", "3.14159"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatFloatG(c.f), c.g) << c.g;
    EXPECT_EQ(FormatFloatJSON(c.f), c.json) << c.json;
  }
  // Non-finite values sit outside the table because each row would also need a JSON text.
  EXPECT_EQ(FormatFloatG(std::nan("")), "NaN");
  EXPECT_EQ(FormatFloatG(-std::numeric_limits<double>::infinity()), "-Inf");
}

// The first call trims all six ASCII white-space bytes while keeping the inner blank; an all-blank
// input trims to empty.
TEST(TrimSpace, UnicodeSpacesBothEnds) {
  EXPECT_EQ(TrimSpace(" \t\r\n-g2012 -Wall\v\f "), "-g2012 -Wall");
  EXPECT_EQ(TrimSpace("\u00a0\u3000x y\u2029\u0085"), "x y");
  EXPECT_EQ(TrimSpace("   "), "");
  EXPECT_EQ(TrimSpace("\xffx\xff"), "\xffx\xff");  // invalid bytes are not space
}

// Each of the six ASCII bytes sits at one end or the other, so dropping any one from the trim set
// breaks the first check.
TEST(TrimASCIISpace, OnlyTheSixASCIISpaces) {
  EXPECT_EQ(TrimASCIISpace(" \t\r\nx y\v\f"), "x y");
  EXPECT_EQ(TrimASCIISpace("\u00a0x\u00a0"), "\u00a0x\u00a0");  // other spaces are text here
}

// A two-byte UTF-8 sequence sits next to ASCII letters; its bytes must come out unchanged, as must
// '.', '-', '=' and the blank.
TEST(CaseASCII, OnlyLettersAToZChange) {
  EXPECT_EQ(ToLowerASCII("Top.SV \xc3\x84-Z"), "top.sv \xc3\x84-z");
  EXPECT_EQ(ToUpperASCII("path=\xc3\xa4z"), "PATH=\xc3\xa4Z");
}

// The separator goes only between items, so n items give n-1 separators: three items with empty
// ends give ":/usr/bin:".
TEST(Join, ASeparatorBetweenEachTwoEmptyItemsIncluded) {
  EXPECT_EQ(Join({}, ", "), "");
  EXPECT_EQ(Join({"a"}, ", "), "a");
  // An empty PATH entry (the current folder) must still show.
  EXPECT_EQ(Join({"", "/usr/bin", ""}, ":"), ":/usr/bin:");
  EXPECT_EQ(Join({"a", "b", "c"}, " -> "), "a -> b -> c");
}

// Both int64 ends parse and the values one past them give nothing, which checks overflow on each
// sign; leading zeros are accepted, while blanks, a second sign, exponents and fractions fail
// because only digits may follow the one optional sign.
TEST(ParseInt64, WholeNumbersOnlyAndNoWrapping) {
  struct Case {
    std::string_view text;
    std::optional<std::int64_t> want;
  };
  for (const auto& c : std::vector<Case>{
           {"0", 0},
           {"+7", 7},
           {"-5", -5},
           {"007", 7},
           {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
           {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
           {"9223372036854775808", std::nullopt},
           {"-9223372036854775809", std::nullopt},
           {"99999999999999999999", std::nullopt},
           {"", std::nullopt},
           {"-", std::nullopt},
           {"+-5", std::nullopt},
           {" 5", std::nullopt},
           {"5 ", std::nullopt},
           {"4x", std::nullopt},
           {"1e3", std::nullopt},
           {"1.0", std::nullopt},
       }) {
    EXPECT_EQ(ParseInt64(c.text), c.want) << c.text;
  }
}

TEST(TruncateMiddle, HeadDotsTail) {
  // The letters cycle through the alphabet, so head and tail slices differ and a wrong offset
  // shows.
  std::string s39(39, 'x');
  for (size_t i = 0; i < s39.size(); ++i) s39[i] = static_cast<char>('A' + i % 26);
  // With n = 38 the head keeps (38-3)/2 = 17 bytes and the tail 38-3-17 = 18, which start at index
  // 39-18 = 21.
  auto t = TruncateMiddle(s39, 38);
  EXPECT_EQ(t.size(), 38u);
  EXPECT_EQ(t, s39.substr(0, 17) + "..." + s39.substr(21));
  // With n = 60 the head keeps 57/2 = 28 bytes and the tail 29; n = 2 is below 3, so only the
  // first two bytes stay, with no dots.
  EXPECT_EQ(TruncateMiddle(std::string(61, 'a') , 60), std::string(28, 'a') + "..." + std::string(29, 'a'));
  EXPECT_EQ(TruncateMiddle("short", 16), "short");
  EXPECT_EQ(TruncateMiddle("abcdef", 2), "ab");
}

TEST(DurationText, Forms) {
  struct Case {
    std::chrono::nanoseconds d;
    std::string want;
  };
  // Rows check that parts below a millisecond vanish unrounded, that minutes force a seconds field
  // even when zero (10m0s), and that trailing zeros in the fraction are dropped (1m0.25s).
  const std::vector<Case> cases = {
      {0ns, "0s"},
      {250ms, "250ms"},
      {999us, "0s"},  // below a millisecond: dropped
      {1500ms, "1.5s"},
      {2min + 3004ms, "2m3.004s"},
      {10min, "10m0s"},
      {1h + 2min + 3s, "1h2m3s"},
      {60s + 250ms, "1m0.25s"},
  };
  for (const auto& c : cases) EXPECT_EQ(DurationText(c.d), c.want) << c.d.count();
}

// Halves go away from zero on both signs: 1500ms becomes 2s and -1500ms -2s, while 1499ms stays at
// 1s. Without rounding, the last two checks would give 2.4s and 2ms.
TEST(DurationText, RoundHalvesAwayFromZero) {
  EXPECT_EQ(RoundDuration(1499ms, 1s), 1s);
  EXPECT_EQ(RoundDuration(1500ms, 1s), 2s);
  EXPECT_EQ(RoundDuration(-1500ms, 1s), -2s);
  EXPECT_EQ(RoundDuration(1500us, 1ms), 2ms);
  EXPECT_EQ(RoundDuration(1499us, 1ms), 1ms);
  EXPECT_EQ(DurationText(RoundDuration(2400ms, 1s)), "2s");
  EXPECT_EQ(DurationText(RoundDuration(2500us, 1ms)), "3ms");
}

TEST(Utf8, ValidAndInvalidSequences) {
  EXPECT_EQ(ToValidUTF8("a\xffz\xc3"), "a\uFFFDz\uFFFD");
  EXPECT_EQ(ToValidUTF8("\xe2\x82\xac\xf0\x9f\x98\x80"), "€😀");
  EXPECT_EQ(ToValidUTF8("\xc0\xaf"), "\uFFFD\uFFFD");  // overlong '/'
  // Valid exactly when ToValidUTF8 keeps it; a real U+FFFD is valid text.
  for (const std::string_view s : {"a\xffz", "caf\xe9", "\xc0\xaf", "\xe2\x82", "", "caf\xc3\xa9", "\uFFFD"}) {
    // Quote keeps the failing input readable in the message, since it may hold invalid bytes.
    EXPECT_EQ(IsValidUTF8(s), ToValidUTF8(s) == s) << Quote(s);
  }
  EXPECT_TRUE(IsValidUTF8("\uFFFD"));
  // U+10FFFF, the largest code point, is written as is, while the surrogate U+D800 has no UTF-8
  // form and becomes U+FFFD.
  std::string s;
  AppendRune(s, 0x10FFFF);
  AppendRune(s, 0xD800);
  EXPECT_EQ(s, "\U0010FFFF\uFFFD");
}

// ---- JSON writing ------------------------------------------------------------

TEST(JsonWrite, StringEscapesTable) {
  struct Case {
    std::string_view in, html, plain;
  };
  const Case cases[] = {
      {"<a&b>", R"("\u003ca\u0026b\u003e")", R"("<a&b>")"},
      {"\u2028\u2029", R"("\u2028\u2029")", R"("\u2028\u2029")"},
      {std::string_view("\x00\x01\b\f\n\r\t\x1f\x7f", 9), "\"\\u0000\\u0001\\b\\f\\n\\r\\t\\u001f\x7f\"",
       "\"\\u0000\\u0001\\b\\f\\n\\r\\t\\u001f\x7f\""},
      {"\xff", R"("\ufffd")", R"("\ufffd")"},
      {"a\xe2\x82", R"("a\ufffd\ufffd")", R"("a\ufffd\ufffd")"},
      {"é😀", "\"é😀\"", "\"é😀\""},
      {"\"\\/", R"("\"\\/")", R"("\"\\/")"},
  };
  for (const auto& c : cases) {
    std::string html, plain;
    AppendJsonString(html, c.in, true);
    AppendJsonString(plain, c.in, false);
    EXPECT_EQ(html, c.html);
    EXPECT_EQ(plain, c.plain);
  }
}

// Keys come out in insertion order, so zeta precedes alpha. The compact form has no blanks; the
// indented one uses two spaces per level and a blank after each colon, and keeps empty arrays and
// objects on one line. The uint64 maximum must print exactly.
TEST(JsonWrite, LayoutOrderAndNulls) {
  nlohmann::ordered_json v;
  v["zeta"] = "z";
  v["alpha"] = 1;
  v["list"] = nlohmann::ordered_json::array({1, 2.5, nullptr});
  v["empty"] = nlohmann::ordered_json::array();
  v["obj"] = nlohmann::ordered_json::object();
  v["nested"] = {{"b", true}, {"a", false}};
  v["none"] = nullptr;
  v["big"] = std::uint64_t{18446744073709551615ULL};
  v["neg"] = std::int64_t{-7};

  EXPECT_EQ(*ToJson(v),
            R"({"zeta":"z","alpha":1,"list":[1,2.5,null],"empty":[],"obj":{},"nested":{"b":true,"a":false},"none":null,"big":18446744073709551615,"neg":-7})");
  EXPECT_EQ(*ToJson(v, JsonOptions{.indented = true}),
            "{\n"
            "  \"zeta\": \"z\",\n"
            "  \"alpha\": 1,\n"
            "  \"list\": [\n"
            "    1,\n"
            "    2.5,\n"
            "    null\n"
            "  ],\n"
            "  \"empty\": [],\n"
            "  \"obj\": {},\n"
            "  \"nested\": {\n"
            "    \"b\": true,\n"
            "    \"a\": false\n"
            "  },\n"
            "  \"none\": null,\n"
            "  \"big\": 18446744073709551615,\n"
            "  \"neg\": -7\n"
            "}");
  EXPECT_EQ(*ToJson(nlohmann::ordered_json::array(), IndentedFile()), "[]\n");
  EXPECT_EQ(*ToJson(nlohmann::ordered_json("x<"), JsonOptions{.trailingNewline = true}), "\"x\\u003c\"\n");
  // HTML escaping reaches object keys too: the key prints raw only when escapeHTML is false.
  nlohmann::ordered_json keyed;
  keyed["a<b"] = 1;
  EXPECT_EQ(*ToJson(keyed, JsonOptions{.escapeHTML = false}), R"({"a<b":1})");
  EXPECT_EQ(*ToJson(keyed), R"({"a\u003cb":1})");
}

// A NaN nested in an object fails the whole write, with an error text naming the value; a bare
// infinity fails too.
TEST(JsonWrite, NonFiniteIsAnError) {
  nlohmann::ordered_json v = {{"x", std::nan("")}};
  auto r = ToJson(v);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "unsupported value: NaN");
  EXPECT_FALSE(ToJson(nlohmann::ordered_json(std::numeric_limits<double>::infinity())));
}

// ---- JSON reading --------------------------------------------------------------

TEST(JsonRead, DuplicatesKeptInFileOrder) {
  // Members are a list of pairs, so repeats and case variants each keep an entry in file order
  // rather than the last one winning.
  auto v = ParseJson(R"({"backend":"verilator","Backend":"x","backend":"iverilog"})");
  ASSERT_TRUE(v) << v.error().text();
  ASSERT_EQ(v->members.size(), 3u);
  EXPECT_EQ(v->members[0].first, "backend");
  EXPECT_EQ(v->members[1].first, "Backend");
  EXPECT_EQ(v->members[2].second.text, "iverilog");
}

TEST(JsonRead, NestedStructure) {
  auto v = ParseJson(" {\"a\": [1, {\"b\": null}, \"s\\u0026\"], \"c\": {\"d\": true}} \n");
  ASSERT_TRUE(v) << v.error().text();
  ASSERT_EQ(v->members.size(), 2u);
  const auto& a = v->members[0].second;
  ASSERT_EQ(a.kind, JsonValue::Kind::Array);
  ASSERT_EQ(a.items.size(), 3u);
  EXPECT_EQ(a.items[1].members[0].first, "b");
  EXPECT_TRUE(a.items[1].members[0].second.isNull());
  EXPECT_EQ(a.items[2].text, "s&");
  EXPECT_EQ(v->members[1].first, "c");
  EXPECT_TRUE(v->members[1].second.members[0].second.boolean);
}

TEST(JsonRead, ErrorsTable) {
  struct Case {
    std::string_view text;
    std::string_view what;
  };
  // Every row must fail: the reader takes exactly one value, with no byte-order mark, comments,
  // trailing commas or partial literals.
  const Case cases[] = {
      {"", "empty file"},
      {"\xEF\xBB\xBF{}", "byte-order mark"},
      {"{} {}", "second value"},
      {"{", "unterminated"},
      {"{\"a\":1,}", "trailing comma"},
      {"// c\n{}", "comment"},
      {"nul", "bad literal"},
  };
  for (const auto& c : cases) EXPECT_FALSE(ParseJson(c.text)) << c.what;
  EXPECT_EQ(ParseJson("").error().text(), "unexpected end of JSON input");
  EXPECT_TRUE(ParseJson("  null  "));
}

TEST(JsonRead, InvalidUtf8ReadsAsReplacement) {
  // A raw invalid byte inside a string does not fail the parse; it reads as U+FFFD, while the
  // escaped backslash reads as one backslash.
  auto v = ParseJson("{\"p\":\"C:\\\\M\xfcll\"}");
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_EQ(v->members[0].second.text, "C:\\M\uFFFDll");
}

TEST(JsonRead, LoneSurrogateEscapesReadAsReplacement) {
  struct Case {
    std::string_view json, want;
  };
  const Case cases[] = {
      {R"("\ud83d\ude00")", "\U0001F600"},             // a pair stays one code point
      {R"("a\ud800b")", "a\uFFFDb"},                   // high surrogate alone
      {R"("\udc00")", "\uFFFD"},                       // low surrogate alone
      {R"("\ud800\u0041")", "\uFFFDA"},                // high followed by no low one
      {R"("\ud800\ud800\udc00")", "\uFFFD\U00010000"},  // the second high pairs
      {R"("\\ud800")", "\\ud800"},                    // an escaped backslash, no escape
      {R"("\uD800x")", "\uFFFDx"},                     // upper-case hex digits
  };
  // Each row parses as a bare string value, so v->text holds the decoded result.
  for (const auto& c : cases) {
    auto v = ParseJson(c.json);
    ASSERT_TRUE(v) << c.json << ": " << v.error().text();
    EXPECT_EQ(v->text, c.want) << c.json;
  }
  // Outside strings nothing changes: a bad escape is still an error.
  EXPECT_FALSE(ParseJson(R"("\ud80")"));
  // Replacement applies alike to key strings and to strings nested in arrays.
  auto obj = ParseJson(R"({"k\udfff": ["\ud800"]})");
  ASSERT_TRUE(obj) << obj.error().text();
  EXPECT_EQ(obj->members[0].first, "k\uFFFD");
  EXPECT_EQ(obj->members[0].second.items[0].text, "\uFFFD");
}

TEST(JsonRead, TooDeepIsAnError) {
  // Twenty thousand opening brackets, each matched, form well-formed JSON that must still be
  // refused for its depth; no exact limit is fixed here.
  std::string deep(20000, '[');
  deep += std::string(20000, ']');
  EXPECT_FALSE(ParseJson(deep));
}

TEST(JsonBind, IntegersTable) {
  struct Case {
    std::string_view text;
    bool ok64, ok32;
    std::int64_t value;
  };
  // Only integer-looking numbers bind: a fraction or exponent fails even for a whole value such as
  // 1.0 or 1e2. JsonInt32 fails just past its range on either side while JsonInt64 still succeeds,
  // and JsonInt64 fails from 9223372036854775808 on; strings and booleans fail both.
  const Case cases[] = {
      {"0", true, true, 0},
      {"-0", true, true, 0},
      {"42", true, true, 42},
      {"-5", true, true, -5},
      {"1.0", false, false, 0},
      {"1e2", false, false, 0},
      {"1E2", false, false, 0},
      {"2.5", false, false, 0},
      {"2147483647", true, true, 2147483647},
      {"2147483648", true, false, 2147483648},
      {"-2147483649", true, false, -2147483649},
      {"9223372036854775807", true, false, 9223372036854775807},
      {"9223372036854775808", false, false, 0},
      {"99999999999999999999", false, false, 0},
      {"\"7\"", false, false, 0},
      {"true", false, false, 0},
  };
  for (const auto& c : cases) {
    auto v = ParseJson(c.text);
    ASSERT_TRUE(v) << c.text;
    auto n64 = JsonInt64(*v, "n");
    auto n32 = JsonInt32(*v, "n");
    EXPECT_EQ(n64.has_value(), c.ok64) << c.text;
    EXPECT_EQ(n32.has_value(), c.ok32) << c.text;
    if (c.ok64 && n64) {
      EXPECT_EQ(*n64, c.value) << c.text;
    }
  }
  // The error texts name the JSON kind, the number text when there is one, the field name and the
  // target type.
  EXPECT_EQ(JsonInt64(*ParseJson("2.5"), "pollSeconds").error().text(),
            "cannot unmarshal number 2.5 into field pollSeconds of type int64");
  EXPECT_EQ(JsonInt64(*ParseJson("\"x\""), "pollSeconds").error().text(),
            "cannot unmarshal string into field pollSeconds of type int64");
}

// Null list items read as empty strings, a number item fails the list, and a lone string is not
// taken as a one-item list; JsonFloat64 accepts the exponent form the integer binders refuse.
TEST(JsonBind, TypedReads) {
  EXPECT_EQ(*JsonString(*ParseJson("\"a\""), "f"), "a");
  EXPECT_FALSE(JsonString(*ParseJson("1"), "f"));
  EXPECT_FALSE(JsonBool(*ParseJson("\"true\""), "f"));
  EXPECT_TRUE(*JsonBool(*ParseJson("true"), "f"));
  EXPECT_EQ(*JsonFloat64(*ParseJson("1e2"), "f"), 100.0);
  auto list = JsonStringList(*ParseJson(R"(["a", null, "c"])"), "f");
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, (std::vector<std::string>{"a", "", "c"}));
  EXPECT_FALSE(JsonStringList(*ParseJson(R"(["a", 1])"), "f"));
  EXPECT_FALSE(JsonStringList(*ParseJson(R"("a")"), "f"));
}

// An exact match wins over a folded one: Workdir picks index 1, while WORKDIR matches nothing
// exactly and folds to the first equal name, index 0. Folding goes beyond ASCII, as the long-s row
// shows, but a missing letter or an underscore still fails.
TEST(JsonBind, MatchKeyExactBeforeFold) {
  const std::string_view names[] = {"workdir", "Workdir", "pollSeconds", "saveLogs"};
  EXPECT_EQ(MatchKey(names, "Workdir"), 1u);
  EXPECT_EQ(MatchKey(names, "WORKDIR"), 0u);
  EXPECT_EQ(MatchKey(names, "POLLSECONDS"), 2u);
  EXPECT_EQ(MatchKey(names, "\xC5\xBF" "aveLogs"), 3u);  // long s folds to s
  EXPECT_EQ(MatchKey(names, "pollSecond"), std::nullopt);
  EXPECT_EQ(MatchKey(names, "poll_seconds"), std::nullopt);
}

}  // namespace
}  // namespace tarn::textutil
