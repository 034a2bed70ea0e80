// Tried as a new user would: a copy of examples/counter, both files added
// from the browser, lint, compile, simulate, counter.v opened; and the end
// of the program while background work still runs.
#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>

#include "ui_fixture.hpp"

namespace tarn::ui::testing {
namespace {

using testsupport::writeFile;

class UserFlow : public FormTest {
 protected:
  QListWidgetItem* entry(const std::string& text) {
    const auto found = form->DirList->findItems(QString::fromStdString(text), Qt::MatchExactly);
    return found.isEmpty() ? nullptr : found.front();
  }
  void doubleClick(const std::string& text) {
    QListWidgetItem* item = entry(text);
    ASSERT_NE(item, nullptr) << text;
    form->DirList->setCurrentItem(item);
    emit form->DirList->itemDoubleClicked(item);
  }
  bool idle() { return !app().runner().Busy() && !app().wantBusy() && !form->busy; }
  // The last lines of the log, for a failure message.
  std::string tail() {
    const auto all = logLines();
    std::string out;
    for (std::size_t i = all.size() > 30 ? all.size() - 30 : 0; i < all.size(); ++i) out += all[i] + "\n";
    return out;
  }
};

TEST_F(UserFlow, CounterExample) {
  for (const char* f : {"counter.v", "tb_counter.v"}) {
    fs::copy_file(fs::path(TARN_SOURCE_ROOT) / "examples/counter" / f, tmp.path / f);
  }
  TMainForm& f = start();
  doubleClick("[F] counter.v");
  doubleClick("[F] tb_counter.v");
  ASSERT_EQ(app().filelist().size(), 2u);
  EXPECT_TRUE(f.commandPreviewText().contains("--top-module tb_counter"));

  f.BtnLint->click();
  ASSERT_TRUE(waitFor([&] { return f.Pages->tabText(1).startsWith("Problems (") && idle(); }, std::chrono::seconds(120)));
  EXPECT_TRUE(loggedStarting("[Lint] result: ").has_value());

  f.BtnCompile->click();
  ASSERT_TRUE(waitFor([&] { return loggedStarting("[Compile] artifact: " + path("sim.vvp")).has_value() && idle(); },
                      std::chrono::seconds(120)))
      << tail();
  f.BtnSimulate->click();
  ASSERT_TRUE(waitFor([&] { return logged("[simulate:iverilog] PASS: counter") && idle(); }, std::chrono::seconds(120)))
      << tail();

  // Open the source from the browser's pop-up menu.
  f.refreshDirList();
  f.DirList->setCurrentItem(entry("[F] counter.v"));
  for (QAction* a : f.popupMenu->actions()) {
    if (a->text() == "Show in Source View") a->trigger();
  }
  ASSERT_NE(f.currentTab(), nullptr);
  EXPECT_TRUE(f.currentTab()->Coloured);
  f.refreshStatus();
  EXPECT_TRUE(f.StatusText->text().contains("View: counter.v (")) << f.StatusText->text().toStdString();
  f.showPage(app::Page::Log);
  app().uiTick();
  saveShot(&f, "new-user-counter");
  saveShot(f.currentTab()->Memo, "new-user-counter-source");
}

// The end of the program while tasks run: a lint (a runner job) is
// cancelled and its task ends within the grace time; a task that outlives it
// leaves the App alive (the program then ends without destructors).
TEST_F(UserFlow, EndOfProgramWhileTasksRun) {
  writeFile(tmp.path / "a.v", "module a(input x, output y); assign y = x; endmodule\n");
  config::Config cfg = config::Default();
  cfg.Filelist = std::vector<std::string>{path("a.v")};
  TMainForm& f = start(cfg);
  app().LintFileList();
  ASSERT_TRUE(waitFor([&] { return app().runner().Current() != nullptr; }));
  ui.answers.push_back(true);
  ASSERT_TRUE(f.close());
  EXPECT_TRUE(f.finishProgram()) << "the lint task ends with its cancelled job";
  form.reset();

  start(cfg);
  std::atomic<bool> release{false};
  app::App* a = &app();
  a->startTask([a, &release] {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The App is still there to take the line.
    a->log("Task", "ended after the program");
  });
  ASSERT_TRUE(form->close());
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(form->finishProgram());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
  release = true;
  form.reset();  // waits for the task
}

}  // namespace
}  // namespace tarn::ui::testing
