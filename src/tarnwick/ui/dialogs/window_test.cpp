// The TODO page and the dialogs inside the real main window: reached from
// its menus and the App's operations, shown through the window's one seam
// for dialogs (answered here without showing anything).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>

#include <nlohmann/json.hpp>

#include "tarnwick/ui/dialogs/dialogs.hpp"
#include "tarnwick/ui/dialogs/diff_form.hpp"
#include "tarnwick/ui/dialogs/settings_form.hpp"
#include "tarnwick/ui/dialogs/toolchains_form.hpp"
#include "ui_fixture.hpp"

namespace tarn::ui {
namespace {

namespace fs = std::filesystem;
using testing::FormTest;

// Matches the action's full text, and that text includes any shortcut after a tab (e.g.
// "...Directory\tCtrl+Shift+T"). A miss records a non-fatal failure and returns nullptr.
QAction* menuItem(TMainForm& f, const std::string& caption) {
  for (QAction* a : f.menuActions) {
    if (a->text().toStdString() == caption) return a;
  }
  ADD_FAILURE() << "no menu item " << caption;
  return nullptr;
}

// Reads back the JSON file the app saved, so a test checks what was written to disk rather than
// the in-memory config.
nlohmann::json savedConfig(const fs::path& file) { return nlohmann::json::parse(testsupport::readFile(file)); }

TEST_F(FormTest, TodoPageIsBottomPageTwoAndAScanFillsIt) {
  // The fixture tree is copied into the temporary directory and made the workdir. Recursive is set
  // so the scan also covers the fixture's subfolders.
  fs::copy(fs::path(TARN_SOURCE_ROOT) / "tests" / "fixtures" / "todo", tmp.path / "todo", fs::copy_options::recursive);
  config::Config cfg = config::Default();
  cfg.Workdir = (tmp.path / "todo").string();
  cfg.Todo.Recursive = true;
  TMainForm& f = start(cfg);
  ASSERT_EQ(f.Pages->indexOf(f.TodoSheet), 2);
  EXPECT_EQ(f.Pages->tabText(2), "TODO");
  EXPECT_EQ(f.TodoInfo->text(), "no scan yet");
  EXPECT_EQ(f.TodoView->objectName(), "TodoView");

  menuItem(f, "Scan TODO/FIXME in Directory\tCtrl+Shift+T")->trigger();
  // The scan's result shows up only after the menu action returns, so the test polls the tab
  // caption. On a timeout it prints the caption it actually found.
  ASSERT_TRUE(waitFor([&] { return f.Pages->tabText(2) == "TODO (7)"; })) << f.Pages->tabText(2).toStdString();
  EXPECT_EQ(f.Pages->currentIndex(), 2);
  ASSERT_EQ(f.todoRows.size(), 7u);
  EXPECT_EQ(f.TodoView->model()->rowCount(), 7);
  // The counts add up to the row total: 2 + 1 + 1 + 1 + 2 = 7.
  EXPECT_EQ(f.TodoInfo->text(), "7 marker(s): 2 TODO, 1 FIXME, 1 XXX, 1 HACK, 2 NOTE");
  saveShot(&f, "dialogs-window-todo-page");

  // A double-click opens the marker's file in a source tab at its place.
  f.TodoView->selectRow(4);
  // The item is read before the double-click, and its absolute path is what the new source tab
  // must carry. The click lands on the centre of column 1 of that row.
  const todo::Item picked = f.todoRows[4];
  const QRect cell = f.TodoView->visualRect(f.TodoView->model()->index(4, 1));
  QTest::mouseDClick(f.TodoView->viewport(), Qt::LeftButton, {}, cell.center());
  ASSERT_EQ(f.SourceTabs.size(), 1u);
  EXPECT_TRUE(app::samePath(f.SourceTabs[0]->Path, picked.Abs));
}

TEST_F(FormTest, SettingsFromTheMenuSaveAndRefreshTheTodoFilter) {
  TMainForm& f = start();
  // The window hands its settings dialog to this handler instead of showing it, and the handler's
  // return value stands in for the dialog's result.
  ui.otherDialog = [](QDialog& d) {
    auto* s = qobject_cast<TSettingsForm*>(&d);
    EXPECT_NE(s, nullptr);
    EXPECT_EQ(s->parentWidget()->objectName(), "TMainForm");
    s->lintTimeoutEd->setText("5");
    s->findChild<QPushButton*>("SaveBtn")->click();
    // The first Save, with 5 seconds, is refused because 5 is below the range of 10 to 3600. The
    // dialog stays open and shows the message, so the second Save, with 30, is the one that writes
    // the file.
    EXPECT_EQ(s->status->text(), "Lint timeout must be between 10 and 3600 seconds (current: 5).");
    s->lintTimeoutEd->setText("30");
    s->keywordsEd->setText("TODO, REVIEW");
    s->findChild<QPushButton*>("SaveBtn")->click();
    return s->result();
  };
  menuItem(f, "Settings...")->trigger();
  EXPECT_TRUE(waitForLog("[Settings] settings saved"));
  // The settings file lives in the bin folder under the temporary path, and it now holds the
  // accepted 30.
  EXPECT_EQ(savedConfig(tmp.path / "bin" / "tarnwick.json")["lint"]["timeoutSec"], 30);
  // The window took the new configuration: the keyword filter lists REVIEW.
  EXPECT_EQ(f.TodoFilter->findText("REVIEW"), 2);
}

TEST_F(FormTest, ToolchainsFromTheMenuAskForAFolderThroughTheWindowsSeam) {
  TMainForm& f = start();
  // Queued before the menu fires. The folder dialog that the browse button opens through the
  // window's seam takes this string as its answer.
  ui.texts.push_back(tmp.path.string());  // the folder dialog's answer
  ui.otherDialog = [](QDialog& d) {
    auto* t = qobject_cast<TToolchainsForm*>(&d);
    EXPECT_NE(t, nullptr);
    t->findChild<QPushButton*>("msysBrowseBtn")->click();
    t->findChild<QPushButton*>("ApplyBtn")->click();
    return t->result();
  };
  menuItem(f, "Toolchains (MSYS2 / Git)...")->trigger();
  EXPECT_TRUE(waitForLog("[Toolchain] toolchain paths applied"));
  const auto files = ui.textsOf("file");
  ASSERT_EQ(files.size(), 1u);
  bool titled = false;
  for (const auto& b : ui.boxes) {
    // The flag is reassigned for each "file" box, so the title of the last such box decides the
    // result.
    if (b.kind == "file") titled = b.title == "Select the MSYS2 folder (the one that contains ucrt64/bin)";
  }
  EXPECT_TRUE(titled);
  EXPECT_EQ(savedConfig(tmp.path / "bin" / "tarnwick.json")["toolchains"]["msys2"], tmp.path.string());
  EXPECT_TRUE(logged("[Toolchain] MSYS2 " + tmp.path.string()));
}

TEST_F(FormTest, FormatPreviewFromTheAppIsTheWindowsDialog) {
  // The module is written with irregular spacing so the formatter has something to change and the
  // preview has a diff to show.
  const std::string file = path("m.v");
  const std::string original = "module  m(input a,output b);\nassign b=a;\nendmodule\n";
  testsupport::writeFile(file, original);
  TMainForm& f = start();
  ASSERT_TRUE(app().AddFile(file));
  std::string title;
  ui.otherDialog = [&](QDialog& d) {
    auto* p = qobject_cast<TDiffForm*>(&d);
    EXPECT_NE(p, nullptr);
    title = d.windowTitle().toStdString();
    // A unified diff begins with a "--- " header, so this checks that the memo holds the diff and
    // not the raw file.
    EXPECT_TRUE(p->memo()->toPlainText().startsWith("--- ")) << p->memo()->toPlainText().toStdString();
    p->applyButton()->click();
    return d.result();
  };
  app().FormatCurrentFile(true);
  // The backup is written first, the file replaced after it.
  ASSERT_TRUE(waitFor(
      [&] { return testsupport::readFile(file + ".bak") == original && testsupport::readFile(file) != original; },
      std::chrono::seconds(60)));
  EXPECT_EQ(title, "Format preview - m.v");
  // Once Apply has been clicked, the window's diff form is no longer visible.
  EXPECT_FALSE(f.dialogs().diffForm()->isVisible());
}

}  // namespace
}  // namespace tarn::ui
