#pragma once
// The toolkit services the application core uses beside the window: message
// boxes and questions (parented to the main window, so no headless run can
// hang on a stray box), the save dialog, and the hand-off of work to the UI
// thread. The Qt main window implements it; tests use a fake UI thread that
// they pump.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarn::app {

struct SaveDialogRequest {
  std::string filter;      // "Markdown (*.md)|*.md|All files (*.*)|*.*"
  std::string defaultExt;  // without the dot
  std::string fileName;    // proposed name
  std::string initialDir;
};

class UiServices {
 public:
  virtual ~UiServices() = default;

  // A modal message box. UI thread only.
  virtual void message(std::string_view text) = 0;
  // A modal question with the buttons Yes and Cancel; true only for Yes.
  // UI thread only.
  virtual bool confirm(std::string_view text) = 0;
  // A modal save dialog; the chosen path, or nothing when cancelled.
  // UI thread only.
  virtual std::optional<std::string> saveFile(const SaveDialogRequest& req) = 0;

  // Queues `fn` to run on the UI thread from the event loop, also when
  // called there (it never runs inside the caller). False, and `fn` is
  // dropped, once the event loop has ended.
  virtual bool post(std::function<void()> fn) = 0;
  // Runs `fn` on the UI thread and waits until it has run: at once when
  // called on the UI thread (a queued call would wait for itself), else as a
  // blocking queued call. False, without running `fn`, once the event loop
  // has ended (such a call would never return).
  virtual bool runAndWait(const std::function<void()>& fn) = 0;
  // The calling thread is the UI thread.
  virtual bool onUiThread() const = 0;
};

}  // namespace tarn::app
