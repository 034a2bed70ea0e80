// The editor window in the real web engine (offscreen or under Xvfb), with
// every dialog answered by the test, and the file writer on its own.
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QMenu>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>

#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "quillpad/dialogs.hpp"
#include "quillpad/editor.hpp"
#include "quillpad/engine.hpp"
#include "quillpad/savefile.hpp"
#include "quillpad/scheme.hpp"
#include "quillpad/text.hpp"
#include "testsupport.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;
using tarn::testsupport::readFile;
using tarn::testsupport::TempDir;
using tarn::testsupport::writeFile;

// Upper bound, in milliseconds, on every wait in these tests: for a page answer, a signal, an
// active window or a condition.
constexpr int kWaitMs = 20000;

// Converts through UTF-8, which is how std::string paths and texts are read throughout.
QString q(const std::string& s) { return QString::fromStdString(s); }

// Answers every dialog from queues the test fills, and keeps what was asked.
class ScriptedDialogs final : public Dialogs {
 public:
  // Each queue is read front first, one answer per dialog shown. An empty queue answers as a
  // cancel: nullopt, false or an empty file name.
  std::deque<std::optional<QString>> promptAnswers;
  std::deque<bool> yesAnswers;
  std::deque<QString> chosenFiles;

  // Every text a dialog showed is kept in order, so tests can check both how many dialogs came up
  // and what they said.
  QStringList alerts;
  QStringList prompts;
  QStringList questions;

  void alert(QWidget*, const QString& text) override { alerts << text; }
  std::optional<QString> prompt(QWidget*, const QString& text, const QString&) override {
    prompts << text;
    if (promptAnswers.empty()) return std::nullopt;
    auto a = promptAnswers.front();
    promptAnswers.pop_front();
    return a;
  }
  bool askYes(QWidget*, const QString& text) override {
    questions << text;
    if (yesAnswers.empty()) return false;
    const bool a = yesAnswers.front();
    yesAnswers.pop_front();
    return a;
  }
  QString chooseFile(QWidget*, const QString&, const QStringList&) override {
    if (chosenFiles.empty()) return {};
    QString f = chosenFiles.front();
    chosenFiles.pop_front();
    return f;
  }
};

// Runs script in the page and waits for its result.
QVariant js(Editor& e, const QString& script) {
  struct answer {
    bool done = false;
    QVariant value;
  };
  // The answer lives in shared storage held by the callback. If the wait times out and this
  // function returns, a late callback still writes into storage that exists.
  auto result = std::make_shared<answer>();
  e.page()->runJavaScript(script, [result](const QVariant& v) {
    result->value = v;
    result->done = true;
  });
  // runJavaScript answers later, through the callback; qWaitFor runs the event loop until then. On
  // a timeout the failure names the script, and an empty QVariant is returned.
  EXPECT_TRUE(QTest::qWaitFor([&] { return result->done; }, kWaitMs)) << script.toStdString();
  return result->value;
}

// Each test builds at most one Editor at a time, through make or open. TearDown then checks every
// request that editor saw and every failed message.
class QuillpadEngine : public testing::Test {
 protected:
  TempDir work{"quillpad-test"};
  ScriptedDialogs dialogs;
  std::unique_ptr<Editor> editor;
  // Messages sent through Editor::failed. Any left at TearDown fail the test, so a test that
  // expects a failure clears this list.
  QStringList failures;
  // Set by the one test that has the page ask for something elsewhere.
  bool foreignRequests = false;

  // An editor started with these arguments in the scratch folder, not yet
  // loaded: tests may change what it serves first.
  Editor& make(std::vector<std::string> args = {}) {
    // The scratch folder is the working folder and the scripted dialogs answer everything, so
    // relative names such as "tricky.v" are found in work.
    editor = std::make_unique<Editor>(EditorOptions{std::move(args), q(work.path.string()), &dialogs});
    // Connected before start, so a failure while loading is kept.
    QObject::connect(editor.get(), &Editor::failed, [this](const QString& m) { failures << m; });
    return *editor;
  }

  // Shown, loaded and active, with the keyboard in the editor: under Xvfb
  // typed text is lost unless the window is active.
  Editor& open(std::vector<std::string> args = {}) {
    Editor& e = make(std::move(args));
    load(e);
    // Keys and clicks are sent to the focus proxy, which is null until the view has one.
    EXPECT_TRUE(QTest::qWaitFor([&] { return e.focusProxy() != nullptr; }, kWaitMs));
    // editor is the page's CodeMirror instance; the tampered-file test shows it stays null when
    // the component does not run.
    EXPECT_EQ(js(e, "editor !== null").toBool(), true);
    activate();
    return e;
  }

