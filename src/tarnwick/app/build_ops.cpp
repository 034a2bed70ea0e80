// Compile, simulate and waveform from the window. Compile and Simulate run
// as jobs of the App's one runner, their output streamed into the log;
// GTKWave starts detached, outside the runner. A compile's preparation (the
// Verilator build folder, the POSIX shell, the tool-chain checks, which probe
// the compiler for seconds) runs on its task under the busy state, so the
// window keeps reacting; until its runner job has started it counts as that
// job for the one-job check and Cancel.
#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "core/hdl/hdl.hpp"
#include "core/platform/platform.hpp"
#include "core/tools/advice.hpp"
#include "core/tools/cmdline.hpp"
#include "core/tools/cxxprobe.hpp"
#include "core/tools/env.hpp"
#include "core/tools/pe.hpp"
#include "core/tools/shell.hpp"
#include "core/tools/toolchain_dirs.hpp"
#include "core/tools/verilated_mk.hpp"
#include "tarnwick/app/app.hpp"
#include "tarnwick/app/text.hpp"

namespace tarn::app {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::seconds kJobTimeout{900};
constexpr std::size_t kTailLines = 12;
constexpr std::string_view kBuildDirName = "obj_dir";

runner::Job jobTemplate(std::string kind, const std::string& backend, const std::string& dir, bool saveLogs) {
  runner::Job job;
  job.Label = kind + " (" + backend + ")";
  job.Kind = std::move(kind);
  job.Engine = backend;
  job.Dir = dir;
  job.Timeout = kJobTimeout;
  if (saveLogs) job.LogDir = dir;
  return job;
}

}  // namespace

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
  const std::string backend = Backend();
  const std::vector<std::string> files = cmdFiles();
  const std::string top = TopModule();
  const std::string extra = Args();
  const auto snapshot = ctx();
  auto line = tools::CompileCommand(backend, &snapshot->Tools(), files, dir_, top, extra);
  if (!line) {
    showMessage(line.error().text());
    return;
  }
  log("Compile", tools::CommandLine(line->Argv));

  runner::Job job = jobTemplate("compile", backend, dir_, snapshot->Config().SaveLogs);
  job.Argv = std::move(line->Argv);
  ClaimPtr claim = claimKind("compile", job.Label, true);
  if (!claim) return;
  setBusy(true);
  startTask([this, job = std::move(job), artifact = line->Output, claim = std::move(claim), snapshot]() mutable {
    compileTask(std::move(job), std::move(artifact), std::move(claim), snapshot);
  });
}

void App::compileTask(runner::Job job, std::string artifact, ClaimPtr claim,
                      const std::shared_ptr<const context::Context>& snapshot) {
  const tools::Set& set = snapshot->Tools();
  const std::string backend = job.Engine;
  const bool verilator = backend == "verilator";
  const fs::path dir(job.Dir);

  // The preparation ends without a build: the claim goes, the window idles.
  auto endWithoutBuild = [&](const std::string& why) {
    log("Compile", why);
    claim.reset();
    setBusy(false);
    setStatusNote("");
  };
  // Cancelled while preparing: no build, and no compiler probes either.
  auto stopHere = [&] { endWithoutBuild("cancelled before the build started"); };
  std::string root;
  // Held until the compiler has ended: a second build in the same folder
  // (another window, a tarnctl run) would delete and rewrite the files this
  // one is linking.
  std::shared_ptr<tools::BuildDirLock> buildDirLock;
  if (verilator) {
    log("Compile",
        "note: verilator builds a C++ model; the first build takes a while and needs g++/make. Waveforms need "
        "$dumpfile/$dumpvars in the testbench, --trace is added automatically.");
    const std::string buildDir = (dir / kBuildDirName).string();
    auto taken = tools::LockBuildDir(
        buildDir, job.Timeout,
        [&] { logf("Compile", "the build folder {} is in use by another build; waiting for it", kBuildDirName); },
        [&] { return claim->cancelled(); });
    if (!taken) {
      if (taken.error().is(std::errc::operation_canceled)) return stopHere();
      return endWithoutBuild("error: " + taken.error().text());
    }
    buildDirLock = std::make_shared<tools::BuildDirLock>(std::move(*taken));
    const tools::BuildDirCleanup cleanup = tools::PrepareVerilatorBuildDir(buildDir);
    if (!cleanup.RemovedOutputs.empty()) {
      logf("Compile", "removed incomplete {} from a previous run so the build starts clean",
           joinComma(cleanup.RemovedOutputs));
    }
    if (!cleanup.StaleReason.empty()) {
      if (cleanup.Removed) {
        logf("Compile", "removed the build directory {}: {}", kBuildDirName, cleanup.StaleReason);
        log("Compile", "           it was produced on another computer; a clean build follows");
      } else {
        logf("Compile", "warning: the build directory {} does not belong here ({}) and could not be removed: {}",
             kBuildDirName, cleanup.StaleReason, cleanup.RemoveError ? cleanup.RemoveError->text() : "unknown");
      }
    }
    root = tools::VerilatorRoot(set.Get("verilator").Path);
  }

  // The folders a build puts in front of PATH for the compiler.
  const std::string gxx = set.Get("gxx").Path;
  const std::vector<std::string> pathDirs = tools::BuildPathDirsForExport(gxx, tools::MsysRootsForExport());
  if (!pathDirs.empty()) logf("Compile", "build PATH: {}", joinWith(pathDirs, " "));

  std::string shellDir;
  if (verilator) {
    const tools::ShellStatus shell = tools::POSIXShellStatus(exeDir_);
    shellDir = shell.Dir;
    if (!shellDir.empty()) {
      logf("Compile", "added {} to PATH so make can find {}", shellDir,
           platform::kWindows ? "sh.exe/uname.exe" : "sh/uname");
    }
    for (const auto& w : shell.Problems) logf("Compile", "warning: {}", w);
    const auto issues = tools::VerilatedMakefileIssues(root, tools::FindPosixShell(exeDir_));
    for (const auto& issue : issues) logf("Compile", "verilated.mk: {}", issue);
    if (!issues.empty()) {
      log("Compile",
          "           repair: Tools -> Fix verilator Build Paths... (or tarnwick --fix-verilator) rewrites those "
          "lines to this machine's compiler and keeps verilated.mk.orig");
    }
  }

  job.Env = snapshot->CompileEnv(backend, shellDir);
  tools::EnvList shown = tools::VerilatorEnv(&set);
  for (auto& e : snapshot->CompileEntries(backend, shellDir)) shown.push_back(std::move(e));
  if (!shown.empty()) logf("Compile", "tool environment: {}", joinComma(shown));

  if (claim->cancelled()) return stopHere();

  if (verilator) {
    for (const auto& p : tools::ToolchainDllProblems(gxx, pathDirs)) logf("Compile", "warning: {}", p);
    std::string problem = tools::CppToolchainProblemEnv(gxx, job.Env);
    if (problem.empty()) problem = tools::VerilatorRuntimeProblem(gxx, root, job.Env);
    if (!problem.empty()) logf("Compile", "warning: {}", problem);
    if (tools::VerilatorEnvMissingRoot(&set, job.Env)) {
      logf("Compile",
           "warning: verilator's include directory was not found next to {} and VERILATOR_ROOT is not set; if the "
           "build reports \"Cannot find verilated_std.sv\", set VERILATOR_ROOT=<verilator>/share/verilator in "
           "Tools -> Settings (env)",
           set.Get("verilator").Path);
    }
  }

  if (claim->cancelled()) return stopHere();
  auto started = runner_->Start(job);
  if (!started) {
    claim.reset();
    setBusy(false);
    showMessage(started.error().text());
    return;
  }
  // A Cancel that came while the job was being started found no runner job.
  if (claim->cancelled()) (*started)->Cancel();
  // From here on the runner's job is what the one-job check sees.
  claim.reset();
  finishJob(*started, [this, backend, artifact, buildDirLock](const runner::Result& r) mutable {
    buildDirLock.reset();
    compileDone(r, backend, artifact);
  });
}

