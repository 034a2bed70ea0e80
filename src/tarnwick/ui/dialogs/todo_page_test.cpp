// The TODO page over the App's markers: a real scan of the marker fixtures,
// the filter's rules, and what the list's clicks and pop-up items do.
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include "dialogs_fixture.hpp"
#include "tarnwick/ui/dialogs/todo_page.hpp"

namespace tarn::ui {
namespace {

namespace fs = std::filesystem;
using testing::DialogsTest;
using testing::DialogsWindow;

// Builds a marker whose Abs lies under "/w/", a folder the tests never create, so opening such a
// marker through the App meets a missing file. The owner defaults to none and the text to "text".
todo::Item marker(const std::string& file, int line, int col, const std::string& keyword,
                  const std::string& text = "text", const std::string& owner = "") {
  todo::Item it;
  it.File = file;
  it.Abs = "/w/" + file;
  it.Line = line;
  it.Col = col;
  it.Keyword = keyword;
  it.Owner = owner;
  it.Text = text;
  return it;
}

// Each test makes the page only after startDialogs, because the page holds a reference to the App
// that startDialogs creates.
class TodoPageTest : public DialogsTest {
 protected:
  // SetUp points windowOverride at this window before any start, so the App's calls on its window
  // reach these hooks and are counted on win.
  DialogsWindow window{win};
  std::unique_ptr<TodoPage> page;

  void SetUp() override { windowOverride = &window; }
  TodoPage& startPage(config::Config cfg = config::Default()) {
    startDialogs(std::move(cfg));
    page = std::make_unique<TodoPage>(*app);
    window.todo = [this] { page->fillTodoList(); };
    return *page;
  }
  int rows() const { return page->model()->rowCount(); }
  QString cell(int row, int col) const { return page->model()->index(row, col).data().toString(); }
  void choose(const QString& entry) {
    const int i = page->filter()->findText(entry);
    ASSERT_GE(i, 0) << entry.toStdString();
    page->filter()->setCurrentIndex(i);
    emit page->filter()->activated(i);
  }
  void selectRow(int row) { page->view()->selectRow(row); }
  // The page goes first: it holds a reference to the App that the base teardown destroys.
  void TearDown() override {
    page.reset();
    DialogsTest::TearDown();
  }
};

TEST_F(TodoPageTest, ARealScanOfTheMarkerFixturesFillsTheList) {
  const fs::path fixtures = fs::path(TARN_SOURCE_ROOT) / "tests" / "fixtures" / "todo";
  // The scan runs on a copy in the temporary folder, so nothing the App writes can touch the
  // fixtures in the source tree.
  fs::copy(fixtures, tmp.path / "todo", fs::copy_options::recursive);
  config::Config cfg = config::Default();
  cfg.Workdir = (tmp.path / "todo").string();
  cfg.Todo.Recursive = true;
  TodoPage& p = startPage(cfg);
  // Before any scan the caption has no count and the summary says no scan has run.
  EXPECT_EQ(p.caption(), "TODO");
  EXPECT_EQ(p.info()->text(), "no scan yet");

  // The scan finishes asynchronously, so the loop keeps calling uiTick until the App has asked the
  // window to fill the list.
  app->ScanTodos("dir");
  ASSERT_TRUE(ui.pumpUntil([&] {
    app->uiTick();
    return win.count("fillTodoList") > 0;
  }));
  // What the scanner finds with the same options, row for row.
  todo::Options opts{cfg.Todo.Keywords, cfg.Todo.CaseSensitive, cfg.Todo.CommentsOnly};
  std::vector<std::string> sources;
  // The reference scan takes every .v and .sv file under the working directory and must agree with
  // the page row for row, in the same order.
  for (const auto& e : fs::recursive_directory_iterator(cfg.Workdir)) {
    if (e.path().extension() == ".v" || e.path().extension() == ".sv") sources.push_back(e.path().string());
  }
  const auto want = todo::ScanFiles(opts, sources, cfg.Workdir);
  ASSERT_FALSE(want.empty());
  ASSERT_EQ(rows(), static_cast<int>(want.size()));
  for (int i = 0; i < rows(); ++i) {
    const auto& w = want[static_cast<std::size_t>(i)];
    EXPECT_EQ(cell(i, 0).toStdString(), w.Keyword);
    EXPECT_EQ(cell(i, 1).toStdString(), w.Location());
    EXPECT_EQ(cell(i, 2).toStdString(), w.Owner);
    EXPECT_EQ(cell(i, 3).toStdString(), w.Text);
  }
  // The first marker of top.v, with its owner; the one inside a string is not there.
  bool alice = false;
  for (int i = 0; i < rows(); ++i) {
    if (cell(i, 1) == "top.v:1:4") alice = cell(i, 0) == "TODO" && cell(i, 2) == "alice";
    EXPECT_FALSE(cell(i, 3).contains("never reported")) << cell(i, 3).toStdString();
  }
  EXPECT_TRUE(alice);
  // The caption counts every marker of the scan; here the filter is on all keywords, so this is
  // also the number of rows.
  EXPECT_EQ(p.caption(), QString("TODO (%1)").arg(want.size()));
  EXPECT_EQ(p.info()->text().toStdString(), todo::Summary(want, cfg.Todo.Keywords));
  EXPECT_TRUE(std::ranges::find(win.pages, app::Page::Todo) != win.pages.end()) << "the scan brings the page forward";

  p.resize(1000, 260);
  p.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&p));
  EXPECT_EQ(testing::layoutFault(&p), "");
  EXPECT_TRUE(testing::screenshot(&p, "dialogs-todo-page.png"));
}

