// The compile and simulate steps.
#include "core/platform/platform.hpp"
#include "core/build/build.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/engines/engines.hpp"
#include "core/textutil/textutil.hpp"
#include "core/tools/advice.hpp"
#include "core/tools/cmdline.hpp"

namespace tarn::build {

namespace {

using namespace std::chrono_literals;

std::string roundedSeconds(std::chrono::nanoseconds d) {
  return textutil::DurationText(textutil::RoundDuration(d, 1s));
}

SimFinding finding(SimFinding::Kind what, std::string text = {}, std::int64_t number = 0) {
  SimFinding f;
  f.What = what;
  f.Text = std::move(text);
  f.Number = number;
  return f;
}

bool cancelled(const Hooks& hooks) { return hooks.Cancelled && hooks.Cancelled(); }

// Runs the step's job unless the caller's cancel mark is set. A start the
// executor refused is told apart from a run: a refusal because of the mark
// counts as the cancel, any other is the start error (and the Result holds
// only that error, the kind, the argument list and the folder).
struct Ran {
  bool Cancelled = false;
  std::optional<Error> StartError;
  runner::Result Result;
};
Ran runJob(const runner::Job& job, const Hooks& hooks) {
  Ran out;
  if (cancelled(hooks)) {
    out.Cancelled = true;
    return out;
  }
  std::unique_ptr<runner::Runner> own;
  if (hooks.Exec == nullptr) own = runner::New();
  runner::Executor& exec = hooks.Exec != nullptr ? *hooks.Exec : *own;
  auto res = exec.RunJob(job);
  if (res) {
    out.Result = std::move(*res);
    return out;
  }
  runner::Result& failed = out.Result;
  failed.Kind = job.Kind;
  failed.Argv = job.Argv;
  failed.Dir = job.Dir;
  failed.Err = res.error();
  // Refused because the process was interrupted: as good as stopped at once.
  failed.Interrupted = failed.Cancelled = runner::IsInterrupted(res.error());
  if (failed.Interrupted) return out;
  if (cancelled(hooks)) {
    out.Cancelled = true;
  } else {
    out.StartError = res.error();
  }
  return out;
}

void nameJob(runner::Job& job, const std::string& label, const std::string& engine) {
  if (!label.empty()) job.Label = label;
  if (!engine.empty()) job.Engine = engine;
}

// The artifact of a clean run is there and holds something.
bool artifactWritten(const std::string& path) {
  std::error_code ec;
  const auto st = platform::fileStatus(path, ec);
  if (ec || !fs::is_regular_file(st)) return false;
  const auto size = fs::file_size(path, ec);
  return !ec && size > 0;
}

// Markers in a simulator's output that fail a run that exited cleanly.
constexpr std::string_view kOutputMarkers[] = {"$fatal", "fatal error", "error: ", "assertion failed"};

}  // namespace

runner::Job ToolJob(std::string_view kind, std::string_view label, const std::vector<std::string>& argv,
                    std::int64_t timeoutSec, const fs::path& dir, const tools::EnvList& env,
                    const std::string& logDir) {
  runner::Job job;
  job.Kind = std::string(kind);
  job.Engine = std::string(kind);
  job.Label = std::string(label);
  job.Argv = argv;
  job.Dir = dir.string();
  // A limit past what the clock can add is no limit anyone can wait for;
  // callers refuse such values, this only keeps the sum from wrapping.
  const std::int64_t secs = std::min(timeoutSec, runner::kMaxTimeoutSec);
  job.Timeout = secs > 0 ? std::chrono::nanoseconds(std::chrono::seconds(secs)) : 0ns;
  job.Env = env;
  job.LogDir = logDir;
  return job;
}

std::pair<std::string, int> SummarizeToolRun(const diag::List& diags, const runner::Result& res) {
  if (res.Interrupted) return {"the run was interrupted", 3};
  if (res.TimedOut) return {"the tool was stopped after " + roundedSeconds(res.Duration), 3};
  if (res.Cancelled) return {"the run was cancelled", 3};
  if (res.Err && res.ExitCode == 0) return {"the tool could not be started: " + textutil::FirstLine(res.Err->text()), 3};
  auto c = diag::Counts(diags);
  std::string text = fmt::format("{} error(s), {} warning(s), {} note(s)", c.errors, c.warnings, c.others);
  if (c.errors > 0) return {text, 1};
  if (res.ExitCode == 0) return {text, 0};
  if (c.warnings == 0) return {text + "; the tool exited non-zero without a parsed diagnostic", 1};
  // Failed on warnings alone: Verilator's are fatal unless told otherwise.
  text += fmt::format("; failed: {} warning(s) are fatal", c.warnings);
  const bool verilator = std::ranges::any_of(diags, [](const diag::Diagnostic& d) {
    return d.Severity == diag::Severity::Warning && d.Engine == "verilator";
  });
  if (verilator) text += "; -Wno-fatal lets them pass";
  return {text, 1};
}

std::vector<std::string> ToolMessages(const runner::Result& res) {
  std::vector<std::string> out;
  // The exit code of a tree this program ended says nothing of the tool.
  if (res.Interrupted) {
    out.push_back("the run was interrupted");
  } else if (res.Err && res.ExitCode != 0) {
    out.push_back(fmt::format("the tool exited with code {}", res.ExitCode));
  } else if (res.Err) {
    out.push_back("the tool could not be started: " + res.Err->text());
  }
  if (res.TimedOut) out.push_back("stopped after " + roundedSeconds(res.Duration));
  if (!res.LogPath.empty()) out.push_back("raw output: " + res.LogPath);
  return out;
}

// ---- Compile ------------------------------------------------------------------

fs::path VerilatorBuildDir(const fs::path& dir) { return dir / tools::kVerilatorBuildDir; }

Expected<CompilePlan> PlanCompile(const context::Context& ctx, const CompileRequest& req) {
  CompilePlan plan;
  plan.Top = req.Top;
  if (plan.Top.empty() && req.Backend == "verilator") {
    std::vector<fs::path> files;
    for (const auto& f : req.Files) files.push_back(f.is_relative() ? req.Dir / f : f);
    plan.Guess = hdl::GuessTop(files);
    if (plan.Guess.Found) plan.Top = plan.Guess.Name;
  }
  std::vector<std::string> files;
  for (const auto& f : req.Files) files.push_back(f.string());
  auto line = tools::CompileCommand(req.Backend, &ctx.Tools(), files, req.Dir.string(), plan.Top, req.ExtraArgs);
  if (!line) return fail(line.error());
  plan.Argv = std::move(line->Argv);
  plan.Artifact = std::move(line->Output);
  return plan;
}

CompileOutcome Compile(const context::Context& ctx, const CompileRequest& req, const Hooks& hooks) {
  CompileOutcome out;
  const tools::Set& set = ctx.Tools();
  const bool verilator = req.Backend == "verilator";
  auto plan = PlanCompile(ctx, req);
  if (!plan) {
    out.Top = req.Top;
    out.CommandError = plan.error();
    out.ExitCode = 3;
    return out;
  }
  out.Guess = std::move(plan->Guess);
  out.Top = std::move(plan->Top);
  out.Argv = std::move(plan->Argv);
  out.Artifact = std::move(plan->Artifact);
  auto stop = [&out] {
    out.Cancelled = true;
    out.ExitCode = 3;
    return std::move(out);
  };

  const fs::path buildDir = VerilatorBuildDir(req.Dir);
  std::int64_t timeoutSec = req.TimeoutSec;
  std::optional<tools::BuildDirLock> lock;
  if (verilator) {
    if (cancelled(hooks)) return stop();
    // One build at a time in a build folder: a second one would delete and
    // rewrite the files the first is linking ("archive has no index").
    const std::int64_t limitSec = std::min(req.TimeoutSec, runner::kMaxTimeoutSec);
    auto taken = tools::LockBuildDir(buildDir.string(),
                                     limitSec > 0 ? std::chrono::nanoseconds(std::chrono::seconds(limitSec)) : 0ns,
                                     hooks.OnBuildDirWait, hooks.Cancelled);
    if (!taken) {
      if (taken.error().is(std::errc::operation_canceled)) return stop();
      out.BuildDirError = taken.error();
      out.Summary = taken.error().text();
      out.ExitCode = 3;
      return out;
    }
    lock = std::move(*taken);
    out.BuildDirWaited = lock->Waited;
    // The wait spent part of the time limit.
    if (timeoutSec > 0) {
      timeoutSec = std::max<std::int64_t>(
          1, timeoutSec - std::chrono::duration_cast<std::chrono::seconds>(lock->Waited).count());
    }
    out.Cleanup = tools::PrepareVerilatorBuildDir(buildDir.string());
    if (req.PosixShell) out.Shell = tools::POSIXShellStatus(ctx.ExeDir().string());
  }
  out.Env = ctx.CompileEnv(req.Backend, out.Shell.Dir);
  const bool checkFirst = verilator && req.CheckToolchainFirst;
  if (checkFirst) {
    // Cheap, read beside the preparation; the compiler probes come next.
    out.Toolchain.emplace();
    out.Toolchain->MakefileIssues = tools::VerilatedMakefileIssues(tools::VerilatorRoot(set.Get("verilator").Path),
                                                                   tools::FindPosixShell(ctx.ExeDir().string()));
  }
  if (hooks.OnProgress) hooks.OnProgress(Hooks::Stage::Prepared, out);
  if (checkFirst) {
    // The probes run the compiler for seconds: not for a build already cancelled.
    if (cancelled(hooks)) return stop();
    out.Toolchain = tools::DiagnoseVerilatorToolchain(set, ctx.ExeDir().string(), out.Env);
    if (hooks.OnProgress) hooks.OnProgress(Hooks::Stage::Checked, out);
  }

  runner::Job job = ToolJob("compile", "compiling", out.Argv, timeoutSec, req.Dir, out.Env, req.LogDir);
  nameJob(job, req.JobLabel, req.JobEngine);
  Ran ran = runJob(job, hooks);
  lock.reset();
  if (ran.Cancelled) return stop();
  out.StartError = std::move(ran.StartError);
  out.Result = std::move(ran.Result);

  out.Diags = engines::Parse(req.Backend, out.Result.Output, req.Dir, "");
  diag::SortByLocation(out.Diags);
  std::tie(out.Summary, out.ExitCode) = SummarizeToolRun(out.Diags, out.Result);
  out.Notes = ToolMessages(out.Result);
  out.ArtifactMissing = out.ExitCode == 0 && !artifactWritten(out.Artifact);

  // An interrupted build says nothing of the tool chain (and no probe may
  // start after the interrupt anyway).
  if (verilator && (out.ExitCode != 0 || out.ArtifactMissing) && !out.Result.Interrupted) {
    out.Advice = tools::ExplainLinkFailure(out.Result.Output, buildDir.string());
    if (out.Advice.empty()) out.Advice = tools::ExplainBuildFailure("verilator", out.Result.Output);
    if (!checkFirst) out.Toolchain = tools::DiagnoseVerilatorToolchain(set, ctx.ExeDir().string(), out.Env);
  }
  return out;
}

// ---- Simulate -----------------------------------------------------------------

SimOutcome PlanSimulate(const context::Context& ctx, const SimRequest& req) {
  SimOutcome out;
  auto endEarly = [&out]() -> SimOutcome {
    out.Verdict = "error";
    out.ExitCode = 3;
    return std::move(out);
  };

  auto cmd = tools::SimulateCommand(req.Backend, &ctx.Tools(), req.Dir.string());
  if (!cmd) {
    out.CommandError = cmd.error();
    return endEarly();
  }
  out.Model = cmd->back();
  {
    std::error_code ec;
    auto st = platform::fileStatus(out.Model, ec);
    if (!ec && !fs::exists(st)) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    if (ec) {
      out.ModelError = ec;
      return endEarly();
    }
  }
  out.Argv = *cmd;
  for (const auto& p : req.Plusargs) out.Argv.push_back(p.starts_with('+') ? p : "+" + p);
  return out;
}

SimOutcome Simulate(const context::Context& ctx, const SimRequest& req, const Hooks& hooks) {
  SimOutcome out = PlanSimulate(ctx, req);
  if (out.CommandError || out.ModelError) return out;
  const std::vector<std::string>& argv = out.Argv;

  // Only a file that changed during the run counts as written by it.
  const platform::FileStamp before =
      req.ExpectVcd.empty() ? platform::FileStamp{} : platform::fileStamp(req.ExpectVcd);

  runner::Job job =
      ToolJob("simulate", "simulating", argv, req.TimeoutSec, req.Dir, ctx.ModelEnv(argv.front()), req.LogDir);
  nameJob(job, req.JobLabel, req.JobEngine);
  Ran ran = runJob(job, hooks);
  if (ran.Cancelled) {
    // Nothing ran: nothing to judge.
    out.Cancelled = true;
    out.Verdict = "error";
    out.ExitCode = 3;
    return out;
  }
  out.StartError = std::move(ran.StartError);
  out.Result = std::move(ran.Result);
  for (const auto& p : hdl::FindVcds(req.Dir)) out.Vcds.push_back(p.string());
  if (!out.Vcds.empty()) out.Vcd = out.Vcds.front();

  auto add = [&](SimFinding f, std::string_view verdict = "failed") {
    out.Verdict = std::string(verdict);
    out.Findings.push_back(std::move(f));
  };
  const auto& res = out.Result;
  if (res.Interrupted) {
    // Whatever the output holds, the run was cut short by the user.
    add(finding(SimFinding::Interrupted), "interrupted");
    out.ExitCode = 3;
    return out;
  }
  if (res.Err && res.ExitCode == 0 && !res.TimedOut && !res.Cancelled) {
    add(finding(SimFinding::NotStarted, res.Err->text()), "error");
  } else if (res.TimedOut) {
    add(finding(SimFinding::TimedOut, {}, req.TimeoutSec));
  } else if (res.Cancelled) {
    add(finding(SimFinding::Cancelled));
  } else if (res.ExitCode != 0) {
    add(finding(SimFinding::ExitCode, {}, res.ExitCode));
  }

  const std::string low = textutil::ToLowerASCII(res.Output);
  for (auto marker : kOutputMarkers) {
    if (!low.contains(marker)) continue;
    add(finding(SimFinding::OutputMarker, std::string(textutil::TrimSpace(marker))));
    break;
  }
  for (const auto& t : req.ExpectText) {
    if (!res.Output.contains(t)) add(finding(SimFinding::ExpectedTextMissing, t));
  }
  for (const auto& t : req.RejectText) {
    if (res.Output.contains(t)) add(finding(SimFinding::RejectedTextFound, t));
  }

  if (!req.ExpectVcd.empty()) {
    const platform::FileStamp after = platform::fileStamp(req.ExpectVcd);
    const bool stale = after.exists && before.exists && after == before;
    if (!after.exists || stale || after.size == 0) {
      add(finding(SimFinding::WaveformNotWritten, req.ExpectVcd.string()));
      std::vector<std::string> others = out.Vcds;
      if (stale) {
        add(finding(SimFinding::WaveformStale));
        // It is no waveform "under another name" either.
        std::erase_if(others, [&](const std::string& p) { return platform::samePath(p, req.ExpectVcd); });
      } else if (after.exists && after.size == 0) {
        add(finding(SimFinding::WaveformEmpty));
      }
      SimFinding cause = finding(SimFinding::WaveformCause);
      cause.Cause = hdl::DiagnoseMissingWaveform(req.Dir, res.Output);
      add(std::move(cause));
      if (!others.empty()) {
        SimFinding left = finding(SimFinding::OtherWaveforms);
        left.Paths = std::move(others);
        add(std::move(left));
      }
    }
  }

  // The checks after the run's end only ever set "failed": a run that could
  // not be started but must also print a text ends "failed".
  out.ExitCode = out.Verdict == "error" ? 3 : out.Verdict == "failed" ? 1 : 0;
  return out;
}

}  // namespace tarn::build