  // Keys reach the page only while its window is active; on a shared X
  // display another program may have taken the focus meanwhile.
  void activate() {
    if (!editor->isActiveWindow()) {
      editor->activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(editor.get(), kWaitMs));
    }
    // Both the widget focus and CodeMirror's own focus are set, so keys land in the text rather
    // than elsewhere in the page.
    editor->focusProxy()->setFocus();
    js(*editor, "editor && editor.focus()");
  }

  void load(Editor& e) {
    // The spy exists before start, so a ready signal sent early is still caught.
    QSignalSpy ready(&e, &Editor::ready);
    e.show();
    e.start();
    // On a timeout, the collected failure messages say why.
    ASSERT_TRUE(ready.wait(kWaitMs)) << failures.join(" / ").toStdString();
  }

  void type(const QString& text) {
    activate();
    // activate runs before every key, because the focus can be lost between steps.
    QTest::keyClicks(editor->focusProxy(), text);
  }
  void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::ControlModifier) {
    activate();
    QTest::keyClick(editor->focusProxy(), k, mods);
  }
  bool waitFor(const std::function<bool()>& cond) { return QTest::qWaitFor(cond, kWaitMs); }
  // The title changes after page events that arrive later, so it is polled rather than read once.
  bool titleIs(const QString& title) {
    return waitFor([&] { return editor->windowTitle() == title; });
  }
  QString content() { return js(*editor, "editor.getValue()").toString(); }
  QString text(const QString& selector) {
    return js(*editor, QStringLiteral("document.querySelector('%1').textContent").arg(selector)).toString();
  }
  // A menu counts as open while its title element carries the "open" class.
  bool isOpen(const char* menu) {
    return js(*editor, QStringLiteral("document.querySelector('[data-menu=%1]').classList.contains('open')")
                           .arg(QLatin1String(menu)))
        .toBool();
  }
  // A real mouse click on the middle of the page element.
  void click(const QString& selector, Qt::MouseButton button = Qt::LeftButton) {
    // The centre of the element in page coordinates, used as a point in the focus proxy.
    const QVariantList r =
        js(*editor, QStringLiteral("(() => { const r = document.querySelector('%1').getBoundingClientRect();"
                                   " return [r.left + r.width / 2, r.top + r.height / 2]; })()")
                        .arg(selector))
            .toList();
    // A selector that matches nothing makes the script throw, so no two-number list comes back and
    // the test stops here.
    ASSERT_EQ(r.size(), 2) << selector.toStdString();
    QTest::mouseClick(editor->focusProxy(), button, {}, QPoint(r[0].toInt(), r[1].toInt()));
  }

  // A screenshot under the build folder, for review; the compositor gets a
  // moment to paint first.
  QImage screenshot(const char* name) {
    QTest::qWait(500);
    const QImage shot = editor->grab().toImage();
    // The screenshots go under the build folder, and a later run writes over them.
    const fs::path dir = fs::path(TARN_BINARY_ROOT) / "screenshots";
    fs::create_directories(dir);
    EXPECT_TRUE(shot.save(q((dir / name).string())));
    return shot;
  }

  void TearDown() override {
    // Nothing the page asked for went anywhere but our own scheme.
    if (editor && !foreignRequests) {
      // kScheme is the program's own scheme. Every request the guard saw, let through or blocked,
      // is checked against it.
      for (const QUrl& url : editor->guard().seen()) {
        EXPECT_EQ(url.scheme(), QLatin1String(kScheme)) << url.toString().toStdString();
      }
    }
    EXPECT_TRUE(failures.isEmpty()) << failures.join(" / ").toStdString();
    // The editor is destroyed at the end of each test, while the dialogs it points to and the
    // scratch folder still exist.
    editor.reset();
  }
};

TEST_F(QuillpadEngine, StartFileShowsUnchanged) {
  // Each of these could end or bend the script literal the text sits in.
  const std::string tricky = std::string("module m; // `define X `Y\n  ${x} `${y}` </script><script>alert(1)</script>\n") +
                           "{{MODE}} {{CONTENT}} {{FILENAME}} é \\ \\` \\${ \\u0041 " + std::string(1, '\0') +
                           " nul\nendmodule\n";
  writeFile(work.path / "tricky.v", tricky);
  // "-x" is an option and is passed over; "tricky.v" is read from the working folder.
  Editor& e = open({"-x", "tricky.v"});
  EXPECT_EQ(content(), QString::fromUtf8(tricky.data(), static_cast<qsizetype>(tricky.size())));
  // CodeMirror reports its own mode name here, not the mode text "text/x-verilog".
  EXPECT_EQ(js(e, "editor.getOption('mode')").toString(), "verilog");
  EXPECT_EQ(text("#status-left"), "tricky.v");
  EXPECT_EQ(text("#status-right"), "Ln 1, Col 1");
  EXPECT_EQ(e.windowTitle(), "Quillpad - tricky.v");
  EXPECT_TRUE(dialogs.alerts.isEmpty()) << dialogs.alerts.join("/").toStdString();
  // At least the page itself came through the guard.
  EXPECT_FALSE(e.guard().seen().isEmpty());
}

TEST_F(QuillpadEngine, UnreadableStartFileIsUntitledAndPlain) {
  // A folder with a Verilog name cannot be read as a file.
  fs::create_directory(work.path / "folder.v");
  for (const char* arg : {"no-such-file.py", "folder.v"}) {
    // Each turn calls open, which replaces the editor of the turn before.
    Editor& e = open({arg});
    EXPECT_EQ(content(), "") << arg;
    // Plain text shows as CodeMirror's "null" mode, even though the name ends in ".py".
    EXPECT_EQ(js(e, "editor.getOption('mode')").toString(), "null") << arg;
    EXPECT_EQ(text("#status-left"), "") << arg;
    EXPECT_EQ(e.windowTitle(), "Quillpad - Untitled") << arg;
    EXPECT_TRUE(e.currentPath().isEmpty()) << arg;
  }
}

TEST_F(QuillpadEngine, TypedTextAndCtrlSReachTheDisk) {
  writeFile(work.path / "a.v", "module a;\nendmodule\n");
  Editor& e = open({(work.path / "a.v").string()});
  js(e, "editor.setCursor({line: 1, ch: 0})");
  type("abc");
  ASSERT_TRUE(titleIs("Quillpad - a.v *"));
  EXPECT_EQ(text("#status-mod"), " [modified]");
  // key uses Ctrl by default, so this is Ctrl+S.
  key(Qt::Key_S);
  // The file is written only after the page hands its text over, so the disk is polled.
  ASSERT_TRUE(waitFor([&] { return readFile(work.path / "a.v") == "module a;\nabcendmodule\n"; }))
      << readFile(work.path / "a.v");
  EXPECT_TRUE(titleIs("Quillpad - a.v"));
  EXPECT_EQ(text("#status-mod"), "");
  EXPECT_TRUE(dialogs.alerts.isEmpty()) << dialogs.alerts.join("/").toStdString();
}

