// TODO-style markers from the window: scans of the active file, the file
// list or the working folder on a task; the rescan of changed files; the
// Markdown export.
#include <algorithm>
#include <filesystem>

#include "core/hdl/hdl.hpp"
#include "core/platform/platform.hpp"
#include "tarnwick/app/app.hpp"

namespace tarn::app {

namespace fs = std::filesystem;

namespace {

todo::Options scanOptions(const config::Config& c) {
  todo::Options o;
  o.Keywords = c.Todo.Keywords;
  o.CaseSensitive = c.Todo.CaseSensitive;
  o.CommentOnly = c.Todo.CommentsOnly;
  return o;
}

}  // namespace

// "file" scans the active file, "files" scans the file list, and any other mode scans the working
// folder (recursively if the setting says so). The refusals for an empty set come before
// ensureIdle, so a scan with nothing to do never meets the one-job check.
void App::ScanTodos(const std::string& mode) {
  assertUi();
  // Taken now: the Settings dialog may change them while the task runs.
  const auto c = cfg();
  const todo::Options opts = scanOptions(*c);
  std::vector<std::string> files;
  if (mode == "file") {
    const std::string file = ActiveFile();
    if (file.empty()) {
      showMessage("No file selected.\nOpen a file in the source view or add files to the file list first.");
      return;
    }
    files.push_back(resolved(file));
  } else if (mode == "files") {
    for (const auto& f : filelist_) files.push_back(resolved(f));
  } else {
    auto found = hdl::CollectSourceFiles(dir_, c->Todo.Recursive);
    if (!found) {
      showMessage("Cannot read " + dir_ + ":\n" + found.error().text());
      return;
    }
    for (const auto& f : *found) files.push_back(f.string());
  }
  if (files.empty()) {
    showMessage("No Verilog sources found to scan.");
    return;
  }
  if (!ensureIdle()) return;
  requestTodoPage();
  logf("TODO", "scanning {} file(s)", files.size());
  ClaimPtr claim = claimShared("scan", "TODO scan");
  setBusy(true);
  // The claim moves into the task, so the scan counts as running until its markers are stored. The
  // file set and base are stored as well, because RefreshTodos rescans from them.
  startTask([this, opts, files = std::move(files), base = dir_, claim = std::move(claim)]() mutable {
    Todos items = todo::ScanFiles(opts, files, base);
    const std::string summary = todo::Summary(items, opts.Keywords);
    storeScan(std::move(items), std::move(files), std::move(base));
    claim.reset();
    setBusy(false);
    log("TODO", summary);
    markTodos();
  });
}

void App::RefreshTodos(const std::vector<std::string>& changed) {
  assertUi();
  // Does nothing before the first scan or while any job runs.
  if (!todoScanned() || !runningJobLabel().empty()) return;
  std::vector<std::string> scanned;
  std::string base;
  {
    std::lock_guard lk(mu_);
    scanned = todoFiles_;
    base = todoBase_;
  }
  // Only files of the last scan's set are scanned again: a change to one
  // file must not drop the markers of every other file of a folder scan.
  std::vector<std::string> again;
  for (const auto& p : changed) {
    const std::string abs = resolved(p);
    const bool inScan = std::ranges::any_of(scanned, [&](const std::string& s) { return samePath(s, abs); });
    const bool seen = std::ranges::any_of(again, [&](const std::string& s) { return samePath(s, abs); });
    if (inScan && !seen) again.push_back(abs);
  }
  if (again.empty()) return;
  const auto c = cfg();
  Todos items;
  if (const auto current = todos()) items = *current;
  std::erase_if(items, [&](const todo::Item& it) {
    return std::ranges::any_of(again, [&](const std::string& p) { return samePath(it.Abs, p); });
  });
  // Fresh items are appended after the kept ones, so the list is sorted again before it is stored.
  for (auto& it : todo::ScanFiles(scanOptions(*c), again, base)) items.push_back(std::move(it));
  todo::Sort(items);
  const std::string summary = todo::Summary(items, c->Todo.Keywords);
  storeTodos(std::move(items), false);
  logf("TODO", "rescanned after external changes: {}", summary);
  markTodos();
}

// Refuses when no scan was run or it found nothing; a cancelled save dialog ends the export
// without a message.
void App::ExportTodos() {
  assertUi();
  const auto items = todos();
  if (!items || items->empty()) {
    showMessage("Nothing to export: run a TODO scan first.");
    return;
  }
  SaveDialogRequest req;
  req.filter = "Markdown (*.md)|*.md|Text (*.txt)|*.txt|All files (*)|*";
  req.defaultExt = "md";
  req.fileName = "todo_list.md";
  req.initialDir = dir_;
  const std::optional<std::string> chosen = ui_->saveFile(req);
  if (!chosen) return;
  // The whole list is written as Markdown to the chosen file; on a write error the reason is shown
  // and nothing is logged.
  if (auto written = platform::replaceFile(*chosen, todo::Markdown(*items)); !written) {
    showMessage("Could not write the list:\n" + written.error().text());
    return;
  }
  logf("TODO", "exported {} marker(s) to {}", items->size(), fs::path(*chosen).filename().string());
}

}  // namespace tarn::app
