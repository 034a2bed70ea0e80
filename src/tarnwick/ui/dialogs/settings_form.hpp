#pragma once
// The Settings dialog: lint engines and their arguments, lint time-out and
// change check, formatting, obfuscation, the TODO scan, the external editor
// and the backends' arguments. `load` shows the App's configuration; `apply`
// checks the fields in a fixed order, builds a new configuration, publishes
// it through the App (a task running meanwhile keeps the snapshot it took),
// saves it and brings the window up to date.
#include <QDialog>

#include <map>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace tarn::app {
class App;
}

namespace tarn::ui {

class TSettingsForm final : public QDialog {
  Q_OBJECT
 public:
  TSettingsForm(app::App& app, QWidget* parent = nullptr);

  // Every control from the App's configuration; the status line emptied.
  void load();
  // Checks, publishes, saves, refreshes, rescans; closes with acceptance.
  // False, with the reason in the status line and nothing changed, when a
  // field is refused.
  bool apply();
  // The last successful apply wrote the configuration file (false: the
  // new values hold only until the program ends).
  bool saved() const { return saved_; }

  // Controls, named as the configuration fields they show.
  std::map<std::string, QCheckBox*> engineChecks;  // engine key -> "run it"
  std::map<std::string, QLineEdit*> engineArgs;    // engine key -> lint.args entry
  QCheckBox* autoAfterChk = nullptr;
  QCheckBox* dirRecurseChk = nullptr;
  QLineEdit* lintTimeoutEd = nullptr;
  QLineEdit* pollSecondsEd = nullptr;
  QComboBox* indentCombo = nullptr;
  QLineEdit* colLimitEd = nullptr;
  QCheckBox* backupChk = nullptr;
  QCheckBox* previewDiffChk = nullptr;
  QCheckBox* fmtRecurseChk = nullptr;
  QLineEdit* keywordsEd = nullptr;
  QCheckBox* caseSensChk = nullptr;
  QCheckBox* commentsChk = nullptr;
  QCheckBox* todoRecChk = nullptr;
  QCheckBox* obfPreserveChk = nullptr;
  QLineEdit* editorCmdEd = nullptr;
  QLineEdit* editorArgsEd = nullptr;
  QLineEdit* iverilogArgsEd = nullptr;
  QLineEdit* verilatorArgsEd = nullptr;
  QLabel* status = nullptr;

 private:
  app::App& app_;
  bool saved_ = false;
};

// What the Settings dialog accepts for a number field: the digits 0 to 9
// with blanks around them; -1 for anything else, blanks alone included.
long long settingsNumber(const QString& text);

}  // namespace tarn::ui
