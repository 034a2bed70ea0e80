#pragma once
// The Toolchains dialog: the MSYS2 and Git for Windows folders, and what the
// tool-chain report finds with them (the folders first, then PATH), with the
// verdict whether Verilator can build C++ models here. Apply stores the
// folders, saves the configuration, detects the tools again, logs the report
// and lets the App adapt Verilator's verilated.mk quietly.
#include <QDialog>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/tools/report.hpp"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tarn::app {
class App;
}

namespace tarn::ui {

class TToolchainsForm final : public QDialog {
  Q_OBJECT
 public:
  // The select-folder dialog: the chosen folder, "" when confirmed without
  // one, nothing when cancelled. By default a folder dialog owned by this
  // one.
  using FolderPicker =
      std::function<std::optional<QString>(QWidget* parent, const QString& title, const QString& start)>;

  TToolchainsForm(app::App& app, QWidget* parent = nullptr);

  // Both folders from the configuration (in the GUI self-test the
  // TARNWICK_SMOKE_MSYS2/GIT variables win), then refresh.
  void load();
  // The report for the folders as typed, and the verdict.
  void refresh();
  // Picks the MSYS2 (true) or Git folder, then refreshes.
  void browse(bool msys2);
  // Checks the folders, stores, saves, detects again, logs, repairs;
  // closes with acceptance. False, with the reason in the status line and
  // nothing stored, when a folder is refused.
  bool apply();
  // The dialog's layout in the log (GUI self-test).
  void logGeometry();
  // The last successful apply wrote the configuration file.
  bool saved() const { return saved_; }

  void setFolderPicker(FolderPicker pick) { pick_ = std::move(pick); }
  // How the folder dialog is shown (the window's seam for dialogs).
  void setExec(std::function<int(QDialog&)> exec) { exec_ = std::move(exec); }

  QLineEdit* msysEd = nullptr;
  QLineEdit* gitEd = nullptr;
  QPlainTextEdit* report = nullptr;
  QLabel* status = nullptr;

 protected:
  // The report's fixed-width text follows the dialog's font size.
  void changeEvent(QEvent* event) override;

 private:
  app::App& app_;
  QWidget* buttonStrip_ = nullptr;
  FolderPicker pick_;
  std::function<int(QDialog&)> exec_;
  bool saved_ = false;
};

// The report's lines for these rows and folder texts (trimmed): one line
// per row, then a line for each folder that reduces to another root.
std::vector<std::string> toolchainReportLines(const std::vector<tools::ToolchainRow>& rows,
                                              const std::string& msys2, const std::string& git);
// The text followed by blanks up to `width`, or by one blank when it is as
// long or longer.
std::string padRight(const std::string& text, std::size_t width);

}  // namespace tarn::ui
