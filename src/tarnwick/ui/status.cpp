// The refresh operations the App calls to bring the window in line with its
// state: the status bar, the busy state of the tool strip, the Log page's
// appends, the configuration put into the controls, and all views at once.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTextCursor>

#include <fmt/format.h>

#include "core/diag/diag.hpp"
#include "core/todo/todo.hpp"
#include "tarnwick/ui/main_form.hpp"
#include "tarnwick/ui/widgets.hpp"

namespace tarn::ui {

namespace {

// Lines the Log page holds before it starts afresh.
constexpr int kMaxLogLines = 20000;

}  // namespace

void TMainForm::initStatusBar() {
  StatusBar = statusBar();
  StatusBar->setObjectName("StatusBar");
  StatusText = new ElidedLabel(StatusBar);
  StatusText->setText("Ready");
  StatusText->setObjectName("StatusText");
  // Permanent: the menus' status tips would wipe a temporary message.
  StatusBar->addPermanentWidget(StatusText, 1);
  shownStatus_ = "Ready";
}

std::string TMainForm::statusText() {
  app::App& a = App();
  std::vector<std::string> parts;
  if (const auto job = a.runner().Current()) {
    parts.push_back(fmt::format("Running: {} ({:.1f}s)", job->Job().Label, job->ElapsedSeconds()));
  } else if (const std::string preparing = a.runningJobLabel(); !preparing.empty()) {
    // A compile preparing its build, or a lint between two engines: no
    // runner job yet, but the tool strip is greyed for it all the same.
    parts.push_back("Running: " + preparing + " (preparing)");
  } else if (const std::string work = a.claimedWorkLabel(); !work.empty()) {
    parts.push_back("Running: " + work);
  } else {
    parts.emplace_back("Ready");
  }
  parts.push_back("Backend: " + a.Backend() + " " + a.backendVersion());
  parts.push_back(fmt::format("Files: {}", a.filelist().size()));
  if (const auto report = a.report()) {
    const diag::CountsResult n = diag::Counts(report->Merged);
    parts.push_back(fmt::format("Problems: {}E {}W {}N", n.errors, n.warnings, n.others));
  }
  if (a.todoScanned()) {
    const auto items = a.todos();
    parts.push_back(todo::StatusText(items ? *items : app::Todos{}, a.cfg()->Todo.Keywords));
  }
  if (std::string note = a.statusNoteText(); !note.empty()) parts.push_back(std::move(note));
  parts.push_back("Dir: " + a.dir());
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += "  |  ";
    out += p;
  }
  return out;
}

void TMainForm::refreshStatus() {
  if (StatusText == nullptr) return;
  std::string text = statusText();
  // Ten times a second: an unchanged text causes no repaint.
  if (text == shownStatus_) return;
  shownStatus_ = std::move(text);
  StatusText->setText(QString::fromStdString(shownStatus_));
}

void TMainForm::appendLogLines(const std::vector<std::string>& lines) {
  if (LogMemo == nullptr || lines.empty()) return;
  QTextDocument* doc = LogMemo->document();
  const int held = doc->isEmpty() ? 0 : doc->blockCount();
  // The caret follows the last line down, but sideways the view stays where
  // it was (at the left, where every line's tag is, unless the user
  // scrolled): a long line must not drag it.
  QScrollBar* across = LogMemo->horizontalScrollBar();
  const int acrossAt = across->value();
  bool first = held == 0;
  QString text;
  if (held > kMaxLogLines) {
    // Dropping the document whole costs next to nothing; removing 20,000
    // selected lines costs a tick and more.
    doc->clear();
    text = QStringLiteral("[log truncated: the first entries were dropped]");
    first = false;
  }
  for (const auto& line : lines) {
    if (!first) text += '\n';
    first = false;
    text += QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
  }
  // One edit block per tick: a line-by-line append lays the page out again
  // for every line.
  QTextCursor c(doc);
  c.beginEditBlock();
  c.movePosition(QTextCursor::End);
  c.insertText(text);
  c.endEditBlock();
  LogMemo->moveCursor(QTextCursor::End);
  LogMemo->ensureCursorVisible();
  across->setValue(acrossAt);
}

void TMainForm::setBusy(bool wanted) {
  if (BtnCompile == nullptr) return;
  if (wanted == busy && BtnCompile->isEnabled() == !wanted) return;
  busy = wanted;
  for (QPushButton* b : {BtnCompile, BtnSimulate, BtnWaveform, BtnLint, BtnFormat, BtnOpenDir}) b->setEnabled(!wanted);
  BtnCancel->setEnabled(wanted);
}

void TMainForm::applyConfig() {
  // Settings or a reload may have changed the UI font.
  applyWindowFont();
  {
    const QSignalBlocker block(BackendCombo);
    const QString backend = QString::fromStdString(App().Backend());
    for (int i = 0; i < BackendCombo->count(); ++i) {
      if (BackendCombo->itemText(i).compare(backend, Qt::CaseInsensitive) == 0) {
        BackendCombo->setCurrentIndex(i);
        break;
      }
    }
  }
  {
    const QSignalBlocker block(ArgsEdit);
    ArgsEdit->setText(QString::fromStdString(App().Args()));
  }
  {
    const QSignalBlocker block(SeverityFilter);
    SeverityFilter->setCurrentIndex(0);
  }
  buildEngineFilter();
  rebuildTodoFilter();
  syncHighlightMenu();
  updateCommandPreview();
}

void TMainForm::refreshAll() {
  refreshDirList();
  refreshFileList();
  updateCommandPreview();
  refreshStatus();
}

}  // namespace tarn::ui
