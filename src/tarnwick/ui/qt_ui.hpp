#pragma once
// The toolkit services of the window program in Qt: message boxes,
// questions, input queries and file dialogs, all parented to the main
// window and all run through one seam (`exec`), so a test answers every box
// and dialog without showing it and no headless run can hang; the hand-off
// of work to the UI thread for the App's tasks; and the wait cursor. The
// dialogs of the window use the same object.
#include <QCursor>
#include <QGuiApplication>
#include <QObject>
#include <QPointer>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "tarnwick/app/ui_services.hpp"

class QDialog;
class QWidget;

namespace tarn::ui {

class QtUi : public QObject, public app::UiServices {
  Q_OBJECT
 public:
  // Made on the UI thread, which it then stands for.
  QtUi();
  ~QtUi() override;

  // The window every box is parented to (the main window).
  void setWindow(QWidget* window);
  QWidget* window() const { return window_; }

  // ---- app::UiServices ----
  void message(std::string_view text) override;
  bool confirm(std::string_view text) override;
  std::optional<std::string> saveFile(const app::SaveDialogRequest& req) override;
  bool post(std::function<void()> fn) override;
  bool runAndWait(const std::function<void()>& fn) override;
  bool onUiThread() const override;

  // A box of text set in the fixed-width font, unwrapped (tables, lists of
  // keys), sized to the text as far as the screen allows and scrollable.
  void messageFixed(std::string_view text);
  // An input query; the text as typed, or nothing when cancelled.
  std::optional<std::string> askText(std::string_view title, std::string_view prompt, std::string_view proposed);
  // A select-folder dialog starting in `startDir`; nothing when cancelled.
  std::optional<std::string> chooseFolder(std::string_view title, const std::string& startDir);

  // Shows a modal dialog and gives its result code: every box and dialog of
  // the window program goes through here. Tests override it to answer.
  virtual int exec(QDialog& dialog);

  // The event loop has ended (or the window has gone): queued work is
  // dropped, callers waiting in runAndWait get false, later calls are
  // refused.
  void end();
  bool ended() const;

  // The wait cursor for the life of the object (synchronous work on the UI
  // thread, such as a probe the user waits for).
  // Inline, so the dialogs module uses it without linking the window.
  class WaitCursor {
   public:
    WaitCursor() { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
  };

 private:
  void showMessage(std::string_view text);
  void showTextBox(std::string_view text);

  // What a task waiting in runAndWait still needs after this object is
  // gone: it holds its own reference.
  struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    bool ended = false;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  QPointer<QWidget> window_;
};

// The program's title in box captions.
inline constexpr std::string_view kBoxTitle = "Tarnwick";

}  // namespace tarn::ui
