/*
 * Reads and writes single settings of a config::Config by dotted key. configSet parses the text
 * value in the way its key calls for (flag, whole number, comma list, whitespace-split words or
 * trimmed text) and writes it to the matching field, returning an error message for a bad value or
 * an unknown key. configGet encodes the whole configuration to JSON and walks the dotted path
 * through nested objects. settableKeys gives the 28 key names, with <tool> and <engine> as
 * placeholders. configSet changes only the Config it is passed; saving is left to its caller.
 */
#include "tarnctl/config_keys.hpp"

#include <array>
#include <cctype>
#include <charconv>

#include <fmt/format.h>

#include "core/textutil/textutil.hpp"
#include "core/tools/env.hpp"
#include "tarnctl/text.hpp"

namespace tarn::ctl {

namespace {

// The order here is the order that "config keys" prints, and the tests expect "tools.<tool>" at
// index 4.
constexpr std::array<std::string_view, 28> kKeys = {
    "backend",           "workdir",           "pollSeconds",          "saveLogs",
    "tools.<tool>",      "env.<tool>",        "lint.engines",         "lint.args.<engine>",
    "lint.timeoutSec",   "lint.autoAfterChange", "lint.directoryRecursive", "format.indent",
    "format.columnLimit", "format.backup",    "format.recursive",     "todo.keywords",
    "todo.caseSensitive", "todo.commentsOnly", "todo.recursive",      "editor.command",
    "editor.args",       "browser.filter",    "source.highlight",     "toolchains.msys2",
    "toolchains.git",    "obfuscate.preserveInterface", "ui.fontName", "ui.fontSize",
};

std::string lower(std::string_view s) {
  std::string out(s);
  // Each byte is cast to unsigned char because std::tolower is undefined for negative char values;
  // only single-byte letters change case.
  for (auto& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return out;
}

// Matching is trimmed and case-insensitive: "TRUE" gives true and "yes" is refused. The error
// quotes the value as it was given.
Expected<bool> parseFlag(std::string_view key, std::string_view value) {
  std::string v = lower(textutil::TrimSpace(value));
  if (v == "1" || v == "t" || v == "true") return true;
  if (v == "0" || v == "f" || v == "false") return false;
  return failf("{} expects true or false, got {}", key, goQuote(value));
}

// Accepts one optional sign followed by digits only, so "4x" and "1.5" are refused and " -5"
// parses as -5. std::from_chars fails for values outside int64_t, which are then refused too.
Expected<int64_t> parseWhole(std::string_view key, std::string_view value) {
  std::string_view v = textutil::TrimSpace(value);
  std::string_view digits = v;
  bool neg = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    neg = digits.front() == '-';
    digits.remove_prefix(1);
  }
  bool ok = !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
  int64_t n = 0;
  if (ok) {
    // The sign is rebuilt as "-" or nothing because std::from_chars does not accept a leading '+'.
    std::string s = (neg ? "-" : "") + std::string(digits);
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    ok = ec == std::errc() && p == s.data() + s.size();
  }
  if (!ok) return failf("{} expects a whole number, got {}", key, goQuote(value));
  return n;
}

// Splits on commas, trims each part and drops empty ones: "slang, verible" gives two items, while
// " , " and "" both give an empty list.
std::vector<std::string> parseList(std::string_view value) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    auto comma = value.find(',', start);
    auto part = textutil::TrimSpace(value.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (!part.empty()) out.emplace_back(part);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

// Splits on ASCII whitespace, and runs of it count as one break: " -g   {file}:{line} " gives "-g"
// and "{file}:{line}".
std::vector<std::string> parseWords(std::string_view value) {
  std::vector<std::string> out;
  size_t i = 0;
  auto space = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f'; };
  while (i < value.size()) {
    while (i < value.size() && space(value[i])) ++i;
    size_t start = i;
    while (i < value.size() && !space(value[i])) ++i;
    if (i > start) out.emplace_back(value.substr(start, i - start));
  }
  return out;
}

std::string text(std::string_view v) { return std::string(textutil::TrimSpace(v)); }

// The field is written only when parsing succeeded, so a refused value leaves it unchanged and the
// parse error is passed on as is.
template <typename T>
Expected<void> store(Expected<T> v, T& target) {
  if (!v) return fail(v.error());
  target = *v;
  return {};
}

}  // namespace

// The configuration as its JSON form, for reading values by dotted path.
Json configJSON(const config::Config& c) {
  // The configuration is encoded to text and parsed again. If encoding fails, the result is an
  // empty object; with exceptions off, a parse failure gives a discarded value, which is not an
  // object, so configGet then finds nothing.
  auto text = config::Encode(c);
  if (!text) return Json::object();
  return Json::parse(*text, nullptr, false);
}

// Each dotted part must name a member of an object: "backend.x" gives nullopt because backend is a
// string, while "tools" returns the whole object.
std::optional<Json> configGet(const config::Config& c, std::string_view key) {
  Json cur = configJSON(c);
  size_t start = 0;
  while (true) {
    auto dot = key.find('.', start);
    std::string part(key.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (!cur.is_object() || !cur.contains(part)) return std::nullopt;
    // The member is copied out before cur is replaced, since it lives inside cur.
    Json next = cur[part];
    cur = std::move(next);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return cur;
}

std::span<const std::string_view> settableKeys() { return kKeys; }

bool fileExists(const std::filesystem::path& p) { return tools::fileExists(p); }

// Keys are tried in this order and the first match wins, so exact names are checked before the
// "tools.", "env." and "lint.args." prefixes.
Expected<void> configSet(config::Config& c, std::string_view key, std::string_view value) {
  if (key == "backend") {
    // The value is stored lowercased ("Verilator" becomes "verilator"), but the error quotes it as
    // given.
    std::string v = lower(textutil::TrimSpace(value));
    if (v != "iverilog" && v != "verilator")
      return failf("backend expects {} or {}, got {}", "iverilog", "verilator", goQuote(value));
    c.Backend = v;
    return {};
  }
  // The comma expression assigns the field and then returns an empty success.
  if (key == "workdir") return c.Workdir = text(value), Expected<void>{};
  if (key == "pollSeconds") return store(parseWhole(key, value), c.PollSeconds);
  if (key == "saveLogs") return store(parseFlag(key, value), c.SaveLogs);
  if (key.starts_with("tools.")) {
    // Everything after "tools." is the tool name; "tools." alone is refused.
    std::string name(key.substr(6));
    if (name.empty()) return failf("tools. needs a tool name, e.g. tools.verilator");
    std::string v = text(value);
    if (!v.empty()) {
      // Existence is checked on the trimmed text, relative to the current directory.
      if (!fileExists(v)) return failf("{}: {} does not exist", key, v);
      // Stored absolute: the configuration is read from other folders later.
      // The tidy form drops "x/.." textually, which names another file when
      // x is a symbolic link; keep it only when it is the file just checked.
      std::error_code ec;
      auto abs = std::filesystem::absolute(v, ec);
      if (!ec) {
        auto tidy = abs.lexically_normal();
        std::error_code same;
        // With link pointing to real/inner, "link/../mytool" gives abs = work/link/../mytool,
        // which names real/mytool, while tidy = work/mytool names another file. They are not
        // equivalent, so abs is kept. A failed check also keeps abs.
        v = std::filesystem::equivalent(tidy, abs, same) ? tidy.string() : abs.string();
      }
    }
    c.Tools[name] = v;
    return {};
  }
  if (key.starts_with("env.")) {
    std::string name(key.substr(4));
    if (name.empty()) return failf("env. needs a tool name, e.g. env.verilator");
    // The env map is created on the first env. key that is set.
    if (!c.Env) c.Env.emplace();
    (*c.Env)[name] = parseList(value);
    return {};
  }
  if (key == "lint.engines") {
    // Engine names are compared case-sensitively, so "Slang" is refused.
    auto items = parseList(value);
    for (const auto& e : items) {
      if (e != "iverilog" && e != "verilator" && e != "verible" && e != "slang")
        return failf("unknown engine {} (iverilog, verilator, verible, slang)", goQuote(e));
    }
    // The whole list is replaced, and only after every item has passed.
    c.Lint.Engines = items;
    return {};
  }
  if (key.size() > 9 && key.starts_with("lint.args.")) {
    // Everything after "lint.args." names the engine, and the value is kept as one trimmed string.
    c.Lint.Args[std::string(key.substr(10))] = text(value);
    return {};
  }
  if (key == "lint.timeoutSec") return store(parseWhole(key, value), c.Lint.TimeoutSec);
  if (key == "lint.autoAfterChange") return store(parseFlag(key, value), c.Lint.AutoAfterChange);
  if (key == "lint.directoryRecursive") return store(parseFlag(key, value), c.Lint.DirectoryRecursive);
  if (key == "format.indent") {
    auto n = parseWhole(key, value);
    if (!n) return fail(n.error());
    // The number is parsed first, so "4x" gets the whole-number message and "3" gets the 2-or-4
    // message.
    if (*n != 2 && *n != 4) return failf("format.indent expects 2 or 4, got {}", *n);
    c.Format.Indent = *n;
    return {};
  }
  if (key == "format.columnLimit") return store(parseWhole(key, value), c.Format.ColumnLimit);
  if (key == "format.backup") return store(parseFlag(key, value), c.Format.Backup);
  if (key == "format.recursive") return store(parseFlag(key, value), c.Format.Recursive);
  if (key == "todo.keywords") return c.Todo.Keywords = parseList(value), Expected<void>{};
  if (key == "todo.caseSensitive") return store(parseFlag(key, value), c.Todo.CaseSensitive);
  if (key == "todo.commentsOnly") return store(parseFlag(key, value), c.Todo.CommentsOnly);
  if (key == "todo.recursive") return store(parseFlag(key, value), c.Todo.Recursive);
  if (key == "editor.command") return c.Editor.Command = text(value), Expected<void>{};
  if (key == "editor.args") return c.Editor.Args = parseWords(value), Expected<void>{};
  if (key == "browser.filter") {
    std::string v = text(value);
    // The comparison is case-sensitive, so "ALL" is refused.
    if (v != "hdl" && v != "all" && v != "allHidden")
      return failf("browser.filter expects {}, {} or {}, got {}", "hdl", "all", "allHidden", goQuote(value));
    c.Browser.Filter = v;
    return {};
  }
  if (key == "source.highlight") return store(parseFlag(key, value), c.Source.Highlight);
  if (key == "toolchains.msys2") return c.Toolchains.MSYS2 = text(value), Expected<void>{};
  if (key == "toolchains.git") return c.Toolchains.Git = text(value), Expected<void>{};
  if (key == "obfuscate.preserveInterface") return store(parseFlag(key, value), c.Obfuscate.PreserveInterface);
  if (key == "ui.fontName") return c.UI.FontName = text(value), Expected<void>{};
  if (key == "ui.fontSize") return store(parseWhole(key, value), c.UI.FontSize);
  // Reached by any key that no branch above matched.
  return failf("unknown key {} (see 'tarnctl config keys')", goQuote(key));
}

}  // namespace tarn::ctl
