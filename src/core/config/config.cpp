// Reading, repairing and writing the configuration file.
#include "core/config/config.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <span>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/engines/engines.hpp"
#include "core/platform/platform.hpp"
#include "core/textutil/json.hpp"
#include "core/textutil/textutil.hpp"

namespace tarn::config {

namespace {

using textutil::JsonValue;
using Setter = std::function<Expected<void>(const JsonValue&)>;

// A key as spelled in the file, paired with the setter that stores its value into one member of a
// record.
struct Field {
  std::string_view key;
  Setter set;
};

// Builds the dotted key path used in error texts, for example ("lint", "engines") gives
// "lint.engines"; an empty parent stands for the top level and gives the key alone.
std::string joinKey(std::string_view parent, std::string_view key) {
  return parent.empty() ? std::string(key) : fmt::format("{}.{}", parent, key);
}

// Binds a JSON object onto a record: each member, in file order, goes to the
// field its key matches (exact spelling first, then without regard to case);
// unknown keys are ignored, a repeated key acts again (so the last one wins),
// null leaves the record as it is.
Expected<void> bindObject(const JsonValue& v, std::string_view what, std::span<const Field> fields) {
  // A null object changes nothing, so the record keeps the values it already had (the defaults,
  // when Parse calls it).
  if (v.isNull()) return {};
  // The error names the dotted field, or "Config" when the whole document is not an object.
  if (v.kind != JsonValue::Kind::Object)
    return failf("cannot unmarshal {} into field {} of type object", textutil::KindName(v.kind),
                 what.empty() ? "Config" : what);
  // The names are pushed in the same order as the fields, so the index MatchKey returns picks the
  // matching setter.
  std::vector<std::string_view> names;
  names.reserve(fields.size());
  for (const auto& f : fields) names.push_back(f.key);
  for (const auto& [key, value] : v.members) {
    auto i = textutil::MatchKey(names, key);
    if (!i) continue;
    // The first failing setter ends the bind. Members bound before it stay applied, but Parse then
    // drops the whole record.
    if (auto r = fields[*i].set(value); !r) return r;
  }
  return {};
}

// Setters. Null leaves a text, number or flag unchanged.
Setter text(std::string& dst, std::string field) {
  // The setter keeps a reference to dst, so the record must outlive it; configFields builds
  // setters for the Config it is given and uses them at once in Parse.
  return [&dst, field = std::move(field)](const JsonValue& v) -> Expected<void> {
    if (v.isNull()) return {};
    auto s = textutil::JsonString(v, field);
    if (!s) return fail(s.error());
    dst = std::move(*s);
    return {};
  };
}

Setter flag(bool& dst, std::string field) {
  return [&dst, field = std::move(field)](const JsonValue& v) -> Expected<void> {
    if (v.isNull()) return {};
    auto b = textutil::JsonBool(v, field);
    if (!b) return fail(b.error());
    dst = *b;
    return {};
  };
}

Setter int64(std::int64_t& dst, std::string field) {
  return [&dst, field = std::move(field)](const JsonValue& v) -> Expected<void> {
    if (v.isNull()) return {};
    auto n = textutil::JsonInt64(v, field);
    if (!n) return fail(n.error());
    dst = *n;
    return {};
  };
}

Setter int32(std::int32_t& dst, std::string field) {
  return [&dst, field = std::move(field)](const JsonValue& v) -> Expected<void> {
    if (v.isNull()) return {};
    auto n = textutil::JsonInt32(v, field);
    if (!n) return fail(n.error());
    dst = *n;
    return {};
  };
}

// A map in the file merges into the map already there; null makes it absent,
// which for these never-absent maps means empty (the repair would make an
// absent map empty anyway) - or, for a map whose defaults hold entries, those
// defaults: an empty map would be written as {} and merge into the defaults
// at the next load, so the value would change under the user. A null entry
// reads as the empty text.
Setter textMap(TextMap& dst, std::string field, TextMap onNull = {}) {
  // onNull is copied into the closure. For backendArgs it holds Config{}.BackendArgs, so a null in
  // the file restores those defaults instead of leaving an empty map.
  return [&dst, field = std::move(field), onNull = std::move(onNull)](const JsonValue& v) -> Expected<void> {
    if (v.isNull()) {
      dst = onNull;
      return {};
    }
    if (v.kind != JsonValue::Kind::Object)
      return failf("cannot unmarshal {} into field {} of type map[string]string",
                   textutil::KindName(v.kind), field);
    // The file's entries are merged in: a key in the file overwrites the one already there, and
    // keys found only in dst stay. For example, {a:x} with {b:y} in the file gives {a:x, b:y}.
    for (const auto& [key, value] : v.members) {
      std::string s;
      if (!value.isNull()) {
        auto r = textutil::JsonString(value, field);
        if (!r) return fail(r.error());
        s = std::move(*r);
      }
      dst.insert_or_assign(key, std::move(s));
    }
    return {};
  };
}

// Null makes Env absent, which is kept apart from an empty map. An object first creates the map
// when it is absent, then merges entries as textMap does, and a null entry becomes an empty list.
Setter listMap(std::optional<ListMap>& dst, std::string field) {
  return [&dst, field = std::move(field)](const JsonValue& v) -> Expected<void> {
    if (v.isNull()) {
      dst.reset();
      return {};
    }
    if (v.kind != JsonValue::Kind::Object)
      return failf("cannot unmarshal {} into field {} of type map[string][]string",
                   textutil::KindName(v.kind), field);
    if (!dst) dst.emplace();
    for (const auto& [key, value] : v.members) {
      std::vector<std::string> list;
      if (!value.isNull()) {
        auto r = textutil::JsonStringList(value, field);
        if (!r) return fail(r.error());
        list = std::move(*r);
      }
      dst->insert_or_assign(key, std::move(list));
    }
    return {};
  };
}

// A list replaces the one there whole. For lists the repair refills when empty
// or absent, null simply empties them.
Setter list(std::vector<std::string>& dst, std::string field) {
  return [&dst, field = std::move(field)](const JsonValue& v) -> Expected<void> {
    if (v.isNull()) {
      dst.clear();
      return {};
    }
    auto r = textutil::JsonStringList(v, field);
    if (!r) return fail(r.error());
    dst = std::move(*r);
    return {};
  };
}

// Unlike list, null here makes the value absent and not empty; the editor.args rule depends on
// that difference.
Setter optList(std::optional<std::vector<std::string>>& dst, std::string field) {
  return [&dst, field = std::move(field)](const JsonValue& v) -> Expected<void> {
    if (v.isNull()) {
      dst.reset();
      return {};
    }
    auto r = textutil::JsonStringList(v, field);
    if (!r) return fail(r.error());
    dst = std::move(*r);
    return {};
  };
}

// fieldsOf is called on every call of the setter, so the nested setters bind to dst's members. The
// nested keys are prefixed with field, so errors read like "lint.timeoutSec".
template <typename Record>
Setter record(Record& dst, std::string field,
              std::vector<Field> (*fieldsOf)(Record&, const std::string&)) {
  return [&dst, field = std::move(field), fieldsOf](const JsonValue& v) -> Expected<void> {
    auto fields = fieldsOf(dst, field);
    return bindObject(v, field, fields);
  };
}

// The key spellings in these tables are the ones toJson writes, so a saved file binds back member
// for member.
std::vector<Field> toolchainFields(Toolchains& r, const std::string& p) {
  return {{"msys2", text(r.MSYS2, joinKey(p, "msys2"))}, {"git", text(r.Git, joinKey(p, "git"))}};
}

std::vector<Field> lintFields(Lint& r, const std::string& p) {
  return {{"engines", list(r.Engines, joinKey(p, "engines"))},
          {"args", textMap(r.Args, joinKey(p, "args"))},
          {"autoAfterChange", flag(r.AutoAfterChange, joinKey(p, "autoAfterChange"))},
          {"directoryRecursive", flag(r.DirectoryRecursive, joinKey(p, "directoryRecursive"))},
          {"timeoutSec", int64(r.TimeoutSec, joinKey(p, "timeoutSec"))}};
}

std::vector<Field> formatFields(Format& r, const std::string& p) {
  return {{"indent", int64(r.Indent, joinKey(p, "indent"))},
          {"columnLimit", int64(r.ColumnLimit, joinKey(p, "columnLimit"))},
          {"backup", flag(r.Backup, joinKey(p, "backup"))},
          {"previewDiff", flag(r.PreviewDiff, joinKey(p, "previewDiff"))},
          {"recursive", flag(r.Recursive, joinKey(p, "recursive"))}};
}

std::vector<Field> todoFields(Todo& r, const std::string& p) {
  return {{"keywords", list(r.Keywords, joinKey(p, "keywords"))},
          {"caseSensitive", flag(r.CaseSensitive, joinKey(p, "caseSensitive"))},
          {"commentsOnly", flag(r.CommentsOnly, joinKey(p, "commentsOnly"))},
          {"recursive", flag(r.Recursive, joinKey(p, "recursive"))}};
}

std::vector<Field> editorFields(Editor& r, const std::string& p) {
  return {{"command", text(r.Command, joinKey(p, "command"))},
          {"args", optList(r.Args, joinKey(p, "args"))}};
}

std::vector<Field> obfuscateFields(Obfuscate& r, const std::string& p) {
  return {{"preserveInterface", flag(r.PreserveInterface, joinKey(p, "preserveInterface"))}};
}

std::vector<Field> sourceFields(Source& r, const std::string& p) {
  return {{"highlight", flag(r.Highlight, joinKey(p, "highlight"))}};
}

std::vector<Field> browserFields(Browser& r, const std::string& p) {
  return {{"filter", text(r.Filter, joinKey(p, "filter"))}};
}

std::vector<Field> uiFields(UI& r, const std::string& p) {
  return {{"fontName", text(r.FontName, joinKey(p, "fontName"))},
          {"fontSize", int64(r.FontSize, joinKey(p, "fontSize"))}};
}

std::vector<Field> windowFields(Window& r, const std::string& p) {
  return {{"width", int64(r.Width, joinKey(p, "width"))},
          {"height", int64(r.Height, joinKey(p, "height"))},
          {"leftSplitter", int32(r.LeftSplitter, joinKey(p, "leftSplitter"))},
          {"bottomSplitter", int32(r.BottomSplitter, joinKey(p, "bottomSplitter"))},
          {"rightSplitter", int32(r.RightSplitter, joinKey(p, "rightSplitter"))},
          {"showSourceView", flag(r.ShowSourceView, joinKey(p, "showSourceView"))},
          {"showConfigPanel", flag(r.ShowConfigPanel, joinKey(p, "showConfigPanel"))},
          {"problemsTabIndex", int32(r.ProblemsTabIndex, joinKey(p, "problemsTabIndex"))}};
}

// The top-level keys. backendArgs alone gets the defaults as its null value, because an empty map
// would merge back into the defaults on the next load.
std::vector<Field> configFields(Config& c) {
  return {{"workdir", text(c.Workdir, "workdir")},
          {"backend", text(c.Backend, "backend")},
          {"tools", textMap(c.Tools, "tools")},
          {"env", listMap(c.Env, "env")},
          {"toolchains", record(c.Toolchains, "toolchains", &toolchainFields)},
          {"backendArgs", textMap(c.BackendArgs, "backendArgs", Config{}.BackendArgs)},
          {"lint", record(c.Lint, "lint", &lintFields)},
          {"format", record(c.Format, "format", &formatFields)},
          {"todo", record(c.Todo, "todo", &todoFields)},
          {"filelist", optList(c.Filelist, "filelist")},
          {"openFiles", optList(c.OpenFiles, "openFiles")},
          {"editor", record(c.Editor, "editor", &editorFields)},
          {"obfuscate", record(c.Obfuscate, "obfuscate", &obfuscateFields)},
          {"source", record(c.Source, "source", &sourceFields)},
          {"browser", record(c.Browser, "browser", &browserFields)},
          {"ui", record(c.UI, "ui", &uiFields)},
          {"window", record(c.Window, "window", &windowFields)},
          {"pollSeconds", int64(c.PollSeconds, "pollSeconds")},
          {"saveLogs", flag(c.SaveLogs, "saveLogs")}};
}

// ---- Encoding ----------------------------------------------------------------

using OJ = nlohmann::ordered_json;

// An empty list is written as [] and not null, so it reads back as an empty list.
OJ listJson(const std::vector<std::string>& l) {
  OJ a = OJ::array();
  for (const auto& s : l) a.push_back(s);
  return a;
}

// An absent list is written as null, which optList reads back as absent, so the state survives a
// save and reload.
OJ optListJson(const std::optional<std::vector<std::string>>& l) {
  return l ? listJson(*l) : OJ(nullptr);
}

// std::map iterates in ascending byte order, the order map keys are written in.
OJ textMapJson(const TextMap& m) {
  OJ o = OJ::object();
  for (const auto& [k, v] : m) o[k] = v;
  return o;
}

// ordered_json keeps the insertion order, so the file's keys come out in the order written here.
// An absent Env is written as null and reads back as absent through listMap.
OJ toJson(const Config& c) {
  OJ o = OJ::object();
  o["workdir"] = c.Workdir;
  o["backend"] = c.Backend;
  o["tools"] = textMapJson(c.Tools);
  if (c.Env) {
    OJ env = OJ::object();
    for (const auto& [k, v] : *c.Env) env[k] = listJson(v);
    o["env"] = std::move(env);
  } else {
    o["env"] = nullptr;
  }
  o["toolchains"] = OJ{{"msys2", c.Toolchains.MSYS2}, {"git", c.Toolchains.Git}};
  o["backendArgs"] = textMapJson(c.BackendArgs);
  OJ lint = OJ::object();
  lint["engines"] = listJson(c.Lint.Engines);
  lint["args"] = textMapJson(c.Lint.Args);
  lint["autoAfterChange"] = c.Lint.AutoAfterChange;
  lint["directoryRecursive"] = c.Lint.DirectoryRecursive;
  lint["timeoutSec"] = c.Lint.TimeoutSec;
  o["lint"] = std::move(lint);
  OJ format = OJ::object();
  format["indent"] = c.Format.Indent;
  format["columnLimit"] = c.Format.ColumnLimit;
  format["backup"] = c.Format.Backup;
  format["previewDiff"] = c.Format.PreviewDiff;
  format["recursive"] = c.Format.Recursive;
  o["format"] = std::move(format);
  OJ todo = OJ::object();
  todo["keywords"] = listJson(c.Todo.Keywords);
  todo["caseSensitive"] = c.Todo.CaseSensitive;
  todo["commentsOnly"] = c.Todo.CommentsOnly;
  todo["recursive"] = c.Todo.Recursive;
  o["todo"] = std::move(todo);
  o["filelist"] = optListJson(c.Filelist);
  o["openFiles"] = optListJson(c.OpenFiles);
  OJ editor = OJ::object();
  editor["command"] = c.Editor.Command;
  editor["args"] = optListJson(c.Editor.Args);
  o["editor"] = std::move(editor);
  o["obfuscate"] = OJ{{"preserveInterface", c.Obfuscate.PreserveInterface}};
  o["source"] = OJ{{"highlight", c.Source.Highlight}};
  o["browser"] = OJ{{"filter", c.Browser.Filter}};
  OJ ui = OJ::object();
  ui["fontName"] = c.UI.FontName;
  ui["fontSize"] = c.UI.FontSize;
  o["ui"] = std::move(ui);
  OJ window = OJ::object();
  window["width"] = c.Window.Width;
  window["height"] = c.Window.Height;
  window["leftSplitter"] = c.Window.LeftSplitter;
  window["bottomSplitter"] = c.Window.BottomSplitter;
  window["rightSplitter"] = c.Window.RightSplitter;
  window["showSourceView"] = c.Window.ShowSourceView;
  window["showConfigPanel"] = c.Window.ShowConfigPanel;
  window["problemsTabIndex"] = c.Window.ProblemsTabIndex;
  o["window"] = std::move(window);
  o["pollSeconds"] = c.PollSeconds;
  o["saveLogs"] = c.SaveLogs;
  return o;
}

// A missing key gives the empty text. A present value is trimmed of surrounding whitespace, so "
// -Wall " gives "-Wall".
std::string trimmed(const TextMap& m, std::string_view key) {
  auto it = m.find(std::string(key));
  if (it == m.end()) return {};
  return std::string(textutil::TrimSpace(it->second));
}

}  // namespace

// ---- Record operations -------------------------------------------------------

Config Default() { return Config{}; }

std::string Config::BackendArgsFor(std::string_view backend) const { return trimmed(BackendArgs, backend); }
std::string Config::LintArgsFor(std::string_view engine) const { return trimmed(Lint.Args, engine); }
std::string Config::ToolOverride(std::string_view toolKey) const { return trimmed(Tools, toolKey); }

// Gives null for an empty key, an absent Env or a key that is not there. Otherwise it points into
// Env and stays valid only while Env is not changed.
const std::vector<std::string>* Config::EnvFor(std::string_view key) const {
  if (key.empty() || !Env) return nullptr;
  auto it = Env->find(std::string(key));
  return it == Env->end() ? nullptr : &it->second;
}

// The same lookup as the member function, but a null Config also gives null.
const std::vector<std::string>* EnvFor(const Config* c, std::string_view key) {
  return c ? c->EnvFor(key) : nullptr;
}

namespace {

// The rule fails for an empty list as well as for a list with any unknown name.
bool knownEngines(const Config& c) {
  return !c.Lint.Engines.empty() && std::ranges::all_of(c.Lint.Engines, [](const std::string& e) { return IsLintEngine(e); });
}

// Unknown names go first, then an empty list is filled: a file naming only
// unknown engines loads as the defaults, and saving and loading that again
// keeps them (filling first would leave an empty list that the next load
// turns into something else).
void repairEngines(Config& c) {
  std::erase_if(c.Lint.Engines, [](const std::string& e) { return !IsLintEngine(e); });
  if (c.Lint.Engines.empty()) c.Lint.Engines = DefaultLintEngines();
}

// Built once, on first use, and shared by every later call.
const std::string& enginesExpected() {
  static const std::string text = "at least one engine (" + engines::ListText() + ")";
  return text;
}

// Each rule holds its dotted key, a text saying what is expected, a check and a repair. A repair
// resets only its own member, mostly to that record's default: a format.indent of 3 becomes
// Format{}.Indent, and a pollSeconds of -1 becomes 0.
const Rule kRules[] = {
    {"backend", "iverilog or verilator", [](const Config& c) { return IsBackend(c.Backend); },
     [](Config& c) { c.Backend = "iverilog"; }},
    {"lint.engines", enginesExpected(), knownEngines, repairEngines},
    {"lint.timeoutSec", "a whole number above 0", [](const Config& c) { return c.Lint.TimeoutSec > 0; },
     [](Config& c) { c.Lint.TimeoutSec = Lint{}.TimeoutSec; }},
    {"format.indent", "2 or 4", [](const Config& c) { return c.Format.Indent == 2 || c.Format.Indent == 4; },
     [](Config& c) { c.Format.Indent = Format{}.Indent; }},
    {"format.columnLimit", "a whole number above 0", [](const Config& c) { return c.Format.ColumnLimit > 0; },
     [](Config& c) { c.Format.ColumnLimit = Format{}.ColumnLimit; }},
    {"todo.keywords", "at least one keyword", [](const Config& c) { return !c.Todo.Keywords.empty(); },
     [](Config& c) { c.Todo.Keywords = Todo{}.Keywords; }},
    {"pollSeconds", "0 or more", [](const Config& c) { return c.PollSeconds >= 0; },
     [](Config& c) { c.PollSeconds = 0; }},
    {"window.width", "640 or more", [](const Config& c) { return c.Window.Width >= 640; },
     [](Config& c) { c.Window.Width = Window{}.Width; }},
    {"window.height", "480 or more", [](const Config& c) { return c.Window.Height >= 480; },
     [](Config& c) { c.Window.Height = Window{}.Height; }},
    {"window.leftSplitter", "a whole number above 0", [](const Config& c) { return c.Window.LeftSplitter > 0; },
     [](Config& c) { c.Window.LeftSplitter = Window{}.LeftSplitter; }},
    {"ui.fontSize", "a whole number above 0", [](const Config& c) { return c.UI.FontSize > 0; },
     [](Config& c) { c.UI.FontSize = UI{}.FontSize; }},
    {"ui.fontName", "a font name", [](const Config& c) { return !c.UI.FontName.empty(); },
     [](Config& c) { c.UI.FontName = UI{}.FontName; }},
    // Absent (null in the file) means "not chosen"; a present empty list is
    // the user's choice and stays.
    {"editor.args", "a list", [](const Config& c) { return c.Editor.Args.has_value(); },
     [](Config& c) { c.Editor.Args = Editor{}.Args; }},
    {"browser.filter", "hdl, all or allHidden",
     [](const Config& c) { return c.Browser.Filter == "hdl" || c.Browser.Filter == "all" || c.Browser.Filter == "allHidden"; },
     [](Config& c) { c.Browser.Filter = "hdl"; }},
};

}  // namespace

bool IsBackend(std::string_view name) { return std::ranges::find(kBackends, name) != kBackends.end(); }

// The value is looked at for one '=' before which a known engine or backend name stands. For such
// a name b, "b=-Wall" asked for b gives "-Wall", and asked for another name gives nothing. Text
// with no '=', or whose key is not a known name, is returned whole.
std::optional<std::string> ArgsValueFor(std::string_view value, std::string_view name) {
  if (const auto eq = value.find('='); eq != std::string_view::npos) {
    const std::string_view key = textutil::TrimSpace(value.substr(0, eq));
    // Only a known name makes a key: "-DWIDTH=8" or "+define+A=1" are
    // arguments in their own right.
    if (IsLintEngine(key) || IsBackend(key)) {
      if (key != name) return std::nullopt;
      return std::string(textutil::TrimSpace(value.substr(eq + 1)));
    }
  }
  return std::string(value);
}

bool IsLintEngine(std::string_view name) { return engines::Find(name) != nullptr; }

std::vector<std::string> DefaultLintEngines() { return engines::DefaultNames(); }

std::vector<std::string> LintEnginesInRunOrder() { return engines::Names(); }

Error UnknownEngineError(std::string_view name) {
  return errorf("unknown engine {} ({})", textutil::Quote(name), engines::ListText());
}

std::span<const Rule> Rules() { return kRules; }

// Gives null both for an unknown key and for a rule that holds.
const Rule* BrokenRule(const Config& c, std::string_view key) {
  for (const Rule& r : kRules) {
    if (r.Key == key && !r.Holds(c)) return &r;
  }
  return nullptr;
}

// Each rule is checked once, in table order. A repair changes only its own member, so it cannot
// break a rule that was checked earlier.
void Normalize(Config& c) {
  // Tools, BackendArgs and Lint.Args are never absent here; Env may stay absent.
  for (const Rule& r : kRules) {
    if (!r.Holds(c)) r.Repair(c);
  }
}

// Binding starts from a default Config, so keys missing from the file keep their defaults. A bind
// error gives no Config at all, and a bound one is always normalized.
Expected<Config> Parse(std::string_view text) {
  auto doc = textutil::ParseJson(text);
  if (!doc) return fail(doc.error());
  Config c;
  auto fields = configFields(c);
  if (auto r = bindObject(*doc, "", fields); !r) return fail(r.error());
  Normalize(c);
  return c;
}

namespace {

// The first text of the record (a value or a map's key) that is not UTF-8,
// as "<key path>: <quoted text>"; nothing when all are.
std::optional<std::string> firstNotUTF8(const OJ& v, const std::string& at) {
  // Walks depth first in the document's order and stops at the first bad text. Paths read like
  // "lint.engines[2]"; for a bad key the path is its parent's, or "a key" at the top level.
  if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    if (!textutil::IsValidUTF8(s)) return at + ": " + textutil::Quote(s);
  } else if (v.is_array()) {
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (auto bad = firstNotUTF8(v[i], fmt::format("{}[{}]", at, i))) return bad;
    }
  } else if (v.is_object()) {
    for (const auto& [k, item] : v.items()) {
      const std::string inner = at.empty() ? k : at + "." + k;
      if (!textutil::IsValidUTF8(k)) return (at.empty() ? std::string("a key") : at) + ": " + textutil::Quote(k);
      if (auto bad = firstNotUTF8(item, inner)) return bad;
    }
  }
  return std::nullopt;
}

}  // namespace