// Each case restarts the App with its own keywords, stores its markers unless it is the no-scan
// case, and then chooses a filter entry. That choice alone causes a fill.
TEST_F(TodoPageTest, FilterCaptionAndSummaryRules) {
  struct Case {
    const char* name;
    std::vector<std::string> keywords;  // configured
    std::vector<todo::Item> markers;    // null list: no scan yet
    bool scanned;
    const char* entry;  // the filter entry chosen
    int rows;
    std::string info, caption;
  };
  const std::vector<todo::Item> mixed = {marker("a.v", 1, 4, "TODO"), marker("a.v", 2, 4, "FIXME"),
                                         marker("b.v", 3, 1, "todo")};
  const std::vector<Case> cases = {
      {"filter before any scan", {"TODO", "FIXME"}, {}, false, "TODO", 0, "no markers found", "TODO (0)"},
      {"a keyword no marker has", {"TODO", "FIXME", "HACK"}, mixed, true, "HACK", 0,
       "0 of 3 marker(s): 2 TODO, 1 FIXME", "TODO (3)"},
      {"case does not count", {"TODO", "FIXME"}, mixed, true, "TODO", 2, "2 of 3 marker(s): 2 TODO, 1 FIXME",
       "TODO (3)"},
      {"every marker has it", {"TODO"}, {marker("a.v", 1, 1, "TODO"), marker("b.v", 1, 1, "todo")}, true, "TODO", 2,
       "2 marker(s): 2 TODO", "TODO (2)"},
      {"all keywords", {"TODO", "FIXME"}, mixed, true, "All keywords", 3, "3 marker(s): 2 TODO, 1 FIXME", "TODO (3)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    page.reset();
    restart();
    config::Config cfg = config::Default();
    cfg.Todo.Keywords = c.keywords;
    TodoPage& p = startPage(cfg);
    if (c.scanned) app->storeTodos(c.markers, true);
    // The spy is attached after the markers are stored, so it sees only the fill caused by the
    // choice, and that fill must emit exactly one caption.
    QSignalSpy captions(&p, &TodoPage::captionChanged);
    choose(c.entry);
    EXPECT_EQ(rows(), c.rows);
    EXPECT_EQ(p.info()->text().toStdString(), c.info);
    EXPECT_EQ(p.caption().toStdString(), c.caption);
    ASSERT_EQ(captions.size(), 1);
    EXPECT_EQ(captions.at(0).at(0).toString().toStdString(), c.caption);
  }
}

// The filter matches without regard to case, but the Keyword cell keeps the spelling found in the
// source.
TEST_F(TodoPageTest, TheFilterShowsTheSpellingOfTheSourceUnderAnUpperCaseEntry) {
  TodoPage& p = startPage();
  app->storeTodos({marker("a.v", 1, 4, "todo"), marker("a.v", 5, 4, "NOTE")}, true);
  choose("TODO");
  ASSERT_EQ(rows(), 1);
  EXPECT_EQ(cell(0, 0), "todo");
  EXPECT_EQ(p.info()->text(), "1 of 2 marker(s): 1 TODO, 1 NOTE");
}

TEST_F(TodoPageTest, FilterEntriesFollowTheConfigurationWithoutRefilling) {
  config::Config cfg = config::Default();
  cfg.Todo.Keywords = {"todo", "TODO", "fixme"};
  TodoPage& p = startPage(cfg);
  QStringList entries;
  for (int i = 0; i < p.filter()->count(); ++i) entries << p.filter()->itemText(i);
  EXPECT_EQ(entries, QStringList({"All keywords", "TODO", "TODO", "FIXME"}));

  app->storeTodos({marker("a.v", 1, 4, "FIXME"), marker("a.v", 2, 4, "TODO")}, true);
  choose("FIXME");
  ASSERT_EQ(rows(), 1);

  // A new configuration that still has the keyword keeps it selected...
  QSignalSpy captions(&p, &TodoPage::captionChanged);
  app->editCfg([](config::Config& c) { c.Todo.Keywords = {"NOTE", "Fixme"}; });
  p.rebuildTodoFilter();
  EXPECT_EQ(p.filter()->currentText(), "FIXME");
  EXPECT_EQ(p.filter()->currentIndex(), 2);
  // ...one without it falls back to all keywords, and neither refills.
  app->editCfg([](config::Config& c) { c.Todo.Keywords = {"NOTE"}; });
  p.rebuildTodoFilter();
  EXPECT_EQ(p.filter()->currentIndex(), 0);
  EXPECT_EQ(rows(), 1) << "the rows stay until the next fill";
  EXPECT_EQ(captions.size(), 0);
  p.fillTodoList();
  EXPECT_EQ(rows(), 2);
}

TEST_F(TodoPageTest, ClicksAndPopUpItemsActOnTheSelectedMarker) {
  const fs::path top = tmp.path / "rtl" / "top.v";
  testsupport::writeFile(top, "module top;\n");
  config::Config cfg = config::Default();
  // The editor command "true" does nothing, but the App logs the command line it runs: "+{line}"
  // becomes "+12" and "{file}" becomes the marker's Abs path.
  cfg.Editor.Command = "true";
  cfg.Editor.Args = std::vector<std::string>{"+{line}", "{file}"};
  TodoPage& p = startPage(cfg);
  todo::Item it = marker("rtl/top.v", 12, 5, "TODO", "wire the reset");
  it.Abs = top.string();
  app->storeTodos({it, marker("rtl/other.v", 1, 1, "NOTE", "gone")}, true);
  p.fillTodoList();
  p.resize(900, 200);
  p.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&p));
  // A known clipboard text shows whether a copy action wrote anything.
  QApplication::clipboard()->setText("before");

  // Nothing selected: nothing happens, without a word.
  QTest::mouseDClick(p.view()->viewport(), Qt::LeftButton, {}, QPoint(20, p.view()->viewport()->height() - 4));
  for (auto* a : p.popupMenu()->actions()) a->trigger();
  EXPECT_EQ(win.count("openInView"), 0);
  EXPECT_EQ(QApplication::clipboard()->text(), "before");
  EXPECT_FALSE(logged("[Editor] true with 2 argument(s): \"+12\" \"" + top.string() + "\""));

  selectRow(0);
  ASSERT_TRUE(p.selectedTodo().has_value());
  QStringList items;
  for (auto* a : p.popupMenu()->actions()) items << a->text();
  EXPECT_EQ(items, QStringList({"Open in External Editor", "Copy Location", "Copy Text"}));
  // The actions are, in order, the external editor, the location and the text. The location is
  // File:Line:Col, here "rtl/top.v:12:5".
  p.popupMenu()->actions()[1]->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), "rtl/top.v:12:5");
  p.popupMenu()->actions()[2]->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), "wire the reset");
  p.popupMenu()->actions()[0]->trigger();
  EXPECT_TRUE(logged("[Editor] true with 2 argument(s): \"+12\" \"" + top.string() + "\""));

  // A double-click on the row opens the file at line and column; so does Enter.
  const QRect r0 = p.view()->visualRect(p.model()->index(0, 1));
  // A double-click on a row opens its Abs path in the view at the marker's line and column, and
  // win.opened records each of these calls.
  QTest::mouseDClick(p.view()->viewport(), Qt::LeftButton, {}, r0.center());
  ASSERT_EQ(win.opened.size(), 1u);
  EXPECT_EQ(win.opened[0].path, top.string());
  EXPECT_EQ(win.opened[0].line, 12);
  EXPECT_EQ(win.opened[0].col, 5);
  // Return on the table opens the selected marker a second time.
  QTest::keyClick(p.view(), Qt::Key_Return);
  EXPECT_EQ(win.opened.size(), 2u);
  // Below the last row nothing is under the pointer: nothing opens, though a row is selected.
  QTest::mouseDClick(p.view()->viewport(), Qt::LeftButton, {}, QPoint(20, p.view()->viewport()->height() - 4));
  EXPECT_EQ(win.opened.size(), 2u);

  // A marker whose file has gone: the App says so, the page does nothing more.
  selectRow(1);
  const QRect r1 = p.view()->visualRect(p.model()->index(1, 1));
  QTest::mouseDClick(p.view()->viewport(), Qt::LeftButton, {}, r1.center());
  EXPECT_EQ(win.opened.size(), 2u);
  ASSERT_FALSE(ui.messages().empty());
  EXPECT_EQ(ui.messages().back(), "The file does not exist (any more):\n/w/rtl/other.v");
}

TEST_F(TodoPageTest, ButtonsCallTheAppsScanAndExport) {
  testsupport::writeFile(tmp.path / "a.v", "// FIXME one\n");
  TodoPage& p = startPage();
  EXPECT_EQ(p.findChild<QPushButton*>("TodoScanDirBtn")->toolTip(),
            "Scan every Verilog source of the working directory (Ctrl+Shift+T)");
  p.findChild<QPushButton*>("TodoScanDirBtn")->click();
  // The button runs the App's directory scan, which logs how many files it takes, here the single
  // a.v.
  EXPECT_TRUE(logged("[TODO] scanning 1 file(s)"));
  ASSERT_TRUE(ui.pumpUntil([&] {
    app->uiTick();
    return rows() == 1;
  }));
  EXPECT_EQ(cell(0, 0), "FIXME");
}

}  // namespace
}  // namespace tarn::ui
