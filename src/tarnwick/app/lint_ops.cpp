// Lint from the window: the file list, the working folder, and the
// automatic re-lint of files that changed on disk or were just formatted.
// Checks and messages on the UI thread; a task runs the engines one after
// another as jobs of the App's runner and stores the merged report.
#include <algorithm>

#include "core/hdl/hdl.hpp"
#include "core/tools/shell.hpp"
#include "tarnwick/app/app.hpp"
#include "tarnwick/app/text.hpp"

namespace tarn::app {

namespace {

constexpr std::int64_t kDefaultLintTimeoutSec = 120;

}  // namespace

void App::LintFileList() { LintFiles(filelist_, "file list"); }

void App::LintFiles(const std::vector<std::string>& paths, const std::string& label) {
  const std::string top = TopModule();
  lintFiles(paths, label, false, top);
}

void App::LintDirectory() {
  assertUi();
  auto files = hdl::CollectSourceFiles(dir_, cfg()->Lint.DirectoryRecursive);
  if (!files) {
    showMessage("Cannot read " + dir_ + ":\n" + files.error().text());
    return;
  }
  if (files->empty()) {
    showMessage("No .v/.sv/.vh/.svh files found in " + dir_);
    return;
  }
  std::vector<std::string> paths;
  for (const auto& f : *files) paths.push_back(f.string());
  LintFiles(paths, "directory");
}

void App::lintFiles(const std::vector<std::string>& paths, const std::string& label, bool automatic,
                    const std::string& top) {
  assertUi();
  if (automatic) {
    // Two lints on one runner refuse each other's engines; this one runs
    // once nothing else does (the tick starts it).
    if (const std::string running = runningJobLabel(); !running.empty()) {
      deferAutoLint(paths, running);
      return;
    }
  } else if (!ensureIdle()) {
    return;
  }
  if (paths.empty()) {
    if (!automatic) showMessage("Nothing to lint: the file list is empty.");
    return;
  }
  // One snapshot for the checks and the task.
  const auto snapshot = ctx();
  const config::Config* c = &snapshot->Config();
  std::vector<std::string> engines = lint::EnginesAvailable(&snapshot->Tools(), c->Lint.Engines);
  if (engines.empty()) {
    if (!automatic) {
      showMessage("No lint engine is available.\nInstall verilator, verible or slang, then check Tools -> Toolchain Status.");
    }
    return;
  }

  lint::Options opts;
  opts.Engines = engines;
  opts.Files = paths;
  opts.Dir = dir_;
  opts.Top = top;
  for (const auto& e : engines) opts.Args[e] = c->LintArgsFor(e);
  opts.Timeout = std::chrono::seconds(c->Lint.TimeoutSec > 0 ? c->Lint.TimeoutSec : kDefaultLintTimeoutSec);
  if (c->SaveLogs) opts.LogDir = dir_;

  ClaimPtr claim = claimKind("lint", "lint (" + label + ")", true);
  if (!claim) return;
  logf("Lint", "{}: {} file(s) with {}", label, paths.size(), joinComma(engines));
  setStatusNote("lint running: " + label);
  setBusy(true);

  startTask([this, opts = std::move(opts), snapshot, claim = std::move(claim)]() mutable {
    // The environments: the build environment of every child, each engine's
    // own entries of the configuration, and the POSIX shell make needs in
    // front of verilator's PATH.
    context::LintEnv env = snapshot->LintEnvironment(opts.Engines, tools::POSIXShellDir(exeDir_));
    opts.Env = std::move(env.Base);
    opts.EnvByEngine = std::move(env.ByEngine);
    const tools::Set* set = &snapshot->Tools();

    ClaimedJobs jobs(*runner_, *claim, "the lint was cancelled");
    lint::Report rep = lint::Run(jobs, set, opts);
    for (const auto& e : rep.Engines) {
      if (e.Skipped) {
        logf("Lint", "{} skipped: {}", e.Engine, e.SkipReason);
      } else if (e.Failed) {
        logf("Lint", "{} failed: {}", e.Engine, e.FailReason);
        for (const auto& line : nonBlankLines(e.Hint)) log("Lint", "  " + line);
      } else {
        logf("Lint", "{} reported {} finding(s) in {:.1f}s", e.Engine, e.Diags.size(),
             std::chrono::duration<double>(e.Duration).count());
      }
    }
    logf("Lint", "result: {}", diag::Summary(rep.Merged));
    storeReport(std::move(rep));
    claim.reset();
    setBusy(false);
    setStatusNote("");
    markProblems();
  });
}

void App::deferAutoLint(const std::vector<std::string>& paths, const std::string& running) {
  const bool first = pendingAutoLint_.empty();
  for (const auto& p : paths) {
    if (std::ranges::find(pendingAutoLint_, p) == pendingAutoLint_.end()) pendingAutoLint_.push_back(p);
  }
  if (first) logf("Change", "the re-lint waits until {} has finished", running);
}

void App::autoLint(const std::vector<std::string>& changed) {
  std::vector<std::string> paths;
  for (const auto& p : changed) {
    if (std::ranges::find(paths, p) == paths.end()) paths.push_back(p);
  }
  if (paths.empty()) return;
  logf("Change", "re-linting {} changed file(s)", paths.size());
  lintFiles(paths, "changed files", true, "");
}

}  // namespace tarn::app
