// Compile, simulate and waveform from the window. Compile and Simulate are
// the core's steps (build::Compile, build::Simulate) run on a task with the
// App's one runner, its Cancel and its log: the window checks and words
// them. A compile's preparation (the Verilator build folder, the POSIX
// shell, the tool-chain checks, which probe the compiler for seconds) runs
// on that task under the busy state, so the window keeps reacting; until
// its runner job has started it counts as that job for the one-job check
// and Cancel. GTKWave starts detached, outside the runner.
#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "core/build/build.hpp"
#include "core/hdl/hdl.hpp"
#include "core/platform/platform.hpp"
#include "core/textutil/textutil.hpp"
#include "core/tools/cmdline.hpp"
#include "core/tools/env.hpp"
#include "core/tools/toolchain_dirs.hpp"
#include "tarnwick/app/app.hpp"
#include "tarnwick/app/text.hpp"

namespace tarn::app {

namespace fs = std::filesystem;

namespace {

// Timeout in seconds for both compile and simulate jobs: 900 s is fifteen minutes.
constexpr std::int64_t kJobTimeoutSec = 900;
// Number of trailing output lines shown when a compile reports success but leaves no artifact.
constexpr std::size_t kTailLines = 12;

// For example, jobLabel("compile", "verilator") gives "compile (verilator)".
std::string jobLabel(std::string_view kind, const std::string& backend) {
  return std::string(kind) + " (" + backend + ")";
}

}  // namespace

// A missing path, a directory or a zero-byte file all fail with no_such_file_or_directory, so an
// empty file left by a failed build counts as not created. Errors from the status or size query
// keep their own code.
Expected<std::uintmax_t> artifactSize(const std::string& path) {
  std::error_code ec;
  const fs::file_status st = platform::fileStatus(path, ec);
  if (ec) return fail(Error(ec.message(), ec));
  const auto missing = std::make_error_code(std::errc::no_such_file_or_directory);
  if (!fs::exists(st) || fs::is_directory(st)) return fail(Error(path + " does not exist", missing));
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) return fail(Error(ec.message(), ec));
  if (size == 0) return fail(Error(path + " does not exist", missing));
  return size;
}

// Splits on '\n', walks the lines from the end, strips trailing spaces, tabs and '\r', skips lines
// that end up empty, stops at count, then reverses back to text order. For example, "a\n\nb \r\n"
// with count 2 gives {"a", "b"}; the final newline adds no line.
std::vector<std::string> lastLines(std::string_view text, std::size_t count) {
  std::vector<std::string> lines;
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    lines.emplace_back(rest.substr(0, nl));
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  std::vector<std::string> out;
  for (auto it = lines.rbegin(); it != lines.rend() && out.size() < count; ++it) {
    std::string line = *it;
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) out.push_back(std::move(line));
  }
  std::reverse(out.begin(), out.end());
  return out;
}

// ---- Compile ------------------------------------------------------------------------

void App::Compile() {
  assertUi();
  if (!ensureIdle()) return;
  if (filelist_.empty()) {
    showMessage("The file list is empty.\nDouble-click files in the browser to add them.");
    return;
  }
  // The context is captured once, so planning and the task's build see the same configuration and
  // tools even if they change meanwhile.
  const auto snapshot = ctx();
  build::CompileRequest req;
  req.Backend = Backend();
  req.Dir = dir_;
  for (auto& f : cmdFiles()) req.Files.emplace_back(std::move(f));
  req.Top = TopModule();
  req.ExtraArgs = Args();
  req.TimeoutSec = kJobTimeoutSec;
  // Logs are written to the project folder only when the configuration asks for them.
  if (snapshot->Config().SaveLogs) req.LogDir = dir_;
  req.JobLabel = jobLabel("compile", req.Backend);
  req.JobEngine = req.Backend;
  req.PosixShell = true;
  req.CheckToolchainFirst = true;
  // Planning runs on the UI thread before anything is claimed, so a bad request is shown as a
  // message and no job or busy state is started.
  auto plan = build::PlanCompile(*snapshot, req);
  if (!plan) {
    showMessage(plan.error().text());
    return;
  }
  log("Compile", tools::CommandLine(plan->Argv));
  // The step takes the top the window chose, or none as the window did.
  req.Top = plan->Top;

  // The claim is taken before setBusy, so a refused claim returns without touching the busy state.
  // The claim then moves into the task, which owns it until the build ends.
  ClaimPtr claim = claimKind("compile", req.JobLabel, true);
  if (!claim) return;
  setBusy(true);
  // The lambda is mutable so that its captured req and claim can be moved on into compileTask.
  startTask([this, req = std::move(req), claim = std::move(claim), snapshot]() mutable {
    compileTask(std::move(req), std::move(claim), snapshot);
  });
}

