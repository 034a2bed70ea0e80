// JSON writing and reading in the forms our files and reports use.
#include "core/textutil/json.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "core/textutil/textutil.hpp"

namespace tarn::textutil {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Called only for ASCII bytes; control bytes, the quote and the backslash are always escaped, DEL
// is not, and < > & only when escapeHTML is on.
bool needsEscape(unsigned char b, bool escapeHTML) {
  if (b < 0x20 || b == '"' || b == '\\') return true;
  return escapeHTML && (b == '<' || b == '>' || b == '&');
}

// Used only in indented output: a newline, then indentUnit repeated depth times.
void newline(std::string& out, const JsonOptions& o, int depth) {
  out += '\n';
  for (int i = 0; i < depth; ++i) out += o.indentUnit;
}

// Appends v to out recursively, depth counting the nesting for indentation. The first failure
// returns at once and leaves out half written; ToJson drops out in that case. Integers print in
// full, floats go through FormatFloatJSON.
Expected<void> write(std::string& out, const nlohmann::ordered_json& v, const JsonOptions& o,
                     int depth) {
  using V = nlohmann::ordered_json::value_t;
  switch (v.type()) {
    case V::null:
    // A discarded value is written as null rather than failing.
    case V::discarded:
      out += "null";
      return {};
    case V::boolean:
      out += v.get<bool>() ? "true" : "false";
      return {};
    case V::number_integer:
      out += std::to_string(v.get<std::int64_t>());
      return {};
    case V::number_unsigned:
      out += std::to_string(v.get<std::uint64_t>());
      return {};
    case V::number_float: {
      double f = v.get<double>();
      // NaN and infinities are rejected, the message naming them through FormatFloatG ("NaN",
      // "+Inf", "-Inf").
      if (!std::isfinite(f)) return failf("unsupported value: {}", FormatFloatG(f));
      out += FormatFloatJSON(f);
      return {};
    }
    case V::string:
      AppendJsonString(out, v.get_ref<const std::string&>(), o.escapeHTML);
      return {};
    case V::binary:
      return failf("unsupported type: binary");
    case V::array: {
      // Empty containers stay compact even when indented.
      if (v.empty()) {
        out += "[]";
        return {};
      }
      out += '[';
      bool first = true;
      for (const auto& item : v) {
        if (!first) out += ',';
        first = false;
        // A newline before each element at one level deeper and one before the closing bracket at
        // this level: [1,2] with two-blank indent becomes "[\n  1,\n  2\n]".
        if (o.indented) newline(out, o, depth + 1);
        if (auto r = write(out, item, o, depth + 1); !r) return r;
      }
      if (o.indented) newline(out, o, depth);
      out += ']';
      return {};
    }
    case V::object: {
      if (v.empty()) {
        out += "{}";
        return {};
      }
      out += '{';
      bool first = true;
      // items() of an ordered_json walks members in insertion order, which the written order
      // depends on.
      for (const auto& [key, item] : v.items()) {
        if (!first) out += ',';
        first = false;
        if (o.indented) newline(out, o, depth + 1);
        AppendJsonString(out, key, o.escapeHTML);
        out += o.indented ? ": " : ":";
        if (auto r = write(out, item, o, depth + 1); !r) return r;
      }
      if (o.indented) newline(out, o, depth);
      out += '}';
      return {};
    }
  }
  // Reached only for a type value outside the switch.
  return failf("unsupported type");
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view s, bool escapeHTML) {
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      if (!needsEscape(b, escapeHTML)) {
        out += static_cast<char>(b);
        ++i;
        continue;
      }
      switch (b) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          out += "\\u00";
          out += kHex[b >> 4];
          out += kHex[b & 0xF];
      }
      ++i;
      continue;
    }
    DecodedRune d = DecodeRune(s.substr(i));
    // Size 1 marks an invalid byte; a valid encoded U+FFFD decodes with size 3 and is copied as it
    // stands.
    if (d.rune == 0xFFFD && d.size == 1) {
      out += "\\ufffd";
    } else if (d.rune == 0x2028 || d.rune == 0x2029) {
      out += d.rune == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out.append(s.substr(i, d.size));
    }
    i += d.size;
  }
  out += '"';
}

