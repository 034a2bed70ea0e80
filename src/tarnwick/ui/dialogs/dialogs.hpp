#pragma once
// The main window's three modal dialogs, each made on first use, kept for
// the life of the window, given the configured UI font once and filled at
// every showing. In the GUI self-test with automatic confirmation the
// Settings and Toolchains dialogs apply what they loaded without being
// shown, and tell whether that succeeded.
#include <functional>
#include <memory>
#include <string>

#include "core/format/formatter.hpp"

class QDialog;
class QWidget;

namespace tarn::app {
class App;
}

namespace tarn::ui {

class TDiffForm;
class TSettingsForm;
class TToolchainsForm;

// Shows a modal dialog and gives its result code: the window's one seam
// for boxes and dialogs, which tests answer without showing anything.
using ExecDialog = std::function<int(QDialog&)>;

class Dialogs {
 public:
  // `owner` (the main window) parents every dialog; `exec` shows them (by
  // default QDialog::exec).
  Dialogs(app::App& app, QWidget* owner, ExecDialog exec = {});
  ~Dialogs();
  Dialogs(const Dialogs&) = delete;
  Dialogs& operator=(const Dialogs&) = delete;

  // True when closed by a successful Save (or, auto-confirmed, applied).
  bool showSettings();
  // True when closed by a successful Apply (or, auto-confirmed, applied).
  bool showToolchains();
  // True when closed with "Apply formatting".
  bool showDiff(const std::string& info, const format::FileResult& result);

  // The Tools menu's items: the dialog, then a log line that says whether
  // the change reached the configuration file.
  void settingsFromMenu();
  void toolchainsFromMenu();

  // Null until first shown.
  TSettingsForm* settingsForm() const { return settings_; }
  TToolchainsForm* toolchainsForm() const { return toolchains_; }
  TDiffForm* diffForm() const { return diff_; }

 private:
  TSettingsForm& settings();
  TToolchainsForm& toolchains();
  TDiffForm& diff();
  // The configured UI font, and a size that grows with it.
  void giveFont(QDialog* d) const;

  app::App& app_;
  QWidget* owner_;
  ExecDialog exec_;
  // Owned by `owner_` once made (Qt parent); deleted with it.
  TSettingsForm* settings_ = nullptr;
  TToolchainsForm* toolchains_ = nullptr;
  TDiffForm* diff_ = nullptr;
};

// The configured UI font on a window: the family when the name is not
// empty, the point size when it is 1 or more.
void applyUIFont(QWidget* w, const std::string& name, long long size);

}  // namespace tarn::ui