TEST_F(QuillpadEngine, CtrlOThenCtrlSWritesThePickedFile) {
  // A file of the same name in the working folder must stay untouched.
  TempDir elsewhere{"quillpad-pick"};
  writeFile(work.path / "pick.py", "decoy\n");
  writeFile(elsewhere.path / "pick.py", "print(1)\n");
  // The chooser answers with an absolute path in the other folder.
  dialogs.chosenFiles.push_back(q((elsewhere.path / "pick.py").string()));
  Editor& e = open();
  key(Qt::Key_O);
  ASSERT_TRUE(titleIs("Quillpad - pick.py"));
  EXPECT_EQ(content(), "print(1)\n");
  EXPECT_EQ(js(e, "editor.getOption('mode')").toString(), "python");
  EXPECT_EQ(text("#status-left"), "pick.py");
  EXPECT_EQ(e.currentPath(), q((elsewhere.path / "pick.py").string()));

  js(e, "editor.setCursor({line: 1, ch: 0})");
  type("x = 2");
  ASSERT_TRUE(titleIs("Quillpad - pick.py *"));
  key(Qt::Key_S);
  ASSERT_TRUE(waitFor([&] { return readFile(elsewhere.path / "pick.py") == "print(1)\nx = 2"; }))
      << readFile(elsewhere.path / "pick.py");
  EXPECT_TRUE(titleIs("Quillpad - pick.py"));
  // The save went to the opened path, not to the file of the same name in the working folder.
  EXPECT_EQ(readFile(work.path / "pick.py"), "decoy\n");
}

TEST_F(QuillpadEngine, UntitledCtrlSAsksForANameAndWritesInTheWorkingFolder) {
  dialogs.promptAnswers.push_back(QStringLiteral("b.v"));
  Editor& e = open();
  type("wire w;");
  ASSERT_TRUE(titleIs("Quillpad - Untitled *"));
  key(Qt::Key_S);
  // "b.v" is relative and the editor is untitled, so it lands in the working folder.
  ASSERT_TRUE(waitFor([&] { return readFile(work.path / "b.v") == "wire w;"; }));
  EXPECT_EQ(dialogs.prompts, QStringList{"Save as:"});
  EXPECT_TRUE(titleIs("Quillpad - b.v"));
  EXPECT_EQ(e.currentPath(), q((work.path / "b.v").string()));
}

TEST_F(QuillpadEngine, UntitledSaveCancelledWritesNothingAndKeepsTheMark) {
  dialogs.promptAnswers.push_back(std::nullopt);
  open();
  type("x");
  ASSERT_TRUE(titleIs("Quillpad - Untitled *"));
  key(Qt::Key_S);
  ASSERT_TRUE(waitFor([&] { return dialogs.prompts.size() == 1; }));
  // A short pause gives any write or title change time to show up before the checks that none
  // came.
  QTest::qWait(200);
  EXPECT_EQ(editor->windowTitle(), "Quillpad - Untitled *");
  // The folder is still empty: not even a temporary file was left.
  EXPECT_TRUE(fs::is_empty(work.path));
}

