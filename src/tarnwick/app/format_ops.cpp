// Formatting from the window: the formatter's options and what an applied
// run leaves behind (log lines, the undo list, re-read tabs, re-lint).
#include <filesystem>

#include <fmt/format.h>

#include "tarnwick/app/app.hpp"
#include "tarnwick/app/text.hpp"

namespace tarn::app {

namespace fs = std::filesystem;

namespace {

std::string baseName(const std::string& p) { return fs::path(p).filename().string(); }

}  // namespace

std::string formatPreviewInfo(const std::vector<std::string>& paths, bool backup) {
  const std::string_view backupText = backup ? "a .bak copy of every file is written first" : "no backup will be written";
  if (paths.size() == 1) {
    return fmt::format("File: {}\n{}. Applying rewrites the file (in place).", paths.front(), backupText);
  }
  const std::string folder = paths.empty() ? std::string() : fs::path(paths.front()).parent_path().string();
  return fmt::format("{} file(s) under {}\n{}. Applying rewrites them (in place).", paths.size(), folder, backupText);
}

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

void App::afterFormat(const std::vector<format::FileResult>& results) {
  assertUi();
  std::vector<std::string> undo;
  for (const auto& r : results) {
    const std::string name = baseName(r.File);
    if (r.Status == format::StatusFormatted) {
      logf("Format", "{}: formatted ({} -> {} lines, backup {})", name, r.LinesOld, r.LinesNew,
           r.BackupPath.empty() ? std::string("(none)") : baseName(r.BackupPath));
      undo.push_back(r.File);
    } else if (r.Status == format::StatusUnchanged) {
      logf("Format", "{}: already formatted", name);
    } else if (r.Status == format::StatusSkipped) {
      logf("Format", "{}: skipped - {}", name, r.Reason);
    } else if (r.Status == format::StatusFailed) {
      logf("Format", "{}: FAILED - {}", name, r.Reason);
    }
  }
  lastFormatted_ = undo;
  for (const auto& line : nonBlankLines(format::SummaryText(results))) log("Format", line);
  if (undo.empty()) return;
  if (form_ != nullptr) {
    for (const auto& f : undo) {
      // The poll records the new time and size silently: this is our own write.
      resetStamp(f);
      form_->reloadIfOpen(f);
    }
    form_->refreshAll();
  }
  log("Format", "undo is available: Run -> Undo Last Format restores the .bak copies");
  if (cfg()->Lint.AutoAfterChange) autoLint(undo);
}

}  // namespace tarn::app
