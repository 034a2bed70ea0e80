// Setting and reading single configuration values by key.
#include "core/config/keys.hpp"

#include <algorithm>
#include <array>
#include <filesystem>

#include <fmt/format.h>

#include "core/platform/platform.hpp"
#include "core/textutil/textutil.hpp"

namespace tarn::config {

namespace {

namespace fs = std::filesystem;
using textutil::Quote;

// One entry for each branch of setIn, in the same order. The angle-bracket entries stand for any
// name after that prefix.
constexpr std::array<std::string_view, 28> kKeys = {
    "backend",           "workdir",           "pollSeconds",          "saveLogs",
    "tools.<tool>",      "env.<tool>",        "lint.engines",         "lint.args.<engine>",
    "lint.timeoutSec",   "lint.autoAfterChange", "lint.directoryRecursive", "format.indent",
    "format.columnLimit", "format.backup",    "format.recursive",     "todo.keywords",
    "todo.caseSensitive", "todo.commentsOnly", "todo.recursive",      "editor.command",
    "editor.args",       "browser.filter",    "source.highlight",     "toolchains.msys2",
    "toolchains.git",    "obfuscate.preserveInterface", "ui.fontName", "ui.fontSize",
};

// Free-text values are stored trimmed but otherwise as typed.
std::string text(std::string_view v) { return std::string(textutil::TrimSpace(v)); }

Expected<bool> parseFlag(std::string_view key, std::string_view value) {
  // Trimming and lowercasing mean " TRUE " gives true, while "yes" or "on" falls through to the
  // refusal.
  const std::string v = textutil::ToLowerASCII(textutil::TrimSpace(value));
  if (v == "1" || v == "t" || v == "true") return true;
  if (v == "0" || v == "f" || v == "false") return false;
  // The error quotes the value as given, untrimmed, not the normalised form.
  return failf("{} expects true or false, got {}", key, Quote(value));
}

Expected<std::int64_t> parseWhole(std::string_view key, std::string_view value) {
  // Only the trimmed text is parsed, so " 7" is accepted. The test shows that "+12" is accepted
  // and that a 20-digit value too large for int64 is refused.
  if (auto n = textutil::ParseInt64(textutil::TrimSpace(value))) return *n;
  return failf("{} expects a whole number, got {}", key, Quote(value));
}

// Split at commas, each part trimmed, empty parts dropped.
std::vector<std::string> parseList(std::string_view value) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    auto comma = value.find(',', start);
    // When no comma is left, npos takes the rest of the text as the last part. Example: "A=1,
    // ,B=2" gives parts "A=1", "" and "B=2", and the empty one is dropped.
    auto part = textutil::TrimSpace(
        value.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    // Because empty parts are dropped, both "" and "," give an empty list. Rules checked later
    // decide whether an empty list is allowed.
    if (!part.empty()) out.emplace_back(part);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

// Split at runs of white space; no quoting.
std::vector<std::string> parseWords(std::string_view value) {
  std::vector<std::string> out;
  std::size_t i = 0;
  auto space = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f'; };
  // Each pass skips a run of spaces, then takes one word. Trailing spaces end the loop with an
  // empty run, and nothing is added for it.
  while (i < value.size()) {
    while (i < value.size() && space(value[i])) ++i;
    std::size_t start = i;
    while (i < value.size() && !space(value[i])) ++i;
    if (i > start) out.emplace_back(value.substr(start, i - start));
  }
  return out;
}

// How a refusal shows the value: a number as stored, anything else quoted
// as it was given.
struct stored {
  // On success this is empty, and SetValue returns it unchanged unless a load rule fails.
  Expected<void> result;
  // Used only in the "expects <rule>, got <value>" refusal.
  std::string shown;
};

template <typename T>
stored store(Expected<T> v, T& target, std::string_view given) {
  // A parse failure forwards its error and leaves target untouched.
  if (!v) return {fail(v.error()), {}};
  target = *v;
  // Numbers are shown as parsed, so " -5" appears as -5 in a refusal while other kinds keep the
  // quoted input.
  if constexpr (std::is_same_v<T, std::int64_t>) return {{}, std::to_string(*v)};
  return {{}, Quote(given)};
}

// Used for values that need no parsing, or that were already checked by the caller. It cannot fail
// by itself.
stored assign(auto& target, auto value, std::string_view given) {
  target = std::move(value);
  return {{}, Quote(given)};
}

// Here c is SetValue's working copy, so branches may write to it before a later check refuses the
// value.
stored setIn(Config& c, std::string_view key, std::string_view value) {
  if (key == "backend") {
    // " Verilator " is stored as "verilator", and GetValue then reads back the lowercase form.
    std::string v = textutil::ToLowerASCII(textutil::TrimSpace(value));
    if (!IsBackend(v))
      return {failf("backend expects {} or {}, got {}", "iverilog", "verilator", Quote(value)), {}};
    return assign(c.Backend, v, value);
  }
  if (key == "workdir") return assign(c.Workdir, text(value), value);
  if (key == "pollSeconds") return store(parseWhole(key, value), c.PollSeconds, value);
  if (key == "saveLogs") return store(parseFlag(key, value), c.SaveLogs, value);
  if (key.starts_with("tools.")) {
    // 6 is the length of "tools.".
    std::string name(key.substr(6));
    if (name.empty()) return {failf("tools. needs a tool name, e.g. tools.verilator"), {}};
    std::string v = text(value);
    // An empty value clears the path without an existence check.
    if (!v.empty()) {
      if (!platform::fileExists(v)) return {failf("{}: {} does not exist", key, v), {}};
      // Stored absolute: the configuration is read from other folders later.
      // The tidy form drops "x/.." textually, which names another file when
      // x is a symbolic link; keep it only when it is the file just checked.
      std::error_code ec;
      auto abs = fs::absolute(v, ec);
      if (!ec) {
        auto tidy = abs.lexically_normal();
        std::error_code same;
        // If equivalent reports an error through same, it returns false and the absolute but
        // untidy path is kept.
        v = fs::equivalent(tidy, abs, same) ? tidy.string() : abs.string();
      }
    }
    // Indexing creates the map entry when the name is new.
    return assign(c.Tools[name], v, value);
  }
  if (key.starts_with("env.")) {
    std::string name(key.substr(4));
    if (name.empty()) return {failf("env. needs a tool name, e.g. env.verilator"), {}};
    // The map is optional, and the first env. key creates it.
    if (!c.Env) c.Env.emplace();
    return assign((*c.Env)[name], parseList(value), value);
  }
  if (key == "lint.engines") {
    auto items = parseList(value);
    // Every engine is checked before anything is assigned, so one unknown name refuses the whole
    // list. An empty list gets through here and is judged by the load rules in SetValue.
    for (const auto& e : items) {
      if (!IsLintEngine(e)) return {fail(UnknownEngineError(e)), {}};
    }
    return assign(c.Lint.Engines, items, value);
  }
  // The name after the 10-character "lint.args." may be empty and is not checked against known
  // engines. "lint.args." with value "x" is stored under "".
  if (key.size() > 9 && key.starts_with("lint.args.")) return assign(c.Lint.Args[std::string(key.substr(10))], text(value), value);
  if (key == "lint.timeoutSec") return store(parseWhole(key, value), c.Lint.TimeoutSec, value);
  if (key == "lint.autoAfterChange") return store(parseFlag(key, value), c.Lint.AutoAfterChange, value);
  if (key == "lint.directoryRecursive") return store(parseFlag(key, value), c.Lint.DirectoryRecursive, value);
  if (key == "format.indent") return store(parseWhole(key, value), c.Format.Indent, value);
  if (key == "format.columnLimit") return store(parseWhole(key, value), c.Format.ColumnLimit, value);
  if (key == "format.backup") return store(parseFlag(key, value), c.Format.Backup, value);
  if (key == "format.recursive") return store(parseFlag(key, value), c.Format.Recursive, value);
  if (key == "todo.keywords") return assign(c.Todo.Keywords, parseList(value), value);
  if (key == "todo.caseSensitive") return store(parseFlag(key, value), c.Todo.CaseSensitive, value);
  if (key == "todo.commentsOnly") return store(parseFlag(key, value), c.Todo.CommentsOnly, value);
  if (key == "todo.recursive") return store(parseFlag(key, value), c.Todo.Recursive, value);
  if (key == "editor.command") return assign(c.Editor.Command, text(value), value);
  // Wrapping the list in optional keeps an empty word list as a set value rather than an absent
  // one.
  if (key == "editor.args") return assign(c.Editor.Args, std::optional(parseWords(value)), value);
  if (key == "browser.filter") {
    std::string v = text(value);
    // The comparison is case-sensitive after trimming, so "HDL" is refused.
    if (v != "hdl" && v != "all" && v != "allHidden")
      return {failf("browser.filter expects {}, {} or {}, got {}", "hdl", "all", "allHidden", Quote(value)), {}};
    return assign(c.Browser.Filter, v, value);
  }
  if (key == "source.highlight") return store(parseFlag(key, value), c.Source.Highlight, value);
  if (key == "toolchains.msys2") return assign(c.Toolchains.MSYS2, text(value), value);
  if (key == "toolchains.git") return assign(c.Toolchains.Git, text(value), value);
  if (key == "obfuscate.preserveInterface") return store(parseFlag(key, value), c.Obfuscate.PreserveInterface, value);
  if (key == "ui.fontName") return assign(c.UI.FontName, text(value), value);
  if (key == "ui.fontSize") return store(parseWhole(key, value), c.UI.FontSize, value);
  // Reached for any key no branch matched, including a bare "tools.".
  return {failf("unknown key {} (see 'tarnctl config keys')", Quote(key)), {}};
}

}  // namespace

std::span<const std::string_view> SettableKeys() { return kKeys; }

Expected<void> SetValue(Config& c, std::string_view key, std::string_view value) {
  // The file holds UTF-8 text: other bytes (a Latin-1 folder name) would be
  // stored as U+FFFD, a look-alike that names no folder at all.
  if (!textutil::IsValidUTF8(value) || !textutil::IsValidUTF8(key)) {
    // The key is quoted only when it is not valid UTF-8 itself.
    return failf("{} expects UTF-8 text (the configuration file cannot hold other bytes as they are), got {}",
                 textutil::IsValidUTF8(key) ? std::string(key) : Quote(key), Quote(value));
  }
  // All changes go to a copy. c is replaced only after both the key's own check and the load rules
  // pass, which is why a refusal leaves the record unchanged.
  Config changed = c;
  auto [result, shown] = setIn(changed, key, value);
  // The key's own check reports first. The load rules only see values that parsed.
  if (!result) return result;
  // The load would repair a value that breaks one of its rules: refuse it
  // instead of storing a setting that silently does not take effect.
  if (const Rule* rule = BrokenRule(changed, key)) return failf("{} expects {}, got {}", key, rule->Expects, shown);
  c = std::move(changed);
  return {};
}

// When encoding fails the result is an empty object. Parsing without exceptions yields a discarded
// value, not a throw, on bad text.
nlohmann::ordered_json ToJsonValue(const Config& c) {
  auto text = Encode(c);
  if (!text) return nlohmann::ordered_json::object();
  return nlohmann::ordered_json::parse(*text, nullptr, false);
}

std::optional<nlohmann::ordered_json> GetValue(const Config& c, std::string_view key) {
  nlohmann::ordered_json cur = ToJsonValue(c);
  std::size_t start = 0;
  while (true) {
    auto dot = key.find('.', start);
    // Example: "ui.fontSize" is looked up as "ui" and then "fontSize". A key with no dot is a
    // single lookup.
    std::string part(key.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    // "backend.x" stops here because "backend" holds a string, not an object.
    if (!cur.is_object() || !cur.contains(part)) return std::nullopt;
    // The child is copied out first because cur[part] refers into cur, which the next line
    // overwrites.
    nlohmann::ordered_json next = cur[part];
    cur = std::move(next);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return cur;
}

}  // namespace tarn::config