Expected<std::string> Encode(const Config& c) {
  const OJ doc = toJson(c);
  // The writer would put U+FFFD for such bytes: a look-alike of a folder or
  // file name that names nothing. A value that cannot be stored as it is
  // is refused, not changed.
  if (auto bad = firstNotUTF8(doc, "")) return failf("{} is not UTF-8 text and cannot be stored as it is", *bad);
  return textutil::ToJson(doc, textutil::IndentedFile());
}

// An empty path is refused at once. The parent of the link's resolved target is created before
// encoding, and a refused encoding returns before replaceFile, so the existing file stays as it
// was.
Expected<void> Config::Save(const fs::path& path) const {
  if (path.empty()) return fail(Error("invalid argument", std::make_error_code(std::errc::invalid_argument)));
  if (auto r = platform::createDirectories(platform::resolveLinks(path).parent_path()); !r) return r;
  auto data = Encode(*this);
  if (!data) return fail(data.error());
  return platform::replaceFile(path, *data);
}

// ---- Finding, loading, choosing where to write ----------------------------------

fs::path UserPath() {
  fs::path dir = platform::userConfigDir();
  // Without any base folder the platform layer answers a relative name; a
  // configuration must not land in whatever folder we happen to run in.
  if (dir.empty() || dir.is_relative()) return {};
  return dir / std::string(kFileName);
}

