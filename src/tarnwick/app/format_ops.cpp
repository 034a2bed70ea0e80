// Formatting from the window: the file an edit command works on, Format
// File with or without a preview, Format Directory, what an applied run
// leaves behind (log lines, the undo list, re-read tabs, re-lint) and its
// undo. The formatter runs on a task; one formatting run at a time, so a
// second run cannot replace the undo list of one still writing.
#include <filesystem>

#include <fmt/format.h>

#include "core/hdl/hdl.hpp"
#include "core/platform/platform.hpp"
#include "tarnwick/app/app.hpp"
#include "tarnwick/app/text.hpp"

namespace tarn::app {

namespace fs = std::filesystem;

namespace {

// The number of unchanged lines shown around each change in the diffs the formatter produces.
constexpr int kDiffContext = 3;


}  // namespace

// Builds the text above a preview diff. A single path names the file. Any other count names the
// count and the parent folder of the first path, e.g. three files under /w give "3 file(s) under
// /w". An empty list gives a count of 0 and no folder.
std::string formatPreviewInfo(const std::vector<std::string>& paths, bool backup) {
  const std::string_view backupText = backup ? "a .bak copy of every file is written first" : "no backup will be written";
  if (paths.size() == 1) {
    return fmt::format("File: {}\n{}. Applying rewrites the file (in place).", paths.front(), backupText);
  }
  const std::string folder = paths.empty() ? std::string() : fs::path(paths.front()).parent_path().string();
  return fmt::format("{} file(s) under {}\n{}. Applying rewrites them (in place).", paths.size(), folder, backupText);
}

// Looks for a file in this order. First the open tab's path. Then the browser selection, but only
// when it is a file with a path, so a selected folder is passed over. Then the first file-list
// entry. An empty result means there is no file, and FormatCurrentFile reports that.
std::string App::ActiveFile() {
  assertUi();
  if (form_ != nullptr) {
    if (std::string tab = form_->currentTabPath(); !tab.empty()) return tab;
    if (const Window::BrowserSelection sel = form_->browserSelection(); sel.isFile && !sel.path.empty()) {
      return sel.path;
    }
  }
  return filelist_.empty() ? std::string() : filelist_.front();
}

// The tool paths come from the tool set. An empty Formatter path means the formatter was not
// found, and both format commands refuse before claiming anything. The timeout is a fixed 60
// seconds.
format::Options App::formatOptions() const {
  const auto c = cfg();
  const auto set = tools();
  format::Options o;
  o.Formatter = set->Get("verible_format").Path;
  o.SyntaxCheck = set->Get("verible_syntax").Path;
  o.Indent = static_cast<int>(c->Format.Indent);
  o.ColumnLimit = static_cast<int>(c->Format.ColumnLimit);
  o.Backup = c->Format.Backup;
  o.Timeout = std::chrono::seconds(60);
  return o;
}

std::string App::FormatStatusText() const {
  const auto c = cfg();
  return fmt::format("format: indent {}, column {}, {}, {}", c->Format.Indent, c->Format.ColumnLimit,
                     c->Format.PreviewDiff ? "preview first" : "in place", c->Format.Backup ? ".bak backup" : "no backup");
}

void App::FormatCurrentFile(bool preview) {
  assertUi();
  const std::string file = ActiveFile();
  if (file.empty()) {
    showMessage("No file selected.\nOpen a file in the source view or add files to the file list first.");
    return;
  }
  const format::Options opts = formatOptions();
  if (opts.Formatter.empty()) {
    showMessage(
        "verible-verilog-format was not found.\nDownload the verible release for this platform, put it next to the "
        "program (tools/verible/) and re-run Tools -> Toolchain Status.");
    return;
  }
  // The refusals come first: no file, no formatter, busy, or the "format" claim already held. Each
  // of them returns before setBusy, so a refused run never shows as busy.
  if (!ensureIdle()) return;
  const std::string name = platform::baseName(file);
  // While this claim is held, a second format run or UndoLastFormat is refused. The claim moves
  // into the task, so it stays with the run.
  ClaimPtr claim = claimKind("format", "formatting (" + name + ")", false);
  if (!claim) return;
  // Taken now: the Settings dialog may change it while the task runs.
  const bool previewFirst = preview || cfg()->Format.PreviewDiff;
  setBusy(true);
  logf("Format", "formatting {} (indent {}, column limit {})", name, opts.Indent, opts.ColumnLimit);
  // The path is resolved and the options are taken on the UI thread before the task starts. Later
  // settings changes therefore do not reach this run.
  startTask([this, path = resolved(file), name, previewFirst, opts, claim = std::move(claim)]() mutable {
    const format::FileResult r = format::FormatFile(path, kDiffContext, opts);
    // Failed or skipped: the claim is released before busy is cleared and the message is shown.
    // Nothing was written and the undo list is unchanged.
    if (r.Status == format::StatusFailed || r.Status == format::StatusSkipped) {
      claim.reset();
      setBusy(false);
      logf("Format", "{}: {}", name, r.Reason);
      showMessage("Nothing was changed:\n" + name + "\n\n" + r.Reason);
      return;
    }
    // Already formatted leaves lastFormatted_ as it was, so an earlier run can still be undone.
    if (r.Status == format::StatusUnchanged) {
      claim.reset();
      setBusy(false);
      logf("Format", "{} is already formatted", name);
      showMessage(name + " is already formatted; nothing to do.");
      return;
    }
    if (previewFirst) {
      // Given back first: applying the preview claims the formatting again.
      claim.reset();
      setBusy(false);
      // The diff is stored for the UI to show later. Nothing is written and lastFormatted_ stays
      // as it was.
      storePendingDiff(r, {path});
      return;
    }
    // The formatter runs again and now writes (re-check, backup, replace).
    const format::FileResult written = format::FormatFileInPlace(path, kDiffContext, opts);
    setBusy(false);
    runOnUi([&] { afterFormat({written}); });
  });
}

void App::FormatDirectory() {
  assertUi();
  const auto c = cfg();
  // The working folder is collected first, recursively if Format.Recursive is set. A read error,
  // an empty result and a missing formatter each show a message before any claim is taken.
  auto found = hdl::CollectSourceFiles(dir_, c->Format.Recursive);
  if (!found) {
    showMessage("Cannot read " + dir_ + ":\n" + found.error().text());
    return;
  }
  if (found->empty()) {
    showMessage("No .v/.sv/.vh/.svh files found in " + dir_);
    return;
  }
  if (formatOptions().Formatter.empty()) {
    showMessage("verible-verilog-format was not found (see Tools -> Toolchain Status).");
    return;
  }
  if (!ensureIdle()) return;
  std::vector<std::string> files;
  for (const auto& f : *found) files.push_back(f.string());
  ClaimPtr claim = claimKind("format", fmt::format("formatting ({} file(s))", files.size()), false);
  if (!claim) return;
  setBusy(true);
  logf("Format", "formatting {} file(s) in {}", files.size(), dir_);
  const std::string title = fmt::format("{} file(s) in {}", files.size(), platform::baseName(dir_));
  // Format.PreviewDiff is read here, before the task starts. A run keeps the preview setting it
  // started with, as ARunKeepsThePreviewSettingItStartedWith checks.
  startFormatTask(std::move(files), c->Format.PreviewDiff, title, std::move(claim));
}

void App::startFormatTask(std::vector<std::string> files, bool preview, std::string title, ClaimPtr claim) {
  setBusy(true);
  startTask([this, files = std::move(files), preview, title = std::move(title), opts = formatOptions(),
             claim = std::move(claim)]() mutable {
    // The second argument tells Run whether to write. With a preview the files are left alone and
    // only the diffs come back.
    const std::vector<format::FileResult> results = format::Run(files, !preview, kDiffContext, opts);
    setBusy(false);
    if (!preview) {
      runOnUi([&] { afterFormat(results); });
      return;
    }
    // Only the changed files' diffs are joined, in the order of the results. With three files, one
    // of them already formatted, the preview holds two diffs.
    std::string joined;
    for (const auto& r : results) {
      if (r.Changed()) joined += r.Diff;
    }
    // The claim is released before the preview is stored, because applying the preview claims
    // "format" again.
    claim.reset();
    if (joined.empty()) {
      showMessage("Every file is already formatted.");
      return;
    }
    // A single result titled with the run's title carries the joined diff. The list of every
    // collected file goes with it, so applying covers all of them.
    format::FileResult all;
    all.File = title;
    all.Diff = std::move(joined);
    storePendingDiff(std::move(all), files);
  });
}

void App::afterFormat(const std::vector<format::FileResult>& results) {
  assertUi();
  std::vector<format::FileResult> undo;
  bool backups = false;
  for (const auto& r : results) {
    const std::string name = platform::baseName(r.File);
    if (r.Status == format::StatusFormatted) {
      logf("Format", "{}: formatted ({} -> {} lines, backup {})", name, r.LinesOld, r.LinesNew,
           r.BackupPath.empty() ? std::string("(none)") : platform::baseName(r.BackupPath));
      // What undoing it needs: the file, this run's backup, the text written.
      format::FileResult kept;
      kept.File = r.File;
      kept.Status = r.Status;
      kept.BackupPath = r.BackupPath;
      kept.Formatted = r.Formatted;
      backups = backups || !r.BackupPath.empty();
      undo.push_back(std::move(kept));
    } else if (r.Status == format::StatusUnchanged) {
      logf("Format", "{}: already formatted", name);
    } else if (r.Status == format::StatusSkipped) {
      logf("Format", "{}: skipped - {}", name, r.Reason);
    } else if (r.Status == format::StatusFailed) {
      logf("Format", "{}: FAILED - {}", name, r.Reason);
    }
  }
  // Assigned even when empty, so a run that formats nothing still replaces the previous undo list.
  lastFormatted_ = undo;
  for (const auto& line : nonBlankLines(format::SummaryText(results))) log("Format", line);
  if (undo.empty()) return;
  if (form_ != nullptr) {
    for (const auto& f : undo) {
      // The poll records the new time and size silently: this is our own write.
      resetStamp(f.File);
      form_->reloadIfOpen(f.File);
    }
    form_->refreshAll();
  }
  if (backups) log("Format", "undo is available: Run -> Undo Last Format restores the .bak copies");
  if (cfg()->Lint.AutoAfterChange) {
    std::vector<std::string> paths;
    // Only the files that were actually rewritten are linted again, and only when
    // Lint.AutoAfterChange is set.
    for (const auto& f : undo) paths.push_back(f.File);
    autoLint(paths);
  }
}

void App::UndoLastFormat() {
  assertUi();
  // This check comes before the claim, so while a run holds "format" the user still sees "Nothing
  // to undo" if no earlier run left a list.
  if (lastFormatted_.empty()) {
    showMessage("Nothing to undo: no formatting run happened in this session.");
    return;
  }
  // A run still writing would replace the undo list under our feet.
  ClaimPtr claim = claimKind("format", "undo of the last formatting", false);
  if (!claim) return;
  int restored = 0;
  std::vector<std::string> failures;
  for (const auto& r : lastFormatted_) {
    // Files are undone one by one, and a failure does not stop the rest. The tests show "no backup
    // was written" and "changed since it was formatted" as reasons.
    if (auto done = format::UndoFormatted(r); !done) {
      failures.push_back(platform::baseName(r.File) + ": " + done.error().text());
      continue;
    }
    resetStamp(r.File);
    if (form_ != nullptr) form_->reloadIfOpen(r.File);
    ++restored;
  }
  logf("Format", "restored {} file(s) from backup", restored);
  for (const auto& f : failures) logf("Format", "restore failed - {}", f);
  if (!failures.empty()) {
    std::string list;
    for (const auto& f : failures) list += (list.empty() ? "" : ", ") + f;
    showMessage(fmt::format("Restored {} file(s).\n{} could not be restored:\n  {}", restored, failures.size(), list));
  }
  if (form_ != nullptr) form_->refreshAll();
  // The list is cleared even after failures, so a second undo reports that there is nothing to
  // undo.
  lastFormatted_.clear();
}

}  // namespace tarn::app