TEST_F(QuillpadEngine, FailedSaveAlertsAndKeepsTheMarkThenSaveAsLandsBesideTheFile) {
  TempDir project{"quillpad-proj"};
  writeFile(project.path / "a.v", "a\n");
  dialogs.promptAnswers.push_back(QStringLiteral("missing/b.v"));
  dialogs.promptAnswers.push_back(QStringLiteral("b.v"));
  open({(project.path / "a.v").string()});
  type("z");
  ASSERT_TRUE(titleIs("Quillpad - a.v *"));

  // Ctrl+Shift+S asks for a name even though the file already has one.
  key(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
  // "missing/b.v" is taken relative to a.v's folder, where "missing" does not exist, so the write
  // fails.
  ASSERT_TRUE(waitFor([&] { return !dialogs.alerts.isEmpty(); }));
  EXPECT_TRUE(dialogs.alerts[0].startsWith("Save failed: ")) << dialogs.alerts[0].toStdString();
  EXPECT_TRUE(dialogs.alerts[0].contains("missing/b.v")) << dialogs.alerts[0].toStdString();
  EXPECT_EQ(editor->windowTitle(), "Quillpad - a.v *");
  // The failed save created no folder.
  EXPECT_FALSE(fs::exists(project.path / "missing"));

  key(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
  // The second answer, "b.v", lands beside a.v rather than in work. It holds the edited text,
  // where "z" was typed before "a".
  ASSERT_TRUE(waitFor([&] { return readFile(project.path / "b.v") == "za\n"; }));
  EXPECT_TRUE(titleIs("Quillpad - b.v"));
  EXPECT_EQ(readFile(project.path / "a.v"), "a\n");
  EXPECT_FALSE(fs::exists(work.path / "b.v"));
  // The page keeps its own name and mode; only the title follows.
  EXPECT_EQ(text("#status-left"), "a.v");
}

TEST_F(QuillpadEngine, FileThatIsNotUtf8AsksBeforeTheFirstSave) {
  const std::string latin1 = "caf\xE9\n";
  writeFile(work.path / "l1.txt", latin1);
  // The first question is answered no, the second yes.
  dialogs.yesAnswers = {false, true};
  open({"l1.txt"});
  // The byte that is not UTF-8 shows in the page as U+FFFD.
  EXPECT_EQ(content(), QString::fromUtf8("caf\uFFFD\n"));
  type("!");
  ASSERT_TRUE(titleIs("Quillpad - l1.txt *"));

  key(Qt::Key_S);
  ASSERT_TRUE(waitFor([&] { return dialogs.questions.size() == 1; }));
  QTest::qWait(200);
  // Refused: the file keeps its bytes and the title keeps its mark.
  EXPECT_EQ(readFile(work.path / "l1.txt"), latin1);
  EXPECT_EQ(editor->windowTitle(), "Quillpad - l1.txt *");

  key(Qt::Key_S);
  ASSERT_TRUE(waitFor([&] { return readFile(work.path / "l1.txt") != latin1; }));
  // The replacement character is written as UTF-8, so the file's original byte is gone.
  EXPECT_EQ(readFile(work.path / "l1.txt"), "!caf\xEF\xBF\xBD\n");
  EXPECT_TRUE(titleIs("Quillpad - l1.txt"));
  EXPECT_EQ(dialogs.questions.size(), 2);

  // Asked once: the file is UTF-8 now.
  type("?");
  ASSERT_TRUE(titleIs("Quillpad - l1.txt *"));
  key(Qt::Key_S);
  ASSERT_TRUE(titleIs("Quillpad - l1.txt"));
  EXPECT_EQ(dialogs.questions.size(), 2);
}

TEST_F(QuillpadEngine, MenusOpenByClickAndRunTheirEntries) {
  writeFile(work.path / "m.tcl", "puts hi\n");
  open({"m.tcl"});
  // Real mouse clicks at each element's centre, so the page's own handlers decide what opens.
  click("[data-menu=help]");
  ASSERT_TRUE(waitFor([&] { return isOpen("help"); }));
  click("[data-action=about]");
  ASSERT_TRUE(waitFor([&] { return !dialogs.alerts.isEmpty(); }));
  EXPECT_EQ(dialogs.alerts[0],
            "Quillpad v2.0.0\nLightweight code editor for Verilog / Python / Tcl\nPowered by CodeMirror + WebView");
  // Running an entry also closes its menu.
  EXPECT_FALSE(isOpen("help"));

  // A second click on the title closes its list; a click elsewhere too.
  click("[data-menu=file]");
  ASSERT_TRUE(waitFor([&] { return isOpen("file"); }));
  screenshot("quillpad-file-menu.png");
  click("[data-menu=file]");
  ASSERT_TRUE(waitFor([&] { return !isOpen("file"); }));
  click("[data-menu=edit]");
  ASSERT_TRUE(waitFor([&] { return isOpen("edit"); }));
  click("[data-menu=search]");
  // A click on another title while a menu is open swaps one menu for the other.
  ASSERT_TRUE(waitFor([&] { return isOpen("search") && !isOpen("edit"); }));
  click(".CodeMirror-code");
  // A click in the text closes the open menu.
  ASSERT_TRUE(waitFor([&] { return !isOpen("search"); }));

  click("[data-menu=edit]");
  ASSERT_TRUE(waitFor([&] { return isOpen("edit"); }));
  click("[data-action=selectAll]");
  // selectAll covers the whole text, final newline included.
  ASSERT_TRUE(waitFor([&] { return js(*editor, "editor.getSelection()").toString() == "puts hi\n"; }));
  EXPECT_EQ(js(*editor, "editor.getOption('mode')").toString(), "tcl");
}

// The keyboard stays with the editor through every use of the menu bar: a
// menu opened and closed, its entries run (the dialogs they show answered),
// typed keys and the editor's own shortcuts still arrive without a click in
// the text.
TEST_F(QuillpadEngine, KeysReachTheEditorAfterEveryUseOfTheMenus) {
  writeFile(work.path / "k.v", "");
  // The answer for the later File -> Save As.
  dialogs.promptAnswers.push_back(QStringLiteral("k2.v"));
  Editor& e = open({"k.v"});
  // Typed as a user would, without the test putting the focus anywhere.
  auto typeKeys = [&](const QString& keys) {
    if (!e.isActiveWindow()) {
      e.activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&e, kWaitMs));
    }
    QTest::keyClicks(e.focusProxy(), keys);
  };
  auto expectTyped = [&](const QString& keys, const char* after) {
    const QString before = content();
    typeKeys(keys);
    // The file starts empty and every key is appended, so the text must be exactly the old text
    // plus the new keys.
    EXPECT_TRUE(waitFor([&] { return content() == before + keys; }))
        << "after " << after << ": " << content().toStdString();
  };
  auto run = [&](const char* menu, const char* action) {
    click(QStringLiteral("[data-menu=%1]").arg(QLatin1String(menu)));
    ASSERT_TRUE(waitFor([&] { return isOpen(menu); }));
    click(QStringLiteral("[data-action=%1]").arg(QLatin1String(action)));
    ASSERT_TRUE(waitFor([&] { return !isOpen(menu); }));
  };

  click("[data-menu=file]");
  ASSERT_TRUE(waitFor([&] { return isOpen("file"); }));
  click("[data-menu=file]");
  ASSERT_TRUE(waitFor([&] { return !isOpen("file"); }));
  expectTyped("a", "a menu opened and closed");

  click("[data-menu=edit]");
  ASSERT_TRUE(waitFor([&] { return isOpen("edit"); }));
  // The status bar lies outside the menus, so clicking it closes the Edit menu.
  click("#status-bar");
  ASSERT_TRUE(waitFor([&] { return !isOpen("edit"); }));
  expectTyped("b", "a menu closed by a click elsewhere");

  run("help", "about");
  ASSERT_TRUE(waitFor([&] { return dialogs.alerts.size() == 1; }));
  expectTyped("c", "Help -> About");

  run("file", "save");
  // Save writes "abc", the three letters typed so far.
  ASSERT_TRUE(waitFor([&] { return readFile(work.path / "k.v") == "abc"; }));
  expectTyped("d", "File -> Save");

  run("file", "saveAs");
  // Save As writes "abcd" to k2.v, and the later Ctrl+S shows that later saves go there too.
  ASSERT_TRUE(waitFor([&] { return readFile(work.path / "k2.v") == "abcd"; }));
  expectTyped("e", "File -> Save As");

  run("file", "open");  // the chooser is cancelled
  QTest::qWait(200);
  expectTyped("f", "File -> Open");

  // The editor's own shortcuts too.
  run("help", "about");
  ASSERT_TRUE(waitFor([&] { return dialogs.alerts.size() == 2; }));
  // Empty keys: this only makes the window active, without moving the focus.
  typeKeys(QString());
  QTest::keyClick(e.focusProxy(), Qt::Key_S, Qt::ControlModifier);
  // Ctrl+S now writes k2.v, the file Save As switched to, with all six letters.
  EXPECT_TRUE(waitFor([&] { return readFile(work.path / "k2.v") == "abcdef"; })) << readFile(work.path / "k2.v");
  // The spy is made before the keys, so the signal cannot be missed.
  QSignalSpy close(&e, &Editor::closeRequested);
  run("edit", "selectAll");
  // Ctrl+Q still reaches the editor while the whole text is selected.
  QTest::keyClick(e.focusProxy(), Qt::Key_Q, Qt::ControlModifier);
  EXPECT_TRUE(close.wait(kWaitMs));
}

