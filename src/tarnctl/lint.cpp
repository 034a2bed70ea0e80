// The lint command: options in, the core lint step run, the report out.
#include "tarnctl/lint.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/config/config.hpp"
#include "core/diag/json.hpp"
#include "core/platform/platform.hpp"
#include "core/runner/runner.hpp"
#include "core/textutil/textutil.hpp"
#include "tarnctl/cli.hpp"
#include "tarnctl/problems.hpp"
#include "tarnctl/run.hpp"
#include "tarnctl/sources.hpp"

namespace tarn::ctl {

Expected<std::chrono::seconds> lintTimeout(const Options& o, std::int64_t configured) {
  // The longest time limit is the one every job takes (runner::kMaxTimeoutSec):
  // the runner adds the limit to the clock, so a limit that merely fits 64
  // bits of nanoseconds still wraps into a deadline in the past and ends
  // every engine at once. A configured value above it means "practically none".
  configured = std::min(configured, runner::kMaxTimeoutSec);
  auto secs = o.intValue("--timeout", configured);
  if (!secs) return fail(secs.error());
  if (*secs > runner::kMaxTimeoutSec) {
    return failf("--timeout expects at most {} seconds, got {}", runner::kMaxTimeoutSec,
                 textutil::Quote(textutil::TrimSpace(o.str("--timeout"))));
  }
  return lint::TimeoutFor(*secs);
}

std::pair<int, lintOutcome> lintOnce(Run& r, const Options& o, const fs::path& dir) {
  lintOutcome out;
  const config::Config& cfg = r.config();
  // Interrupted while the tools were looked for: what was found says nothing.
  if (r.interruptSignal() != 0) return {r.interruptedExit(), std::move(out)};

  // 1-2. The engines: --engine when given at all, else the configured list,
  // else the default one; every name must be one of the four.
  std::vector<std::string> engines = o.has("--engine") ? o.list("--engine") : cfg.Lint.Engines;
  if (engines.empty()) engines = config::DefaultLintEngines();
  for (const auto& e : engines) {
    if (!config::IsLintEngine(e)) return {usageError(r, config::UnknownEngineError(e)), std::move(out)};
  }

  // 3-4. Extra arguments and the time limit.
  std::vector<std::string> argValues;
  if (auto it = o.values.find("--args"); it != o.values.end()) argValues = it->second;
  auto timeout = lintTimeout(o, cfg.Lint.TimeoutSec);
  if (!timeout) return {usageError(r, timeout.error()), std::move(out)};

  // 5-6. The sources, less the excluded ones.
  out.dir = platform::displayPath(dir);
  auto sel = selectSources(r, o, dir);
  if (sel.Err) {
    r.errf("tarnctl lint: {}\n", sel.Err->text());
    return {sourceFaultCode(sel), std::move(out)};
  }
  if (sel.AllExcluded()) {
    r.errf("tarnctl lint: {}\n", kAllExcluded);
    out.exitCode = kExitTool;
    return {kExitTool, std::move(out)};
  }
  for (const auto& f : sel.Files) out.files.push_back(platform::displayPath(f));

  // 7-14. The engines, on a runner of the step's own.
  lint::StepRequest req;
  req.Engines = engines;
  req.Files = sel.Files;
  req.Dir = dir;
  req.Top = o.str("--top");
  req.Args = lint::ArgsFor(cfg, engines, argValues);
  req.Timeout = *timeout;
  req.LogDir = o.str("--log");
  req.Severity = o.str("--severity");
  auto exec = runner::New();
  lint::StepOutcome s = lint::RunStep(*exec, r.ctx(), req);

  if (s.Guess.Found && !r.quiet()) r.errf("top module: {} ({})\n", s.Guess.Name, s.Guess.Reason);
  out.top = std::move(s.Top);
  out.engines = std::move(s.Run.Engines);
  out.diags = std::move(s.Diags);
  out.errors = s.Errors;
  out.ran = s.Ran;
  out.exitCode = s.ExitCode;
  out.message = std::move(s.Message);
  if (s.Interrupted) {
    out.exitCode = r.interruptedExit();
    out.message = r.interruptedText() + ": not every engine checked the sources";
  }
  return {0, std::move(out)};
}

int cmdLint(Run& r, const Options& o) {
  auto dir = absDir(o);
  if (!dir) return usageError(r, dir.error());
  r.tools();
  auto [code, res] = lintOnce(r, o, *dir);
  if (code != 0) return code;

  if (r.json()) {
    Json j = r.envelope(res.exitCode == 0, res.exitCode);
    j["dir"] = res.dir;
    if (!res.top.empty()) j["top"] = res.top;
    j["files"] = res.files;
    lint::AddTallyJson(j, res.diags);
    Json engines = Json::array();
    for (const auto& e : res.engines) engines.push_back(lint::EngineJson(e));
    j["engines"] = std::move(engines);
    j["problems"] = diag::ProblemsJson(res.diags);
    if (!res.message.empty()) j["messages"] = Json::array({res.message});
    return encodeOrTool(r.emitJSON(j), res.exitCode);
  }

  r.logf("directory : {}", res.dir);
  if (!res.top.empty()) r.logf("top module: {}", res.top);
  r.logf("files     : {}", res.files.size());
  for (const auto& e : res.engines)
    for (const auto& line : lint::EngineLines(e)) r.logLine(line);
  auto max = o.intValue("--max", 50);
  if (!max) return usageError(r, max.error());
  printProblems(r, res.diags, *max, "--max N raises the limit");
  r.logf("total: {}", diag::Summary(res.diags));
  if (r.interruptSignal() != 0) {
    r.sayInterrupted();
  } else if (!res.message.empty()) {
    r.errf("tarnctl lint: {}\n", res.message);
  }
  return res.exitCode;
}

}  // namespace tarn::ctl