// Order of preference: the program folder's file, the user file, then the legacy name in the
// program folder and beside the user file. A folder that is empty or unknown contributes nothing.
std::vector<fs::path> Candidates(const fs::path& programDir) {
  std::vector<fs::path> out;
  fs::path user = UserPath();
  if (!programDir.empty()) out.push_back(programDir / std::string(kFileName));
  if (!user.empty()) out.push_back(user);
  if (!programDir.empty()) out.push_back(programDir / std::string(kLegacyFileName));
  if (!user.empty()) out.push_back(user.parent_path() / std::string(kLegacyFileName));
  return out;
}

LoadResult LoadFile(const fs::path& path) {
  LoadResult out;
  // errorPath names the file from the start and is cleared only on success. path is set once the
  // file was read, so a file that fails to parse still has its path, marked by parseFailed.
  out.errorPath = path;
  auto data = platform::readFile(path);
  if (!data) {
    out.error = data.error();
    return out;
  }
  auto c = Parse(*data);
  out.path = path;
  if (!c) {
    out.error = wrapf(c.error(), "parse {}", path.string());
    out.parseFailed = true;
    return out;
  }
  out.config = std::move(*c);
  out.errorPath.clear();
  return out;
}

LoadResult Load(const fs::path& programDir) {
  for (const auto& candidate : Candidates(programDir)) {
    LoadResult r = LoadFile(candidate);
    // Only a missing file moves on to the next candidate. Any other read error, or a parse
    // failure, ends the search, so a broken file is reported and not skipped in favour of a later
    // one.
    if (r.error && !r.parseFailed && r.error->is(std::errc::no_such_file_or_directory)) continue;
    return r;
  }
  // No candidate exists: an empty LoadResult, with no path and no error.
  return LoadResult{};
}

