// The Settings dialog on an App whose configuration file is written for
// real: what each field accepts or refuses, what reaches the file, and the
// ways the dialog closes.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "dialogs_fixture.hpp"
#include "tarnwick/app/process.hpp"
#include "tarnwick/ui/dialogs/settings_form.hpp"

namespace tarn::ui {
namespace {

using testing::DialogsTest;
using testing::whenModal;
using json = nlohmann::json;

class SettingsTest : public DialogsTest {
 protected:
  std::unique_ptr<TSettingsForm> form;

  // A dialog of its own, loaded as a showing would, not shown.
  TSettingsForm& loaded() {
    // The form is parented to the owner widget but owned by this pointer; resetting it deletes the
    // form, and Qt then drops it from the owner's children.
    form = std::make_unique<TSettingsForm>(*app, owner.get());
    // Filling the controls the way a showing would lets a test edit and apply without the window
    // ever appearing.
    form->load();
    return *form;
  }
  void restart() {
    // The form keeps a reference to the App, so it is released before the fixture's own restart
    // replaces that state.
    form.reset();
    DialogsTest::restart();
  }
  void TearDown() override {
    form.reset();
    DialogsTest::TearDown();
  }
};

// Each case starts from a fresh fixture with the default configuration, changed by `before`, then
// loads, edits and applies. A non-empty status means apply must refuse: it returns false, writes
// nothing and never calls applyConfig. An empty status means it must succeed: the file is checked
// with `written` and the dialog ends Accepted.
TEST_F(SettingsTest, FieldsAreCheckedInOrderAndWhatPassesReachesTheFile) {
  struct Case {
    const char* name;
    std::function<void(config::Config&)> before;  // the configuration the dialog loads
    std::function<void(TSettingsForm&)> edit;
    const char* status;                        // refused with this text; empty: saved
    std::function<void(const json&)> written;  // checks of the saved file
  };
  const std::vector<Case> cases = {
      {"no engine",
       {},
       [](TSettingsForm& f) {
         // With every engine unchecked there is nothing to run, and apply refuses before anything
         // is saved.
         for (auto& [key, chk] : f.engineChecks) chk->setChecked(false);
       },
       "At least one lint engine must stay enabled.",
       {}},
      {"time-out too low", {}, [](TSettingsForm& f) { f.lintTimeoutEd->setText("5"); },
       "Lint timeout must be between 10 and 3600 seconds (current: 5).", {}},
      {"time-out with blanks", {}, [](TSettingsForm& f) { f.lintTimeoutEd->setText("  30 "); }, "",
       [](const json& j) { EXPECT_EQ(j["lint"]["timeoutSec"], 30); }},
      {"time-out with a unit", {}, [](TSettingsForm& f) { f.lintTimeoutEd->setText("30s"); },
       "Lint timeout must be between 10 and 3600 seconds (current: 30s).", {}},
      {"negative time-out", {}, [](TSettingsForm& f) { f.lintTimeoutEd->setText("-30"); },
       "Lint timeout must be between 10 and 3600 seconds (current: -30).", {}},
      {"blank time-out is no number", {}, [](TSettingsForm& f) { f.lintTimeoutEd->setText("   "); },
       "Lint timeout must be between 10 and 3600 seconds (current:    ).", {}},
      {"change check off", {}, [](TSettingsForm& f) { f.pollSecondsEd->setText("0"); }, "",
       [](const json& j) { EXPECT_EQ(j["pollSeconds"], 0); }},
      {"change check too long", {}, [](TSettingsForm& f) { f.pollSecondsEd->setText("601"); },
       "Change check interval must be 0..600 seconds (current: 601).", {}},
      {"only the first refusal shows",
       {},
       [](TSettingsForm& f) {
         // Both fields are out of range, but only the time-out message appears, so the time-out is
         // checked before the column limit.
         f.lintTimeoutEd->setText("5");
         f.colLimitEd->setText("30");
       },
       "Lint timeout must be between 10 and 3600 seconds (current: 5).",
       {}},
      {"keywords of commas and blanks", {}, [](TSettingsForm& f) { f.keywordsEd->setText(" , ,, "); },
       "Give at least one TODO keyword.", {}},
      {"keywords keep case and order", {}, [](TSettingsForm& f) { f.keywordsEd->setText("todo, FIXME, , hack"); }, "",
       [](const json& j) { EXPECT_EQ(j["todo"]["keywords"], json({"todo", "FIXME", "hack"})); }},
      {"blank editor command", {}, [](TSettingsForm& f) { f.editorCmdEd->setText("   "); },
       "The editor command must not be empty.", {}},
      {"editor command trimmed", {}, [](TSettingsForm& f) { f.editorCmdEd->setText("  gvim  "); }, "",
       [](const json& j) { EXPECT_EQ(j["editor"]["command"], "gvim"); }},
      {"engines in table order",
       [](config::Config& c) { c.Lint.Engines = {"slang", "verilator"}; },
       {},
       "",
       [](const json& j) { EXPECT_EQ(j["lint"]["engines"], json({"verilator", "slang"})); }},
      {"indent 3 shows and stores 2",
       [](config::Config& c) { c.Format.Indent = 3; },
       [](TSettingsForm& f) { EXPECT_EQ(f.indentCombo->currentText(), "2 spaces"); },
       "",
       [](const json& j) { EXPECT_EQ(j["format"]["indent"], 2); }},
      {"indent 4", {}, [](TSettingsForm& f) { f.indentCombo->setCurrentIndex(1); }, "",
       [](const json& j) { EXPECT_EQ(j["format"]["indent"], 4); }},
      {"column limit out of range is shown and refused",
       [](config::Config& c) { c.Format.ColumnLimit = 30; },
       [](TSettingsForm& f) { EXPECT_EQ(f.colLimitEd->text(), "30"); },
       "Column limit must be between 40 and 400 (current: 30).",
       {}},
      {"arguments trimmed, empty entries stored",
       {},
       [](TSettingsForm& f) {
         // Blank and empty entries are stored as empty strings under their keys, not dropped; the
         // surrounding blanks are trimmed first.
         f.engineArgs["slang"]->setText("  -Weverything ");
         f.engineArgs["verible"]->setText("");
         f.iverilogArgsEd->setText(" -g2005 ");
         f.verilatorArgsEd->setText("");
         f.obfPreserveChk->setChecked(true);
         f.backupChk->setChecked(false);
       },
       "",
       [](const json& j) {
         EXPECT_EQ(j["lint"]["args"]["slang"], "-Weverything");
         EXPECT_EQ(j["lint"]["args"]["verible"], "");
         EXPECT_EQ(j["backendArgs"]["iverilog"], "-g2005");
         EXPECT_EQ(j["backendArgs"]["verilator"], "");
         EXPECT_EQ(j["obfuscate"]["preserveInterface"], true);
         EXPECT_EQ(j["format"]["backup"], false);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh start for every case means a file from an earlier case cannot hide a refusal in this
    // one.
    restart();
    config::Config cfg = config::Default();
    if (c.before) c.before(cfg);
    startDialogs(cfg);
    TSettingsForm& f = loaded();
    // Straight after load the status line must be empty, before any edit.
    EXPECT_EQ(f.status->text(), "");
    if (c.edit) c.edit(f);
    const bool ok = f.apply();
    EXPECT_EQ(f.status->text().toStdString(), c.status);
    // apply's return value and the status line must agree: true exactly when no reason was shown.
    EXPECT_EQ(ok, std::string(c.status).empty());
    if (ok) {
      // Every success case must carry a check of the saved file, or the table itself is wrong.
      ASSERT_TRUE(c.written);
      c.written(saved());
      EXPECT_EQ(f.result(), QDialog::Accepted);
    } else {
      EXPECT_TRUE(saved().is_null()) << "nothing is written after a refusal";
      // After a refusal the window must not have been brought up to date either.
      EXPECT_EQ(win.count("applyConfig"), 0);
    }
  }
}

// The editor's argument list is shown as one line. Plain arguments stay bare. An argument that is
// empty or holds a blank, quote or backslash is wrapped in double quotes, with quotes and
// backslashes escaped by a backslash. For example {"+{line}", "my file {name}.v"} becomes `+{line}
// "my file {name}.v"`. apply must parse the line back to the same list, including the empty list.
TEST_F(SettingsTest, EditorArgumentsSurviveTheOneLineField) {
  struct Case {
    std::vector<std::string> args;
    const char* line;
  };
  const std::vector<Case> cases = {
      {{"-g", "{file}:{line}"}, "-g {file}:{line}"},
      {{"+{line}", "my file {name}.v"}, R"(+{line} "my file {name}.v")"},
      {{R"(--title="x")", "it's"}, R"("--title=\"x\"" "it's")"},
      {{R"(C:\tools\{relfile})", R"(\)"}, R"("C:\\tools\\{relfile}" "\\")"},
      {{"", "{file}", ""}, R"("" {file} "")"},
      {{}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    restart();
    config::Config cfg = config::Default();
    cfg.Editor.Args = c.args;
    startDialogs(cfg);
    TSettingsForm& f = loaded();
    EXPECT_EQ(f.editorArgsEd->text().toStdString(), c.line);
    ASSERT_TRUE(f.apply());
    EXPECT_EQ(saved()["editor"]["args"], json(c.args));
    // The App's published configuration must carry the same list that reached the file.
    EXPECT_EQ(*app->cfg()->Editor.Args, c.args);
  }
}

TEST_F(SettingsTest, SaveAfterAnEarlierScanRescansTheWorkingFolder) {
  testsupport::writeFile(tmp.path / "a.v", "module a; // HACK fix later\nendmodule\n");
  config::Config cfg = config::Default();
  startDialogs(cfg);
  // An earlier scan of one file found nothing; HACK is not a keyword yet.
  app->storeTodos({}, true);
  TSettingsForm& f = loaded();
  // HACK becomes a keyword only through this apply, so finding it proves the rescan used the new
  // list.
  f.keywordsEd->setText("TODO, HACK");
  ASSERT_TRUE(f.apply());
  EXPECT_TRUE(logged("[TODO] scanning 1 file(s)"));
  // The rescan finishes later, so events are pumped until a list holding one item has been
  // published.
  ASSERT_TRUE(ui.pumpUntil([&] {
    auto t = app->todos();
    return t && t->size() == 1;
  }));
  EXPECT_EQ(app->todos()->front().Keyword, "HACK");
}

TEST_F(SettingsTest, NoRescanBeforeTheFirstScan) {
  // No scan has happened here, so applying must not start one.
  startDialogs();
  ASSERT_TRUE(loaded().apply());
  EXPECT_FALSE(logged("[TODO] scanning 0 file(s)"));
  drainLog();
  for (const auto& l : win.logLines()) EXPECT_EQ(l.find("[TODO]"), std::string::npos) << l;
}

TEST_F(SettingsTest, SaveLogsTheFormatSettingsAndBringsTheWindowUpToDate) {
  startDialogs();
  TSettingsForm& f = loaded();
  f.previewDiffChk->setChecked(true);
  f.colLimitEd->setText("120");
  ASSERT_TRUE(f.apply());
  // The log reports the format settings after the change: indent 2, column 120, preview first,
  // .bak backup.
  EXPECT_TRUE(logged("[Settings] configuration updated: format: indent 2, column 120, preview first, .bak backup"));
  // The window is told once to take the new configuration and once to refresh.
  EXPECT_EQ(win.count("applyConfig"), 1);
  EXPECT_EQ(win.count("refreshAll"), 1);
  // The App holds the new values, published as a new snapshot.
  EXPECT_EQ(app->cfg()->Format.ColumnLimit, 120);
  EXPECT_TRUE(f.saved());
}

TEST_F(SettingsTest, ATaskKeepsTheSnapshotItTookWhileSaveReplacesIt) {
  startDialogs();
  // `before` holds the snapshot in force before the change, as a running task would.
  const auto before = app->cfg();
  TSettingsForm& f = loaded();
  f.lintTimeoutEd->setText("45");
  ASSERT_TRUE(f.apply());
  // The old snapshot still reads the default 120 after apply, because apply publishes a new object
  // instead of changing the old one.
  EXPECT_EQ(before->Lint.TimeoutSec, 120);
  EXPECT_EQ(app->cfg()->Lint.TimeoutSec, 45);
}

// whenModal runs the given action once the dialog is up. showSettings reports acceptance, and the
// file must exist exactly when the dialog was accepted.
TEST_F(SettingsTest, ModalCloseWaysAndTheirResults) {
  struct Case {
    const char* name;
    std::function<void(QDialog*)> close;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"Cancel button", [](QDialog* d) { d->findChild<QPushButton*>("CancelBtn")->click(); }, false},
      {"Esc", [](QDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }, false},
      {"close box", [](QDialog* d) { d->close(); }, false},
      {"refused Save keeps it open",
       [](QDialog* d) {
         auto* f = static_cast<TSettingsForm*>(d);
         f->lintTimeoutEd->setText("5");
         // A refused Save sets the reason in the status line and leaves the dialog open; it is
         // then closed by reject.
         f->findChild<QPushButton*>("SaveBtn")->click();
         EXPECT_TRUE(f->isVisible());
         EXPECT_FALSE(f->status->text().isEmpty());
         f->reject();
       },
       false},
      {"Save", [](QDialog* d) { d->findChild<QPushButton*>("SaveBtn")->click(); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    startDialogs();
    whenModal(c.close);
    EXPECT_EQ(dialogs->showSettings(), c.accepted);
    EXPECT_EQ(saved().is_null(), !c.accepted);
  }
}

// The first showing leaves a refused 5 and a refusal message behind. The second showing must
// display the configured 120 with an empty status line.
TEST_F(SettingsTest, CancelledEditsDoNotSurviveToTheNextShowing) {
  startDialogs();
  whenModal([](QDialog* d) {
    static_cast<TSettingsForm*>(d)->lintTimeoutEd->setText("5");
    static_cast<TSettingsForm*>(d)->findChild<QPushButton*>("SaveBtn")->click();
    d->reject();
  });
  EXPECT_FALSE(dialogs->showSettings());
  whenModal([](QDialog* d) {
    auto* f = static_cast<TSettingsForm*>(d);
    EXPECT_EQ(f->lintTimeoutEd->text(), "120");
    EXPECT_EQ(f->status->text(), "");
    d->reject();
  });
  EXPECT_FALSE(dialogs->showSettings());
}

TEST_F(SettingsTest, AutoConfirmAppliesUnseenAndSaysWhetherItWorked) {
  struct Reset {
    // The destructor resets the global flag on every exit, including a failed assertion, so later
    // tests see it off.
    ~Reset() { app::smokeAutoConfirm = false; }
  } reset;
  app::smokeAutoConfirm = true;

  config::Config bad = config::Default();
  bad.Format.ColumnLimit = 30;
  startDialogs(bad);
  // With auto-confirm on, showSettings applies without showing anything. A loaded column limit of
  // 30 is refused, the reason goes to the log, and no file is written.
  EXPECT_FALSE(dialogs->showSettings());
  EXPECT_TRUE(logged("[Settings] not applied: Column limit must be between 40 and 400 (current: 30)."));
  EXPECT_TRUE(saved().is_null());

  restart();
  startDialogs();
  // With a valid configuration the unseen apply succeeds and writes the file.
  EXPECT_TRUE(dialogs->showSettings());
  TSettingsForm* f = dialogs->settingsForm();
  EXPECT_FALSE(f->isVisible());
  EXPECT_FALSE(saved().is_null());
  // Laid out though never shown: the check box the self-test measures lies
  // inside the dialog.
  const QRect box(f->obfPreserveChk->mapTo(f, QPoint(0, 0)), f->obfPreserveChk->size());
  // The check box must be wider than 100 pixels and lie inside the dialog's rectangle, even though
  // the dialog was never shown.
  EXPECT_GT(box.width(), 100);
  EXPECT_TRUE(f->rect().contains(box)) << box.x() << "," << box.y() << " " << box.width() << "x" << box.height();
}

TEST_F(SettingsTest, MenuLogSaysWhetherTheFileWasWritten) {
  struct Reset {
    ~Reset() { app::smokeAutoConfirm = false; }
  } reset;
  app::smokeAutoConfirm = true;
  startDialogs();
  dialogs->settingsFromMenu();
  // From the menu, a successful write is reported in the log.
  EXPECT_TRUE(logged("[Settings] settings saved"));

  // A configuration path below a plain file cannot be written.
  restart();
  testsupport::writeFile(tmp.path / "plain", "x");
  // The parent of this path is an existing plain file, so the configuration file cannot be
  // created.
  configFile = tmp.path / "plain" / "tarnwick.json";
  startDialogs();
  dialogs->settingsFromMenu();
  // The failure is shown in exactly one message, which begins with the save error.
  ASSERT_EQ(ui.messages().size(), 1u);
  EXPECT_TRUE(ui.messages()[0].starts_with("Configuration could not be saved:\n"));
  EXPECT_FALSE(logged("[Settings] settings saved"));
  EXPECT_TRUE(logged(
      "[Settings] settings applied, but the configuration file was not written: they hold only until the program "
      "ends"));
  // The new values hold in the App all the same.
  EXPECT_TRUE(logged("[Settings] configuration updated: format: indent 2, column 100, in place, .bak backup"));
}

// The layout is checked both empty and with the longest refusal text in the status line, then kept
// as a screenshot.
TEST_F(SettingsTest, LayoutNeitherClipsNorOverlaps) {
  startDialogs();
  TSettingsForm& f = loaded();
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  EXPECT_EQ(testing::layoutFault(&f), "");
  f.status->setText("Lint timeout must be between 10 and 3600 seconds (current: 5).");
  QApplication::processEvents();
  EXPECT_EQ(testing::layoutFault(&f), "");
  EXPECT_TRUE(testing::screenshot(&f, "dialogs-settings.png"));
  // The group the self-test measures holds its check box.
  EXPECT_EQ(f.findChild<QCheckBox*>("obfPreserveChk"), f.obfPreserveChk);
  // A width above zero means the check box was laid out inside its group.
  EXPECT_GT(f.obfPreserveChk->width(), 0);
  f.hide();
}

// Tried as a new user would: type a time-out of 5, read why it is refused,
// type 30, press Enter, start again and find 30.
TEST_F(SettingsTest, TypedTimeoutFiveIsRefusedThirtyIsKeptAcrossARestart) {
  startDialogs();
  whenModal([](QDialog* d) {
    auto* f = static_cast<TSettingsForm*>(d);
    f->activateWindow();
    f->lintTimeoutEd->setFocus();
    f->lintTimeoutEd->selectAll();
    // Enter in the field acts as Save: the 5 is refused, the dialog stays visible and the reason
    // is shown.
    QTest::keyClicks(f->lintTimeoutEd, "5");
    QTest::keyClick(f->lintTimeoutEd, Qt::Key_Return);
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(f->status->text(), "Lint timeout must be between 10 and 3600 seconds (current: 5).");
    testing::screenshot(f, "dialogs-settings-refused.png");
    f->lintTimeoutEd->selectAll();
    QTest::keyClicks(f->lintTimeoutEd, "30");
    // The second Enter is accepted and closes the dialog, so showSettings returns true below.
    QTest::keyClick(f->lintTimeoutEd, Qt::Key_Return);
  });
  EXPECT_TRUE(dialogs->showSettings());
  EXPECT_EQ(saved()["lint"]["timeoutSec"], 30);

  // A new start reads the file.
  const config::LoadResult again = config::LoadFile(configFile);
  ASSERT_FALSE(again.error);
  restart();
  startDialogs(again.config);
  whenModal([](QDialog* d) {
    EXPECT_EQ(static_cast<TSettingsForm*>(d)->lintTimeoutEd->text(), "30");
    d->reject();
  });
  EXPECT_FALSE(dialogs->showSettings());
}

}  // namespace
}  // namespace tarn::ui
