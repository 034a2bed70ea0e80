#pragma once
// The format preview: the unified diff of a formatting run before any file
// is written, with a line on which files would be rewritten and whether
// backups come first. "Apply formatting" accepts; "Cancel", Esc and the
// close box decline.
#include <QDialog>

#include "core/format/formatter.hpp"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace tarn::ui {

class TDiffForm final : public QDialog {
  Q_OBJECT
 public:
  explicit TDiffForm(QWidget* parent = nullptr);

  // Caption, info text and diff of this showing; the view starts at the
  // first line. Does not show the dialog.
  void fill(const std::string& info, const format::FileResult& result);

  QLabel* info() const { return info_; }
  QPlainTextEdit* memo() const { return memo_; }
  QPushButton* applyButton() const { return apply_; }
  QPushButton* closeButton() const { return close_; }

 private:
  QLabel* info_ = nullptr;
  QPlainTextEdit* memo_ = nullptr;
  QPushButton* apply_ = nullptr;
  QPushButton* close_ = nullptr;
};

}  // namespace tarn::ui
