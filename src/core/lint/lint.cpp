// The lint driver and the lint step.
#include "core/lint/lint.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "core/config/config.hpp"
#include "core/diag/json.hpp"
#include "core/platform/platform.hpp"
#include "core/engines/engines.hpp"
#include "core/textutil/textutil.hpp"
#include "core/tools/advice.hpp"
#include "core/tools/cmdline.hpp"

namespace tarn::lint {

namespace {

using Clock = std::chrono::steady_clock;

// Callers return right after a skip, so no result ends both skipped and failed.
void skip(EngineResult& res, std::string reason) {
  res.Skipped = true;
  res.SkipReason = std::move(reason);
}

void failWith(EngineResult& res, std::string reason) {
  res.Failed = true;
  res.FailReason = std::move(reason);
}

// Returns a result for every outcome. Missing or unsupported tools and refused commands skip. A
// job that cannot start, stops early or exits nonzero in silence fails.
EngineResult runEngine(Executor& exec, const tools::Set* set, const std::string& name,
                       const Options& opts) {
  EngineResult res;
  res.Engine = name;

  const std::string key = tools::EngineToolKey(name);
  // An empty key skips the tool check; for a name that is no engine, as "gcc" in the tests,
  // LintCommand refuses it and its error text becomes the skip reason.
  if (!key.empty()) {
    if (!tools::Found(set, key)) {
      skip(res, fmt::format("{} not found (Tools -> Toolchain)", key));
      return res;
    }
    const tools::Tool tool = tools::Get(set, key);
    if (tool.Unsupported) {
      skip(res, tool.UnsupportedReason);
      return res;
    }
  }

  tools::Args files;
  files.reserve(opts.Files.size());
  // Files under Dir become relative ("/work/design/rtl/top.v" gives "rtl/top.v" in the tests);
  // others stay as given.
  for (const auto& f : opts.Files) files.push_back(tools::RelForCmd(opts.Dir, f));

  std::string extra;
  if (auto it = opts.Args.find(name); it != opts.Args.end()) extra = it->second;
  auto argv = tools::LintCommand(name, set, files, opts.Dir, opts.Top, extra);
  if (!argv) {
    skip(res, argv.error().text());
    return res;
  }
  res.Argv = std::move(*argv);

  // A skip returns before this point, which is why a skipped engine keeps Duration 0.
  const auto start = Clock::now();
  tools::EnvList env = opts.Env;
  // MergeEnv replaces same-named entries in place and appends new ones, as the tests show for PATH
  // and VERILATOR_ROOT.
  if (auto it = opts.EnvByEngine.find(name); it != opts.EnvByEngine.end()) {
    env = tools::MergeEnv(opts.Env, it->second);
  }

  runner::Job job;
  job.Kind = "lint";
  job.Engine = name;
  job.Label = "lint (" + name + ")";
  job.Argv = res.Argv;
  job.Dir = opts.Dir;
  job.Timeout = opts.Timeout;
  job.Env = std::move(env);
  job.LogDir = opts.LogDir;

  auto result = exec.RunJob(job);
  res.Duration = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
  // An error means the job never ran to an end, such as a refused start: no output or exit code is
  // kept.
  if (!result) {
    failWith(res, result.error().text());
    return res;
  }

  res.Output = result->Output;
  res.ExitCode = result->ExitCode;
  // Parsed before the status checks, so a stopped or timed-out job still keeps the findings it
  // printed.
  res.Diags = engines::Parse(name, res.Output, opts.Dir, name);

  // An interrupted job also reports Cancelled; checking Interrupted first makes its reason win.
  if (result->Interrupted) {
    failWith(res, std::string(kInterruptedReason));
  } else if (result->TimedOut) {
    const double secs = std::chrono::duration<double>(opts.Timeout).count();
    failWith(res, fmt::format("timed out after {:.0f}s", secs));
  } else if (result->Cancelled) {
    failWith(res, "cancelled");
  } else if (res.Diags.empty() && res.ExitCode != 0) {
    std::string reason = firstMeaningfulLine(res.Output);
    if (reason.empty()) reason = fmt::format("exit code {} with no diagnostics", res.ExitCode);
    failWith(res, reason);
    res.Hint = tools::ExplainToolFailure(name, res.Output);
    // The failure also becomes an Error finding with no file or line, so it reaches the merged
    // list and the step's error count.
    diag::Diagnostic d;
    d.Severity = diag::Severity::Error;
    d.Code = "engine-failure";
    d.Engine = name;
    d.Message = name + " failed: " + reason;
    if (!res.Hint.empty()) d.Message += "\n" + res.Hint;
    res.Diags.push_back(std::move(d));
  }
  return res;
}

}  // namespace

std::vector<std::string> DefaultEngines() { return config::DefaultLintEngines(); }

std::vector<std::string> EnginesAvailable(const tools::Set* set,
                                          const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const auto& n : names) {
    const std::string key = tools::EngineToolKey(n);
    // Names without a tool key stay, so Run can report them as unknown engines.
    if (key.empty() || tools::Usable(set, key)) out.push_back(n);
  }
  return out;
}