void App::compileTask(build::CompileRequest req, ClaimPtr claim,
                      const std::shared_ptr<const context::Context>& snapshot) {
  // Copied out of req because req is handed to build::Compile and the hooks still need the backend
  // name.
  const std::string backend = req.Backend;
  if (backend == "verilator") {
    log("Compile",
        "note: verilator builds a C++ model; the first build takes a while and needs g++/make. Waveforms need "
        "$dumpfile/$dumpvars in the testbench, --trace is added automatically.");
  }
  // The claim stays until the build has ended: until its runner job has
  // started it is the job the one-job check and Cancel see.
  ClaimedJobs jobs(*runner_, *claim, "the compile was cancelled");
  build::Hooks hooks;
  hooks.Exec = &jobs;
  // Checked by the build between its steps. It reads the claim by reference, so the claim must
  // outlive build::Compile, which the reset calls below ensure.
  hooks.Cancelled = [&claim] { return claim->cancelled(); };
  hooks.OnBuildDirWait = [this] {
    logf("Compile", "the build folder {} is in use by another build; waiting for it", tools::kVerilatorBuildDir);
  };
  // Runs during build::Compile for each stage; it captures snapshot and backend by reference,
  // which stay alive for that call.
  hooks.OnProgress = [this, &snapshot, &backend](build::Hooks::Stage stage, const build::CompileOutcome& o) {
    logCompileProgress(stage, o, backend, *snapshot);
  };
  // Runs the preparation and the build on this task and reports everything through the returned
  // outcome instead of throwing.
  const build::CompileOutcome out = build::Compile(*snapshot, req, hooks);

  // The build ended without a job: the claim goes, the window idles.
  auto endWithoutBuild = [&](const std::string& why) {
    log("Compile", why);
    claim.reset();
    setBusy(false);
    setStatusNote("");
  };
  // Checks run in this order: cancellation, then build-folder error, both only logged, then
  // command or start errors, which are shown to the user. Each path releases the claim and the
  // busy state before reporting.
  if (out.Cancelled) return endWithoutBuild("cancelled before the build started");
  if (out.BuildDirError) return endWithoutBuild("error: " + out.BuildDirError->text());
  if (out.CommandError || out.StartError) {
    claim.reset();
    setBusy(false);
    showMessage(out.CommandError ? out.CommandError->text() : out.StartError->text());
    return;
  }
  // Claim and busy state are released before compileDone, so the window is idle again while the
  // result is logged.
  claim.reset();
  setBusy(false);
  setStatusNote("");
  compileDone(out, backend);
}