void App::compileDone(const runner::Result& r, const std::string& backend, const std::string& artifact) {
  const std::string advice = tools::ExplainBuildFailure(backend, r.Output);
  if (!r.OK()) {
    for (const auto& line : nonBlankLines(advice)) log("Compile", line);
    if (backend == "verilator") runOnUi([this] { offerVerilatorBuildPathFix(); });
    return;
  }
  auto size = artifactSize(artifact);
  if (size) {
    logf("Compile", "artifact: {} ({} bytes)", artifact, *size);
    if (backend == "verilator") log("Compile", "run Simulate (F8) to execute the model");
    return;
  }
  logf("Compile", "the compile reported success but {} was not created", artifact);
  if (auto tail = lastLines(r.Output, kTailLines); !tail.empty()) {
    log("Compile", "the tool's last lines:");
    for (const auto& l : tail) log("Compile", "  " + l);
  }
  for (const auto& line : nonBlankLines(advice)) log("Compile", line);
}

// ---- Simulate -----------------------------------------------------------------------

void App::Simulate() {
  assertUi();
  if (!ensureIdle()) return;
  const std::string backend = Backend();
  const auto snapshot = ctx();
  auto cmd = tools::SimulateCommand(backend, &snapshot->Tools(), dir_);
  if (!cmd) {
    showMessage(cmd.error().text());
    return;
  }
  const std::string model = cmd->back();
  if (!platform::fileExists(resolved(model))) {
    std::string hint = "Run Compile (F7) first.";
    if (backend == "verilator") {
      hint = "Run Compile (F7) first: verilator --binary builds " +
             (fs::path(kBuildDirName) / tools::BuiltBinaryName()).make_preferred().string() + ".";
    }
    showMessage("Nothing to simulate: " + tools::RelForCmd(dir_, model) + " does not exist.\n" + hint);
    return;
  }
  log("Simulate", tools::CommandLine(*cmd));
  const std::vector<std::string> pathDirs =
      tools::BuildPathDirsForExport(snapshot->Tools().Get("gxx").Path, tools::MsysRootsForExport());
  if (!pathDirs.empty()) {
    logf("Simulate", "runtime PATH: {} {}", fs::path(model).parent_path().string(), joinWith(pathDirs, " "));
  }
  runner::Job job = jobTemplate("simulate", backend, dir_, snapshot->Config().SaveLogs);
  job.Argv = std::move(*cmd);
  job.Env = snapshot->ModelEnv(model);
  // The waveform is looked for in the folder the job ran in, whatever the
  // working folder is by then.
  startJob(
      [this, dir = job.Dir](const runner::Result& r) {
        if (r.OK()) detectVCD(dir);
      },
      job);
}

// ---- Waveform -----------------------------------------------------------------------

std::string App::detectVCD(const std::string& dir) {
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
  std::lock_guard lk(mu_);
  viewerPid_ = *pid;
}

}  // namespace tarn::app
