#pragma once
// A main window that records what the application core asks of it, for
// tests without a toolkit. Called on the UI thread only, like the real one.
#include <algorithm>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "tarnwick/app/smoke.hpp"
#include "tarnwick/app/window.hpp"

namespace tarn::testsupport {

class FakeWindow final : public app::Window {
 public:
  // Every call by name, in order ("setBusy", "reloadIfOpen", ...).
  std::vector<std::string> calls;
  // Arguments worth checking.
  std::vector<std::vector<std::string>> appended;  // one entry per appendLogLines
  std::vector<bool> busyStates;
  std::vector<std::string> reloaded;
  std::vector<app::Page> pages;
  struct Opened {
    std::string path;
    int line;
    int col;
  };
  std::vector<Opened> opened;
  std::vector<std::string> diffInfos;
  std::vector<format::FileResult> diffs;  // the previews shown, with diffInfos

  // What the window answers.
  std::vector<std::string> openTabs;
  std::string currentTab;
  BrowserSelection selection;
  bool acceptDiff = false;
  config::Window geometry;

  // Every line appended to the Log page so far, in order.
  std::vector<std::string> logLines() const {
    std::vector<std::string> all;
    for (const auto& batch : appended) all.insert(all.end(), batch.begin(), batch.end());
    return all;
  }
  int count(const std::string& call) const {
    return static_cast<int>(std::ranges::count(calls, call));
  }

  void appendLogLines(const std::vector<std::string>& lines) override {
    calls.emplace_back("appendLogLines");
    appended.push_back(lines);
  }
  void setBusy(bool busy) override {
    calls.emplace_back("setBusy");
    busyStates.push_back(busy);
  }
  void refreshStatus() override { calls.emplace_back("refreshStatus"); }
  void showPage(app::Page page) override {
    calls.emplace_back("showPage");
    pages.push_back(page);
  }
  void showProblemsFromReport() override { calls.emplace_back("showProblemsFromReport"); }
  void fillTodoList() override { calls.emplace_back("fillTodoList"); }
  void applyConfig() override { calls.emplace_back("applyConfig"); }
  void refreshAll() override { calls.emplace_back("refreshAll"); }
  void refreshFileList() override { calls.emplace_back("refreshFileList"); }
  void updateCommandPreview() override { calls.emplace_back("updateCommandPreview"); }
  void refreshDirList() override { calls.emplace_back("refreshDirList"); }
  BrowserSelection browserSelection() override { return selection; }
  std::string currentTabPath() override { return currentTab; }
  std::vector<std::string> openFilePaths() override { return openTabs; }
  void openInView(const std::string& path, int line, int col) override {
    calls.emplace_back("openInView");
    opened.push_back({path, line, col});
  }
  void reloadIfOpen(const std::string& path) override {
    calls.emplace_back("reloadIfOpen");
    reloaded.push_back(path);
  }
  void saveGeometry(config::Window& w) override {
    calls.emplace_back("saveGeometry");
    w = geometry;
  }
  bool showDiff(const std::string& info, const format::FileResult& preview) override {
    calls.emplace_back("showDiff");
    diffInfos.push_back(info);
    diffs.push_back(preview);
    return acceptDiff;
  }
};

// The self-test's side of the window: records the checks and commands the
// script asks for and answers with set values.
class FakeSmokeWindow final : public app::SmokeWindow {
 public:
  std::vector<std::string> calls;  // by name, in order; a browser mode as "smokeBrowserMode:<n>"
  int browserWidth = 300;
  int sourceWidth = 500;
  bool toolchainsApplied = true;
  std::optional<app::SmokeBox> preserveBox;

  void smokeHighlightReport() override { calls.emplace_back("smokeHighlightReport"); }
  void smokeBrowserMode(app::browserFilter mode) override {
    calls.push_back("smokeBrowserMode:" + std::to_string(static_cast<int>(mode)));
  }
  void smokeLayoutReport() override { calls.emplace_back("smokeLayoutReport"); }
  void toggleBrowser() override {
    calls.emplace_back("toggleBrowser");
    std::swap(browserWidth, collapsedWidth_);
  }
  int browserPanelWidth() override { return browserWidth; }
  int sourcePanelWidth() override { return sourceWidth; }
  void toggleHighlight() override { calls.emplace_back("toggleHighlight"); }
  bool showSettings() override {
    calls.emplace_back("showSettings");
    return true;
  }
  bool showToolchains() override {
    calls.emplace_back("showToolchains");
    return toolchainsApplied;
  }
  std::optional<app::SmokeBox> settingsPreserveBox() override { return preserveBox; }

 private:
  int collapsedWidth_ = 90;
};

}  // namespace tarn::testsupport
