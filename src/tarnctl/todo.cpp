// The todo, obfuscate and restore commands.
#include <filesystem>

#include "core/obfuscate/obfuscate.hpp"
#include "core/platform/platform.hpp"
#include "core/textutil/textutil.hpp"
#include "core/todo/todo.hpp"
#include "core/tools/env.hpp"
#include "tarnctl/cli.hpp"
#include "tarnctl/commands.hpp"
#include "tarnctl/run.hpp"
#include "tarnctl/sources.hpp"
#include "tarnctl/text.hpp"

namespace tarn::ctl {

namespace {

Json jsonTodo(const todo::Item& it) {
  // Optional keys are left out rather than written empty: owner and text only when set,
  // inBlockComment only when true. The key order here is the order the JSON report shows.
  Json j = Json::object();
  j["file"] = it.File;
  j["abs"] = it.Abs;
  j["line"] = it.Line;
  j["column"] = it.Col;
  j["keyword"] = it.Keyword;
  if (!it.Owner.empty()) j["owner"] = it.Owner;
  if (!it.Text.empty()) j["text"] = it.Text;
  if (it.InBlock) j["inBlockComment"] = true;
  return j;
}

int obfuscateFile(Run& r, const Options& o, bool restore) {
  const std::string mode = restore ? "restore" : "obfuscate";
  if (o.args.size() != 1) return usageError(r, fmt::format("{} needs exactly one file", mode));

  std::error_code ec;
  fs::path abs = fs::absolute(o.args[0], ec);
  if (ec) return usageError(r, wrapf(systemError(ec), "{}", o.args[0]));
  abs = platform::cleanPath(abs);
  const std::string path = abs.string();

  // The tests expect a folder to be refused here too, with the "does not exist" message and
  // kExitTool.
  if (!tools::fileExists(abs)) {
    r.errf("tarnctl {}: {} does not exist\n", mode, path);
    return kExitTool;
  }
  if (!restore && !obfuscate::IsVerilogSource(path)) {
    return usageError(r, fmt::format("{} is not a Verilog source (.v .sv .vh .svh)", path));
  }

  // Asking for the tool set loads the core context on first use, which may print a configuration
  // warning on standard error.
  const auto tool = r.tools().Get("verible_obfuscate").Path;
  // An interrupt that came during the lookup ends the command with 128 plus the signal before the
  // tool is started.
  if (r.interruptSignal() != 0) return r.interruptedExit();
  if (tool.empty()) {
    std::string dir = r.exeDir().string();
    // A blank program folder is shown as "-" in the hint path.
    if (textutil::TrimSpace(dir).empty()) dir = "-";
    r.errf("tarnctl {}: verible-verilog-obfuscate was not found\n", mode);
    r.errf("put verible next to this program ({}) or set tools.verible_obfuscate\n",
           (fs::path(dir) / "tools" / "verible").string());
    return kExitTool;
  }

  obfuscate::Options oo;
  // --rename-all turns preservation off whatever the configuration or --preserve-interface say;
  // otherwise either one turns it on.
  oo.PreserveInterface =
      !o.has("--rename-all") && (r.config().Obfuscate.PreserveInterface || o.has("--preserve-interface"));
  const auto env = r.ctx().ToolEnv();

  auto [res, err] = restore ? obfuscate::Restore(tool, path, env) : obfuscate::Obfuscate(tool, path, oo, env);
  if (err) {
    // An interrupted run exits with 128 plus the signal and prints no message of its own here; any
    // other tool failure exits with kExitFindings.
    const int code = r.interruptSignal() != 0 ? r.interruptedExit() : int{kExitFindings};
    if (r.json()) {
      Json j = r.envelope(false, code);
      j["in"] = path;
      j["out"] = "";
      j["map"] = "";
      j["bytes"] = 0;
      // The failure report is written with empty out and map and zero bytes, before the message
      // goes to standard error; a write failure is passed to encodeOrTool instead.
      if (auto werr = r.emitJSON(j)) return encodeOrTool(werr, code);
    }
    if (code == kExitFindings) r.errf("tarnctl {}: {}\n", mode, err->text());
    return code;
  }

  if (r.json()) {
    Json j = r.envelope(true, kExitOK);
    j["in"] = res.In;
    j["out"] = res.Out;
    j["map"] = res.Map;
    j["bytes"] = res.Bytes;
    if (!res.Warnings.empty()) j["warnings"] = res.Warnings;
    return encodeOrTool(r.emitJSON(j), kExitOK);
  }
  // Labels are left-aligned in 9 columns plus a space, so values start in column 11 ("in" plus 8
  // spaces).
  r.logf("{:<9} {}", "in", res.In);
  r.logf("{:<9} {} ({} bytes)", "out", res.Out, res.Bytes);
  r.logf("{:<9} {}", "map", res.Map);
  for (const auto& w : res.Warnings) r.logf("{:<9} {}", "warning", w);
  if (!restore) r.logf("{:<9} {}", "note", "keep the map with the copy: restoring needs it");
  return kExitOK;
}

}  // namespace

int cmdTodo(Run& r, const Options& o) {
  auto dir = absDir(o);
  // A bad --dir is a usage failure (2), reported before any configuration is read.
  if (!dir) return usageError(r, dir.error());
  const auto& cfg = r.config();

  auto sel = selectSources(r, o, *dir);
  if (sel.Err) {
    r.errf("tarnctl todo: {}\n", sel.Err->text());
    return sourceFaultCode(sel);
  }
  const auto& files = sel.Files;

  todo::Options to;
  to.Keywords = o.list("--keywords");
  // Keyword precedence: --keywords, then the configured list, then the built-in defaults. An empty
  // --keywords value gives an empty list and falls through.
  if (to.Keywords.empty()) to.Keywords = cfg.Todo.Keywords;
  if (to.Keywords.empty()) to.Keywords = todo::DefaultKeywords();
  // The option can only turn case sensitivity on; it cannot override a configuration that already
  // does.
  to.CaseSensitive = cfg.Todo.CaseSensitive || o.has("--case-sensitive");
  // --whole-text turns comment-only scanning off, but --comments-only wins when both are given.
  to.CommentOnly = o.has("--whole-text") ? false : cfg.Todo.CommentsOnly;
  if (o.has("--comments-only")) to.CommentOnly = true;

  auto items = todo::ScanFiles(to, files, *dir);
  todo::Sort(items);
  // Without --fail-on-match, markers found still exit with kExitOK.
  const int verdict = (o.has("--fail-on-match") && !items.empty()) ? kExitFindings : kExitOK;
  const std::string summary = todo::Summary(items, to.Keywords);

  if (r.json()) {
    // ok is true only when the verdict is 0.
    Json j = r.envelope(verdict == 0, verdict);
    j["dir"] = dir->string();
    j["files"] = files.size();
    j["count"] = items.size();
    Json counts = Json::object();
    for (const auto& [k, n] : todo::CountsByKeyword(items)) counts[k] = n;
    j["countByKeyword"] = std::move(counts);
    j["summary"] = summary;
    if (items.empty()) {
      // No markers gives items as null, not an empty array; countByKeyword is still an object.
      j["items"] = nullptr;
    } else {
      Json arr = Json::array();
      for (const auto& it : items) arr.push_back(jsonTodo(it));
      j["items"] = std::move(arr);
    }
    return encodeOrTool(r.emitJSON(j), verdict);
  }

  // File names and the sources' own text are shown escaped: a line feed in
  // either would split a row, an escape sequence would act on the terminal.
  using textutil::Printable;
  r.logf("directory : {}", Printable(dir->string()));
  r.logf("files     : {}", files.size());
  for (const auto& it : items) {
    // The owner is appended in parentheses only when present. Widths are applied to the escaped
    // text, so escapes count towards the 8 and 40 columns.
    r.logf("  {:<8} {:<40} {}{}", Printable(it.Keyword), Printable(it.Location()), Printable(it.Text),
           it.Owner.empty() ? std::string() : " (" + Printable(it.Owner) + ")");
  }
  r.logf("total     : {}", summary);
  return verdict;
}

int cmdObfuscate(Run& r, const Options& o) { return obfuscateFile(r, o, false); }
int cmdRestore(Run& r, const Options& o) { return obfuscateFile(r, o, true); }

}  // namespace tarn::ctl
