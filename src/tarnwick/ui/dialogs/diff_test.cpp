// The format preview: its texts, and the App's preview hand-off through it
// with the real Verible formatter.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>

#include "dialogs_fixture.hpp"
#include "font_check.hpp"
#include "tarnwick/app/app.hpp"
#include "tarnwick/ui/dialogs/diff_form.hpp"

namespace tarn::ui {
namespace {

namespace fs = std::filesystem;
using testing::DialogsTest;
using testing::DialogsWindow;
using testing::whenModal;

// A diff of `lines` lines, numbered.
std::string longDiff(int lines, const std::string& tag) {
  std::string d = "--- a/" + tag + "\n+++ b/" + tag + "\n";
  for (int i = 0; i < lines; ++i) d += (i % 2 ? "+" : "-") + tag + " line " + std::to_string(i) + "\n";
  return d;
}

// Checks the info text App builds for a preview and what fill() shows for it. One form is reused,
// so each fill must replace the previous case's caption, info and diff rather than add to them.
TEST(FormatPreviewTexts, InfoTextAndCaption) {
  struct Case {
    std::vector<std::string> files;
    bool backup;
    std::string resultFile;
    std::string info, caption;
  };
  // The second case's result File is a label with no separator, so the caption keeps all of it.
  // The third case's absolute path stays whole in the info text but is cut to its file name in the
  // caption.
  const std::vector<Case> cases = {
      {{"rtl/top.v"}, true, "rtl/top.v",
       "File: rtl/top.v\na .bak copy of every file is written first. Applying rewrites the file (in place).",
       "Format preview - top.v"},
      {{"rtl/a.v", "rtl/b.v", "rtl/sub/c.v"}, false, "3 file(s) in rtl",
       "3 file(s) under rtl\nno backup will be written. Applying rewrites them (in place).",
       "Format preview - 3 file(s) in rtl"},
      {{"/w/x.sv"}, false, "/w/x.sv",
       "File: /w/x.sv\nno backup will be written. Applying rewrites the file (in place).", "Format preview - x.sv"},
  };
  TDiffForm form;
  for (const auto& c : cases) {
    const std::string info = app::formatPreviewInfo(c.files, c.backup);
    EXPECT_EQ(info, c.info);
    format::FileResult r;
    r.File = c.resultFile;
    r.Diff = "--- a\n+++ b\n";
    form.fill(info, r);
    EXPECT_EQ(form.windowTitle().toStdString(), c.caption);
    EXPECT_EQ(form.info()->text().toStdString(), c.info);
    EXPECT_EQ(form.memo()->toPlainText().toStdString(), "--- a\n+++ b\n");
  }
}

// The memo properties makeReadOnlyMemo sets, checked on the form itself, and Apply as the Enter
// button.
TEST(FormatPreviewTexts, ReadOnlyUnwrappedFixedWidth) {
  TDiffForm form;
  EXPECT_TRUE(form.memo()->isReadOnly());
  EXPECT_EQ(form.memo()->lineWrapMode(), QPlainTextEdit::NoWrap);
  EXPECT_TRUE(testing::equalAdvances(form.memo()->font()));
  EXPECT_TRUE(form.applyButton()->isDefault());
}

using FormatPreviewShowing = DialogsTest;

// The first showing scrolls to the very end on both axes. The second, with a different and longer
// diff, must open at position 0 with nothing selected. Only then does the form reset the view on
// each fill.
TEST_F(FormatPreviewShowing, EveryShowingStartsAtTheFirstLine) {
  startDialogs();
  format::FileResult first;
  first.File = "a.v";
  // 3000 lines overflow the view, so the vertical maximum is above 0 and the EXPECT_GT below
  // proves the scroll really moved.
  first.Diff = longDiff(3000, "first");
  whenModal([](QDialog* d) {
    auto* memo = static_cast<TDiffForm*>(d)->memo();
    EXPECT_EQ(memo->verticalScrollBar()->value(), 0);
    memo->moveCursor(QTextCursor::End);
    memo->verticalScrollBar()->setValue(memo->verticalScrollBar()->maximum());
    memo->horizontalScrollBar()->setValue(memo->horizontalScrollBar()->maximum());
    EXPECT_GT(memo->verticalScrollBar()->value(), 0);
    d->reject();
  });
  EXPECT_FALSE(dialogs->showDiff("info", first));

  format::FileResult second;
  second.File = "b.v";
  second.Diff = longDiff(4000, "second");
  whenModal([](QDialog* d) {
    auto* memo = static_cast<TDiffForm*>(d)->memo();
    EXPECT_EQ(memo->verticalScrollBar()->value(), 0);
    EXPECT_EQ(memo->horizontalScrollBar()->value(), 0);
    EXPECT_EQ(memo->textCursor().position(), 0);
    EXPECT_FALSE(memo->textCursor().hasSelection());
    // The block under the viewport's top-left corner must be the new diff's first header line, not
    // a line from where the last showing stopped.
    const QTextCursor top = memo->cursorForPosition(QPoint(2, 2));
    EXPECT_EQ(top.blockNumber(), 0);
    EXPECT_EQ(top.block().text(), "--- a/second");
    testing::screenshot(d, "dialogs-format-preview-long.png");
    d->reject();
  });
  EXPECT_FALSE(dialogs->showDiff("info", second));
  // The caption comes from the last fill, which shows the kept form was filled again.
  EXPECT_EQ(dialogs->diffForm()->windowTitle(), "Format preview - b.v");
}

// Runs the App with the real tool set. The window's diff hook opens the real dialog, so
// handlePendingDiff goes through TDiffForm end to end.
class FormatPreviewTest : public DialogsTest {
 protected:
  DialogsWindow window{win};
  std::string file;
  const std::string original = "module  m(input a,output b);\nassign b=a;\nendmodule\n";
  std::string formatted;  // what the formatter made of it

