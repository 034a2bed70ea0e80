// The Toolchains dialog.
#include "tarnwick/ui/dialogs/toolchains_form.hpp"

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "core/platform/platform.hpp"
#include "core/textutil/textutil.hpp"
#include "core/tools/env.hpp"
#include "core/tools/toolchain_dirs.hpp"
#include "tarnwick/app/app.hpp"
#include "tarnwick/app/cli.hpp"
#include "tarnwick/app/process.hpp"
#include "tarnwick/app/text.hpp"
#include "tarnwick/ui/dialogs/parts.hpp"
#include "tarnwick/ui/qt_ui.hpp"
#include "tarnwick/ui/widgets.hpp"

namespace tarn::ui {

namespace {

// Counts UTF-8 code points by skipping the continuation bytes (10xxxxxx). For example, "é" is two
// bytes, and only the first byte is counted, giving one code point.
std::size_t codePoints(const std::string& s) {
  return static_cast<std::size_t>(std::ranges::count_if(s, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

// Pads by code points rather than bytes, so multibyte names line up in the fixed-width report.
// "g++" to width 20 gets 17 blanks. A 20-character name gets one blank, so the columns still stay
// apart.
std::string padRight(const std::string& text, std::size_t width) {
  const std::size_t n = codePoints(text);
  return text + std::string(n < width ? width - n : 1, ' ');
}

// A found row (Path not empty) shows the name in 20 columns, "ok" padded to 9, the first trimmed
// line of its version (or "-") in 34 columns, and the path. A missing row shows "missing" and its
// note, with no path column.
std::vector<std::string> toolchainReportLines(const std::vector<tools::ToolchainRow>& rows,
                                              const std::string& msys2, const std::string& git) {
  std::vector<std::string> lines;
  for (const auto& row : rows) {
    if (!row.Path.empty()) {
      const std::string version = textutil::FirstLineTrimmed(row.Version);
      lines.push_back(padRight(row.Name, 20) + "ok       " + padRight(version.empty() ? "-" : version, 34) + row.Path);
    } else {
      lines.push_back(padRight(row.Name, 20) + "missing  " + row.Note);
    }
  }
  if (!msys2.empty()) {
    // A reduction line appears only when normalizing changes the text. "/opt/msys64/ucrt64/bin"
    // gives "reduced to: /opt/msys64", while "/opt/msys64" adds no line.
    if (const std::string root = tools::NormalizeMSYS2Root(msys2); root != msys2) {
      lines.push_back("MSYS2 path reduced to: " + root);
    }
  }
  if (!git.empty()) {
    if (const std::string root = tools::NormalizeGitRoot(git); root != git) {
      lines.push_back("Git path reduced to: " + root);
    }
  }
  return lines;
}

TToolchainsForm::TToolchainsForm(app::App& app, QWidget* parent)
    : QDialog(parent), app_(app), exec_([](QDialog& d) { return d.exec(); }) {
  pick_ = [this](QWidget* owner, const QString& title, const QString& start) -> std::optional<QString> {
    QFileDialog dlg(owner, title, start);
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setFileMode(QFileDialog::Directory);
    dlg.setOption(QFileDialog::ShowDirsOnly, true);
    // A cancel gives nullopt. An acceptance with nothing selected gives an empty QString, which
    // browse treats as "refresh only".
    if (exec_(dlg) != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dlg.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.front();
  };
  setObjectName(QStringLiteral("toolchainsForm"));
  setWindowTitle(QStringLiteral("Toolchains (verilator backend)"));

  // Labels go in column 0, the edits in column 1 (the only stretching column), the Browse buttons
  // in column 2. The hint spans columns 1 and 2 under the edits.
  auto* folders = new QGridLayout;
  msysEd = makeEdit(this, "msysEd");
  gitEd = makeEdit(this, "gitEd");
  auto* msysBrowse = makeButton(this, "Browse...", "msysBrowseBtn");
  auto* gitBrowse = makeButton(this, "Browse...", "gitBrowseBtn");
  folders->addWidget(new QLabel(QStringLiteral("MSYS2 installation"), this), 0, 0);
  folders->addWidget(msysEd, 0, 1);
  folders->addWidget(msysBrowse, 0, 2);
  folders->addWidget(new QLabel(QStringLiteral("Git for Windows"), this), 1, 0);
  folders->addWidget(gitEd, 1, 1);
  folders->addWidget(gitBrowse, 1, 2);
  auto* hint = new QLabel(QStringLiteral("MSYS2 root (has ucrt64/bin)  -  Git root (has usr/bin)"), this);
  hint->setObjectName(QStringLiteral("rootHint"));
  folders->addWidget(hint, 2, 1, 1, 2);
  folders->setColumnStretch(1, 1);
  connect(msysBrowse, &QPushButton::clicked, this, [this] { browse(true); });
  connect(gitBrowse, &QPushButton::clicked, this, [this] { browse(false); });

  // Columns padded with blanks line up only in a fixed-width face.
  report = makeReadOnlyMemo(this, "report", monoFont(font().pointSize()));
  report->setMinimumHeight(160);

  // The strip is kept as a member so that logGeometry can measure where it starts relative to the
  // report.
  buttonStrip_ = new QWidget(this);
  buttonStrip_->setObjectName(QStringLiteral("ToolchainsButtonPanel"));
  auto* strip = new QHBoxLayout(buttonStrip_);
  strip->setContentsMargins(0, 4, 0, 0);
  auto* applyBtn = makeButton(buttonStrip_, "Apply", "ApplyBtn", true);
  auto* again = makeButton(buttonStrip_, "Look again", "LookAgainBtn");
  auto* cancel = makeButton(buttonStrip_, "Cancel", "CancelBtn");
  status = makeStatusLabel(buttonStrip_);
  strip->addWidget(applyBtn);
  strip->addWidget(again);
  strip->addWidget(cancel);
  strip->addSpacing(12);
  // The status label takes all the width the buttons leave, so long verdicts and refusal texts
  // have room.
  strip->addWidget(status, 1);
  connect(applyBtn, &QPushButton::clicked, this, [this] { apply(); });
  connect(again, &QPushButton::clicked, this, [this] { refresh(); });
  // Cancel rejects directly. Apply accepts only once its checks pass, inside apply itself.
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* page = new QVBoxLayout(this);
  page->addLayout(folders);
  page->addSpacing(6);
  page->addWidget(new QLabel(QStringLiteral("What was found:"), this));
  page->addWidget(report, 1);
  page->addWidget(buttonStrip_);
  resize(760, 456);
}

void TToolchainsForm::changeEvent(QEvent* event) {
  // report is null until the constructor creates it, and a font change may arrive before then.
  if (event->type() == QEvent::FontChange && report != nullptr) report->setFont(monoFont(font().pointSize()));
  QDialog::changeEvent(event);
}

// Reads one configuration snapshot. In the self-test, a variable that is blank after trimming,
// such as " ", leaves the configured folder in place.
void TToolchainsForm::load() {
  const auto cfg = app_.cfg();
  std::string msys2 = cfg->Toolchains.MSYS2;
  std::string git = cfg->Toolchains.Git;
  if (app::guiSelfTest) {
    auto fromEnv = [](const char* name, std::string& into) {
      const std::string v(textutil::TrimSpace(platform::getEnv(name).value_or("")));
      if (!v.empty()) into = v;
    };
    fromEnv("TARNWICK_SMOKE_MSYS2", msys2);
    fromEnv("TARNWICK_SMOKE_GIT", git);
  }
  msysEd->setText(q(msys2));
  gitEd->setText(q(git));
  refresh();
}

// The report uses the edits' text trimmed, so the typed blanks around a folder never reach the
// tool search.
void TToolchainsForm::refresh() {
  const std::string msys2 = trimmedText(msysEd);
  const std::string git = trimmedText(gitEd);
  std::vector<tools::ToolchainRow> rows;
  {
    // The wait cursor covers only the report call; the scope ends before the text and verdict are
    // set.
    const QtUi::WaitCursor wait;
    rows = tools::ToolchainReport(msys2, git, app_.exeDir());
  }
  QStringList lines;
  for (const auto& l : toolchainReportLines(rows, msys2, git)) lines << q(l);
  report->setPlainText(lines.join(QLatin1Char('\n')));
  status->setText(tools::ToolchainReportReady(rows)
                      ? QStringLiteral("complete: verilator can build C++ models here")
                      : QStringLiteral("incomplete: verilator needs a compiler, make and a POSIX shell"));
}

// The picker starts in the typed folder when that folder exists, else in the program's folder.
// With neither, the start is empty.
void TToolchainsForm::browse(bool msys2) {
  QLineEdit* edit = msys2 ? msysEd : gitEd;
  const std::string current = trimmedText(edit);
  QString start;
  if (!current.empty() && tools::dirExists(current)) {
    start = q(current);
  } else if (!app_.exeDir().empty()) {
    start = q(app_.exeDir());
  }
  const QString title = msys2 ? QStringLiteral("Select the MSYS2 folder (the one that contains ucrt64/bin)")
                              : QStringLiteral("Select the Git for Windows folder (the one that contains usr/bin)");
  const std::optional<QString> chosen = pick_(this, title, start);
  // On a cancel, neither the edit nor the report changes. An empty confirmation keeps the edit and
  // only refreshes.
  if (!chosen) return;
  // Kept as picked: the report says when it reduces to another root.
  if (!chosen->isEmpty()) edit->setText(*chosen);
  refresh();
}

bool TToolchainsForm::apply() {
  const std::string msys2 = trimmedText(msysEd);
  const std::string git = trimmedText(gitEd);
  // An empty folder is allowed and means none. MSYS2 is checked before Git, so only the first
  // refusal is reported, and nothing is stored.
  for (const auto& [label, text] : {std::pair{"MSYS2", msys2}, std::pair{"Git", git}}) {
    if (!text.empty() && !tools::dirExists(text)) {
      status->setText(q(fmt::format("{} path is not a directory: {}", label, text)));
      return false;
    }
  }

  const QtUi::WaitCursor wait;
  // Published whole; the file follows.
  config::Config next = *app_.cfg();
  next.Toolchains.MSYS2 = msys2;
  next.Toolchains.Git = git;
  app_.PublishConfig(std::move(next));
  // saved_ holds this apply's result: a later failed save sets it back to false.
  saved_ = app_.SaveConfig();
  // After a failed save the file still holds the old folders: reading it
  // back would drop the ones just applied and every other change not yet
  // saved, so the tools are detected again from the configuration in
  // memory. A reload that cannot read the file back does the same.
  if (!saved_ || !app_.ReloadConfig()) app_.RedetectTools();
  if constexpr (!platform::kWindows) {
    // Outside Windows, the note is logged only when at least one folder was given.
    if (!msys2.empty() || !git.empty()) app_.logf("Toolchain", "note: {}", tools::kFoldersRecordedNote);
  }
  app_.logf("Toolchain", "MSYS2 {}", app::orNone(msys2));
  app_.logf("Toolchain", "Git   {}", app::orNone(git));
  // The report is run again for the applied folders, so the log reflects them rather than what the
  // dialog last showed.
  for (const auto& row : tools::ToolchainReport(msys2, git, app_.exeDir())) {
    if (!row.Path.empty()) {
      app_.logf("Toolchain", "{} -> {}", row.Name, row.Path);
    } else {
      app_.logf("Toolchain", "missing: {} ({})", row.Name, row.Note);
    }
  }
  app_.repairVerilatorBuildPathsQuiet();
  // The dialog is accepted and true is returned even when the save failed; saved() tells the
  // caller which case it was.
  accept();
  return true;
}

void TToolchainsForm::logGeometry() {
  // Laid out at its size as it would be shown, without showing it.
  layOutUnshown(this);
  const QRect client = rect();
  // Maps a widget's top-left into dialog coordinates, so every box is measured in the same frame
  // as the client rectangle.
  auto box = [this](const QWidget* w) { return QRect(w->mapTo(this, QPoint(0, 0)), w->size()); };
  app_.logf("Toolchains", "dialog client {}x{}", client.width(), client.height());
  const std::pair<const char*, QRect> boxes[] = {
      {"MSYS2 edit", box(msysEd)}, {"Git edit", box(gitEd)}, {"report", box(report)}};
  for (const auto& [name, r] : boxes) {
    app_.logf("Toolchains", "  {:<12} x={}..{} y={}..{}", name, r.left(), r.left() + r.width(), r.top(),
              r.top() + r.height());
  }
  const QRect rep = box(report);
  const int stripTop = box(buttonStrip_).top();
  const int reportEnd = rep.top() + rep.height();
  // An overlap means the button strip starts above the report's bottom edge.
  app_.logf("Toolchains", "  report ends at y={}, button strip starts at y={}, overlap={}", reportEnd, stripTop,
            stripTop < reportEnd);
  const QRect m = box(msysEd);
  const QRect g = box(gitEd);
  const int editsEnd = m.left() + m.width();
  app_.logf("Toolchains", "  edits end at x={}, client width={}, clipped={}", editsEnd, client.width(),
            editsEnd > client.width() || g.left() + g.width() > client.width());
}

}  // namespace tarn::ui