// Returns the first visible top-level QMenu, or null when no menu is up.
QMenu* shownMenu() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* m = qobject_cast<QMenu*>(w); m != nullptr && m->isVisible()) return m;
  }
  return nullptr;
}

TEST_F(QuillpadEngine, ContextMenuOffersOnlyEditCommands) {
  open();
  type("abc");
  ASSERT_TRUE(titleIs("Quillpad - Untitled *"));
  // Outside the editor the engine's menu holds only page commands (back,
  // reload, view source): none is left, so no menu shows.
  click("#status-bar", Qt::RightButton);
  QTest::qWait(300);
  // After 300 ms still no menu is up.
  EXPECT_EQ(shownMenu(), nullptr);

  click(".CodeMirror-code", Qt::RightButton);
  QMenu* menu = nullptr;
  // menu is set inside the condition, so it holds the menu once the wait succeeds.
  ASSERT_TRUE(waitFor([&] { return (menu = shownMenu()) != nullptr; }));
  QStringList texts;
  for (QAction* a : menu->actions()) {
    if (!a->isSeparator()) texts << a->text();
  }
  menu->close();
  EXPECT_FALSE(texts.isEmpty());
  for (const QString& t : texts) {
    // Substrings are matched, so "View page source" is caught by "source" and "Save page" by
    // "Save".
    for (const char* gone : {"Back", "Forward", "Reload", "source", "Inspect", "Save"}) {
      EXPECT_FALSE(t.contains(QLatin1String(gone))) << t.toStdString();
    }
  }
}

TEST_F(QuillpadEngine, PageReachesNothingOutsideTheProgram) {
  // This test asks for an outside URL on purpose, so TearDown skips its scheme check.
  foreignRequests = true;
  Editor& e = open();
  js(e, "window.outcome = null; fetch('https://cdn.example.org/x.js')"
        ".then(() => { outcome = 'loaded'; }, () => { outcome = 'refused'; })");
  // The guard blocks the request, so the fetch promise rejects.
  ASSERT_TRUE(waitFor([&] { return js(e, "outcome").toString() == "refused"; }));
  // The blocked URL is still on the guard's list.
  EXPECT_TRUE(e.guard().seen().contains(QUrl("https://cdn.example.org/x.js")));

  // Going elsewhere (a link, a file dropped outside the editor) would throw
  // the edits away: the editor page stays.
  type("kept");
  // A navigation inside the program's own scheme and a reload are both tried.
  js(e, "location.href = 'quillpad://app/elsewhere'");
  js(e, "location.reload()");
  QTest::qWait(500);
  // The page stays at PageUrl, and the typed text with it.
  EXPECT_EQ(e.page()->url(), PageUrl());
  EXPECT_EQ(content(), "kept");
}

TEST_F(QuillpadEngine, CtrlQAsksTheProgramToClose) {
  open();
  // The spy is made before the key is sent.
  QSignalSpy close(editor.get(), &Editor::closeRequested);
  key(Qt::Key_Q);
  EXPECT_TRUE(close.wait(kWaitMs));
}

