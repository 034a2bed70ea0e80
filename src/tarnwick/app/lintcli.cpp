// --lint-cli: the lint engines over a folder or a list of files, without a
// window; a text table or one JSON document, and an exit code that tells a
// script whether errors were found.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/config/config.hpp"
#include "core/diag/diag.hpp"
#include "core/diag/json.hpp"
#include "core/engines/engines.hpp"
#include "core/hdl/hdl.hpp"
#include "core/lint/lint.hpp"
#include "core/platform/platform.hpp"
#include "core/runner/runner.hpp"
#include "core/textutil/textutil.hpp"
#include "core/tools/cmdline.hpp"
#include "core/tools/env.hpp"
#include "tarnwick/app/cli.hpp"
#include "tarnwick/app/lintcli.hpp"
#include "tarnwick/app/modes.hpp"
#include "tarnwick/app/setup.hpp"
#include "tarnwick/app/text.hpp"

namespace tarn::app {

namespace fs = std::filesystem;

namespace {

using Json = nlohmann::ordered_json;

// Splits at "," with every item trimmed and empty items dropped.
std::vector<std::string> commaList(std::string_view text) {
  std::vector<std::string> out;
  while (true) {
    const auto comma = text.find(',');
    std::string_view item = textutil::TrimSpace(text.substr(0, comma));
    if (!item.empty()) out.emplace_back(item);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return out;
}

// "engine=args" sets one engine's text; a value without an engine part goes
// to every engine, as written. Engine names are taken as typed, and the
// configured texts play no part: this mode lints with what it is given.
std::map<std::string, std::string> argsMap(const std::vector<std::string>& values) {
  std::map<std::string, std::string> out;
  for (const auto& v : values) {
    if (v.empty()) continue;
    const auto eq = v.find('=');
    if (eq != std::string::npos && eq > 0) {
      const std::string_view sv(v);
      out[std::string(textutil::TrimSpace(sv.substr(0, eq)))] = std::string(textutil::TrimSpace(sv.substr(eq + 1)));
      continue;
    }
    for (const auto& e : engines::Names()) out[e] = v;
  }
  return out;
}

// The lists of a report are null when empty, as scripts reading older
// reports expect.
Json diagList(const diag::List& list) {
  if (list.empty()) return nullptr;
  return diag::ProblemsJson(list);
}

}  // namespace

Json buildJSONReport(const lint::Report& rep, const std::string& top) {
  Json j = Json::object();
  j["dir"] = rep.Dir;
  j["top"] = top;
  j["files"] = rep.Files;
  lint::AddTallyJson(j, rep.Merged);
  Json engines = Json::array();
  for (const auto& e : rep.Engines) {
    Json je = lint::EngineJson(e);
    je["diagnostics"] = diagList(e.Diags);
    engines.push_back(std::move(je));
  }
  j["engines"] = rep.Engines.empty() ? Json(nullptr) : std::move(engines);
  j["problems"] = diagList(rep.Merged);
  return j;
}

void printTextReport(Console& con, const lint::Report& rep, const std::string& top, bool quiet) {
  if (!quiet) {
    con.outf("directory : {}\n", rep.Dir);
    if (!top.empty()) con.outf("top module: {}\n", top);
    con.outf("files     : {}\n", rep.Files.size());
    for (const auto& e : rep.Engines) {
      for (const auto& line : lint::EngineLines(e)) con.line(line);
    }
    con.line(kRule);
    con.outf("{:<7} {:<34} {:<16} {:<18} {}\n", "SEV", "LOCATION", "CODE", "ENGINES", "MESSAGE");
    con.line(kRule);
  }
  for (const auto& d : rep.Merged) {
    con.outf("{:<7} {:<34} {:<16} {:<18} {}\n", diag::Short(d.Severity), textutil::TruncateMiddle(d.Location(), 34),
             textutil::TruncateMiddle(d.Code, 16), textutil::TruncateMiddle(d.EngineLabel(), 18), d.Message);
  }
  if (!quiet) {
    con.line(kRule);
    con.outf("total: {}\n", diag::Summary(rep.Merged));
  }
}

int runLintCLI(const std::vector<std::string>& args) {
  Console con;
  const bool json = hasFlag(args, "--json");
  const bool quiet = hasFlag(args, "--quiet");

  // The folder.
  std::string dirText = getOpt(args, "--dir", "");
  if (dirText.empty()) {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec) {
      con.errf("cannot determine current directory: {}\n", ec.message());
      return 2;
    }
    dirText = cwd.string();
  }
  std::error_code ec;
  fs::path dir = fs::absolute(dirText, ec);
  if (ec) {
    con.errf("bad --dir: {}\n", ec.message());
    return 2;
  }
  dir = platform::cleanPath(dir);
  if (!tools::dirExists(dir)) {
    con.errf("--dir {} is not a directory\n", dir.string());
    return 2;
  }

  // The files.
  std::vector<fs::path> files;
  if (std::string list = getOpt(args, "--files", ""); !list.empty()) {
    for (const auto& item : commaList(list)) {
      fs::path p(item);
      files.push_back(p.is_absolute() ? p : (dir / p).lexically_normal());
    }
  } else {
    auto collected = hdl::CollectSourceFiles(dir, hasFlag(args, "--recursive"));
    if (!collected) {
      con.errf("cannot read directory: {}\n", collected.error().text());
      return 2;
    }
    files = std::move(*collected);
  }
  if (files.empty()) {
    con.errf("no Verilog sources found in {} (looked for {})\n", dir.string(),
             fmt::join(hdl::SourceExtensions, " "));
    return 2;
  }

  const context::Context ctx = loadSetup(con);

  std::vector<std::string> engines;
  if (std::string list = getOpt(args, "--engine", ""); !list.empty()) {
    for (const auto& e : commaList(list)) engines.push_back(textutil::ToLowerASCII(e));
  } else {
    engines = lint::DefaultEngines();
  }

  // The one lint step of both programs; this mode words its outcome.
  lint::StepRequest req;
  req.Engines = engines;
  req.Files = files;
  req.Dir = dir;
  req.Top = getOpt(args, "--top", "");
  req.Args = argsMap(multiOpt(args, "--args"));
  // A limit of 0 here means none; only a missing or unreadable one is the default.
  const std::int64_t secs =
      std::min(atoiOr(getOpt(args, "--timeout", ""), config::kDefaultLintTimeoutSec), runner::kMaxTimeoutSec);
  req.Timeout = std::chrono::seconds(secs);
  auto exec = runner::New();
  const lint::StepOutcome s = lint::RunStep(*exec, ctx, req);
  if (s.Guess.Found && !quiet) con.errf("top module guess: {} ({})\n", s.Guess.Name, s.Guess.Reason);
  const lint::Report& rep = s.Run;
  const std::string& top = s.Top;

  // Every engine failing to run is this mode's own verdict; an engine that
  // was skipped counts as neither failed nor erroneous.
  int code = 0;
  if (s.Errors > 0) {
    code = 1;
  } else if (!rep.Engines.empty() &&
             std::ranges::all_of(rep.Engines, [](const lint::EngineResult& e) { return e.Failed; })) {
    code = 2;
  }

  if (json) return emitJSON(con, buildJSONReport(rep, top)) ? code : 2;
  printTextReport(con, rep, top, quiet);
  (void)con.flush();
  return code;
}

}  // namespace tarn::app
