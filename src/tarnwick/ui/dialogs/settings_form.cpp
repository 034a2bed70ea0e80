// The Settings dialog.
#include "tarnwick/ui/dialogs/settings_form.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include <fmt/format.h>

#include "core/config/config.hpp"
#include "core/textutil/textutil.hpp"
#include "core/tools/cmdline.hpp"
#include "tarnwick/app/app.hpp"
#include "tarnwick/app/cli.hpp"
#include "tarnwick/ui/dialogs/parts.hpp"
#include "tarnwick/ui/widgets.hpp"

namespace tarn::ui {

namespace {

// The keys this dialog writes, checked against the load's rules before
// anything is published: what the dialog stores is what the next load keeps.
constexpr std::string_view kWrittenKeys[] = {"lint.engines", "lint.timeoutSec", "pollSeconds", "format.indent",
                                             "format.columnLimit", "todo.keywords", "editor.args"};

// A one-line edit as wide as `chars` digits in its font of the moment (the
// dialog's font is set after it is built, and again when it changes).
class NumberEdit final : public QLineEdit {
 public:
  // Fixed policy, so no layout stretches or squeezes the edit away from its hint.
  NumberEdit(QWidget* parent, int chars) : QLineEdit(parent), chars_(chars) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }
  QSize sizeHint() const override {
    // Recomputed at each call from the current font: the width of `chars_` zeros plus 24 pixels
    // for frame and margins. With 8-pixel digits and 5 chars that is 64 wide, so a font change
    // after construction resizes the edit on the next layout pass.
    return {fontMetrics().horizontalAdvance(QString(chars_, QLatin1Char('0'))) + 24, QLineEdit::sizeHint().height()};
  }
  // The minimum equals the hint, so a tight dialog cannot clip the digits.
  QSize minimumSizeHint() const override { return sizeHint(); }

 private:
  int chars_;
};

QLineEdit* numberEdit(QWidget* parent, const char* name, int chars) {
  auto* e = new NumberEdit(parent, chars);
  e->setObjectName(QString::fromLatin1(name));
  return e;
}

QCheckBox* checkBox(QWidget* parent, const char* name, const char* caption) {
  auto* c = new QCheckBox(QString::fromLatin1(caption), parent);
  c->setObjectName(QString::fromLatin1(name));
  return c;
}

}  // namespace

// Trims, then parses. Empty text gives -1, which every range apply() checks rejects, since the
// lowest bound there is 0.
long long settingsNumber(const QString& text) {
  const std::string t(textutil::TrimSpace(text.toStdString()));
  return t.empty() ? -1 : app::atoiOr(t, -1);
}

