// Lint from the window: the file list, the working folder, and the
// automatic re-lint of files that changed on disk or were just formatted.
// Checks and messages on the UI thread; a task runs the engines one after
// another as jobs of the App's runner and stores the merged report.
#include <algorithm>

#include "core/engines/engines.hpp"
#include "core/hdl/hdl.hpp"
#include "core/textutil/textutil.hpp"
#include "tarnwick/app/app.hpp"
#include "tarnwick/app/text.hpp"

namespace tarn::app {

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
      showMessage("No lint engine is available.\nInstall " + tarn::engines::DefaultChoiceText() +
                  ", then check Tools -> Toolchain Status.");
    }
    return;
  }

  // The one lint step of both programs: the window hands in its files and
  // settings and words the outcome in its log.
  lint::StepRequest req;
  req.Engines = engines;
  for (const auto& p : paths) req.Files.emplace_back(p);
  req.Dir = dir_;
  req.Top = top;
  req.Args = lint::ArgsFor(*c, engines, {});
  req.Timeout = lint::TimeoutFor(c->Lint.TimeoutSec);
  if (c->SaveLogs) req.LogDir = dir_;

  ClaimPtr claim = claimKind("lint", "lint (" + label + ")", true);
  if (!claim) return;
  logf("Lint", "{}: {} file(s) with {}", label, paths.size(), textutil::Join(engines, ", "));
  setStatusNote("lint running: " + label);
  setBusy(true);

  startTask([this, req = std::move(req), snapshot, claim = std::move(claim)]() mutable {
    ClaimedJobs jobs(*runner_, *claim, "the lint was cancelled");
    lint::StepOutcome out = lint::RunStep(jobs, *snapshot, req);
    lint::Report& rep = out.Run;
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
