// The Toolchains dialog over the real tool-chain report and tool detection
// of this machine, with a fake installation where a test needs one.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <filesystem>

#include "core/platform/platform.hpp"
#include "core/tools/env.hpp"
#include "core/tools/report.hpp"
#include "core/tools/toolchain_dirs.hpp"
#include "dialogs_fixture.hpp"
#include "tarnwick/app/process.hpp"
#include "tarnwick/ui/dialogs/toolchains_form.hpp"

namespace tarn::ui {
namespace {

namespace fs = std::filesystem;
using testing::DialogsTest;
using testing::whenModal;

// The two verdict texts the form shows, spelled exactly as the form spells them.
constexpr const char* kComplete = "complete: verilator can build C++ models here";
constexpr const char* kIncomplete = "incomplete: verilator needs a compiler, make and a POSIX shell";

// A program that answers --version with `version`.
void stub(const fs::path& p, const std::string& version) {
  // A shell script that prints the given text whatever its arguments. The permissions make it
  // executable for its owner and group.
  testsupport::writeFile(p, "#!/bin/sh\necho '" + version + "'\n");
  fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// A hash of the file's bytes, used to show that verilated.mk is left untouched.
std::string sha256(const fs::path& p) {
  const std::string bytes = testsupport::readFile(p);
  return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex().toStdString();
}

// Sets the flag for the scope and clears it on destruction; it does not restore any earlier value.
struct Flag {
  std::atomic<bool>& flag;
  explicit Flag(std::atomic<bool>& f) : flag(f) { flag = true; }
  ~Flag() { flag = false; }
};

class ToolchainsTest : public DialogsTest {
 protected:
  std::unique_ptr<TToolchainsForm> form;

  TToolchainsForm& loaded() {
    // The form gets the test's owner widget as parent but is held by the fixture, which resets it
    // before the base teardown.
    form = std::make_unique<TToolchainsForm>(*app, owner.get());
    form->load();
    return *form;
  }
  QStringList reportLines() const { return form->report->toPlainText().split('\n'); }
  // A fake MSYS2 installation (compiler and make in bin/) and a fake Git
  // installation (sh in usr/bin/).
  void fakeInstallations() {
    // The two-line version checks that only the first line reaches the report. The sh stub prints
    // an empty line, so its version column shows "-".
    stub(tmp.path / "msys" / "bin" / "g++", "g++ (Fake) 99.1\nsecond line");
    stub(tmp.path / "msys" / "bin" / "make", "GNU Make 99.2");
    stub(tmp.path / "git" / "usr" / "bin" / "sh", "");
  }
  void TearDown() override {
    form.reset();
    DialogsTest::TearDown();
  }
};

// The rows come in a fixed order (compiler, make, ar, sh, uname). With no folders, the test relies
// on this machine's PATH for the compiler, make and sh.
TEST_F(ToolchainsTest, EmptyFoldersFindTheToolsOfThisMachine) {
  startDialogs();
  TToolchainsForm& f = loaded();
  EXPECT_EQ(f.msysEd->text(), "");
  EXPECT_EQ(f.gitEd->text(), "");
  const QStringList lines = reportLines();
  ASSERT_EQ(lines.size(), 5) << f.report->toPlainText().toStdString();
  const std::string_view names[] = {"g++", tools::kMakeRowName, "ar", "sh", "uname"};
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(lines[i].toStdString().starts_with(names[i])) << lines[i].toStdString();
  // Compiler, make (found as make) and sh are on this machine's PATH.
  EXPECT_TRUE(lines[0].contains(" ok ")) << lines[0].toStdString();
  EXPECT_TRUE(lines[1].contains(" ok ")) << lines[1].toStdString();
  EXPECT_TRUE(lines[3].contains(" ok ")) << lines[3].toStdString();
  EXPECT_EQ(f.status->text(), kComplete);
}

TEST_F(ToolchainsTest, AFakeInstallationIsFoundAheadOfPath) {
  fakeInstallations();
  config::Config cfg = config::Default();
  cfg.Toolchains.MSYS2 = (tmp.path / "msys").string();
  cfg.Toolchains.Git = (tmp.path / "git").string();
  startDialogs(cfg);
  TToolchainsForm& f = loaded();
  const QStringList lines = reportLines();
  ASSERT_GE(lines.size(), 5);
  const std::string gxx = (tmp.path / "msys" / "bin" / "g++").string();
  const std::string make = (tmp.path / "msys" / "bin" / "make").string();
  const std::string sh = (tmp.path / "git" / "usr" / "bin" / "sh").string();
  // Only the first line of a version; "-" for none; the columns padded.
  EXPECT_EQ(lines[0].toStdString(), padRight("g++", 20) + "ok       " + padRight("g++ (Fake) 99.1", 34) + gxx);
  EXPECT_EQ(lines[1].toStdString(), padRight(std::string(tools::kMakeRowName), 20) + "ok       " + padRight("GNU Make 99.2", 34) + make);
  EXPECT_EQ(lines[3].toStdString(), padRight("sh", 20) + "ok       " + padRight("-", 34) + sh);
  EXPECT_EQ(f.status->text(), kComplete);
  // Folders given as their roots add no reduction lines, so the report stays at its five rows.
  EXPECT_EQ(lines.size(), 5) << "folders given as roots reduce to nothing else";
}

TEST_F(ToolchainsTest, MissingToolsShowTheirNoteTheVerdictIsIncompleteAndApplyStillStores) {
  // A compiler and make, but no POSIX shell anywhere: not in the folders,
  // not on PATH.
  stub(tmp.path / "msys" / "bin" / "g++", "g++ (Fake) 99.1");
  stub(tmp.path / "msys" / "bin" / "make", "GNU Make 99.2");
  fs::create_directories(tmp.path / "empty");
  // With PATH pointing at an empty folder and no Git folder, no sh can be found.
  testsupport::ScopedEnv path("PATH", (tmp.path / "empty").string());
  const std::string msys = (tmp.path / "msys").string();
  config::Config cfg = config::Default();
  cfg.Toolchains.MSYS2 = msys;
  startDialogs(cfg);
  TToolchainsForm& f = loaded();
  const QStringList lines = reportLines();
  ASSERT_EQ(lines.size(), 5) << f.report->toPlainText().toStdString();
  EXPECT_TRUE(lines[0].contains(" ok ")) << lines[0].toStdString();
  EXPECT_TRUE(lines[1].contains(" ok ")) << lines[1].toStdString();
  EXPECT_TRUE(lines[3].startsWith(QString::fromStdString(padRight("sh", 20)) + "missing  not found: "))
      << lines[3].toStdString();
  EXPECT_EQ(f.status->text(), kIncomplete);

  // A missing tool makes the verdict incomplete but does not stop apply: the folder is stored, and
  // the missing row is logged with its note.
  ASSERT_TRUE(f.apply());
  EXPECT_EQ(saved()["toolchains"]["msys2"], msys);
  EXPECT_TRUE(lineStarting("[Toolchain] missing: sh (not found: ").ends_with(")"));
}

TEST_F(ToolchainsTest, ReportLinesPadCutAndNameReducedRoots) {
  const std::vector<tools::ToolchainRow> rows = {
      {"g++", "/p/g++", "g++ 12\nCopyright", ""},
      {"a-tool-name-of-20-ch", "/p/t", "", ""},
      {"sh", "", "", "not found: somewhere"},
  };
  const std::vector<std::string> want = {
      "g++                 ok       g++ 12                            /p/g++",
      "a-tool-name-of-20-ch ok       -                                 /p/t",
      "sh                  missing  not found: somewhere",
      "MSYS2 path reduced to: /opt/msys64",
      "Git path reduced to: /opt/git",
  };
  EXPECT_EQ(toolchainReportLines(rows, "/opt/msys64/ucrt64/bin", "/opt/git/usr/bin"), want);

  struct Case {
    const char* msys2;
    const char* reduced;  // empty: no line
  };
  const std::vector<Case> cases = {
      {"/opt/msys64", ""},
      {"/opt/msys64/", "/opt/msys64"},
      {"\"/opt/msys64\"", "/opt/msys64"},
      {"/opt/msys64/mingw64/bin", "/opt/msys64"},
  };
  for (const auto& c : cases) {
    const auto lines = toolchainReportLines({}, c.msys2, "");
    if (std::string(c.reduced).empty()) {
      EXPECT_TRUE(lines.empty()) << c.msys2;
    } else {
      EXPECT_EQ(lines, std::vector<std::string>{"MSYS2 path reduced to: " + std::string(c.reduced)}) << c.msys2;
    }
  }
}

TEST_F(ToolchainsTest, AFileOrAMissingFolderIsRefusedMsys2First) {
  testsupport::writeFile(tmp.path / "file.txt", "x");
  struct Case {
    std::string msys2, git, status;
  };
  const std::string file = (tmp.path / "file.txt").string();
  const std::string missing = (tmp.path / "nowhere").string();
  const std::vector<Case> cases = {
      {file, "", "MSYS2 path is not a directory: " + file},
      {"", missing, "Git path is not a directory: " + missing},
      {missing, file, "MSYS2 path is not a directory: " + missing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    form.reset();
    restart();
    startDialogs();
    TToolchainsForm& f = loaded();
    f.msysEd->setText(QString::fromStdString(c.msys2));
    f.gitEd->setText(QString::fromStdString(c.git));
    EXPECT_FALSE(f.apply());
    EXPECT_EQ(f.status->text().toStdString(), c.status);
    // A refusal writes no file and leaves the App's configuration as it was.
    EXPECT_TRUE(saved().is_null());
    EXPECT_EQ(app->cfg()->Toolchains.MSYS2, "");
    EXPECT_EQ(app->cfg()->Toolchains.Git, "");
  }
}

TEST_F(ToolchainsTest, ApplyStoresTheFoldersDetectsAgainLogsAndLeavesVerilatedMkAlone) {
  const tools::Tool verilator = app::testing::machineTools().Get("verilator");
  ASSERT_TRUE(verilator.Found) << "the tests need Verilator";
  const fs::path mk = fs::path(tools::VerilatorRoot(verilator.Path)) / "include" / "verilated.mk";
  ASSERT_TRUE(fs::exists(mk));
  // The hash taken before apply is compared after it, to show the quiet repair rewrote nothing.
  const std::string before = sha256(mk);

  fakeInstallations();
  startDialogs(config::Default(), app::testing::machineTools());
  TToolchainsForm& f = loaded();
  const std::string msys = (tmp.path / "msys").string();
  const std::string git = (tmp.path / "git").string();
  const int detectionsBefore = detections;
  // Blanks around the typed folder must be trimmed away before the folder is stored.
  f.msysEd->setText(QString::fromStdString("  " + msys + " "));
  f.gitEd->setText(QString::fromStdString(git));
  ASSERT_TRUE(f.apply());
  EXPECT_EQ(f.result(), QDialog::Accepted);
  EXPECT_TRUE(f.saved());

  // Stored trimmed, in the file and in the App, which read it back.
  EXPECT_EQ(saved()["toolchains"]["msys2"], msys);
  EXPECT_EQ(saved()["toolchains"]["git"], git);
  EXPECT_EQ(app->cfg()->Toolchains.MSYS2, msys);
  EXPECT_EQ(app->cfgPath(), configFile.string());
  // A successful save and reload detects the tools once in total, not once more on top.
  EXPECT_EQ(detections, detectionsBefore + 1) << "tools detected again";
  EXPECT_TRUE(logged("[Config] reloaded from " + configFile.string()));
  EXPECT_TRUE(logged("[Toolchain] MSYS2 " + msys));
  EXPECT_TRUE(logged("[Toolchain] Git   " + git));
  EXPECT_TRUE(logged("[Toolchain] g++ -> " + (tmp.path / "msys" / "bin" / "g++").string()));
  EXPECT_TRUE(logged("[Toolchain] sh -> " + (tmp.path / "git" / "usr" / "bin" / "sh").string()));
  if constexpr (!platform::kWindows) {
    EXPECT_TRUE(logged("[Toolchain] note: " + std::string(tools::kFoldersRecordedNote)));
  }
  EXPECT_GE(win.count("applyConfig"), 1);
  EXPECT_TRUE(logged("[Verilator] " + mk.string() + ": every recorded tool name is usable here"));
  EXPECT_EQ(sha256(mk), before) << "every recorded tool name is usable here: nothing to rewrite";
}

TEST_F(ToolchainsTest, EmptyFoldersApplyAsNone) {
  startDialogs();
  ASSERT_TRUE(loaded().apply());
  EXPECT_EQ(saved()["toolchains"]["msys2"], "");
  EXPECT_EQ(saved()["toolchains"]["git"], "");
  EXPECT_TRUE(logged("[Toolchain] MSYS2 (none)"));
  EXPECT_TRUE(logged("[Toolchain] Git   (none)"));
  EXPECT_FALSE(logged("[Toolchain] note: " + std::string(tools::kFoldersRecordedNote)));
}

TEST_F(ToolchainsTest, AFailedSaveKeepsTheAppliedFoldersAndOtherUnsavedChanges) {
  fakeInstallations();
  testsupport::writeFile(tmp.path / "plain", "x");
  // The configuration path lies under a regular file, so the save must fail.
  configFile = tmp.path / "plain" / "tarnwick.json";
  startDialogs();
  // A change made earlier in this session and not saved.
  app->editCfg([](config::Config& c) { c.Format.ColumnLimit = 132; });
  const std::string msys = (tmp.path / "msys").string();
  const int detectionsBefore = detections;
  TToolchainsForm& f = loaded();
  f.msysEd->setText(QString::fromStdString(msys));
  ASSERT_TRUE(f.apply());
  EXPECT_FALSE(f.saved());
  ASSERT_EQ(ui.messages().size(), 1u);
  EXPECT_TRUE(ui.messages()[0].starts_with("Configuration could not be saved:\n"));
  EXPECT_EQ(app->cfg()->Toolchains.MSYS2, msys);
  EXPECT_EQ(app->cfg()->Format.ColumnLimit, 132);
  EXPECT_EQ(detections, detectionsBefore + 1) << "detected again from the configuration in memory";
  EXPECT_FALSE(logged("[Config] reloaded from " + configFile.string()));
  EXPECT_GE(win.count("applyConfig"), 1);
  EXPECT_GE(win.count("refreshAll"), 1);

  // With automatic confirmation, the menu path applies without a user. Its log must say the
  // folders were not written to the file.
  Flag confirm(app::smokeAutoConfirm);
  dialogs->toolchainsFromMenu();
  EXPECT_FALSE(logged("[Toolchain] toolchain paths applied"));
  EXPECT_TRUE(logged(
      "[Toolchain] toolchain paths applied, but the configuration file was not written: they hold only until the "
      "program ends"));
}

TEST_F(ToolchainsTest, BrowseKeepsThePickedFolderAsItIs) {
  startDialogs();
  TToolchainsForm& f = loaded();
  std::vector<QString> titles;
  std::vector<QString> starts;
  // The fake picker records each title and start folder and returns whatever answer currently
  // holds.
  std::optional<QString> answer = QString("/opt/msys64/ucrt64/bin");
  f.setFolderPicker([&](QWidget* parent, const QString& title, const QString& start) {
    EXPECT_EQ(parent, &f);
    titles.push_back(title);
    starts.push_back(start);
    return answer;
  });
  f.browse(true);
  EXPECT_EQ(f.msysEd->text(), "/opt/msys64/ucrt64/bin");
  // The picked bin folder is kept as picked; only the report's last line names the root it reduces
  // to.
  EXPECT_EQ(reportLines().back(), "MSYS2 path reduced to: /opt/msys64");

  // Cancelling leaves the edit alone and skips the refresh, so the marker text in the report
  // survives.
  answer = std::nullopt;  // cancelled: nothing changes
  f.report->setPlainText("unchanged");
  f.browse(false);
  EXPECT_EQ(f.gitEd->text(), "");
  EXPECT_EQ(f.report->toPlainText(), "unchanged");

  answer = QString();  // confirmed without a folder: only a new report
  f.browse(false);
  EXPECT_EQ(f.gitEd->text(), "");
  EXPECT_NE(f.report->toPlainText(), "unchanged");

  // The picker starts in the folder typed when it exists, else in the
  // program's folder.
  f.gitEd->setText(QString::fromStdString(" " + tmp.path.string() + " "));
  answer = std::nullopt;
  f.browse(false);
  f.browse(true);  // the MSYS2 text names no existing folder

  // There are five picks in all. The first three start in the program's folder because no existing
  // folder is typed. The fourth starts in the trimmed temporary folder, and the fifth goes back to
  // the program's folder since "/opt/msys64/ucrt64/bin" does not exist.
  ASSERT_EQ(titles.size(), 5u);
  EXPECT_EQ(titles[0], "Select the MSYS2 folder (the one that contains ucrt64/bin)");
  EXPECT_EQ(titles[1], "Select the Git for Windows folder (the one that contains usr/bin)");
  const QString exeDir = QString::fromStdString(app->exeDir());
  EXPECT_EQ(starts, (std::vector<QString>{exeDir, exeDir, exeDir, QString::fromStdString(tmp.path.string()), exeDir}));
}

TEST_F(ToolchainsTest, CancelStoresNothingAndTheNextShowingReloads) {
  startDialogs();
  // The unary plus turns each captureless lambda into a function pointer, so the list has a single
  // element type.
  for (auto close : {+[](QDialog* d) { d->findChild<QPushButton*>("CancelBtn")->click(); },
                     +[](QDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }, +[](QDialog* d) { d->close(); }}) {
    whenModal([close](QDialog* d) {
      auto* f = static_cast<TToolchainsForm*>(d);
      // Each showing starts from the configuration: the text typed before the previous cancel is
      // gone.
      EXPECT_EQ(f->msysEd->text(), "");
      f->msysEd->setText("/typed/but/cancelled");
      close(d);
    });
    EXPECT_FALSE(dialogs->showToolchains());
  }
  EXPECT_TRUE(saved().is_null());
}

TEST_F(ToolchainsTest, SelfTestTakesFoldersFromItsVariablesLogsGeometryAndAnswersAutoConfirm) {
  testsupport::writeFile(tmp.path / "file.txt", "x");
  const std::string file = (tmp.path / "file.txt").string();
  // The MSYS2 variable, trimmed, names a file, so the automatic apply is refused. The blank Git
  // variable keeps the configured Git folder.
  testsupport::ScopedEnv msysVar("TARNWICK_SMOKE_MSYS2", "  " + file + "  ");
  testsupport::ScopedEnv gitVar("TARNWICK_SMOKE_GIT", " ");
  Flag selfTest(app::guiSelfTest);
  Flag confirm(app::smokeAutoConfirm);
  config::Config cfg = config::Default();
  cfg.Toolchains.Git = "/configured/git";
  startDialogs(cfg);
  // Under the self-test with automatic confirmation, the dialog is never left open. The refusal is
  // logged, and showToolchains returns false.
  EXPECT_FALSE(dialogs->showToolchains());
  TToolchainsForm* f = dialogs->toolchainsForm();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->msysEd->text().toStdString(), file);
  EXPECT_EQ(f->gitEd->text(), "/configured/git");
  EXPECT_TRUE(logged("[Toolchain] not applied: MSYS2 path is not a directory: " + file));
  EXPECT_FALSE(f->isVisible());

  const auto lines = win.logLines();
  auto find = [&](const std::string& head) {
    for (const auto& l : lines)
      if (l.starts_with(head)) return l;
    return std::string();
  };
  EXPECT_FALSE(find("[Toolchains] dialog client ").empty());
  EXPECT_FALSE(find("[Toolchains]   MSYS2 edit   x=").empty());
  EXPECT_FALSE(find("[Toolchains]   Git edit     x=").empty());
  EXPECT_FALSE(find("[Toolchains]   report       x=").empty());
  EXPECT_TRUE(find("[Toolchains]   report ends at y=").ends_with("overlap=false")) << find("[Toolchains]   report");
  EXPECT_TRUE(find("[Toolchains]   edits end at x=").ends_with("clipped=false")) << find("[Toolchains]   edits");
  // The numbers are those of the dialog as it shows.
  f->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(f));
  const QPoint at = f->msysEd->mapTo(f, QPoint(0, 0));
  EXPECT_EQ(find("[Toolchains]   MSYS2 edit   x="),
            fmt::format("[Toolchains]   MSYS2 edit   x={}..{} y={}..{}", at.x(), at.x() + f->msysEd->width(), at.y(),
                        at.y() + f->msysEd->height()));
  EXPECT_EQ(find("[Toolchains] dialog client "), fmt::format("[Toolchains] dialog client {}x{}", f->width(), f->height()));
  f->hide();
}

TEST_F(ToolchainsTest, LayoutNeitherClipsNorOverlaps) {
  fakeInstallations();
  startDialogs();
  TToolchainsForm& f = loaded();
  // A bin subfolder reduces to its root, which adds a line, so the layout is checked with the
  // report's longest form.
  f.msysEd->setText(QString::fromStdString((tmp.path / "msys" / "ucrt64" / "bin").string()));
  f.gitEd->setText(QString::fromStdString((tmp.path / "git").string()));
  f.refresh();
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  EXPECT_EQ(testing::layoutFault(&f), "");
  EXPECT_TRUE(testing::screenshot(&f, "dialogs-toolchains.png"));
  f.hide();
}

}  // namespace
}  // namespace tarn::ui
