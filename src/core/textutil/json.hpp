#pragma once
// JSON in the forms our files and reports use.
//
// Writing: ToJson turns an nlohmann::ordered_json into text exactly as Go's
// encoding/json writes the same data (files written by older releases and the
// scripts reading our reports depend on this form):
//   - object members in insertion order (a record inserts its fields in
//     declaration order and only the ones present; a map's entries are
//     inserted in ascending byte order by the caller, e.g. from std::map);
//   - compact (no blanks) or indented: a newline before each member/element,
//     `indentUnit` repeated per level, ": " between key and value, and empty
//     objects/arrays as {} and [];
//   - texts: \" \\ \b \f \n \r \t, other control bytes as \u00XX, DEL plain,
//     "<" ">" "&" as \u003c \u003e \u0026 when escapeHTML is on (the default),
//     U+2028/U+2029 as \u2028/\u2029, each byte that is not valid UTF-8 as
//     \ufffd;
//   - integers plain; floats with the shortest digits, in exponent form below
//     1e-6 and from 1e21 on ("1.5", "0.000001", "1e-7", "1e+21");
//   - no newline at the end unless trailingNewline is set (the form of Go's
//     json.Encoder, which ends each value with "\n"; json.Marshal and
//     MarshalIndent end without one).
//   NaN, infinities and binary values have no JSON form and are errors.
//
// Reading: ParseJson keeps what a plain DOM loses and what binding a record
// needs: every object member in file order with duplicates kept (so a key
// given twice acts twice, the last one winning, and "Key" and "key" apply in
// file order), and the literal text of numbers (so an integer field can
// reject "1.0" and "1e2"). The binder helpers below give Go's binding rules.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/textutil/error.hpp"

namespace tarn::textutil {

struct JsonOptions {
  bool indented = false;
  std::string indentUnit = "  ";
  bool escapeHTML = true;
  bool trailingNewline = false;
};

// Options for a file written like MarshalIndent(v, "", "  ") plus "\n"
// (the configuration file's form).
inline JsonOptions IndentedFile() { return JsonOptions{.indented = true, .trailingNewline = true}; }

Expected<std::string> ToJson(const nlohmann::ordered_json& v, const JsonOptions& o = {});
// Appends one JSON string literal (quotes included) following the text rules above.
void AppendJsonString(std::string& out, std::string_view s, bool escapeHTML = true);

// ---- Reading ---------------------------------------------------------------

struct JsonValue {
  enum class Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  // String value (valid UTF-8), or a number's literal text.
  std::string text;
  std::vector<JsonValue> items;
  // Object members in file order, duplicate keys kept.
  std::vector<std::pair<std::string, JsonValue>> members;

  bool isNull() const { return kind == Kind::Null; }
};

// "string", "number", "bool", "array", "object" or "null".
std::string_view KindName(JsonValue::Kind k);

// Parses exactly one JSON value with optional white space around it. Errors:
// empty text ("unexpected end of JSON input"), a leading UTF-8 byte-order mark,
// any syntax error, data after the value, nesting deeper than 10000. Bytes that
// are not valid UTF-8, and \u escapes of unpaired surrogates, read as U+FFFD.
Expected<JsonValue> ParseJson(std::string_view text);

// Finds the field a JSON key binds to among `names`: the exact spelling first,
// else the first name equal without regard to case (ASCII letters, plus the
// Kelvin sign for k and the long s for s). nullopt when none matches.
std::optional<std::size_t> MatchKey(std::span<const std::string_view> names, std::string_view key);
// Both names equal without regard to case under the rule above.
bool EqualFoldKey(std::string_view a, std::string_view b);

// Typed reads for binding. `field` names the field in the error text
// ("cannot unmarshal string into field pollSeconds of type int64"). Null is
// not handled here: the binder decides what null means for its field.
Expected<std::string> JsonString(const JsonValue& v, std::string_view field);
Expected<bool> JsonBool(const JsonValue& v, std::string_view field);
// Integers: a number literal without fraction or exponent within the range.
Expected<std::int64_t> JsonInt64(const JsonValue& v, std::string_view field);
Expected<std::int32_t> JsonInt32(const JsonValue& v, std::string_view field);
Expected<double> JsonFloat64(const JsonValue& v, std::string_view field);
// List of texts; a null element reads as the empty text.
Expected<std::vector<std::string>> JsonStringList(const JsonValue& v, std::string_view field);

}  // namespace tarn::textutil