// Builds four group boxes and the button strip with no values in them. load() fills the controls
// from the configuration and apply() reads them back. The per-engine controls are found through
// the engineChecks and engineArgs maps keyed by engine Key.
TSettingsForm::TSettingsForm(app::App& app, QWidget* parent) : QDialog(parent), app_(app) {
  setObjectName(QStringLiteral("settingsForm"));
  setWindowTitle(QStringLiteral("Settings"));

  // Lint engines.
  auto* lint = new QGroupBox(QStringLiteral("Lint engines (all enabled engines run, findings are merged)"), this);
  lint->setObjectName(QStringLiteral("lintGroup"));
  auto* lg = new QGridLayout(lint);
  int row = 0;
  // One row per engine. `row` carries on after the loop, so the option rows land below the last
  // engine.
  for (const auto& e : tools::EngineInfos()) {
    auto* chk = new QCheckBox(q(e.Name), lint);
    chk->setObjectName(q("engineCheck_" + e.Key));
    auto* ed = new QLineEdit(lint);
    ed->setObjectName(q("engineArgs_" + e.Key));
    ed->setToolTip(q(fmt::format("Extra arguments for {}; empty uses: {}", e.Name,
                                 e.DefaultArgs.empty() ? std::string("(none)") : e.DefaultArgs)));
    // What an empty field stands for, shown in it.
    ed->setPlaceholderText(q(e.DefaultArgs));
    engineChecks[e.Key] = chk;
    engineArgs[e.Key] = ed;
    lg->addWidget(chk, row, 0);
    // The arguments edit spans columns 1 to 3, lining up its right edge with the timeout and
    // change-check edits in column 3 below.
    lg->addWidget(ed, row, 1, 1, 3);
    ++row;
  }
  autoAfterChk = checkBox(lint, "autoAfterChk", "Re-lint automatically when a tracked file changes");
  lintTimeoutEd = numberEdit(lint, "lintTimeoutEd", 5);
  dirRecurseChk = checkBox(lint, "dirRecurseChk", "Directory scans (lint, format, TODO) include sub-directories");
  pollSecondsEd = numberEdit(lint, "pollSecondsEd", 5);
  lg->addWidget(autoAfterChk, row, 0, 1, 2);
  lg->addWidget(new QLabel(QStringLiteral("Lint timeout (s):"), lint), row, 2, Qt::AlignRight);
  lg->addWidget(lintTimeoutEd, row, 3);
  ++row;
  lg->addWidget(dirRecurseChk, row, 0, 1, 2);
  lg->addWidget(new QLabel(QStringLiteral("Change check (s, 0=off):"), lint), row, 2, Qt::AlignRight);
  lg->addWidget(pollSecondsEd, row, 3);
  // Only column 1 stretches, so extra width goes to the arguments edits.
  lg->setColumnStretch(1, 1);

  // Formatting and obfuscation.
  auto* fmtBox = new QGroupBox(QStringLiteral("Formatting and identifier obfuscation (verible)"), this);
  fmtBox->setObjectName(QStringLiteral("formatGroup"));
  auto* fg = new QGridLayout(fmtBox);
  indentCombo = new QComboBox(fmtBox);
  indentCombo->setObjectName(QStringLiteral("indentCombo"));
  // Index 0 is 2 spaces and index 1 is 4 spaces. load() and apply() both rely on this order.
  indentCombo->addItems({QStringLiteral("2 spaces"), QStringLiteral("4 spaces")});
  colLimitEd = numberEdit(fmtBox, "colLimitEd", 5);
  backupChk = checkBox(fmtBox, "backupChk", "Keep a .bak copy before overwriting");
  previewDiffChk = checkBox(fmtBox, "previewDiffChk", "Always show the diff before writing");
  fmtRecurseChk = checkBox(fmtBox, "fmtRecurseChk", "Whole-directory format includes sub-directories");
  obfPreserveChk =
      checkBox(fmtBox, "obfPreserveChk", "Obfuscate: keep module, port and parameter names (--preserve_interface)");
  auto* indentRow = new QHBoxLayout;
  indentRow->addWidget(new QLabel(QStringLiteral("Indent:"), fmtBox));
  indentRow->addWidget(indentCombo);
  indentRow->addSpacing(16);
  indentRow->addWidget(new QLabel(QStringLiteral("Column limit:"), fmtBox));
  indentRow->addWidget(colLimitEd);
  indentRow->addStretch(1);
  // The indent and column-limit controls share cell 0,0 through a nested row.
  fg->addLayout(indentRow, 0, 0);
  fg->addWidget(backupChk, 0, 1);
  fg->addWidget(previewDiffChk, 1, 0);
  fg->addWidget(fmtRecurseChk, 1, 1);
  fg->addWidget(obfPreserveChk, 2, 0, 1, 2);
  fg->setColumnStretch(0, 1);
  fg->setColumnStretch(1, 1);

  // TODO scan.
  auto* todoBox = new QGroupBox(QStringLiteral("TODO / FIXME scan"), this);
  todoBox->setObjectName(QStringLiteral("todoGroup"));
  auto* tg = new QGridLayout(todoBox);
  keywordsEd = makeEdit(todoBox, "keywordsEd");
  caseSensChk = checkBox(todoBox, "caseSensChk", "Case sensitive");
  commentsChk = checkBox(todoBox, "commentsChk", "Only inside comments");
  todoRecChk = checkBox(todoBox, "todoRecChk", "Include sub-directories");
  tg->addWidget(new QLabel(QStringLiteral("Keywords (comma separated):"), todoBox), 0, 0);
  tg->addWidget(keywordsEd, 0, 1, 1, 2);
  tg->addWidget(caseSensChk, 1, 0);
  tg->addWidget(commentsChk, 1, 1);
  tg->addWidget(todoRecChk, 1, 2);
  tg->setColumnStretch(1, 1);
  tg->setColumnStretch(2, 1);

  // Editor and backends.
  auto* edBox = new QGroupBox(QStringLiteral("External editor and backend arguments"), this);
  edBox->setObjectName(QStringLiteral("editorGroup"));
  auto* eg = new QGridLayout(edBox);
  editorCmdEd = makeEdit(edBox, "editorCmdEd");
  editorCmdEd->setToolTip(QStringLiteral("Program to run, e.g. code, gvim, notepad++"));
  editorArgsEd = makeEdit(edBox, "editorArgsEd");
  editorArgsEd->setToolTip(QStringLiteral(
      "Placeholders: {file} (full path), {relfile}, {name}, {dir}, {line}. Examples: -g {file}:{line} (VS Code), "
      "+{line} {file} (vim), {file} -n {line} (Notepad--), -n{line} {file} (Notepad++)"));
  iverilogArgsEd = makeEdit(edBox, "iverilogArgsEd");
  verilatorArgsEd = makeEdit(edBox, "verilatorArgsEd");
  const std::pair<const char*, QLineEdit*> edRows[] = {{"Editor command:", editorCmdEd},
                                                       {"Editor arguments:", editorArgsEd},
                                                       {"iverilog arguments:", iverilogArgsEd},
                                                       {"verilator arguments:", verilatorArgsEd}};
  int er = 0;
  // Label in column 0 and edit in column 1, one row per table entry.
  for (const auto& [caption, edit] : edRows) {
    eg->addWidget(new QLabel(QString::fromLatin1(caption), edBox), er, 0);
    eg->addWidget(edit, er, 1);
    ++er;
  }
  eg->setColumnStretch(1, 1);

  // Buttons and the status line.
  auto* bottom = new QWidget(this);
  bottom->setObjectName(QStringLiteral("SettingsButtonPanel"));
  auto* strip = new QHBoxLayout(bottom);
  strip->setContentsMargins(0, 4, 0, 0);
  auto* save = makeButton(bottom, "Save", "SaveBtn", true);
  auto* cancel = makeButton(bottom, "Cancel", "CancelBtn");
  status = makeStatusLabel(bottom);
  strip->addWidget(save);
  strip->addWidget(cancel);
  strip->addSpacing(12);
  strip->addWidget(status, 1);
  // Save goes through apply(), which closes the dialog only when every check passes. Otherwise the
  // reason stays in the status line and the dialog stays open.
  connect(save, &QPushButton::clicked, this, [this] { apply(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* page = new QVBoxLayout(this);
  page->addWidget(lint);
  page->addWidget(fmtBox);
  page->addWidget(todoBox);
  page->addWidget(edBox);
  // The stretch takes spare height, so the groups stay at the top and the buttons at the bottom.
  page->addStretch(1);
  page->addWidget(bottom);
  resize(766, 766);
}

// Refills every control from the configuration of the moment. It also clears any refusal left in
// the status line by an earlier apply().
void TSettingsForm::load() {
  const auto cfg = app_.cfg();
  const auto& c = *cfg;
  for (const auto& e : tools::EngineInfos()) {
    // Checked exactly when the engine's key is listed among the enabled engines.
    engineChecks[e.Key]->setChecked(std::ranges::find(c.Lint.Engines, e.Key) != c.Lint.Engines.end());
    engineArgs[e.Key]->setText(q(c.LintArgsFor(e.Key)));
  }
  autoAfterChk->setChecked(c.Lint.AutoAfterChange);
  dirRecurseChk->setChecked(c.Lint.DirectoryRecursive);
  lintTimeoutEd->setText(QString::number(c.Lint.TimeoutSec));
  pollSecondsEd->setText(QString::number(c.PollSeconds));
  colLimitEd->setText(QString::number(c.Format.ColumnLimit));
  // Any indent other than 4 shows as 2 spaces.
  indentCombo->setCurrentIndex(c.Format.Indent == 4 ? 1 : 0);
  backupChk->setChecked(c.Format.Backup);
  previewDiffChk->setChecked(c.Format.PreviewDiff);
  fmtRecurseChk->setChecked(c.Format.Recursive);
  obfPreserveChk->setChecked(c.Obfuscate.PreserveInterface);
  std::string keywords;
  for (const auto& k : c.Todo.Keywords) keywords += (keywords.empty() ? "" : ", ") + k;
  keywordsEd->setText(q(keywords));
  caseSensChk->setChecked(c.Todo.CaseSensitive);
  commentsChk->setChecked(c.Todo.CommentsOnly);
  todoRecChk->setChecked(c.Todo.Recursive);
  editorCmdEd->setText(q(c.Editor.Command));
  // One line that splits back into the same list.
  editorArgsEd->setText(q(c.Editor.Args ? tools::ShellJoin(*c.Editor.Args) : std::string()));
  iverilogArgsEd->setText(q(c.BackendArgsFor("iverilog")));
  verilatorArgsEd->setText(q(c.BackendArgsFor("verilator")));
  status->clear();
}

// Checks every field in order and stops at the first failure, leaving the configuration untouched.
// It then builds the new configuration, checks it against the load rules, publishes, saves, logs
// and refreshes the window. It accepts the dialog only after all of that.
bool TSettingsForm::apply() {
  // Reports the reason in the status line and returns false, so the dialog stays open with the
  // user's input intact.
  auto refuse = [this](const QString& why) {
    status->setText(why);
    return false;
  };
  const auto& engines = tools::EngineInfos();
  if (std::ranges::none_of(engines, [&](const auto& e) { return engineChecks[e.Key]->isChecked(); })) {
    return refuse(QStringLiteral("At least one lint engine must stay enabled."));
  }
  const long long timeout = settingsNumber(lintTimeoutEd->text());
  // Inclusive bounds 10 to 3600. An empty field yields -1 and fails here.
  if (timeout < 10 || timeout > 3600) {
    return refuse(
        QStringLiteral("Lint timeout must be between 10 and 3600 seconds (current: %1).").arg(lintTimeoutEd->text()));
  }
  const long long poll = settingsNumber(pollSecondsEd->text());
  // 0 is allowed and turns the change check off.
  if (poll < 0 || poll > 600) {
    return refuse(
        QStringLiteral("Change check interval must be 0..600 seconds (current: %1).").arg(pollSecondsEd->text()));
  }
  const long long colLimit = settingsNumber(colLimitEd->text());
  if (colLimit < 40 || colLimit > 400) {
    return refuse(QStringLiteral("Column limit must be between 40 and 400 (current: %1).").arg(colLimitEd->text()));
  }
  std::vector<std::string> keywords;
  const std::string keywordText = keywordsEd->text().toStdString();
  for (std::size_t start = 0; start <= keywordText.size();) {
    const std::size_t comma = std::min(keywordText.find(',', start), keywordText.size());
    std::string k(textutil::TrimSpace(std::string_view(keywordText).substr(start, comma - start)));
    if (!k.empty()) keywords.push_back(std::move(k));
    start = comma + 1;
  }
  // A text made only of commas and blanks leaves no keyword.
  if (keywords.empty()) return refuse(QStringLiteral("Give at least one TODO keyword."));
  const std::string editorCmd = trimmedText(editorCmdEd);
  if (editorCmd.empty()) return refuse(QStringLiteral("The editor command must not be empty."));

  // A new configuration, built whole from the current one.
  config::Config next = *app_.cfg();
  // Engines are rebuilt in EngineInfos order. Arguments are stored for every engine, enabled or
  // not, so disabling one keeps its arguments.
  next.Lint.Engines.clear();
  for (const auto& e : engines) {
    next.Lint.Args[e.Key] = trimmedText(engineArgs[e.Key]);
    if (engineChecks[e.Key]->isChecked()) next.Lint.Engines.push_back(e.Key);
  }
  next.Lint.AutoAfterChange = autoAfterChk->isChecked();
  next.Lint.DirectoryRecursive = dirRecurseChk->isChecked();
  next.Lint.TimeoutSec = timeout;
  next.PollSeconds = poll;
  // Maps the combo index back: 1 is 4, anything else is 2.
  next.Format.Indent = indentCombo->currentIndex() == 1 ? 4 : 2;
  next.Format.ColumnLimit = colLimit;
  next.Format.Backup = backupChk->isChecked();
  next.Format.PreviewDiff = previewDiffChk->isChecked();
  next.Format.Recursive = fmtRecurseChk->isChecked();
  next.Obfuscate.PreserveInterface = obfPreserveChk->isChecked();
  next.Todo.Keywords = std::move(keywords);
  next.Todo.CaseSensitive = caseSensChk->isChecked();
  next.Todo.CommentsOnly = commentsChk->isChecked();
  next.Todo.Recursive = todoRecChk->isChecked();
  next.Editor.Command = editorCmd;
  next.Editor.Args = tools::ShellFields(editorArgsEd->text().toStdString());
  next.BackendArgs["iverilog"] = trimmedText(iverilogArgsEd);
  next.BackendArgs["verilator"] = trimmedText(verilatorArgsEd);
  // Each key this dialog writes is checked with the load's own rule. The first broken one is
  // reported with its key and what it expects, and nothing is published.
  for (auto key : kWrittenKeys) {
    if (const config::Rule* broken = config::BrokenRule(next, key)) {
      return refuse(q(fmt::format("{} expects {}.", broken->Key, broken->Expects)));
    }
  }

  // Published whole: a task that took the old snapshot finishes with it.
  app_.PublishConfig(std::move(next));
  // Publishing comes first because SaveConfig writes the context's current configuration. If
  // saving fails, the new settings stay in effect and saved_ records false.
  saved_ = app_.SaveConfig();
  // FormatStatusText reads the configuration just published.
  app_.log("Settings", "configuration updated: " + app_.FormatStatusText());
  // No window means nothing to refresh.
  if (app::Window* w = app_.form()) {
    w->applyConfig();
    w->refreshAll();
  }
  // New keywords, so the list of an earlier scan is brought up to date.
  if (app_.todoScanned()) app_.ScanTodos("dir");
  // Accepted only after publishing, saving and refreshing have all run.
  accept();
  return true;
}

}  // namespace tarn::ui