Report Run(Executor& exec, const tools::Set* set, const Options& opts) {
  Report rep;
  rep.Dir = opts.Dir;
  rep.Files = opts.Files;
  const auto start = Clock::now();
  for (const auto& name : opts.Engines) {
    EngineResult res;
    // The engine an interrupt stops is marked by runEngine itself; only the engines after it take
    // this branch.
    if (exec.Interrupted()) {
      // The user stopped the run: no further engine starts.
      res.Engine = name;
      skip(res, std::string(kNotRunReason));
    } else {
      res = runEngine(exec, set, name, opts);
    }
    // A name run twice keeps the later engine's reason.
    if (res.Skipped) rep.EngineErr[name] = res.SkipReason;
    if (res.Failed) rep.EngineErr[name] = res.FailReason;
    rep.Engines.push_back(std::move(res));
  }
  rep.Duration = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
  // Empty lists are left out; Merge folds findings shared by engines into one, leaving each
  // engine's own Diags as it was.
  std::vector<diag::List> lists;
  for (const auto& e : rep.Engines) {
    if (!e.Diags.empty()) lists.push_back(e.Diags);
  }
  rep.Merged = diag::Merge(std::span<const diag::List>(lists));
  return rep;
}

std::string truncate(std::string_view s, std::size_t n) {
  if (s.size() <= n) return std::string(s);
  std::size_t cut = n;
  // Back up over continuation bytes so a character is never split: reports
  // carry this text into JSON, which must stay valid UTF-8.
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  // With 199 ASCII bytes, then a two-byte character and n = 200, cut starts on the continuation
  // byte and backs up to 199.
  return std::string(s.substr(0, cut)) + "...";
}

