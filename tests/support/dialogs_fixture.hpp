#pragma once
// Test fixture of the dialog and TODO page tests: an App on the recording
// window and the fake UI thread (tests/support/app_fixture.hpp), whose
// configuration file lives in the scratch folder, and the dialogs owned by a
// plain widget standing in for the main window. Needs a QApplication.
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_fixture.hpp"
#include "layout_check.hpp"
#include "tarnwick/ui/dialogs/dialogs.hpp"

namespace tarn::ui::testing {

namespace fs = std::filesystem;

// A main window for the App that records like the test support's window
// but shows the real format preview and refills a real TODO page.
class DialogsWindow final : public app::Window {
 public:
  explicit DialogsWindow(testsupport::FakeWindow& rec) : rec_(rec) {}
  std::function<bool(const std::string&, const format::FileResult&)> diff;
  std::function<void()> todo;

  void appendLogLines(const std::vector<std::string>& lines) override { rec_.appendLogLines(lines); }
  void setBusy(bool busy) override { rec_.setBusy(busy); }
  void refreshStatus() override { rec_.refreshStatus(); }
  void showPage(app::Page page) override { rec_.showPage(page); }
  void showProblemsFromReport() override { rec_.showProblemsFromReport(); }
  void fillTodoList() override {
    rec_.fillTodoList();
    if (todo) todo();
  }
  void applyConfig() override { rec_.applyConfig(); }
  void refreshAll() override { rec_.refreshAll(); }
  void refreshFileList() override { rec_.refreshFileList(); }
  void updateCommandPreview() override { rec_.updateCommandPreview(); }
  void refreshDirList() override { rec_.refreshDirList(); }
  BrowserSelection browserSelection() override { return rec_.browserSelection(); }
  std::string currentTabPath() override { return rec_.currentTabPath(); }
  std::vector<std::string> openFilePaths() override { return rec_.openFilePaths(); }
  void openInView(const std::string& path, int line, int col) override { rec_.openInView(path, line, col); }
  void reloadIfOpen(const std::string& path) override { rec_.reloadIfOpen(path); }
  void saveGeometry(config::Window& w) override { rec_.saveGeometry(w); }
  bool showDiff(const std::string& info, const format::FileResult& result) override {
    rec_.showDiff(info, result);
    return diff ? diff(info, result) : false;
  }

 private:
  testsupport::FakeWindow& rec_;
};

class DialogsTest : public app::testing::AppTest {
 protected:
  std::unique_ptr<QWidget> owner = std::make_unique<QWidget>();
  std::unique_ptr<Dialogs> dialogs;

  // The App with its configuration file at `configFile` (bin/tarnwick.json
  // of the scratch folder unless a test names another), written by every
  // save; `fileText` puts one there first.
  app::App& startDialogs(config::Config cfg = config::Default(), tools::Set set = app::testing::fakeTools(),
                         const std::string& fileText = "") {
    fs::create_directories(tmp.path / "bin");
    if (!fileText.empty()) testsupport::writeFile(configFile, fileText);
    config::LoadResult load;
    load.path = configFile;
    app::App& a = start(std::move(cfg), std::move(set), std::move(load));
    dialogs = std::make_unique<Dialogs>(a, owner.get());
    return a;
  }

  // Ends the dialogs, the App and the written file, for the next case of a
  // table; the fake UI thread stays.
  void restart() {
    dialogs.reset();
    owner = std::make_unique<QWidget>();
    ui.pump();
    app.reset();
    win = testsupport::FakeWindow();
    seen_ = 0;
    std::error_code ec;
    fs::remove(configFile, ec);
    configFile = tmp.path / "bin" / "tarnwick.json";
  }

  fs::path configFile = tmp.path / "bin" / "tarnwick.json";
  // The saved configuration; null when no file was written.
  nlohmann::json saved() const {
    const std::string text = testsupport::readFile(configFile);
    return text.empty() ? nlohmann::json() : nlohmann::json::parse(text);
  }

  void TearDown() override {
    // The dialogs go with their owner, before the App they point to.
    dialogs.reset();
    owner.reset();
    AppTest::TearDown();
  }
};

// Runs `act` with the modal dialog once it is up (polled from the event
// loop the dialog's exec runs).
inline void whenModal(const std::function<void(QDialog*)>& act) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget()); modal != nullptr && modal->isVisible()) {
      timer->stop();
      timer->deleteLater();
      act(modal);
    }
  });
  timer->start();
}

// A screenshot under the build folder's screenshots/, for review.
inline bool screenshot(QWidget* w, const std::string& name) {
  const fs::path dir = fs::path(TARN_BINARY_ROOT) / "screenshots";
  fs::create_directories(dir);
  return w->grab().save(QString::fromStdString((dir / name).string()));
}

}  // namespace tarn::ui::testing
