// The format preview dialog.
#include "tarnwick/ui/dialogs/diff_form.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <filesystem>

#include "tarnwick/ui/dialogs/parts.hpp"
#include "tarnwick/ui/widgets.hpp"

namespace tarn::ui {

// Built once and kept; fill() sets each showing's texts, so the constructor sets only layout,
// fonts and wiring. The info line sits on top, the diff takes all spare height, and the button
// strip sits at the bottom.
TDiffForm::TDiffForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("diffForm"));
  setWindowTitle(QStringLiteral("Format preview"));
  resize(1020, 700);

  info_ = new QLabel(this);
  info_->setObjectName(QStringLiteral("Info"));
  info_->setWordWrap(true);
  info_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  info_->setContentsMargins(8, 6, 8, 6);

  // The fixed-width face keeps the diff's columns aligned under the leading - and +. Tab moves
  // focus out of the read-only text instead of being typed into it.
  memo_ = makeReadOnlyMemo(this, "Memo", monoFont(10));
  memo_->setTabChangesFocus(true);

  auto* bottom = new QWidget(this);
  bottom->setObjectName(QStringLiteral("DiffButtonPanel"));
  auto* strip = new QHBoxLayout(bottom);
  strip->setContentsMargins(10, 8, 10, 8);
  // Apply is the default button, so Enter accepts.
  apply_ = makeButton(bottom, "Apply formatting", "ApplyBtn", true);
  close_ = makeButton(bottom, "Cancel", "CloseBtn");
  auto* legend = new QLabel(QStringLiteral("- lines are the current file, + lines are the formatted result"), bottom);
  strip->addWidget(apply_);
  strip->addWidget(close_);
  strip->addSpacing(12);
  strip->addWidget(legend, 1);
  // Apply accepts and Cancel rejects. Esc and the close box reject through QDialog's own handling,
  // so every way out except Apply declines.
  connect(apply_, &QPushButton::clicked, this, &QDialog::accept);
  connect(close_, &QPushButton::clicked, this, &QDialog::reject);

  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  page->addWidget(info_);
  // Stretch factor 1 gives the diff every pixel the info line and the button strip do not take.
  page->addWidget(memo_, 1);
  page->addWidget(bottom);
}

void TDiffForm::fill(const std::string& info, const format::FileResult& result) {
  // Only the last path component goes into the caption: "rtl/top.v" gives "Format preview -
  // top.v". A label with no separator, such as "3 file(s) in rtl", is kept whole.
  setWindowTitle(QStringLiteral("Format preview - ") +
                 QString::fromStdString(std::filesystem::path(result.File).filename().string()));
  info_->setText(q(info));
  memo_->setPlainText(q(result.Diff));
  // Every showing starts at the top left, whatever the last one was scrolled to.
  memo_->moveCursor(QTextCursor::Start);
  // moveCursor only scrolls far enough to show the cursor, so both bars are reset explicitly to
  // undo a previous showing's scroll position.
  memo_->verticalScrollBar()->setValue(0);
  memo_->horizontalScrollBar()->setValue(0);
  // Focus goes to Apply rather than to the text.
  apply_->setFocus();
}

}  // namespace tarn::ui