TEST_F(QuillpadEngine, TamperedComponentFileIsRefused) {
  // The real embedded file from the Qt resources is read, and then served with one more line
  // added.
  QFile real(QStringLiteral(":/quillpad/codemirror/codemirror.min.js"));
  ASSERT_TRUE(real.open(QIODevice::ReadOnly));
  writeFile(work.path / "a.v", "module a; endmodule\n");
  Editor& e = make({"a.v"});
  // Set after make and before load, because the page fetches its components while loading.
  e.assets().overridePath(QString::fromLatin1(kCodeMirrorPath) + "codemirror.min.js",
                          real.readAll() + "\n// one line more\n");
  load(e);
  // CodeMirror never ran, so the page has no editor.
  EXPECT_EQ(js(e, "typeof CodeMirror").toString(), "undefined");
  EXPECT_EQ(js(e, "editor === null").toBool(), true);
  // The rest of the page still stands.
  EXPECT_EQ(text("#status-left"), "a.v");
  EXPECT_EQ(text("#status-right"), "Ln 1, Col 1");
  // Untouched files still pass their digests.
  EXPECT_EQ(js(e, "getComputedStyle(document.body).fontFamily.length > 0").toBool(), true);
}

TEST_F(QuillpadEngine, PageThatCannotLoadFails) {
  Editor& e = make();
  // Failing "/" fails the page itself.
  e.assets().overridePath(QStringLiteral("/"), std::nullopt);
  QSignalSpy failed(&e, &Editor::failed);
  e.show();
  e.start();
  // failed is sent instead of ready.
  ASSERT_TRUE(failed.wait(kWaitMs));
  EXPECT_EQ(failed.at(0).at(0).toString(), "the editor page could not be loaded");
  // Cleared so that TearDown does not count the failure this test expects.
  failures.clear();
}

TEST_F(QuillpadEngine, CounterExampleInVerilogColours) {
  // The example is read from the source tree.
  const fs::path counter = fs::path(TARN_SOURCE_ROOT) / "examples/counter/counter.v";
  Editor& e = open({counter.string()});
  EXPECT_EQ(e.windowTitle(), "Quillpad - counter.v");
  // The window's starting size.
  EXPECT_EQ(e.size(), QSize(900, 650));
  EXPECT_EQ(js(e, "editor.getOption('mode')").toString(), "verilog");
  EXPECT_EQ(js(e, "editor.getOption('theme')").toString(), "monokai");
  EXPECT_GT(js(e, "document.querySelectorAll('.cm-keyword').length").toInt(), 3);
  EXPECT_EQ(js(e, "getComputedStyle(document.querySelector('.CodeMirror')).backgroundColor").toString(),
            "rgb(39, 40, 34)");

  const QImage shot = screenshot("quillpad-counter.png");
  // Monokai's background fills the editor area.
  EXPECT_EQ(shot.pixelColor(shot.width() - 20, shot.height() - 20), QColor(0x27, 0x28, 0x22));
}

TEST(QuillpadProgram, WebViewThatCannotStartEndsWithStatusOne) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Pointing the web engine's helper process at a path that does not exist keeps the web view from
  // starting.
  env.insert("QTWEBENGINEPROCESS_PATH", "/nonexistent/QtWebEngineProcess");
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(QUILLPAD_EXE), {QStringLiteral("counter.v")});
  ASSERT_TRUE(p.waitForFinished(kWaitMs));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 1);
  // The version line is printed before the failure.
  EXPECT_TRUE(p.readAllStandardOutput().startsWith("Quillpad v2.0.0 (webview + CodeMirror)\n"));
  // The error on standard error carries the "quillpad: " prefix.
  EXPECT_TRUE(p.readAllStandardError().contains("quillpad: ")) << p.readAllStandardError().toStdString();
}

TEST(QuillpadProgram, WithoutADisplaySaysSoAndEndsWithStatusOne) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // With all three variables removed, the program finds no display, says so and exits with status
  // 1.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QLatin1String(name));
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(QUILLPAD_EXE), {QStringLiteral("counter.v")});
  ASSERT_TRUE(p.waitForFinished(kWaitMs));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 1);
  // The whole output is checked, so nothing else may be printed.
  EXPECT_EQ(p.readAllStandardOutput(), "Quillpad v2.0.0 (webview + CodeMirror)\n");
  EXPECT_EQ(p.readAllStandardError(), "quillpad: no display (set DISPLAY or WAYLAND_DISPLAY)\n");
}

// A file larger than the editor opens is refused with a word, and the
// editor starts untitled; one well inside the limit opens as usual.
TEST_F(QuillpadEngine, FileLargerThanTheLimitStartsUntitledWithAWord) {
  {
    // Creates an empty file; the block closes it before its size is changed.
    std::ofstream big(work.path / "big.v", std::ios::binary);
  }
  fs::resize_file(work.path / "big.v", kMaxFileBytes + 1);  // sparse: no disk taken
  Editor& e = open({"big.v"});
  EXPECT_EQ(content(), "");
  EXPECT_EQ(e.windowTitle(), "Quillpad - Untitled");
  EXPECT_TRUE(e.currentPath().isEmpty());
  // The alert may come after loading, so it is waited for.
  ASSERT_TRUE(waitFor([&] { return !dialogs.alerts.isEmpty(); }));
  // 65 MiB is the size rounded up, from 64 MiB plus one byte.
  EXPECT_EQ(dialogs.alerts[0],
            "big.v is too large to edit here (65 MiB; the editor opens files of up to 64 MiB). It starts untitled "
            "instead.");
}

TEST_F(QuillpadEngine, TwentyMegabytesOpen) {
  // 64-byte lines are added until the text reaches 20 MiB. 20 MiB is a multiple of 64, so it ends
  // at exactly 20 << 20 bytes.
  std::string line(63, 'x');
  line += '\n';
  std::string text;
  text.reserve(20u << 20);
  while (text.size() < (20u << 20)) text += line;
  writeFile(work.path / "twenty.v", text);
  Editor& e = open({"twenty.v"});
  EXPECT_EQ(e.windowTitle(), "Quillpad - twenty.v");
  // length counts UTF-16 units; the text is ASCII, so it equals the byte count.
  EXPECT_EQ(js(e, "editor.getValue().length").toLongLong(), static_cast<qlonglong>(text.size()));
  EXPECT_TRUE(dialogs.alerts.isEmpty());
}