// The loaded file wins. Otherwise the program folder's file is used when it exists as a
// non-folder, or when a temporary file can be made there (it is removed at once). Otherwise the
// user path is used, which may be empty.
fs::path SavePath(const fs::path& programDir, const fs::path& loadedPath) {
  if (!loadedPath.empty()) return loadedPath;
  if (!programDir.empty()) {
    fs::path p = programDir / std::string(kFileName);
    std::error_code ec;
    if (fs::exists(p, ec) && !fs::is_directory(p, ec)) return p;
    // The folder is ours to write when a file can be made there.
    if (auto probe = platform::createTempFile(programDir, ".tarnwick-w-", "", ""); probe) {
      fs::remove(*probe, ec);
      return p;
    }
  }
  return UserPath();
}

// Refuses only when the loaded file failed to parse and the target resolves to that same file, so
// a saved default record cannot overwrite a file the user must still repair.
Expected<void> SaveRefusal(const LoadResult& loaded, const fs::path& target) {
  if (!loaded.parseFailed || loaded.path.empty() || target.empty()) return {};
  if (!platform::samePath(platform::resolveLinks(loaded.path), platform::resolveLinks(target))) return {};
  std::string reason = loaded.error ? loaded.error->text() : std::string("it could not be read");
  return failf("not saving over {}: the file could not be read as a configuration ({}); fix or remove it first",
               loaded.path.string(), reason);
}