Expected<std::string> ToJson(const nlohmann::ordered_json& v, const JsonOptions& o) {
  std::string out;
  // The partial text is discarded on failure, so a caller gets either the whole document or an
  // error.
  if (auto r = write(out, v, o, 0); !r) return fail(r.error());
  if (o.trailingNewline) out += '\n';
  return out;
}

// ---- Reading ---------------------------------------------------------------

std::string_view KindName(JsonValue::Kind k) {
  switch (k) {
    case JsonValue::Kind::Null: return "null";
    case JsonValue::Kind::Bool: return "bool";
    case JsonValue::Kind::Number: return "number";
    case JsonValue::Kind::String: return "string";
    case JsonValue::Kind::Array: return "array";
    case JsonValue::Kind::Object: return "object";
  }
  // Fallback for a value outside the enum.
  return "value";
}

namespace {

// Limit on open containers; the open that would be number 10001 fails with "exceeded max depth".
constexpr std::size_t kMaxDepth = 10000;

// Builds a JsonValue tree from nlohmann's event parser, keeping duplicate keys
// and number literals.
class TreeBuilder final : public nlohmann::json_sax<nlohmann::json> {
 public:
  // The finished tree: the last value added while no container was open.
  JsonValue root;
  // Set by a callback that returns false; ParseJson reports it as the error text.
  std::string error;

  bool null() override { return add(JsonValue{}); }
  bool boolean(bool val) override {
    JsonValue v;
    v.kind = JsonValue::Kind::Bool;
    v.boolean = val;
    return add(std::move(v));
  }
  // Integer literals are rebuilt from the parsed value, while float literals arrive as their
  // source text, so "1.0" and "1e2" keep their spelling for parseInteger to reject.
  bool number_integer(number_integer_t val) override { return number(std::to_string(val)); }
  bool number_unsigned(number_unsigned_t val) override { return number(std::to_string(val)); }
  bool number_float(number_float_t, const string_t& s) override { return number(s); }
  bool string(string_t& val) override {
    JsonValue v;
    v.kind = JsonValue::Kind::String;
    v.text = std::move(val);
    return add(std::move(v));
  }
  // Binary values cannot come from JSON text; any that did would stop the parse.
  bool binary(binary_t&) override {
    error = "unexpected binary value";
    return false;
  }
  bool start_object(std::size_t) override {
    JsonValue v;
    v.kind = JsonValue::Kind::Object;
    return open(std::move(v));
  }
  // Held until the next value or container is added under it.
  bool key(string_t& val) override {
    pendingKey_ = std::move(val);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override {
    JsonValue v;
    v.kind = JsonValue::Kind::Array;
    return open(std::move(v));
  }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    // The library's message with its bracketed tag removed; an empty result falls back to the byte
    // offset.
    std::string what = ex.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (auto p = what.find("] "); !what.empty() && what.front() == '[' && p != std::string::npos)
      what.erase(0, p + 2);
    error = what.empty() ? fmt::format("syntax error at offset {}", position) : what;
    return false;
  }

 private:
  // Open containers; each holds the key it will be stored under in its parent.
  std::vector<std::pair<std::string, JsonValue>> stack_;
  // Key of the member being read; add and open consume it and leave it empty.
  std::string pendingKey_;

  // Innermost open container, or null at top level.
  JsonValue* top() { return stack_.empty() ? nullptr : &stack_.back().second; }