  // The App on this machine's tools, with a window that shows the real
  // preview, and a preview of one badly formatted file pending.
  void SetUp() override {
    // The window and its diff hook are in place before startDialogs runs.
    windowOverride = &window;
    window.diff = [this](const std::string& info, const format::FileResult& r) {
      return dialogs->showDiff(info, r);
    };
    file = (tmp.path / "m.v").string();
    testsupport::writeFile(file, original);
    startDialogs(config::Default(), app::testing::machineTools());
    // ASSERT stops the test here when the formatter is not installed, instead of failing every
    // later step.
    ASSERT_FALSE(app->tools()->Get("verible_format").Path.empty()) << "the tests need verible-verilog-format";
    format::FileResult preview = format::FormatFile(file, 3, app->formatOptions());
    // A preview status means nothing was written yet. ASSERT_NE makes sure the sample really needs
    // formatting, so there is a diff to show.
    ASSERT_EQ(preview.Status, format::StatusPreview) << preview.Reason;
    formatted = preview.Formatted;
    ASSERT_NE(formatted, original);
    app->storePendingDiff(std::move(preview), {file});
  }
};

// The expected info line is the one with backups, so the default configuration keeps a .bak copy.
TEST_F(FormatPreviewTest, ApplyFormattingRewritesTheFileWithItsBackup) {
  std::string shownInfo;
  whenModal([&](QDialog* d) {
    auto* f = static_cast<TDiffForm*>(d);
    shownInfo = f->info()->text().toStdString();
    EXPECT_EQ(f->windowTitle(), "Format preview - m.v");
    EXPECT_TRUE(f->memo()->toPlainText().contains("-assign b=a;")) << f->memo()->toPlainText().toStdString();
    EXPECT_EQ(f->parentWidget(), owner.get());
    testing::screenshot(d, "dialogs-format-preview.png");
    EXPECT_EQ(testing::layoutFault(d), "");
    f->applyButton()->click();
  });
  app->handlePendingDiff();
  EXPECT_EQ(shownInfo, app::formatPreviewInfo({file}, true));
  // The rewrite is known to be done only once the undo line is logged, so the event loop is pumped
  // until it appears before the files are read.
  ASSERT_TRUE(ui.pumpUntil([&] { return logged("[Format] undo is available: Run -> Undo Last Format restores the .bak copies"); }));
  EXPECT_EQ(testsupport::readFile(file), formatted);
  EXPECT_EQ(testsupport::readFile(file + ".bak"), original);
}

TEST_F(FormatPreviewTest, CancelAndTheCloseBoxWriteNothing) {
  // Three ways to decline: the Cancel button, close(), and the Escape key. The unary + turns each
  // capture-less lambda into a plain function pointer, so the initializer list has a single
  // element type.
  for (auto close : {+[](QDialog* d) { static_cast<TDiffForm*>(d)->closeButton()->click(); },
                     +[](QDialog* d) { d->close(); }, +[](QDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }}) {
    whenModal(close);
    app->handlePendingDiff();
    // Exactly one cancel line per round, because the counters are cleared at the end of each
    // round.
    EXPECT_EQ(loggedCount("[Format] preview cancelled, nothing was written"), 1);
    EXPECT_EQ(testsupport::readFile(file), original);
    EXPECT_FALSE(fs::exists(file + ".bak"));
    // The next case previews the same file again.
    seen_ = 0;
    win.appended.clear();
    // Each round needs a pending preview of its own to handle.
    app->storePendingDiff(format::FormatFile(file, 3, app->formatOptions()), {file});
  }
}

}  // namespace
}  // namespace tarn::ui