// At the Checked stage it logs only the tool-chain findings and returns. Every other stage logs
// the build-folder cleanup, the PATH additions, the verilator shell and makefile issues, and the
// tool environment.
void App::logCompileProgress(build::Hooks::Stage stage, const build::CompileOutcome& o, const std::string& backend,
                             const context::Context& snapshot) {
  const tools::Set& set = snapshot.Tools();
  const bool verilator = backend == "verilator";
  const std::string gxx = set.Get("gxx").Path;
  if (stage == build::Hooks::Stage::Checked) {
    if (!o.Toolchain) return;
    const tools::VerilatorToolchainFindings& t = *o.Toolchain;
    for (const auto& p : t.DllProblems) logf("Compile", "warning: {}", p);
    // The runtime's own problem only matters once the compiler itself works.
    const std::string& problem = t.CxxProblem.empty() ? t.RuntimeProblem : t.CxxProblem;
    if (!problem.empty()) logf("Compile", "warning: {}", problem);
    if (tools::VerilatorEnvMissingRoot(&set, o.Env)) {
      logf("Compile",
           "warning: verilator's include directory was not found next to {} and VERILATOR_ROOT is not set; if the "
           "build reports \"Cannot find verilated_std.sv\", set VERILATOR_ROOT=<verilator>/share/verilator in "
           "Tools -> Settings (env)",
           set.Get("verilator").Path);
    }
    return;
  }
  const tools::BuildDirCleanup& cleanup = o.Cleanup;
  if (!cleanup.RemovedOutputs.empty()) {
    logf("Compile", "removed incomplete {} from a previous run so the build starts clean",
         textutil::Join(cleanup.RemovedOutputs, ", "));
  }
  if (!cleanup.StaleReason.empty()) {
    // Removed tells whether the stale build folder was deleted; if it was not, RemoveError may be
    // empty, and then "unknown" is logged.
    if (cleanup.Removed) {
      logf("Compile", "removed the build directory {}: {}", tools::kVerilatorBuildDir, cleanup.StaleReason);
      log("Compile", "           it was produced on another computer; a clean build follows");
    } else {
      logf("Compile", "warning: the build directory {} does not belong here ({}) and could not be removed: {}",
           tools::kVerilatorBuildDir, cleanup.StaleReason,
           cleanup.RemoveError ? cleanup.RemoveError->text() : "unknown");
    }
  }
  // The folders a build puts in front of PATH for the compiler.
  const std::vector<std::string> pathDirs = tools::BuildPathDirsForExport(gxx, tools::MsysRootsForExport());
  if (!pathDirs.empty()) logf("Compile", "build PATH: {}", textutil::Join(pathDirs, " "));
  if (verilator) {
    if (!o.Shell.Dir.empty()) {
      logf("Compile", "added {} to PATH so make can find {}", o.Shell.Dir,
           platform::kWindows ? "sh.exe/uname.exe" : "sh/uname");
    }
    for (const auto& w : o.Shell.Problems) logf("Compile", "warning: {}", w);
    // Copied so that an outcome without tool-chain findings yields an empty list instead of
    // dereferencing an empty value.
    const std::vector<std::string> issues = o.Toolchain ? o.Toolchain->MakefileIssues : std::vector<std::string>{};
    for (const auto& issue : issues) logf("Compile", "verilated.mk: {}", issue);
    if (!issues.empty()) {
      log("Compile",
          "           repair: Tools -> Fix verilator Build Paths... (or tarnwick --fix-verilator) rewrites those "
          "lines to this machine's compiler and keeps verilated.mk.orig");
    }
  }
  // Shown entries are the verilator environment followed by the context's compile entries for this
  // backend and shell folder.
  tools::EnvList shown = tools::VerilatorEnv(&set);
  for (auto& e : snapshot.CompileEntries(backend, o.Shell.Dir)) shown.push_back(std::move(e));
  if (!shown.empty()) logf("Compile", "tool environment: {}", textutil::Join(shown, ", "));
}

// Called on the task thread. On failure it logs the advice and, for verilator, queues the
// build-path fix offer onto the UI thread. On success it checks the artifact; if the artifact is
// missing or empty, it logs the tool's last kTailLines lines and then the advice.
void App::compileDone(const build::CompileOutcome& out, const std::string& backend) {
  const runner::Result& r = out.Result;
  if (!r.OK()) {
    for (const auto& line : nonBlankLines(out.Advice)) log("Compile", line);
    if (backend == "verilator") runOnUi([this] { offerVerilatorBuildPathFix(); });
    return;
  }
  auto size = artifactSize(out.Artifact);
  if (size) {
    logf("Compile", "artifact: {} ({} bytes)", out.Artifact, *size);
    if (backend == "verilator") log("Compile", "run Simulate (F8) to execute the model");
    return;
  }
  logf("Compile", "the compile reported success but {} was not created", out.Artifact);
  // Only non-blank lines are printed, indented two spaces under the heading.
  if (auto tail = lastLines(r.Output, kTailLines); !tail.empty()) {
    log("Compile", "the tool's last lines:");
    for (const auto& l : tail) log("Compile", "  " + l);
  }
  for (const auto& line : nonBlankLines(out.Advice)) log("Compile", line);
}

// ---- Simulate -----------------------------------------------------------------------