// ---- Editor arguments -------------------------------------------------------------

namespace {

// The empty text gives "."; "/a/b.v" gives "/a"; a bare "b.v" gives ".".
std::string dirName(const std::string& abs) {
  if (abs.empty()) return ".";
  fs::path parent = fs::path(abs).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
  std::size_t pos = 0;
  // pos moves past the inserted text, so a replacement that holds the searched text is not
  // expanded again.
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    pos += to.size();
  }
}

}  // namespace

namespace {

// Splits on blanks and tabs outside quotes; single or double quotes group and
// are dropped; no backslash escapes.
std::vector<std::string> splitFields(std::string_view s) {
  // For example, x --goto "a b.v" gives x, --goto and a b.v. A quote only groups, so a"b c"d is
  // the single field ab cd. An empty pair of quotes still gives an empty field, because it sets
  // started, and an unclosed quote keeps the rest of the text.
  std::vector<std::string> out;
  std::string cur;
  bool started = false;
  char quote = 0;
  for (char ch : s) {
    if (quote) {
      if (ch == quote)
        quote = 0;
      else
        cur += ch;
      continue;
    }
    if (ch == ' ' || ch == '\t') {
      if (started) {
        out.push_back(std::move(cur));
        cur.clear();
        started = false;
      }
    } else if (ch == '\'' || ch == '"') {
      quote = ch;
      started = true;
    } else {
      cur += ch;
      started = true;
    }
  }
  if (started) out.push_back(std::move(cur));
  return out;
}

}  // namespace

