#pragma once
// A main window that does nothing, for the benchmarks of the window
// program's core: the App queues its lines instead of printing them.
#include <string>
#include <vector>

#include "tarnwick/app/window.hpp"

namespace tarn::bench {

class NullWindow final : public tarn::app::Window {
 public:
  void appendLogLines(const std::vector<std::string>&) override {}
  void setBusy(bool) override {}
  void refreshStatus() override {}
  void showPage(tarn::app::Page) override {}
  void showProblemsFromReport() override {}
  void fillTodoList() override {}
  void applyConfig() override {}
  void refreshAll() override {}
  void refreshFileList() override {}
  void updateCommandPreview() override {}
  void refreshDirList() override {}
  BrowserSelection browserSelection() override { return {}; }
  std::string currentTabPath() override { return {}; }
  std::vector<std::string> openFilePaths() override { return {}; }
  void openInView(const std::string&, int, int) override {}
  void reloadIfOpen(const std::string&) override {}
  void saveGeometry(tarn::config::Window&) override {}
  bool showDiff(const std::string&, const tarn::format::FileResult&) override { return false; }
};

}  // namespace tarn::bench