std::string firstMeaningfulLine(std::string_view output) {
  std::string first;
  std::size_t start = 0;
  // The <= lets an empty output run the loop once; the break ends it on a last line that has no
  // newline.
  while (start <= output.size()) {
    auto nl = output.find('\n', start);
    std::string_view line =
        output.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    // CR LF counts as LF; a lone CR at the end goes with the trim.
    line = textutil::TrimSpace(line);
    if (!line.empty()) {
      const std::string low = textutil::ToLowerASCII(line);
      // Case-insensitive, and the first match wins: "compilation Error here" returns before a
      // later "error two".
      if (low.find("fatal error") != std::string::npos || low.find("error") != std::string::npos ||
          low.find("not found") != std::string::npos) {
        return truncate(line, 200);
      }
      // The first non-blank line is the fallback, such as a usage text; output that is all blank
      // gives an empty string.
      if (first.empty()) first = std::string(line);
    }
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return truncate(first, 200);
}

std::map<std::string, std::string> ArgsFor(const config::Config& cfg, const std::vector<std::string>& engines,
                                           const std::vector<std::string>& argValues) {
  std::map<std::string, std::string> out;
  for (const auto& e : engines) {
    // Configured text is read only for listed engines; an empty one makes no entry.
    std::string a = cfg.LintArgsFor(e);
    if (!a.empty()) out[e] = a;
  }
  for (const auto& v : argValues) {
    const auto eq = v.find('=');
    // eq > 0 keeps "=x" from making an empty key; the cut is at the first '=', so " verilator =
    // -DW=8 " gives verilator "-DW=8".
    if (eq != std::string::npos && eq > 0) {
      std::string key(textutil::TrimSpace(std::string_view(v).substr(0, eq)));
      // Only an engine name makes a key: "-DWIDTH=8" or "+define+A=1" are
      // arguments in their own right and go to every engine.
      if (config::IsLintEngine(key)) {
        // The last value for an engine wins, and an engine outside the list still gets its entry.
        out[key] = std::string(textutil::TrimSpace(std::string_view(v).substr(eq + 1)));
        continue;
      }
    }
    if (v.empty()) continue;
    // A bare value replaces every listed engine's text, configured or set earlier, and is kept
    // untrimmed.
    for (const auto& e : engines) out[e] = v;
  }
  return out;
}

std::chrono::seconds TimeoutFor(std::int64_t seconds) {
  // Zero and negative limits mean the default; larger ones are capped at the runner's longest
  // limit.
  if (seconds < 1) seconds = config::kDefaultLintTimeoutSec;
  return std::chrono::seconds(std::min(seconds, runner::kMaxTimeoutSec));
}

namespace {

// Why a source cannot be read, found without holding it: it is opened and
// its first byte read (a folder opens but cannot be read).
std::optional<Error> unreadable(const std::filesystem::path& abs) {
  auto in = platform::openInputFile(abs);
  if (!in) return wrapf(in.error(), "open {}", abs.string());
  char first = 0;
  if (auto n = in->read({&first, 1}); !n) return wrapf(n.error(), "read {}", abs.string());
  return std::nullopt;
}

// An Error finding for each file that cannot be read: iverilog, for one,
// passes over a missing file among others and ends clean, so the run would
// look checked while a source never was.
diag::List unreadableSources(const std::vector<std::filesystem::path>& files, const std::filesystem::path& dir) {
  diag::List out;
  for (const auto& abs : files) {
    const std::optional<Error> why = unreadable(abs);
    if (!why) continue;
    diag::Diagnostic d;
    // Reported under the engine name "lint", with the path shown relative to the working folder
    // next to the absolute one.
    d.File = tools::RelForCmd(dir.string(), abs.string());
    d.Abs = abs.string();
    d.Severity = diag::Severity::Error;
    d.Code = std::string(kUnreadableSourceCode);
    d.Engine = "lint";
    d.Message = "source file cannot be read: " + why->text();
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace

StepOutcome RunStep(Executor& exec, const context::Context& ctx, const StepRequest& req) {
  StepOutcome out;
  // Relative names are the working folder's, not the process's.
  std::vector<std::filesystem::path> files;
  for (const auto& f : req.Files) files.push_back(f.is_absolute() ? f : req.Dir / f);
  out.Top = req.Top;
  if (out.Top.empty()) {
    // The guess reads the resolved paths; when it finds nothing, Top stays empty.
    out.Guess = hdl::GuessTop(files);
    if (out.Guess.Found) out.Top = out.Guess.Name;
  }

  context::LintEnv env = ctx.LintEnvironment(req.Engines);
  Options lo;
  lo.Engines = req.Engines;
  for (const auto& f : req.Files) lo.Files.push_back(f.string());
  lo.Dir = req.Dir.string();
  lo.Top = out.Top;
  lo.Args = req.Args;
  lo.Timeout = req.Timeout;
  lo.LogDir = req.LogDir;
  lo.Env = std::move(env.Base);
  lo.EnvByEngine = std::move(env.ByEngine);
  out.Run = Run(exec, ctx.Tools(), lo);

  // Added after Run, so these findings live only in Merged, never in an engine's own list; the
  // sort then places them among the rest.
  for (auto& d : unreadableSources(files, req.Dir)) out.Run.Merged.push_back(std::move(d));
  diag::SortByLocation(out.Run.Merged);
  // Only Diags is filtered; Run.Merged keeps every finding.
  out.Diags = diag::AtOrAbove(out.Run.Merged, req.Severity);
  out.Errors = static_cast<int>(std::ranges::count_if(
      out.Diags, [](const diag::Diagnostic& d) { return d.Severity == diag::Severity::Error; }));

  // One skipped engine and one timed-out engine give Ran 0 with anyNotSkipped true: "no engine
  // ran" rather than "every engine was skipped".
  bool anyNotSkipped = false;
  for (const auto& e : out.Run.Engines) {
    if (!e.Skipped) anyNotSkipped = true;
    if (!e.Skipped && !e.Failed) ++out.Ran;
  }
  out.Interrupted = exec.Interrupted();
  // The order sets the verdict: an interrupt beats errors, and errors beat nothing checked. A
  // silent engine failure adds an Error finding, which, if the severity filter keeps it, counts as
  // errors found.
  if (out.Interrupted) {
    // What was found so far stays in the report, but it is no verdict.
    out.ExitCode = 3;
    out.Message = "the run was interrupted; not every engine checked the sources";
  } else if (out.Errors > 0) {
    out.ExitCode = 1;
    out.Message = fmt::format("{} error(s) found", out.Errors);
  } else if (!anyNotSkipped) {
    out.ExitCode = 3;
    out.Message = "every engine was skipped (the tools are not installed); nothing was checked";
  } else if (out.Ran == 0) {
    out.ExitCode = 3;
    out.Message = "no engine ran: nothing was checked";
  }
  return out;
}

namespace {

std::string durationMs(std::chrono::nanoseconds d) {
  using namespace std::chrono_literals;
  return textutil::DurationText(textutil::RoundDuration(d, 1ms));
}

}  // namespace

nlohmann::ordered_json EngineJson(const EngineResult& e) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["engine"] = e.Engine;
  j["command"] = tools::CommandLine(e.Argv);
  j["exitCode"] = e.ExitCode;
  j["duration"] = durationMs(e.Duration);
  // Only a skipped or failed engine with a non-empty reason gets the "reason" key.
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
  // The engine's own findings, so a finding shared by two engines shows in both records.
  j["diagnostics"] = diag::ProblemsJson(e.Diags);
  return j;
}

void AddTallyJson(nlohmann::ordered_json& j, const diag::List& findings) {
  j["summary"] = diag::Summary(findings);
  const auto counts = diag::Counts(findings);
  j["errors"] = counts.errors;
  j["warnings"] = counts.warnings;
  j["notes"] = counts.others;
}

std::vector<std::string> EngineLines(const EngineResult& e) {
  std::vector<std::string> out;
  if (e.Skipped) {
    // {:<9} pads the engine name to nine columns so the three kinds of line align.
    out.push_back(fmt::format("engine {:<9} skipped: {}", e.Engine, e.SkipReason));
  } else if (e.Failed) {
    out.push_back(
        fmt::format("engine {:<9} FAILED ({}) exit={} in {}", e.Engine, e.FailReason, e.ExitCode, durationMs(e.Duration)));
    // The hint goes out line by line; blank lines are dropped, and kept lines keep their leading
    // spaces.
    std::string_view hint = e.Hint;
    while (!hint.empty()) {
      auto nl = hint.find('\n');
      std::string_view line = hint.substr(0, nl);
      if (!textutil::TrimSpace(line).empty()) out.emplace_back(line);
      if (nl == std::string_view::npos) break;
      hint.remove_prefix(nl + 1);
    }
  } else {
    out.push_back(fmt::format("engine {:<9} {} finding(s), exit={} in {}", e.Engine, e.Diags.size(), e.ExitCode,
                              durationMs(e.Duration)));
  }
  return out;
}

}  // namespace tarn::lint