std::vector<std::string> ExpandEditorArgs(const std::vector<std::string>& templates,
                                          std::string_view file, std::int64_t line,
                                          const fs::path& workdir) {
  std::string abs;
  if (!file.empty()) {
    fs::path f{std::string(file)};
    // A relative file is joined to workdir and then cleaned. When cleanPath gives nothing, the
    // joined path is used as it is; an empty file leaves abs empty, and dirName then gives ".".
    fs::path joined = f.is_absolute() || workdir.empty() ? f : workdir / f;
    fs::path cleaned = platform::cleanPath(joined);
    abs = cleaned.empty() ? joined.string() : cleaned.string();
  }
  // A line of 0 or less puts the empty text in place of {line}.
  const std::string lineText = line > 0 ? std::to_string(line) : std::string();
  const std::string name = platform::baseName(file);
  const std::string dir = dirName(abs);

  std::vector<std::string> tokens;
  for (const auto& t : templates) {
    // Templates are split before the placeholders are replaced, so a path with blanks in it stays
    // one argument. A template without blanks or tabs is not split at all, so its quotes stay.
    if (t.find_first_of(" \t") == std::string::npos) {
      tokens.push_back(t);
    } else {
      for (auto& f : splitFields(t)) tokens.push_back(std::move(f));
    }
  }
  std::vector<std::string> out;
  for (auto& tok : tokens) {
    replaceAll(tok, "{relfile}", file);
    replaceAll(tok, "{name}", name);
    replaceAll(tok, "{dir}", dir);
    // {file} and {path} both become the absolute path; {relfile} is the file as it was given.
    replaceAll(tok, "{file}", abs);
    replaceAll(tok, "{path}", abs);
    replaceAll(tok, "{line}", lineText);
    if (tok.empty() && tokens.size() > 1) continue;
    out.push_back(std::move(tok));
  }
  return out;
}

}  // namespace tarn::config
