// The source tabs and their colouring on real files.
#include <QFontInfo>
#include <QLabel>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "tarnwick/app/colors.hpp"
#include "tarnwick/ui/highlight.hpp"
#include "ui_fixture.hpp"

namespace tarn::ui::testing {
namespace {

using testsupport::writeFile;

class SourceTabs : public FormTest {
 protected:
  std::string file(const std::string& rel, const std::string& text) {
    writeFile(tmp.path / rel, text);
    return path(rel);
  }
  sourceTab& tab() {
    sourceTab* t = form->currentTab();
    EXPECT_NE(t, nullptr);
    return *t;
  }
  // The selected text of the current tab.
  std::string selected() { return tab().Memo->textCursor().selectedText().toStdString(); }
  std::string caption() { return form->SourcePages->tabText(form->SourcePages->currentIndex()).toStdString(); }
  // The colour (0x00BBGGRR) of the character at a UTF-16 position of the current tab.
  std::uint32_t colourAt(int unit) {
    QTextCursor c(tab().Memo->document());
    c.setPosition(unit);
    c.setPosition(unit + 1, QTextCursor::KeepAnchor);
    const QBrush fg = c.charFormat().foreground();
    return fg.style() == Qt::NoBrush ? toBgr(tab().Memo->palette().color(QPalette::Text)) : toBgr(fg.color());
  }
};

// One file per case: open it at a line and column, then what is selected,
// the caption, the status note and the log note.
TEST_F(SourceTabs, OpeningAtLinesAndColumns) {
  start();
  struct Case {
    const char* name;
    std::string text;
    int line, col;
    std::string selected;
    std::string caption;
    std::string note;     // the status note
    std::string logLine;  // a line the log must hold ("" none)
  };
  const std::vector<Case> cases = {
      {"col4.v", "line one\nabc_defghijklm\nend\n", 2, 4, "_defghijklm", "col4.v (4 lines)", "View: col4.v (4 lines) Ln 2", ""},
      {"col1.v", "a\nwhole line\n", 2, 1, "whole line", "col1.v (3 lines)", "View: col1.v (3 lines) Ln 2", ""},
      {"col0.v", "a\nwhole line\n", 2, 0, "whole line", "col0.v (3 lines)", "View: col0.v (3 lines) Ln 2", ""},
      {"colpast.v", "a\nshort\n", 2, 40, "short", "colpast.v (3 lines)", "View: colpast.v (3 lines) Ln 2", ""},
      {"past.v", "one\ntwo\n", 5, 0, "", "past.v (3 lines)", "View: past.v (3 lines) Ln 3",
       "[View] past.v has 3 line(s); showing the last one (requested 5)"},
      {"crlf.v", "one\r\ntwo\r\nthree", 2, 0, "two", "crlf.v (3 lines)", "View: crlf.v (3 lines) Ln 2", ""},
      {"empty.v", "", 3, 0, "", "empty.v (0 lines)", "View: empty.v (0 lines) Ln 1", ""},
      // Tools count columns in bytes: column 9 is the "x" after "é" (2 bytes) and the emoji (4 bytes).
      {"wide.v", "// \xC3\xA9 \xF0\x9F\x98\x80x = 1;\n", 1, 11, "x = 1;", "wide.v (2 lines)", "View: wide.v (2 lines) Ln 1", ""},
      // A line after "é" and the emoji (6 bytes, 3 UTF-16 units) starts where the view's does.
      {"after.v", "\xC3\xA9\xF0\x9F\x98\x80\nab_cd\n", 2, 3, "_cd", "after.v (3 lines)", "View: after.v (3 lines) Ln 2", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app().ShowInView(file(c.name, c.text), c.line, c.col);
    EXPECT_EQ(selected(), c.selected);
    EXPECT_EQ(caption(), c.caption);
    EXPECT_EQ(app().statusNoteText(), c.note);
    if (!c.logLine.empty()) {
      EXPECT_TRUE(logged(c.logLine));
    }
  }
  EXPECT_TRUE(tab().Memo->isReadOnly());
  EXPECT_TRUE(testing::equalAdvances(tab().Memo->font())) << QFontInfo(tab().Memo->font()).family().toStdString();
}

TEST_F(SourceTabs, AtMostTenTabsAndTheFirstGoes) {
  TMainForm& f = start();
  for (int i = 0; i < 10; ++i) app().ShowInView(file("f" + std::to_string(i) + ".v", "// " + std::to_string(i) + "\n"), 1, 0);
  ASSERT_EQ(f.SourceTabs.size(), 10u);
  // A file that cannot be read: a message, and all ten stay.
  fs::create_directories(tmp.path / "folder.v");
  f.openInView(path("folder.v"), 1, 0);
  EXPECT_EQ(ui.textsOf("message").size(), 1u);
  EXPECT_TRUE(ui.textsOf("message")[0].starts_with("Cannot open the file:\n" + path("folder.v") + "\n\n"));
  EXPECT_EQ(f.SourceTabs.size(), 10u);

  app().ShowInView(file("eleven.v", "// 11\n"), 1, 0);
  ASSERT_EQ(f.SourceTabs.size(), 10u);
  EXPECT_EQ(f.SourceTabs.front()->Path, path("f1.v"));
  EXPECT_EQ(f.SourceTabs.back()->Path, path("eleven.v"));
  EXPECT_EQ(f.SourcePages->currentIndex(), 9);
  EXPECT_EQ(f.openFilePaths().size(), 10u);
  saveShot(&f, "source-tabs-ten");
}

TEST_F(SourceTabs, ReopeningSelectsTheTabWithoutReading) {
  TMainForm& f = start();
  const std::string a = file("rtl/a.v", "first\nsecond\nthird\n");
  app().ShowInView(a, 1, 0);
  app().ShowInView(file("b.v", "b\n"), 1, 0);
  writeFile(a, "changed on disk\n");
  app().ShowInView(path("rtl//./a.v"), 3, 0);
  EXPECT_EQ(f.SourceTabs.size(), 2u);
  EXPECT_EQ(f.SourcePages->currentIndex(), 0);
  EXPECT_EQ(selected(), "third");
  f.openInView(a, 0, 0);
  EXPECT_EQ(selected(), "first");
}

TEST_F(SourceTabs, ReloadKeepsTheLineAndTheFocusStays) {
  TMainForm& f = start();
  const std::string a = file("a.v", "l1\nl2\nl3\nl4\n");
  app().ShowInView(a, 3, 0);
  f.ArgsEdit->setFocus();
  ASSERT_TRUE(waitFor([&] { return f.ArgsEdit->hasFocus(); }, std::chrono::seconds(2)));
  writeFile(a, "new1\nnew2\nnew3\nnew4\nnew5\n");
  f.reloadIfOpen(a);
  EXPECT_EQ(selected(), "new3");
  EXPECT_EQ(caption(), "a.v (6 lines)");
  EXPECT_TRUE(f.ArgsEdit->hasFocus()) << "typing goes on where it was";
  EXPECT_TRUE(logged("[View] a.v changed on disk, reloading"));
  // Shorter now: the last line, with the note.
  writeFile(a, "only\n");
  f.reloadIfOpen(a);
  EXPECT_EQ(selected(), "");
  EXPECT_EQ(app().statusNoteText(), "View: a.v (2 lines) Ln 2");
  // Reload from Disk goes to the first line.
  writeFile(a, "top\nrest\n");
  f.reloadCurrentTab();
  EXPECT_EQ(selected(), "top");
  // A file that cannot be read any more keeps its text.
  fs::remove(a);
  f.reloadCurrentTab();
  EXPECT_EQ(tab().Text.text(), "top\nrest\n");
  EXPECT_TRUE(loggedStarting("[View] cannot reload " + a + ": ").has_value());
}

TEST_F(SourceTabs, ClosingSelectsTheNeighbour) {
  TMainForm& f = start();
  for (const char* n : {"a.v", "b.v", "c.v"}) app().ShowInView(file(n, "x\n"), 1, 0);
  f.closeTab(1);
  EXPECT_EQ(f.currentTab()->Path, path("c.v"));
  f.closeTab(1);
  EXPECT_EQ(f.currentTab()->Path, path("a.v"));
  EXPECT_FALSE(app().statusNoteText().empty());
  f.closeCurrentTab();
  EXPECT_EQ(f.currentTab(), nullptr);
  EXPECT_EQ(app().statusNoteText(), "");
  EXPECT_TRUE(f.SourceHint->isVisible());
  app().ShowInView(file("d.v", "x\n"), 1, 0);
  EXPECT_FALSE(f.SourceHint->isVisible());
  f.closeAllTabs();
  EXPECT_TRUE(f.SourceTabs.empty());
  EXPECT_EQ(app().statusNoteText(), "");
}

TEST_F(SourceTabs, AFileOverTheLimitIsNotShown) {
  TMainForm& f = start();
  const fs::path big = tmp.path / "huge.v";
  writeFile(big, "");
  fs::resize_file(big, static_cast<std::uintmax_t>(kMaxViewBytes) + 1);
  f.openInView(big.string(), 1, 0);
  ASSERT_EQ(ui.textsOf("message").size(), 1u);
  EXPECT_EQ(ui.textsOf("message")[0], "Cannot open the file:\n" + big.string() +
                                          "\n\nhuge.v is 64 MiB: too large to show (the view takes files up to 64 MiB)");
  EXPECT_TRUE(f.SourceTabs.empty());
}

// A pipe would block the window until someone writes into it, a device may
// never end: neither is read.
TEST_F(SourceTabs, PipesAndDevicesAreNotRead) {
  TMainForm& f = start();
  const fs::path fifo = tmp.path / "pipe.v";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Should the view ever wait on the pipe, a writer comes along and the test
  // fails instead of hanging.
  std::atomic<bool> done{false};
  std::thread unblock([&] {
    for (int i = 0; i < 300 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (done) return;
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  });
  for (const std::string& p : {fifo.string(), std::string("/dev/null")}) {
    SCOPED_TRACE(p);
    ui.boxes.clear();
    app().ShowInView(p, 1, 0);
    ASSERT_EQ(ui.textsOf("message").size(), 1u);
    EXPECT_EQ(ui.textsOf("message")[0],
              "Cannot open the file:\n" + p + "\n\n" + fs::path(p).filename().string() +
                  " is not a regular file (a pipe, socket or device): nothing to show");
  }
  done = true;
  unblock.join();
  EXPECT_TRUE(f.SourceTabs.empty());
}

// ---- Colouring ---------------------------------------------------------------------

TEST_F(SourceTabs, ColoursLandOnTheirCharactersAndTheProbeLogs) {
  TMainForm& f = start();
  // An empty Verilog file has no span: it does not use up the probe.
  app().ShowInView(file("empty.v", ""), 1, 0);
  EXPECT_EQ(richTextState, -1);
  const std::string text = "// \xC3\xA9 \xF0\x9F\x98\x80\nmodule m; wire [3:0] w = 4'd9; endmodule\n";
  app().ShowInView(file("wide.SV", text), 1, 0);
  EXPECT_EQ(richTextState, 1);
  EXPECT_TRUE(tab().Coloured);
  const std::uint32_t plain = toBgr(tab().Memo->palette().color(QPalette::Text));
  EXPECT_EQ(plainTextColor, plain);
  EXPECT_TRUE(logged(fmt::format("[View] plain text colour 0x{:06X}", plain)));
  EXPECT_TRUE(loggedStarting("[View] wide.SV: syntax highlighting on (").has_value());
  // The comment (with its two-unit emoji) ends before the line feed; after
  // it "module" is a keyword, "wire" a type, 4'd9 a number.
  const QString shown = tab().Memo->toPlainText();
  EXPECT_EQ(colourAt(0), app::syntaxColors[syntax::KindComment]);
  EXPECT_EQ(colourAt(6), app::syntaxColors[syntax::KindComment]);  // the emoji's second unit
  EXPECT_EQ(colourAt(static_cast<int>(shown.indexOf("module"))), app::syntaxColors[syntax::KindKeyword]);
  EXPECT_EQ(colourAt(static_cast<int>(shown.indexOf("wire"))), app::syntaxColors[syntax::KindType]);
  EXPECT_EQ(colourAt(static_cast<int>(shown.indexOf("4'd9"))), app::syntaxColors[syntax::KindNumber]);
  EXPECT_EQ(colourAt(static_cast<int>(shown.indexOf(" m;") + 1)), plain);
  saveShot(f.SourcePanel, "source-coloured");

  // Switched off: plain, with the log line; on again: coloured.
  f.toggleHighlight();
  EXPECT_FALSE(app().cfg()->Source.Highlight);
  EXPECT_FALSE(tab().Coloured);
  EXPECT_EQ(colourAt(static_cast<int>(shown.indexOf("module"))), plain);
  EXPECT_FALSE(f.HighlightItem->isChecked());
  EXPECT_TRUE(logged("[View] syntax highlighting off"));
  f.toggleHighlight();
  EXPECT_TRUE(tab().Coloured);
  EXPECT_TRUE(f.HighlightItem->isChecked());
  EXPECT_TRUE(logged("[View] syntax highlighting on"));
}

TEST_F(SourceTabs, WhatIsColoured) {
  start();
  const std::string code = "module m; endmodule\n";
  struct Case {
    std::string name;
    std::string text;
    bool coloured;
  };
  const std::string exact(kMaxColourBytes - code.size(), ' ');
  const std::vector<Case> cases = {
      {"a.vh", code, true},           {"a.SV", code, true},           {"a.vhd", code, false},
      {"a.txt", code, false},         {"a.f", code, false},           {"exact.v", code + exact, true},
      {"over.v", code + exact + " ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app().ShowInView(file(c.name, c.text), 1, 0);
    EXPECT_EQ(tab().Coloured, c.coloured);
  }
  EXPECT_TRUE(logged("[View] over.v is 1024 KiB: too large to colour, showing plain text"));
}

TEST_F(SourceTabs, AViewWithoutColoursStaysPlain) {
  TMainForm& f = start();
  richTextState = 0;
  app().ShowInView(file("m.v", "module m; endmodule\n"), 1, 0);
  EXPECT_FALSE(tab().Coloured);
  f.toggleHighlight();
  EXPECT_TRUE(logged("[View] this widget set has no rich text: the source view shows plain text"));
}

}  // namespace
}  // namespace tarn::ui::testing