// The desktop dialogs behind the service, each answered from inside its own
// modal loop, with a screenshot of each for review.

// Calls act with the modal dialog once it is up (visible: the one answered
// before may still count as modal while it closes).
void whenModal(const std::function<void(QWidget*)>& act) {
  // The timer has no parent and deletes itself once it has acted. It polls every 20 ms because the
  // dialog only appears inside the modal loop of the call that follows.
  auto* timer = new QTimer;
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal->isVisible()) {
      // Stopped before act, so act runs only once even if it spins the event loop.
      timer->stop();
      timer->deleteLater();
      act(modal);
    }
  });
  timer->start();
}

void keepShot(QWidget* w, const char* name) {
  const fs::path dir = fs::path(TARN_BINARY_ROOT) / "screenshots";
  fs::create_directories(dir);
  EXPECT_TRUE(w->grab().save(q((dir / name).string())));
}

TEST(QuillpadDialogs, NativeDialogsAskAndAnswer) {
  QWidget window;
  window.resize(900, 650);
  window.show();
  // Each whenModal is set up before the call that shows its dialog, because that call blocks in
  // the dialog's loop until it is answered.
  auto dialogs = NativeDialogs();

  whenModal([&window](QWidget* m) {
    keepShot(m, "quillpad-dialog-prompt.png");
    EXPECT_EQ(m->parentWidget(), &window);
    // The first QLineEdit in the prompt is its entry field.
    m->findChild<QLineEdit*>()->setText("b.v");
    qobject_cast<QDialog*>(m)->accept();
  });
  EXPECT_EQ(dialogs->prompt(&window, "Save as:", ""), std::optional<QString>("b.v"));

  whenModal([](QWidget* m) { qobject_cast<QDialog*>(m)->reject(); });
  // Rejecting the prompt counts as a cancel and gives nullopt.
  EXPECT_EQ(dialogs->prompt(&window, "Save as:", ""), std::nullopt);

  whenModal([](QWidget* m) {
    keepShot(m, "quillpad-dialog-question.png");
    auto* box = qobject_cast<QMessageBox*>(m);
    // The question offers Cancel, which answers no.
    ASSERT_NE(box->button(QMessageBox::Cancel), nullptr);
    box->button(QMessageBox::Yes)->click();
  });
  EXPECT_TRUE(dialogs->askYes(&window, "a.v holds bytes that are not UTF-8 text.\n\nSave anyway?"));

  whenModal([](QWidget* m) { qobject_cast<QMessageBox*>(m)->button(QMessageBox::Cancel)->click(); });
  EXPECT_FALSE(dialogs->askYes(&window, "Save anyway?"));

  whenModal([&window](QWidget* m) {
    keepShot(m, "quillpad-dialog-alert.png");
    EXPECT_EQ(m->parentWidget(), &window);
    qobject_cast<QDialog*>(m)->accept();
  });
  dialogs->alert(&window, "Save failed: /x/missing/b.v: No such file or directory");

  TempDir dir{"quillpad-dialog"};
  writeFile(dir.path / "pick.sv", "module p; endmodule\n");
  whenModal([&dir](QWidget* m) {
    auto* chooser = qobject_cast<QFileDialog*>(m);
    ASSERT_NE(chooser, nullptr);
    // The filters are built from the extensions passed: ".v" becomes "*.v", and "All files" is
    // added.
    EXPECT_EQ(chooser->nameFilters(), QStringList({"Source files (*.v *.sv *.py)", "All files (*)"}));
    // The chooser opens in the folder it was given.
    EXPECT_EQ(chooser->directory().absolutePath(), q(dir.path.string()));
    // Typed as a user would (selectFile leaves the name field alone while
    // that field has the focus).
    auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setText(QStringLiteral("pick.sv"));
    keepShot(m, "quillpad-dialog-open.png");
    QMetaObject::invokeMethod(chooser, "accept");
  });
  // The chosen name comes back as a full path in that folder.
  EXPECT_EQ(dialogs->chooseFile(&window, q(dir.path.string()), {".v", ".sv", ".py"}),
            q((dir.path / "pick.sv").string()));
}

// The file writer on its own (no web view).

