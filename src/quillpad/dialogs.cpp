/*
 * Shows the editor's messages, questions, prompts and file choosers with Qt's standard static
 * dialogs, each titled with the product name. NativeDialogs hands the caller a fresh instance that
 * it owns.
 */
#include "quillpad/dialogs.hpp"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

#include "quillpad/text.hpp"

namespace quill {

namespace {

// The explicit size lets the conversion work from the view without needing a terminating null.
QString product() { return QString::fromUtf8(kProductName.data(), static_cast<qsizetype>(kProductName.size())); }

class nativeDialogs final : public Dialogs {
 public:
  void alert(QWidget* parent, const QString& text) override {
    QMessageBox::information(parent, product(), text);
  }

  std::optional<QString> prompt(QWidget* parent, const QString& text, const QString& value) override {
    bool ok = false;
    QString answer = QInputDialog::getText(parent, product(), text, QLineEdit::Normal, value, &ok);
    // Cancel gives nullopt even when text was typed; OK with an empty field returns an empty
    // string.
    if (!ok) return std::nullopt;
    return answer;
  }

  bool askYes(QWidget* parent, const QString& text) override {
    // Cancel is the default button; any outcome other than Yes, including closing the box, gives
    // false.
    return QMessageBox::question(parent, product(), text, QMessageBox::Yes | QMessageBox::Cancel,
                                 QMessageBox::Cancel) == QMessageBox::Yes;
  }

  QString chooseFile(QWidget* parent, const QString& startDir, const QStringList& extensions) override {
    QStringList patterns;
    for (const QString& ext : extensions) {
      // Only dot-led entries become patterns. For {".v", "text/x-python", ".py"} the filter is
      // "Source files (*.v *.py);;All files (*)", and with none it is just "All files (*)".
      if (ext.startsWith(QLatin1Char('.'))) patterns << QLatin1Char('*') + ext;
    }
    QString filter;
    if (!patterns.isEmpty()) filter = QStringLiteral("Source files (%1);;").arg(patterns.join(QLatin1Char(' ')));
    filter += QStringLiteral("All files (*)");
    return QFileDialog::getOpenFileName(parent, QStringLiteral("Open"), startDir, filter);
  }
};

}  // namespace

std::unique_ptr<Dialogs> NativeDialogs() { return std::make_unique<nativeDialogs>(); }

}  // namespace quill