  bool number(std::string text) {
    JsonValue v;
    v.kind = JsonValue::Kind::Number;
    v.text = std::move(text);
    return add(std::move(v));
  }
  // At top level the value becomes root; in an object it is appended with the pending key, so a
  // repeated key adds a second member; in an array it is appended to items.
  bool add(JsonValue v) {
    JsonValue* parent = top();
    if (!parent) {
      root = std::move(v);
    } else if (parent->kind == JsonValue::Kind::Object) {
      parent->members.emplace_back(std::move(pendingKey_), std::move(v));
      // A moved-from string is valid but unspecified, so it is cleared to stay empty for the next
      // member.
      pendingKey_.clear();
    } else {
      parent->items.push_back(std::move(v));
    }
    return true;
  }
  // The pending key is saved with the new container now, since the container's own members
  // overwrite pendingKey_ before it closes.
  bool open(JsonValue v) {
    if (stack_.size() >= kMaxDepth) {
      error = "exceeded max depth";
      return false;
    }
    JsonValue* parent = top();
    // Top-level values and array elements store an empty key.
    std::string k = parent && parent->kind == JsonValue::Kind::Object ? std::move(pendingKey_) : "";
    pendingKey_.clear();
    stack_.emplace_back(std::move(k), std::move(v));
    return true;
  }
  // Pops the container and puts its saved key back into pendingKey_ so add files it under that
  // key. For {"a":{"b":1}}: "a" is saved at the inner open, "b" is consumed by 1, and close
  // restores "a" to append ("a", {...}) to the root object.
  bool close() {
    auto [k, v] = std::move(stack_.back());
    stack_.pop_back();
    JsonValue* parent = top();
    if (parent && parent->kind == JsonValue::Kind::Object) pendingKey_ = std::move(k);
    return add(std::move(v));
  }
};

// Shared by JsonInt64 and JsonInt32. A non-number fails naming its kind; a number must have no
// '.', 'e' or 'E', parse completely as int64 and lie in lo..hi. "3000000000" fails for int32 on
// range, "1e2" on the exponent check.
Expected<std::int64_t> parseInteger(const JsonValue& v, std::string_view field, std::string_view type,
                                    std::int64_t lo, std::int64_t hi) {
  if (v.kind != JsonValue::Kind::Number)
    return failf("cannot unmarshal {} into field {} of type {}", KindName(v.kind), field, type);
  const std::string& t = v.text;
  std::int64_t n = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), n);
  if (t.find_first_of(".eE") != std::string::npos || r.ec != std::errc() ||
      r.ptr != t.data() + t.size() || n < lo || n > hi)
    return failf("cannot unmarshal number {} into field {} of type {}", t, field, type);
  return n;
}

// Simple case folding of the two non-ASCII letters that fold onto ASCII ones.
char foldChar(std::string_view s, std::size_t& i) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b == 0xE2 && s.substr(i, 3) == "\xE2\x84\xAA") {  // KELVIN SIGN
    i += 3;
    return 'k';
  }
  if (b == 0xC5 && s.substr(i, 2) == "\xC5\xBF") {  // LATIN SMALL LETTER LONG S
    i += 2;
    return 's';
  }
  ++i;
  return b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : static_cast<char>(b);
}

// The value of four hexadecimal digits at the start of s, or -1.
int hex4(std::string_view s) {
  if (s.size() < 4) return -1;
  int v = 0;
  for (char c : s.substr(0, 4)) {
    int d = c >= '0' && c <= '9' ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// The parser refuses a \u escape of a UTF-16 surrogate that is not part of a
// pair, although such text is valid JSON (files edited by hand or written by
// other programs hold them). Each one becomes \ufffd, the replacement
// character; pairs and everything outside strings stay as they are.
std::string replaceLoneSurrogates(std::string text) {
  if (text.find("\\u") == std::string::npos) return text;
  std::string out;
  out.reserve(text.size());
  const std::string_view t = text;
  bool inString = false;
  std::size_t i = 0;
  while (i < t.size()) {
    char c = t[i];
    if (!inString || c != '\\') {
      if (c == '"') inString = !inString;
      out += c;
      ++i;
      continue;
    }
    // A two-byte copy; a backslash at the very end copies one byte, and i then passes the end,
    // which ends the loop.
    if (i + 1 >= t.size() || t[i + 1] != 'u') {  // another escape: copied whole
      out.append(t.substr(i, 2));
      i += 2;
      continue;
    }
    // -1 when fewer than four hex digits follow, which falls to the last branch.
    int u = hex4(t.substr(i + 2));
    if (u >= 0xD800 && u <= 0xDBFF) {
      int low = i + 7 < t.size() && t[i + 6] == '\\' && t[i + 7] == 'u' ? hex4(t.substr(i + 8)) : -1;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        out.append(t.substr(i, 12));
        i += 12;
      } else {
        out += "\\ufffd";
        i += 6;
      }
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      out += "\\ufffd";
      i += 6;
    } else {  // an ordinary escape, or a malformed one left for the parser
      // Copies only the backslash and 'u'; the four digits are copied as ordinary bytes on the
      // next passes.
      out.append(t.substr(i, 2));
      i += 2;
    }
  }
  return out;
}

}  // namespace

