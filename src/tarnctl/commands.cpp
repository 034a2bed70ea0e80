// The sources and config commands.
#include "core/config/config.hpp"
#include "core/config/keys.hpp"
#include "core/hdl/hdl.hpp"
#include "core/platform/platform.hpp"
#include "core/textutil/json.hpp"
#include "core/textutil/textutil.hpp"
#include "core/tools/cmdline.hpp"
#include "tarnctl/cli.hpp"
#include "tarnctl/commands.hpp"
#include "tarnctl/run.hpp"
#include "tarnctl/sources.hpp"
#include "tarnctl/text.hpp"

namespace tarn::ctl {

// Resolves --dir, selects the sources, then builds one JSON entry per file in the order of the
// selection. The relative names are kept in rels alongside the entries for the text form. The exit
// code comes from sourceFaultCode on a selection error: the tests expect 3 when nothing is found
// and 2 for an unreadable list file.
int cmdSources(Run& r, const Options& o) {
  auto dir = absDir(o);
  // A --dir that is not a directory is a usage fault (exit 2), reported before any file is looked
  // at.
  if (!dir) return usageError(r, dir.error());
  auto sel = selectSources(r, o, *dir);
  if (sel.Err) {
    r.errf("tarnctl sources: {}\n", sel.Err->text());
    return sourceFaultCode(sel);
  }
  const auto& files = sel.Files;
  Json entries = Json::array();
  std::vector<std::string> rels;
  for (const auto& f : files) {
    std::error_code ec;
    // The error_code overload never throws; a file whose size cannot be read is still listed, with
    // size 0.
    auto size = fs::file_size(f, ec);
    // The path is relative to --dir, e.g. "rtl/alu.v", for both the "file" key and the text rows.
    std::string rel = tools::RelForCmd(dir->string(), f.string());
    rels.push_back(rel);
    Json e = Json::object();
    e["file"] = rel;
    e["abs"] = f.string();
    e["size"] = ec ? 0 : static_cast<int64_t>(size);
    entries.push_back(std::move(e));
  }
  // With no files, the name is empty and Reason is empty too, so the JSON holds "top": "" and no
  // topReason key.
  auto top = hdl::GuessTop(files);
  if (r.json()) {
    // The envelope supplies the common header keys; the keys below follow in insertion order, and
    // the tests check that order.
    Json j = r.envelope(true, 0);
    j["dir"] = dir->string();
    j["recursive"] = o.has("--recursive");
    j["count"] = files.size();
    j["top"] = top.Name;
    if (!top.Reason.empty()) j["topReason"] = top.Reason;
    j["files"] = std::move(entries);
    // encodeOrTool turns the emit result into the exit code, with 0 as the success code.
    return encodeOrTool(r.emitJSON(j), 0);
  }
  // File names escaped: one row per file, whatever the name holds.
  using textutil::Printable;
  // Under --quiet these rows go to stderr and stdout stays empty, as the quiet test expects.
  r.logf("directory : {}", Printable(platform::displayPath(*dir)));
  r.logf("files     : {}", files.size());
  for (const auto& rel : rels) r.logf("  {}", Printable(rel));
  // The top line is printed only when a top module was found; an empty selection ends after the
  // "files" line.
  if (top.Found) r.logf("top module: {} ({})", Printable(top.Name), Printable(top.Reason));
  return 0;
}

namespace {

// Builds single-line JSON with HTML escaping for the text form, e.g. lint.engines =
// ["slang","verible"]. It falls back to "null" when encoding fails.
std::string compactEscaped(const Json& v) {
  auto s = textutil::ToJson(v, textutil::JsonOptions{.indented = false, .escapeHTML = true});
  return s ? *s : std::string("null");
}

}  // namespace

// Dispatches on args[0]; action names are case sensitive, so "Show" is unknown. Every branch reads
// r.config(), which is why the tools and configuration are loaded before the action is checked.
int cmdConfig(Run& r, const Options& o) {
  r.tools();  // the configuration and the tools load first, whatever the action
  const auto& args = o.args;
  if (args.empty()) return usageError(r, "config needs an action: show, keys, get <key> or set <key> <value>");
  const std::string& action = args[0];
  // This is a lambda, not a value, so each call asks the context as it stands at that moment.
  auto savePath = [&] { return r.ctx().SavePath(); };
  // An empty path prints as "-", e.g. "configuration : -" when no configuration file was loaded.
  auto orDashPath = [](const fs::path& p) { return p.empty() ? std::string("-") : platform::displayPath(p); };

  if (action == "show") {
    fs::path path = savePath();
    if (r.json()) {
      Json j = r.envelope(true, 0);
      j["path"] = path.string();
      std::error_code ec;
      // The result is false for an empty path, a missing file, a directory, or a failed check; the
      // error_code overloads keep any failure from throwing.
      j["exists"] = !path.empty() && fs::exists(path, ec) && !fs::is_directory(path, ec);
      j["config"] = config::ToJsonValue(r.config());
      return encodeOrTool(r.emitJSON(j), 0);
    }
    r.logf("configuration : {}", orDashPath(r.cfgPath()));
    r.logf("would write to: {}", orDashPath(path));
    auto text = config::Encode(r.config());
    // If encoding fails, an empty object is shown instead of nothing.
    r.out(text ? *text : std::string("{}\n"));
    return 0;
  }
  if (action == "keys") {
    // This document carries no envelope, only keys and schema.
    if (r.json()) {
      Json j = Json::object();
      Json keys = Json::array();
      for (auto k : config::SettableKeys()) keys.push_back(k);
      j["keys"] = std::move(keys);
      j["schema"] = kSchema;
      return encodeOrTool(r.emitJSON(j), 0);
    }
    // One key per line, with placeholder forms such as tools.<tool> printed as they stand.
    for (auto k : config::SettableKeys()) r.logf("{}", k);
    return 0;
  }
  if (action == "get") {
    if (args.size() < 2) return usageError(r, "config get needs a key");
    const std::string& key = args[1];
    // nullopt stands for an unknown key, including a path through a non-object such as
    // "backend.x"; that case is a usage fault (exit 2).
    auto v = config::GetValue(r.config(), key);
    if (!v) return usageError(r, fmt::format("unknown key {} (see 'tarnctl config keys')", textutil::Quote(key)));
    if (r.json()) {
      Json j = Json::object();
      j["key"] = key;
      j["schema"] = kSchema;
      j["value"] = *v;
      return encodeOrTool(r.emitJSON(j), 0);
    }
    r.logf("{} = {}", key, compactEscaped(*v));
    return 0;
  }
  if (action == "set") {
    // Every word after the key is joined with single spaces, so "set lint.args.verilator -Wall
    // -Wno-fatal" stores "-Wall -Wno-fatal".
    if (args.size() < 3) return usageError(r, "config set needs a key and a value");
    const std::string& key = args[1];
    std::string value;
    for (size_t i = 2; i < args.size(); ++i) {
      if (i > 2) value += ' ';
      value += args[i];
    }
    // The change is made on a copy, so a refused value or a failed save leaves r.config() as it
    // was.
    config::Config c = r.config();
    // The refusal text becomes a usage fault (exit 2), and the file is not touched.
    if (auto err = config::SetValue(c, key, value); !err) return usageError(r, err.error());
    fs::path path = savePath();
    // A file that exists but did not parse holds the user's text: the
    // context refuses to save the defaults plus one change over it.
    if (auto saved = r.ctx().Save(c, path); !saved) {
      // A failed save is a tool fault (exit 3), not a usage fault.
      r.errf("tarnctl config: cannot write {}: {}\n", platform::displayPath(path), saved.error().text());
      return kExitTool;
    }
    // The context takes the new configuration only after the save succeeded.
    r.setCtx(r.ctx().WithConfig(c).Saved(path));
    // The value is read back from c so the report shows the stored form, e.g. "Verilator" is
    // reported as "verilator" and a tool path as an absolute path.
    auto stored = config::GetValue(c, key).value_or(Json());
    if (r.json()) {
      Json j = r.envelope(true, 0);
      j["path"] = path.string();
      j["key"] = key;
      j["value"] = stored;
      return encodeOrTool(r.emitJSON(j), 0);
    }
    r.logf("{} = {}  (written to {})", key, compactEscaped(stored), platform::displayPath(path));
    return 0;
  }
  // An unknown action prints its own message, which lists the four actions, and ends with the
  // usage code.
  r.errf("tarnctl config: unknown action {} (show, get, set, keys)\n", textutil::Quote(action));
  return kExitUsage;
}

}  // namespace tarn::ctl
