// The UI tick: what background work left in the App becomes window updates,
// and the watched files are polled for changes on disk. Structural work
// (refilling lists, reloading tabs, the format preview, re-lint) runs as one
// unit queued on the UI thread, never more than one at a time.
#include <algorithm>
#include <filesystem>
#include <cstdint>

#include "core/platform/platform.hpp"
#include "tarnwick/app/app.hpp"
#include "tarnwick/app/process.hpp"

namespace tarn::app {

namespace fs = std::filesystem;

namespace {

void appendNew(std::vector<std::string>& list, const std::vector<std::string>& more) {
  for (const auto& p : more) {
    if (std::ranges::find(list, p) == list.end()) list.push_back(p);
  }
}

}  // namespace

void App::uiTick() {
  assertUi();
  tickWork w;
  {
    std::lock_guard lk(mu_);
    if (shuttingDown_) return;
    w.busy = wantBusy_ || !activities_.empty();
    w.relist = std::exchange(listingStale_, false);
    w.problemsDirty = std::exchange(problemsDirty_, false);
    w.todoDirty = std::exchange(todoDirty_, false);
    // The request to bring the TODO page to the front belongs to the refill
    // it goes with; a scan sets it before its markers exist, so it waits for them.
    if (w.todoDirty) w.todoShow = std::exchange(todoShow_, false);
    w.pendingDiff = std::exchange(diffReady_, false);
  }
  // At most one tick's worth leaves the queue; the rest stays in front of
  // whatever is logged meanwhile. Without a window the lines were printed
  // when they came and are dropped here.
  w.queue = logQueue_.take(form_ == nullptr ? SIZE_MAX : kLinesPerTick);
  if (form_ == nullptr) return;

  if (!w.queue.empty()) form_->appendLogLines(w.queue);
  form_->setBusy(w.busy);
  if (w.relist) form_->refreshDirList();
  form_->refreshStatus();

  w.changedFiles = std::exchange(carriedChanges_, {});
  appendNew(w.changedFiles, pollChanges());
  // A re-lint that came while a job ran goes now that none does, unless the
  // automatic lint was switched off in the meantime.
  if (!pendingAutoLint_.empty() && !cfg()->Lint.AutoAfterChange) pendingAutoLint_.clear();
  if (!pendingAutoLint_.empty() && runningJobLabel().empty()) {
    lintFiles(std::exchange(pendingAutoLint_, {}), "changed files", true, "");
  }
  if (!w.structural()) return;

  {
    std::lock_guard lk(mu_);
    if (structuralBusy_) {
      // One unit at a time: this tick's work waits for the next tick
      // instead of being dropped.
      problemsDirty_ = problemsDirty_ || w.problemsDirty;
      todoDirty_ = todoDirty_ || w.todoDirty;
      todoShow_ = todoShow_ || w.todoShow;
      diffReady_ = diffReady_ || w.pendingDiff;
      carriedChanges_ = std::move(w.changedFiles);
      return;
    }
    structuralBusy_ = true;
  }
  w.queue.clear();
  auto work = std::make_shared<const tickWork>(std::move(w));
  const bool queued = ui_->post([this, work] {
    struct Release {
      App* app;
      ~Release() {
        std::lock_guard lk(app->mu_);
        app->structuralBusy_ = false;
      }
    } release{this};
    applyStructuralWork(*work);
  });
  if (!queued) {
    std::lock_guard lk(mu_);
    structuralBusy_ = false;
  }
}

bool App::structuralBusy() const {
  std::lock_guard lk(mu_);
  return structuralBusy_;
}

void App::applyStructuralWork(const tickWork& w) {
  assertUi();
  if (form_ == nullptr) return;
  for (const auto& p : w.changedFiles) form_->reloadIfOpen(p);
  if (w.problemsDirty) form_->showProblemsFromReport();
  if (w.todoDirty) {
    form_->fillTodoList();
    if (w.todoShow) form_->showPage(Page::Todo);
  }
  if (w.pendingDiff) handlePendingDiff();
  if (cfg()->Lint.AutoAfterChange && !w.changedFiles.empty()) autoLint(w.changedFiles);
}

void App::handlePendingDiff() {
  assertUi();
  std::shared_ptr<const format::FileResult> preview;
  std::vector<std::string> files;
  {
    std::lock_guard lk(mu_);
    preview = std::exchange(pendingDiff_, nullptr);
    files = std::exchange(pendingFormatFiles_, {});
  }
  if (!preview) return;
  if (files.empty()) files.push_back(preview->File);

  bool accepted = false;
  if (smokeAutoConfirm) {
    log("Smoke", "auto-confirming the formatting preview");
    accepted = true;
  } else if (form_ != nullptr) {
    accepted = form_->showDiff(formatPreviewInfo(files, cfg()->Format.Backup), *preview);
  }
  if (!accepted) {
    log("Format", "preview cancelled, nothing was written");
    return;
  }
  ClaimPtr claim = claimKind("format", fmt::format("formatting ({} file(s))", files.size()), false);
  if (!claim) return;
  startFormatTask(std::move(files), false, "", std::move(claim));
}

std::vector<std::string> App::trackedFiles() {
  std::vector<std::string> out = filelist_;
  if (form_ != nullptr) {
    for (auto& p : form_->openFilePaths()) out.push_back(std::move(p));
  }
  return out;
}

std::vector<std::string> App::pollChanges() {
  assertUi();
  const std::int64_t every = cfg()->PollSeconds;
  if (every <= 0) return {};
  const auto now = std::chrono::steady_clock::now();
  if (polledOnce_ && now - lastPoll_ < std::chrono::seconds(every)) return {};
  polledOnce_ = true;
  lastPoll_ = now;

  std::vector<std::string> changed = pollWatched();
  if (!changed.empty()) {
    for (const auto& p : changed) logf("Change", "{} was modified on disk", fs::path(p).filename().string());
    RefreshTodos(changed);
  }
  return changed;
}

std::vector<std::string> App::pollWatched() {
  assertUi();
  std::vector<std::string> changed;
  for (const auto& path : trackedFiles()) {
    // A relative entry names a file of the working folder, as the tools see it.
    fs::path p(path);
    if (p.is_relative()) p = fs::path(dir_) / p;
    const platform::FileStamp got = platform::fileStamp(p);
    if (!got.exists) {
      stamps_.erase(path);
      continue;
    }
    const fileStamp st{got.mtimeNs, got.size};
    auto [it, added] = stamps_.try_emplace(path, st);
    if (added || it->second == st) continue;
    it->second = st;
    changed.push_back(path);
  }
  return changed;
}

void App::resetStamp(const std::string& path) {
  assertUi();
  // The file may be watched under another spelling (a relative file-list
  // entry, a tab's absolute path).
  const std::string target = resolved(path);
  std::erase_if(stamps_, [&](const auto& entry) { return samePath(resolved(entry.first), target); });
}

}  // namespace tarn::app