// The empty and byte-order-mark checks run on the raw text. Invalid bytes become U+FFFD before
// lone surrogates are replaced, and the event parser then runs in strict mode, so data after the
// value is an error.
Expected<JsonValue> ParseJson(std::string_view text) {
  if (text.empty()) return failf("unexpected end of JSON input");
  if (text.starts_with("\xEF\xBB\xBF")) return failf("invalid byte-order mark at the start of the JSON text");
  std::string clean = replaceLoneSurrogates(ToValidUTF8(text));
  TreeBuilder b;
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(clean, &b, nlohmann::json::input_format_t::json, true, false);
  } catch (const std::exception& e) {
    return failf("{}", e.what());
  }
  // A failure with no message from the builder reads "invalid JSON".
  if (!ok) return failf("{}", b.error.empty() ? std::string("invalid JSON") : b.error);
  return std::move(b.root);
}

// Walks both texts through foldChar, so texts of different byte lengths can match: the three-byte
// Kelvin sign equals "k". Both must be used up, so a proper prefix never matches.
bool EqualFoldKey(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (foldChar(a, i) != foldChar(b, j)) return false;
  }
  return i == a.size() && j == b.size();
}

// Two passes so an exact spelling wins over an earlier case-folded match: with names {"Name",
// "name"} the key "name" gives 1.
std::optional<std::size_t> MatchKey(std::span<const std::string_view> names, std::string_view key) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == key) return i;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (EqualFoldKey(names[i], key)) return i;
  return std::nullopt;
}

Expected<std::string> JsonString(const JsonValue& v, std::string_view field) {
  if (v.kind != JsonValue::Kind::String)
    return failf("cannot unmarshal {} into field {} of type string", KindName(v.kind), field);
  return v.text;
}

Expected<bool> JsonBool(const JsonValue& v, std::string_view field) {
  if (v.kind != JsonValue::Kind::Bool)
    return failf("cannot unmarshal {} into field {} of type bool", KindName(v.kind), field);
  return v.boolean;
}

Expected<std::int64_t> JsonInt64(const JsonValue& v, std::string_view field) {
  return parseInteger(v, field, "int64", std::numeric_limits<std::int64_t>::min(),
                      std::numeric_limits<std::int64_t>::max());
}

Expected<std::int32_t> JsonInt32(const JsonValue& v, std::string_view field) {
  auto n = parseInteger(v, field, "int32", std::numeric_limits<std::int32_t>::min(),
                        std::numeric_limits<std::int32_t>::max());
  if (!n) return fail(n.error());
  // Range already checked against int32, so the cast keeps the value.
  return static_cast<std::int32_t>(*n);
}

Expected<double> JsonFloat64(const JsonValue& v, std::string_view field) {
  if (v.kind != JsonValue::Kind::Number)
    return failf("cannot unmarshal {} into field {} of type float64", KindName(v.kind), field);
  double d = 0;
  // A literal beyond the double range, such as 1e400, sets an error code and is rejected.
  auto r = std::from_chars(v.text.data(), v.text.data() + v.text.size(), d);
  if (r.ec != std::errc() || !std::isfinite(d))
    return failf("cannot unmarshal number {} into field {} of type float64", v.text, field);
  return d;
}

Expected<std::vector<std::string>> JsonStringList(const JsonValue& v, std::string_view field) {
  if (v.kind != JsonValue::Kind::Array)
    return failf("cannot unmarshal {} into field {} of type []string", KindName(v.kind), field);
  std::vector<std::string> out;
  out.reserve(v.items.size());
  for (const auto& item : v.items) {
    // A null element becomes an empty text; any other non-string fails with the field's name.
    if (item.isNull()) {
      out.emplace_back();
      continue;
    }
    auto s = JsonString(item, field);
    if (!s) return fail(s.error());
    out.push_back(std::move(*s));
  }
  return out;
}

}  // namespace tarn::textutil
