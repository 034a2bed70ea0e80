#pragma once
// What the application core needs of the main window. The window code (the
// Qt main window, or a test's recording stand-in) implements it; the App
// calls it on the UI thread only: from the UI tick, from the structural work
// the tick hands to the UI thread, from window event handlers, or through a
// run-and-wait call from a task.
#include <string>
#include <vector>

#include "core/config/config.hpp"
#include "core/format/formatter.hpp"

namespace tarn::app {

// The bottom pages.
enum class Page { Log = 0, Problems = 1, Todo = 2 };

class Window {
 public:
  virtual ~Window() = default;

  // Appends the lines to the Log page in order (at most 200 per tick).
  virtual void appendLogLines(const std::vector<std::string>& lines) = 0;
  // Enables the job buttons when idle, Cancel when busy; nothing when the
  // state already shows.
  virtual void setBusy(bool busy) = 0;
  // Rebuilds the status bar from the App.
  virtual void refreshStatus() = 0;
  // Selects a bottom page.
  virtual void showPage(Page page) = 0;
  // Refills the Problems page from the App's report and brings it to front.
  virtual void showProblemsFromReport() = 0;
  // Refills the TODO page from the App's markers.
  virtual void fillTodoList() = 0;
  // Puts the App's configuration into the controls (backend, arguments,
  // filters, command preview).
  virtual void applyConfig() = 0;
  // The file browser, the file list, the command preview and the status bar.
  virtual void refreshAll() = 0;
  virtual void refreshFileList() = 0;
  virtual void updateCommandPreview() = 0;
  // Refills the file browser for the App's working folder.
  virtual void refreshDirList() = 0;

  // The selected file-browser entry.
  struct BrowserSelection {
    std::string path;  // empty when nothing (or "..") is selected
    bool isFile = false;
    bool isFolder = false;
  };
  virtual BrowserSelection browserSelection() = 0;
  // The file of the selected source tab; empty when none is selected.
  virtual std::string currentTabPath() = 0;
  // The files of the open source tabs, in tab order.
  virtual std::vector<std::string> openFilePaths() = 0;
  // Selects (or opens, read-only) a tab of the file and moves to the line
  // and column when the line is above 0. A read error is the window's to
  // report.
  virtual void openInView(const std::string& path, int line, int col) = 0;
  // Reads the file again into the tab that shows it, if any.
  virtual void reloadIfOpen(const std::string& path) = 0;
  // Copies the window's size and splitter positions into `w`.
  virtual void saveGeometry(config::Window& w) = 0;
  // The modal format preview; true when it was closed with "Apply formatting".
  virtual bool showDiff(const std::string& info, const format::FileResult& result) = 0;
};

}  // namespace tarn::app
