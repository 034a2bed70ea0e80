#pragma once
// Every message box, question, prompt and file chooser of the editor goes
// through this one service, parented to the editor window, so tests can
// answer them and no headless run can hang on a dialog.
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QWidget;

namespace quill {

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // The page's alert.
  virtual void alert(QWidget* parent, const QString& text) = 0;
  // The page's prompt: the answer, or nullopt when cancelled.
  virtual std::optional<QString> prompt(QWidget* parent, const QString& text, const QString& value) = 0;
  // A question with Yes and Cancel; true only for Yes.
  virtual bool askYes(QWidget* parent, const QString& text) = 0;
  // A file to open, starting in startDir and offering the extensions the
  // page accepts (".v", ".py", ...); empty when none was chosen.
  virtual QString chooseFile(QWidget* parent, const QString& startDir, const QStringList& extensions) = 0;
};

// The desktop's own dialogs.
std::unique_ptr<Dialogs> NativeDialogs();

}  // namespace quill