TEST(QuillpadSave, ReplacesContentKeepsPermissionsAndWritesThroughALink) {
  TempDir dir{"quillpad-save"};
  writeFile(dir.path / "real.v", "old\n");
  // Permissions are set to owner read/write and group read, so the check below can show they are
  // kept.
  fs::permissions(dir.path / "real.v", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // A relative symlink, link.v, pointing at real.v.
  fs::create_symlink("real.v", dir.path / "link.v");
  // An empty string means the write succeeded.
  EXPECT_EQ(WriteFileWhole(q((dir.path / "link.v").string()), "new\n"), "");
  // The link itself survives, and its target gets the new text.
  EXPECT_TRUE(fs::is_symlink(dir.path / "link.v"));
  EXPECT_EQ(readFile(dir.path / "real.v"), "new\n");
  EXPECT_EQ(fs::status(dir.path / "real.v").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 2);
}

TEST(QuillpadSave, NewFileFollowsTheUmask) {
  TempDir dir{"quillpad-save"};
  // With umask 022, a new file must come out as rw-r--r--.
  const mode_t old = ::umask(022);
  EXPECT_EQ(WriteFileWhole(q((dir.path / "n.v").string()), "x"), "");
  ::umask(old);
  EXPECT_EQ(fs::status(dir.path / "n.v").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

TEST(QuillpadSave, FailedWriteLeavesTheOldFileWhole) {
  // Root passes every permission check, so the failure is a file size limit:
  // the write of the new text fails part-way.
  TempDir dir{"quillpad-save"};
  writeFile(dir.path / "big.v", "old content\n");
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // SIGXFSZ is ignored, so going past the size limit makes the write fail with an error instead of
  // ending the process.
  auto* oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // A 64 KiB limit, smaller than the 1 MiB written.
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const QString error = WriteFileWhole(q((dir.path / "big.v").string()), QByteArray(1 << 20, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldHandler);
  EXPECT_TRUE(error.contains("big.v")) << error.toStdString();
  EXPECT_EQ(readFile(dir.path / "big.v"), "old content\n");
  // Only big.v remains: no temporary file was left.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

// Where a rename would not keep the file what it was, it is written where it
// is: a second hard link, a folder we may not write (tried as an ordinary
// user: the superuser may write any folder). A write that fails there (a
// file size limit) puts the old bytes back.
TEST(QuillpadSave, WritesInPlaceWhereARenameWouldNotKeepTheFile) {
  TempDir root{"quillpad-save"};
  // Opened so that the ordinary user can reach the folder inside.
  fs::permissions(root.path, fs::perms(0755));
  const std::string old = "old text\n";
  struct Case {
    std::string name;
    bool closedFolder;  // else: a second hard link in a folder we may write
    std::size_t size;
    rlim_t limit;  // 0: none
    bool written;
  };
  const std::vector<Case> cases = {
      {"second hard link", false, 5000, 0, true},
      {"folder we may not write", true, 3, 0, true},
      {"folder we may not write, write fails part-way", true, 1 << 20, 64 * 1024, false},
      {"second hard link, write fails part-way", false, 1 << 20, 64 * 1024, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = root.path / "d";
    // A folder closed by the case before is opened first, so it can be removed.
    if (fs::exists(dir)) fs::permissions(dir, fs::perms(0755));
    fs::remove_all(dir);
    fs::create_directory(dir);
    const fs::path f = dir / "a.v";
    writeFile(f, old);
    fs::permissions(f, fs::perms(0666));
    // The second link lives outside d, so d holds exactly one entry at the end.
    if (!c.closedFolder) fs::create_hard_link(f, root.path / "other-name.v");
    if (c.closedFolder) {
      // The ordinary user's own file, so only the folder stands in the way.
      if (::geteuid() == 0) {
        ASSERT_EQ(::chown(f.c_str(), 65534, 65534), 0);
      }
      fs::permissions(dir, fs::perms(0555));
    }
    struct stat before {};
    ASSERT_EQ(::stat(f.c_str(), &before), 0);
    const QByteArray text(static_cast<qsizetype>(c.size), 'n');
    // attempt returns a code instead of asserting, because it may run as another user: 1 for the
    // wrong outcome, 2 for an error that does not start with the path.
    auto attempt = [&]() -> int {
      struct rlimit saved {};
      ::getrlimit(RLIMIT_FSIZE, &saved);
      auto* handler = ::signal(SIGXFSZ, SIG_IGN);
      if (c.limit != 0) {
        struct rlimit small = saved;
        small.rlim_cur = c.limit;
        ::setrlimit(RLIMIT_FSIZE, &small);
      }
      const QString error = WriteFileWhole(q(f.string()), text);
      ::setrlimit(RLIMIT_FSIZE, &saved);
      ::signal(SIGXFSZ, handler);
      if (error.isEmpty() != c.written) return 1;
      if (!c.written && !error.startsWith(q(f.string()) + ": ")) return 2;
      return 0;
    };
    // Only the closed-folder cases need the ordinary user.
    EXPECT_EQ(c.closedFolder ? tarn::testsupport::asOrdinaryUser(attempt) : attempt(), 0);
    // The folder is opened again before the file is looked at and its folder counted.
    fs::permissions(dir, fs::perms(0755));
    struct stat after {};
    ASSERT_EQ(::stat(f.c_str(), &after), 0);
    // Same inode and mode: the file was rewritten where it is, not replaced.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    const std::string want = c.written ? text.toStdString() : old;
    // Compared through EXPECT_TRUE, so a mismatch prints a size rather than megabytes of text.
    EXPECT_TRUE(readFile(f) == want) << readFile(f).size() << " bytes";
    if (!c.closedFolder) {
      // The other link sees the same bytes, which only holds when the file is written in place.
      EXPECT_TRUE(readFile(root.path / "other-name.v") == want);
      fs::remove(root.path / "other-name.v");
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "nothing left beside it";
  }
}

TEST(QuillpadSave, MissingFolderNamesThePath) {
  TempDir dir{"quillpad-save"};
  const QString error = WriteFileWhole(q((dir.path / "nope/x.v").string()), "x");
  // The error starts with the full path and ": ".
  EXPECT_TRUE(error.startsWith(q((dir.path / "nope/x.v").string()) + ": ")) << error.toStdString();
}

}  // namespace
}  // namespace quill

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Listing the tests (as CTest does at build time) needs no engine.
  if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  // Offscreen is chosen only when no platform and no display is set, so a real display or Xvfb is
  // used when one is there.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr && std::getenv("DISPLAY") == nullptr &&
      std::getenv("WAYLAND_DISPLAY") == nullptr) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  // The engine is prepared before the QApplication is made.
  quill::PrepareEngine();
  // Qt is given only the program name, so no remaining argument is read as a Qt option.
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  return RUN_ALL_TESTS();
}
