#include "tarnctl/lint.hpp"

#include <algorithm>
#include <cctype>
#include <limits>

#include <fmt/format.h>

#include "core/hdl/hdl.hpp"
#include "core/platform/platform.hpp"
#include "core/runner/runner.hpp"
#include "core/textutil/textutil.hpp"
#include "core/tools/cmdline.hpp"
#include "tarnctl/build.hpp"
#include "tarnctl/cli.hpp"
#include "tarnctl/problems.hpp"
#include "tarnctl/run.hpp"
#include "tarnctl/sources.hpp"
#include "tarnctl/text.hpp"

namespace tarn::ctl {

namespace {

constexpr std::int64_t kDefaultTimeoutSec = 120;
// The longest time limit is the one the compile and sim steps allow
// (kMaxTimeoutSec): the runner adds the limit to the clock, so a limit that
// merely fits 64 bits of nanoseconds still wraps into a deadline in the past
// and ends every engine at once.

bool isLintEngine(std::string_view name) {
  return std::ranges::find(kLintEngines, name) != std::end(kLintEngines);
}

std::string lowerTrim(std::string_view s) {
  std::string out(textutil::TrimSpace(s));
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Rounded to the millisecond, half away from zero.
std::string durationText(std::chrono::nanoseconds d) {
  using namespace std::chrono;
  const auto ns = d.count();
  const std::int64_t ms = ns >= 0 ? (ns + 500'000) / 1'000'000 : -((-ns + 500'000) / 1'000'000);
  return textutil::FormatDuration(duration_cast<nanoseconds>(milliseconds(ms)));
}

void warnStderr(std::string_view s) { (void)std::fwrite(s.data(), 1, s.size(), stderr); }

Json engineJSON(const lint::EngineResult& e) {
  Json j = Json::object();
  j["engine"] = e.Engine;
  j["command"] = tools::CommandLine(e.Argv);
  j["exitCode"] = e.ExitCode;
  j["duration"] = durationText(e.Duration);
  std::string reason;
  if (e.Skipped) {
    j["status"] = "skipped";
    reason = e.SkipReason;
  } else if (e.Failed) {
    j["status"] = "failed";
    reason = e.FailReason;
  } else {
    j["status"] = "ok";
  }
  if (!reason.empty()) j["reason"] = reason;
  j["diagnostics"] = problemsFrom(e.Diags);
  return j;
}

void engineLines(Run& r, const lint::EngineResult& e) {
  if (e.Skipped) {
    r.logf("engine {:<9} skipped: {}", e.Engine, e.SkipReason);
  } else if (e.Failed) {
    r.logf("engine {:<9} FAILED ({}) exit={} in {}", e.Engine, e.FailReason, e.ExitCode, durationText(e.Duration));
    std::string_view hint = e.Hint;
    while (!hint.empty()) {
      auto nl = hint.find('\n');
      std::string_view line = hint.substr(0, nl);
      if (!textutil::TrimSpace(line).empty()) r.logLine(line);
      if (nl == std::string_view::npos) break;
      hint.remove_prefix(nl + 1);
    }
  } else {
    r.logf("engine {:<9} {} finding(s), exit={} in {}", e.Engine, e.Diags.size(), e.ExitCode,
           durationText(e.Duration));
  }
}

}  // namespace

diag::List filterSeverity(const diag::List& list, std::string_view level) {
  const std::string l = lowerTrim(level);
  diag::Severity min;
  if (l == "error" || l == "errors") {
    min = diag::Severity::Error;
  } else if (l == "warning" || l == "warnings") {
    min = diag::Severity::Warning;
  } else if (l == "note" || l == "notes") {
    min = diag::Severity::Note;
  } else {
    return list;
  }
  diag::List out;
  for (const auto& d : list) {
    if (static_cast<int>(d.Severity) >= static_cast<int>(min)) out.push_back(d);
  }
  return out;
}

std::map<std::string, std::string> lintArgs(const config::Config& cfg, const std::vector<std::string>& engines,
                                            const std::vector<std::string>& argValues) {
  std::map<std::string, std::string> out;
  for (const auto& e : engines) {
    std::string a = cfg.LintArgsFor(e);
    if (!a.empty()) out[e] = a;
  }
  for (const auto& v : argValues) {
    const auto eq = v.find('=');
    if (eq != std::string::npos && eq > 0) {
      std::string key(textutil::TrimSpace(std::string_view(v).substr(0, eq)));
      // Only an engine name makes a key: "-DWIDTH=8" or "+define+A=1" are
      // arguments in their own right and go to every engine.
      if (isLintEngine(key)) {
        out[key] = std::string(textutil::TrimSpace(std::string_view(v).substr(eq + 1)));
        continue;
      }
    }
    if (v.empty()) continue;
    for (const auto& e : engines) out[e] = v;
  }
  return out;
}

Expected<std::chrono::seconds> lintTimeout(const Options& o, std::int64_t configured) {
  // A configured value too large for a time limit means "practically none".
  configured = std::min(configured, kMaxTimeoutSec);
  auto secs = o.intValue("--timeout", configured);
  if (!secs) return fail(secs.error());
  if (*secs > kMaxTimeoutSec) {
    return failf("--timeout expects at most {} seconds, got {}", kMaxTimeoutSec,
                 goQuote(trimSpace(o.str("--timeout"))));
  }
  return std::chrono::seconds(*secs < 1 ? kDefaultTimeoutSec : *secs);
}

std::pair<int, lintOutcome> lintOnce(Run& r, const Options& o, const fs::path& dir, const tools::Set& set) {
  lintOutcome out;
  const config::Config& cfg = r.config();

  // 1-2. The engines: --engine when given at all, else the configured list,
  // else the default one; every name must be one of the four.
  std::vector<std::string> engines = o.has("--engine") ? o.list("--engine") : cfg.Lint.Engines;
  if (engines.empty()) engines = lint::DefaultEngines();
  for (const auto& e : engines) {
    if (!isLintEngine(e)) {
      return {usageError(r, fmt::format("unknown engine {} (iverilog, verilator, verible, slang)",
                                        textutil::Quote(e))),
              std::move(out)};
    }
  }

  // 3-4. Extra arguments and the time limit.
  std::vector<std::string> argValues;
  if (auto it = o.values.find("--args"); it != o.values.end()) argValues = it->second;
  auto args = lintArgs(cfg, engines, argValues);
  auto timeout = lintTimeout(o, cfg.Lint.TimeoutSec);
  if (!timeout) return {usageError(r, timeout.error()), std::move(out)};

  // 5-6. The sources, less the excluded ones.
  out.dir = platform::displayPath(dir);
  auto collected = collectFiles(o, dir, warnStderr);
  if (collected.error) {
    r.errf("tarnctl lint: {}\n", collected.error->text());
    return {collected.exitCode, std::move(out)};
  }
  auto files = filterExcluded(collected.files, o.list("--exclude"), dir);
  if (files.empty()) {
    r.err("tarnctl lint: every file was excluded by --exclude\n");
    out.exitCode = kExitTool;
    return {kExitTool, std::move(out)};
  }
  for (const auto& f : files) out.files.push_back(platform::displayPath(f));

  // 7. The top module: --top as given, else the guess.
  out.top = o.str("--top");
  if (out.top.empty()) {
    auto guess = hdl::GuessTop(files);
    if (guess.Found && !guess.Name.empty()) {
      out.top = guess.Name;
      if (!r.quiet()) r.errf("top module: {} ({})\n", guess.Name, guess.Reason);
    }
  }

  // 8-9. Environments: the engine's entries under its tool key, then under
  // its own name where that differs; the common build environment.
  context::LintEnv env = r.ctx().LintEnvironment(engines);

  // 10. The engines, on a runner of the step's own.
  lint::Options lo;
  lo.Engines = engines;
  for (const auto& f : files) lo.Files.push_back(f.string());
  lo.Dir = dir.string();
  lo.Top = out.top;
  lo.Args = std::move(args);
  lo.Timeout = *timeout;
  lo.LogDir = o.str("--log");
  lo.Env = std::move(env.Base);
  lo.EnvByEngine = std::move(env.ByEngine);
  runner::Options ro;
  ro.ForwardSignals = true;  // Ctrl-C ends the engine too, not just us
  auto exec = runner::New(ro);
  lint::Report rep = lint::Run(*exec, &set, lo);

  // 11-12. Sorted, then filtered.
  diag::SortByLocation(rep.Merged);
  std::string level = o.str("--severity");
  if (level.empty()) level = "all";
  out.diags = filterSeverity(rep.Merged, level);
  out.errors = static_cast<int>(std::ranges::count_if(
      out.diags, [](const diag::Diagnostic& d) { return d.Severity == diag::Severity::Error; }));

  // 13-14. The verdict.
  bool anyNotSkipped = false;
  for (const auto& e : rep.Engines) {
    if (!e.Skipped) anyNotSkipped = true;
    if (!e.Skipped && !e.Failed) ++out.ran;
  }
  out.engines = std::move(rep.Engines);
  if (out.errors > 0) {
    out.exitCode = kExitFindings;
    out.message = fmt::format("{} error(s) found", out.errors);
  } else if (!anyNotSkipped) {
    out.exitCode = kExitTool;
    out.message = "every engine was skipped (the tools are not installed); nothing was checked";
  } else if (out.ran == 0) {
    out.exitCode = kExitTool;
    out.message = "no engine ran: nothing was checked";
  }
  return {0, std::move(out)};
}

int cmdLint(Run& r, const Options& o) {
  auto dir = absDir(o);
  if (!dir) return usageError(r, dir.error());
  const tools::Set& set = r.tools();
  auto [code, res] = lintOnce(r, o, *dir, set);
  if (code != 0) return code;

  if (r.json()) {
    Json j = r.envelope(res.exitCode == 0, res.exitCode);
    j["dir"] = res.dir;
    if (!res.top.empty()) j["top"] = res.top;
    j["files"] = res.files;
    j["summary"] = diag::Summary(res.diags);
    const auto counts = diag::Counts(res.diags);
    j["errors"] = counts.errors;
    j["warnings"] = counts.warnings;
    j["notes"] = counts.others;
    Json engines = Json::array();
    for (const auto& e : res.engines) engines.push_back(engineJSON(e));
    j["engines"] = std::move(engines);
    j["problems"] = problemsFrom(res.diags);
    if (!res.message.empty()) j["messages"] = Json::array({res.message});
    return encodeOrTool(r.emitJSON(j), res.exitCode);
  }

  r.logf("directory : {}", res.dir);
  if (!res.top.empty()) r.logf("top module: {}", res.top);
  r.logf("files     : {}", res.files.size());
  for (const auto& e : res.engines) engineLines(r, e);
  auto max = o.intValue("--max", 50);
  if (!max) return usageError(r, max.error());
  printProblems(r, res.diags, *max);
  r.logf("total: {}", diag::Summary(res.diags));
  if (!res.message.empty()) r.errf("tarnctl lint: {}\n", res.message);
  return res.exitCode;
}

}  // namespace tarn::ctl
