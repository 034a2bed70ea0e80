// The Problems page after a real lint with all four engines: the caption,
// both filters, a finding several engines merged, the clipboard and the
// jump into a source tab.
#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <QTableView>

#include "tarnwick/ui/problems_model.hpp"
#include "ui_fixture.hpp"

namespace tarn::ui::testing {
namespace {

// Drives the form's filter boxes and pop-up menu from a test.
class Problems : public FormTest {
 protected:
  // Each shown row is flattened to "severity location engines message" so a whole list compares in
  // one EXPECT.
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    for (const auto& d : form->problems()) {
      out.push_back(std::string(diag::String(d.Severity)) + " " + d.Location() + " " + d.EngineLabel() + " " + d.Message);
    }
    return out;
  }
  // Picks a filter entry as a user does.
  void choose(QComboBox* box, const char* text) {
    // findText gives -1 for a missing entry. The ASSERT then leaves only this helper, after
    // reporting the failure.
    const int i = box->findText(text);
    ASSERT_GE(i, 0) << text;
    box->setCurrentIndex(i);
    // setCurrentIndex does not emit activated, and activated is what the form listens to, so the
    // signal is emitted by hand.
    emit box->activated(i);
  }
  void selectRow(int row) { form->ProblemsView->selectRow(row); }
  // Triggers the action with the given caption without showing the menu.
  void popup(const char* caption) {
    auto* menu = form->findChild<QMenu*>("ProblemsMenu");
    ASSERT_NE(menu, nullptr);
    for (QAction* a : menu->actions()) {
      if (a->text() == caption) a->trigger();
    }
  }
};

TEST_F(Problems, RealLintWithAllFourEngines) {
  for (const char* f : {"broken.v", "faults.sv"}) {
    // The fixtures are copied into the temporary folder, so the lint reads copies.
    fs::copy_file(fs::path(TARN_SOURCE_ROOT) / "tests/fixtures/tarnwick/lint" / f, tmp.path / f);
  }
  config::Config cfg = config::Default();
  cfg.Lint.Engines = {"iverilog", "verilator", "verible", "slang"};
  cfg.Filelist = std::vector<std::string>{path("broken.v"), path("faults.sv")};
  TMainForm& f = start(cfg);
  for (auto e : {"iverilog", "verilator", "verible_lint", "slang"}) {
    // The tools are checked after start, so a missing engine skips the test instead of failing it.
    if (!machineTools().Found(e)) GTEST_SKIP() << e << " not found";
  }
  EXPECT_EQ(f.ProblemsInfo->text(), "no lint run yet");
  // A filter change before any lint changes nothing.
  choose(f.SeverityFilter, "Errors only");
  EXPECT_EQ(f.ProblemsView->model()->rowCount(), 0);
  choose(f.SeverityFilter, "All");
  // Switching to Log first lets the later check that tab 1 is current show that the report
  // switched the page.
  f.showPage(app::Page::Log);

  app().LintFileList();
  // Waits up to 120 seconds for the caption that the finished report sets.
  ASSERT_TRUE(waitFor([&] { return f.Pages->tabText(1).startsWith("Problems ("); }, std::chrono::seconds(120)));
  EXPECT_EQ(f.Pages->tabText(1), "Problems (4)");
  EXPECT_EQ(f.Pages->currentIndex(), 1);
  // The third row is a single finding reported by three engines and merged into one row.
  EXPECT_EQ(rows(), (std::vector<std::string>{
                        "Error broken.v:3:9 slang expected ';'",
                        "Error broken.v:4 iverilog error: invalid module item.",
                        "Error broken.v:4:3 iverilog+verilator+verible syntax error",
                        "Warning faults.sv:11 iverilog warning: implicit definition of wire 'implicit_net'.",
                    }));
  EXPECT_EQ(f.ProblemsInfo->text(), "4 shown of 3 error(s), 1 warning(s), 0 note(s)");
  // Row i shows finding i: the cells of the merged row.
  const QAbstractItemModel* m = f.ProblemsView->model();
  EXPECT_EQ(m->index(2, 0).data().toString(), "Error");
  EXPECT_EQ(m->index(2, 1).data().toString(), "broken.v:4:3");
  EXPECT_EQ(m->index(2, 3).data().toString(), "iverilog+verilator+verible");
  EXPECT_EQ(m->headerData(2, Qt::Horizontal).toString(), "Code / rule");
  EXPECT_NE(f.statusText().find("  |  Problems: 3E 1W 0N  |  "), std::string::npos);
  saveShot(&f, "problems-page");

  struct FilterCase {
    const char* severity;
    const char* engine;
    std::size_t shown;
  };
  // Trace for the last case: "iverilog" matches rows 2, 3 and 4, and "Errors only" drops the
  // warning in row 4, leaving 2. A merged row counts for each of its engines, so "verible" and
  // "verilator" each find 1.
  for (const FilterCase& c : std::vector<FilterCase>{{"Errors only", "All engines", 3},
                                                     {"Warnings and worse", "All engines", 4},
                                                     {"All", "verible", 1},
                                                     {"All", "verilator", 1},
                                                     {"All", "slang", 1},
                                                     {"All", "iverilog", 3},
                                                     {"Errors only", "iverilog", 2}}) {
    choose(f.SeverityFilter, c.severity);
    choose(f.EngineFilter, c.engine);
    EXPECT_EQ(f.problems().size(), c.shown) << c.severity << " " << c.engine;
    EXPECT_EQ(f.ProblemsInfo->text().toStdString(),
              std::to_string(c.shown) + " shown of 3 error(s), 1 warning(s), 0 note(s)");
    // The caption counts every finding.
    EXPECT_EQ(f.Pages->tabText(1), "Problems (4)");
  }
  choose(f.EngineFilter, "verible");
  EXPECT_EQ(rows(), std::vector<std::string>{"Error broken.v:4:3 iverilog+verilator+verible syntax error"});

  // A new report is shown through the same filters; applying the
  // configuration puts both back to their first entry.
  app().LintFileList();
  // Waits until the second report is stored, the Problems tab is current, and neither the runner
  // nor the form is busy before the configuration is applied.
  ASSERT_TRUE(waitFor([&] { return app().report() != nullptr && f.Pages->currentIndex() == 1 && !app().runner().Busy() && !f.busy; },
                      std::chrono::seconds(120)));
  f.applyConfig();
  EXPECT_EQ(f.SeverityFilter->currentText(), "All");
  EXPECT_EQ(f.EngineFilter->currentText(), "All engines");
  // Refilters with the reset boxes so all four rows are shown again before the pop-up checks.
  f.applyProblemFilter();
  ASSERT_EQ(f.problems().size(), 4u);

  // The pop-up acts on the selected finding only.
  QApplication::clipboard()->setText("untouched");
  // Nothing is selected yet, so the action leaves the clipboard alone.
  popup("Copy Location");
  EXPECT_EQ(QApplication::clipboard()->text(), "untouched");
  selectRow(2);
  popup("Copy Location");
  EXPECT_EQ(QApplication::clipboard()->text(), "broken.v:4:3");
  popup("Copy Message");
  EXPECT_EQ(QApplication::clipboard()->text(), "syntax error");

  // A double-click opens the file at the finding's line and column.
  emit f.ProblemsView->doubleClicked(f.ProblemsView->model()->index(2, 1));
  ASSERT_NE(f.currentTab(), nullptr);
  EXPECT_EQ(f.currentTab()->Path, path("broken.v"));
  EXPECT_EQ(f.currentTab()->Memo->textCursor().selectedText(), "assign y = a & b;");
  EXPECT_EQ(app().statusNoteText(), "View: broken.v (6 lines) Ln 4");
}

// A report built by hand is stored without running any lint.
TEST_F(Problems, FindingsWithoutAFileOrAColumn) {
  TMainForm& f = start();
  lint::Report rep;
  diag::Diagnostic none, lineOnly, fileOnly;
  none.Message = "Cannot continue";
  none.Engine = "verilator";
  none.Severity = diag::Severity::Error;
  fileOnly.File = "a.v";
  fileOnly.Engine = "slang";
  lineOnly.File = "b.v";
  lineOnly.Line = 7;
  lineOnly.Engine = "verible";
  lineOnly.Severity = diag::Severity::Note;
  rep.Merged = {none, fileOnly, lineOnly};
  app().storeReport(rep);
  f.showProblemsFromReport();
  const QAbstractItemModel* m = f.ProblemsView->model();
  // A finding without a file shows an empty location; one with only a line shows "b.v:7".
  EXPECT_EQ(m->index(0, 1).data().toString(), "");
  // A severity left unset shows as "Info".
  EXPECT_EQ(m->index(1, 0).data().toString(), "Info");
  EXPECT_EQ(m->index(1, 1).data().toString(), "a.v");
  EXPECT_EQ(m->index(2, 0).data().toString(), "Note");
  EXPECT_EQ(m->index(2, 1).data().toString(), "b.v:7");
  // The summary counts the unset severity and the Note together as 2 notes.
  EXPECT_EQ(f.ProblemsInfo->text(), "3 shown of 1 error(s), 0 warning(s), 2 note(s)");
  // No absolute path: a double-click does nothing.
  f.ProblemsView->selectRow(0);
  emit f.ProblemsView->doubleClicked(m->index(0, 0));
  EXPECT_EQ(f.currentTab(), nullptr);
  EXPECT_TRUE(ui.boxes.empty());
}

}  // namespace
}  // namespace tarn::ui::testing