void App::Simulate() {
  assertUi();
  if (!ensureIdle()) return;
  const auto snapshot = ctx();
  build::SimRequest req;
  req.Backend = Backend();
  req.Dir = dir_;
  req.TimeoutSec = kJobTimeoutSec;
  if (snapshot->Config().SaveLogs) req.LogDir = dir_;
  req.JobLabel = jobLabel("simulate", req.Backend);
  req.JobEngine = req.Backend;
  // Checks the backend's command and the model file on the UI thread, so a missing model can be
  // reported with a hint before any job is claimed.
  const build::SimOutcome plan = build::PlanSimulate(*snapshot, req);
  if (plan.CommandError) {
    showMessage(plan.CommandError->text());
    return;
  }
  if (plan.ModelError) {
    std::string hint = "Run Compile (F7) first.";
    // For verilator, the hint names the binary's path inside the build folder, using the
    // platform's path separators.
    if (req.Backend == "verilator") {
      hint = "Run Compile (F7) first: verilator --binary builds " +
             (fs::path(tools::kVerilatorBuildDir) / tools::BuiltBinaryName()).make_preferred().string() + ".";
    }
    showMessage("Nothing to simulate: " + tools::RelForCmd(dir_, plan.Model) + " does not exist.\n" + hint);
    return;
  }
  log("Simulate", tools::CommandLine(plan.Argv));
  // Same PATH folders the compile step exports, derived from the configured gxx path.
  const std::vector<std::string> pathDirs =
      tools::BuildPathDirsForExport(snapshot->Tools().Get("gxx").Path, tools::MsysRootsForExport());
  if (!pathDirs.empty()) {
    // The program's own folder comes first in its PATH.
    logf("Simulate", "runtime PATH: {} {}", fs::path(plan.Argv.front()).parent_path().string(),
         textutil::Join(pathDirs, " "));
  }
  ClaimPtr claim = claimKind("simulate", req.JobLabel, true);
  if (!claim) return;
  setBusy(true);
  startTask([this, req = std::move(req), claim = std::move(claim), snapshot]() mutable {
    // Each task has its own ClaimedJobs over the shared runner. The claim remains the job Cancel
    // sees until the simulation ends.
    ClaimedJobs jobs(*runner_, *claim, "the simulation was cancelled");
    build::Hooks hooks;
    hooks.Exec = &jobs;
    hooks.Cancelled = [&claim] { return claim->cancelled(); };
    const build::SimOutcome out = build::Simulate(*snapshot, req, hooks);
    // Claim and busy state are released before any message or waveform detection, as in
    // compileTask.
    claim.reset();
    setBusy(false);
    if (out.Cancelled) {
      setStatusNote("");
      return;
    }
    if (out.CommandError || out.ModelError || out.StartError) {
      // Gone since the check, or refused: nothing ran.
      showMessage(out.StartError ? out.StartError->text()
                  : out.CommandError ? out.CommandError->text()
                                     : "Nothing to simulate: " + tools::RelForCmd(req.Dir.string(), out.Model) +
                                           " does not exist.");
      return;
    }
    setStatusNote("");
    // The waveform is looked for in the folder the job ran in, whatever the
    // working folder is by then.
    if (out.Result.OK()) detectVCD(req.Dir.string());
  });
}

// ---- Waveform -----------------------------------------------------------------------

std::string App::detectVCD(const std::string& dir) {
  // Takes the first file FindVcds returns. An empty result clears the remembered path, so Waveform
  // does not reopen a waveform from an earlier folder.
  const auto found = hdl::FindVcds(dir);
  if (found.empty()) {
    log("Waveform", "no .vcd/.fst file found in " + dir + " (the testbench must call $dumpfile/$dumpvars)");
    setLastVCD("");
    return "";
  }
  const std::string path = found.front().string();
  setLastVCD(path);
  logf("Waveform", "detected {}", found.front().filename().string());
  return path;
}

void App::Waveform() {
  assertUi();
  // A remembered waveform is reused only while its file still exists; otherwise the working folder
  // is searched again.
  if (const std::string last = lastVCD(); !last.empty() && platform::fileExists(last)) {
    OpenVCD(last);
    return;
  }
  if (const std::string found = detectVCD(dir_); !found.empty()) {
    OpenVCD(found);
    return;
  }
  showMessage("No waveform file found in " + dir_ +
              ".\nThe testbench must call $dumpfile/$dumpvars to write one;\nverilator additionally needs --trace "
              "(the GUI adds it).");
}

void App::OpenVCD(const std::string& path) {
  assertUi();
  // The viewer starts detached rather than through the runner, so it is not a claimed job and
  // Cancel does not stop it. The path is remembered only after a command could be built.
  auto cmd = tools::WaveformCommand(tools().get(), path);
  if (!cmd) {
    showMessage(cmd.error().text());
    return;
  }
  setLastVCD(path);
  log("Waveform", tools::CommandLine(*cmd));
  auto pid = runner::StartDetached(*cmd, dir_);
  if (!pid) {
    logf("Waveform", "could not start GTKWave: {}", pid.error().text());
    showMessage("Could not start GTKWave:\n" + pid.error().text() +
                "\n\nInstall GTKWave or set its path in Tools -> Edit Configuration File.");
    return;
  }
  // viewerPid_ is written under mu_, since it is guarded by that mutex.
  std::lock_guard lk(mu_);
  viewerPid_ = *pid;
}

}  // namespace tarn::app
