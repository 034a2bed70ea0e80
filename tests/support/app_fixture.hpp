#pragma once
// Test fixture of the App tests: an App on a recording window and a fake UI
// thread (this test's thread), with its configuration and tool set given by
// the test instead of read and detected.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "core/tools/detect.hpp"
#include "fake_ui.hpp"
#include "fake_window.hpp"
#include "tarnwick/app/app.hpp"
#include "testsupport.hpp"

namespace tarn::app::testing {

namespace fs = std::filesystem;

// The tools of this machine, detected once per test program.
inline const tools::Set& machineTools() {
  static const tools::Set set = tools::Detect(nullptr, "");
  return set;
}

// A tool set in which the keys are found at fake paths.
inline tools::Set fakeTools(std::initializer_list<std::string_view> found = {}) {
  tools::Set s;
  for (auto key : tools::ToolKeys()) {
    tools::Tool t;
    t.Key = std::string(key);
    t.Name = std::string(key);
    if (std::ranges::find(found, key) != found.end()) {
      t.Found = true;
      t.Path = "/fake/" + t.Key;
      t.Version = t.Key + " 1.0";
    } else {
      t.Err = "not found";
    }
    s.Tools[t.Key] = t;
  }
  return s;
}

class AppTest : public ::testing::Test {
 protected:
  testsupport::TempDir tmp{"tarnwick-app"};
  // A configuration is never read from or saved to the user's own folder.
  testsupport::ScopedEnv userConfig{"XDG_CONFIG_HOME", (tmp.path / "user-config").string()};
  testsupport::FakeUi ui;
  testsupport::FakeWindow win;
  std::unique_ptr<App> app;
  // The window the App gets instead of `win` (a test's own, e.g. one that
  // shows real dialogs); null: `win`.
  Window* windowOverride = nullptr;

  // Builds the App; the working folder is the scratch folder unless the
  // configuration names another.
  App& start(config::Config cfg = config::Default(), tools::Set set = fakeTools(),
             config::LoadResult load = {}, bool withWindow = true) {
    if (cfg.Workdir.empty()) cfg.Workdir = tmp.path.string();
    // The program folder, where a configuration is saved.
    std::filesystem::create_directories(tmp.path / "bin");
    load.config = std::move(cfg);
    AppDeps deps;
    deps.form = !withWindow ? nullptr : windowOverride != nullptr ? windowOverride : static_cast<Window*>(&win);
    deps.ui = &ui;
    deps.exeDir = (tmp.path / "bin").string();
    deps.load = [load, set](const std::string& exeDir) { return context::Context(exeDir, load, set); };
    // Detection again (reload, new tool folders) finds the same tools.
    deps.detect = [this, set](const std::string& exeDir, config::LoadResult loaded) {
      ++detections;
      return context::Context(exeDir, std::move(loaded), set);
    };
    app = newApp(std::move(deps));
    return *app;
  }
  int detections = 0;

  // Runs the UI thread until every task of the App has ended (a task may
  // wait for the UI thread, for a message box or to apply its results).
  bool settle(std::chrono::milliseconds limit = std::chrono::seconds(180)) {
    return ui.pumpUntil([&] { return app->waitTasks(std::chrono::milliseconds(0)); }, limit);
  }
  // One tick and the structural unit it queued.
  void tickAndPump() {
    app->uiTick();
    ui.pump();
  }
  // The lines logged so far (all of them, not only the fresh ones).
  std::vector<std::string> allLog() {
    drainLog();
    return win.logLines();
  }
  // The first logged line that starts with `prefix`; empty when none.
  std::string lineStarting(const std::string& prefix) {
    for (const auto& l : allLog()) {
      if (l.starts_with(prefix)) return l;
    }
    return "";
  }

  // Ticks until the queue is empty; the lines the window got since the
  // last call.
  std::vector<std::string> drainLog() {
    for (int i = 0; i < 200 && app->queuedLines() > 0; ++i) app->uiTick();
    auto all = win.logLines();
    std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen_, all.size())), all.end());
    seen_ = all.size();
    return fresh;
  }
  // How often the line reached the window so far.
  int loggedCount(const std::string& line) {
    drainLog();
    return static_cast<int>(std::ranges::count(win.logLines(), line));
  }
  bool logged(const std::string& line) { return loggedCount(line) > 0; }
  std::string path(const std::string& rel) const { return (tmp.path / rel).string(); }

  std::size_t seen_ = 0;

  void TearDown() override {
    // Tasks waiting for the UI thread must not wait for ever.
    ui.end();
    app.reset();
  }
};

}  // namespace tarn::app::testing
