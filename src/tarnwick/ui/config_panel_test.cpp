// The configuration panel: the file list as shown, the extra arguments and
// the command preview built from the real tools.
#include <QApplication>
#include <QClipboard>
#include <QFontInfo>
#include <QLineEdit>
#include <QSplitter>
#include <QTextBlock>
#include <QTextLayout>
#include <QListWidget>
#include <QPlainTextEdit>

#include <optional>

#include "ui_fixture.hpp"

namespace tarn::ui::testing {
namespace {

using testsupport::writeFile;

std::vector<std::string> previewLines(TMainForm& f) {
  std::vector<std::string> out;
  for (const QString& l : f.commandPreviewText().split('\n')) out.push_back(l.toStdString());
  return out;
}


TEST_F(FormTest, CommandPreviewLines) {
  TMainForm& f = start();
  auto empty = previewLines(f);
  ASSERT_EQ(empty.size(), 3u);
  EXPECT_EQ(empty[0], "# add files to the compile list to see the commands");
  EXPECT_TRUE(empty[1].starts_with("compile:  ")) << empty[1];
  EXPECT_TRUE(empty[2].starts_with("simulate: ")) << empty[2];

  writeFile(tmp.path / "top.v", "module top; endmodule\n");
  app().AddFile(path("top.v"));
  const auto lines = previewLines(f);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].starts_with("compile:  " + machineTools().Get("iverilog").Path + " ")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(" -g2012 -Wall top.v")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("simulate: ")) << lines[1];
  EXPECT_TRUE(lines[2].starts_with("lint:     " + machineTools().Get("verilator").Path + " --lint-only")) << lines[2];
  EXPECT_NE(lines[2].find("--top-module top"), std::string::npos) << lines[2];
  // Each command starts in column 10.
  for (const auto& l : lines) {
    EXPECT_EQ(l[9], ' ') << l;
    EXPECT_NE(l[10], ' ') << l;
  }

  // A compile that cannot be built shows why; simulate and lint go.
  config::Config cfg = config::Default();
  cfg.Filelist = std::vector<std::string>{path("top.v")};
  form.reset();
  start(cfg, tools::Set{});
  const auto missing = previewLines(*form);
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_TRUE(missing[0].starts_with("# compile: ")) << missing[0];
}

TEST_F(FormTest, ExtraArgumentsAreStoredAsTypedAndUsedTrimmed) {
  config::Config cfg = config::Default();
  cfg.BackendArgs["iverilog"] = "  -g2012 -Wall  ";
  TMainForm& f = start(cfg);
  EXPECT_EQ(f.ArgsEdit->text(), "-g2012 -Wall");
  const std::string verilatorArgs = app().cfg()->BackendArgs.at("verilator");

  f.ArgsEdit->clear();
  QTest::keyClicks(f.ArgsEdit, " -DX=1 ");
  EXPECT_EQ(app().cfg()->BackendArgs.at("iverilog"), " -DX=1 ");
  EXPECT_EQ(app().cfg()->BackendArgs.at("verilator"), verilatorArgs);
  EXPECT_TRUE(previewLines(f)[1].ends_with(" -DX=1")) << previewLines(f)[1];

  // A text the program sets is no edit: the configuration keeps its value.
  f.ArgsEdit->setText("set by the program");
  EXPECT_EQ(app().cfg()->BackendArgs.at("iverilog"), " -DX=1 ");

  // The backend without an entry empties the edit.
  app().editCfg([](config::Config& c) { c.BackendArgs.erase("verilator"); });
  app().SetBackend("verilator");
  EXPECT_EQ(f.ArgsEdit->text(), "");
}

TEST_F(FormTest, FileListRowsAndDoubleClick) {
  TMainForm& f = start();
  writeFile(tmp.path / "rtl" / "a.v", "module a; endmodule\n");
  writeFile(tmp.path / "..b.v", "module b; endmodule\n");
  testsupport::TempDir other{"tarnwick-elsewhere"};
  writeFile(other.path / "c.v", "module c; endmodule\n");
  for (const std::string& p : {path("rtl/a.v"), path("..b.v"), (other.path / "c.v").string()}) app().AddFile(p);
  ASSERT_EQ(f.FileList->count(), 3);
  EXPECT_EQ(f.FileList->item(0)->text(), "rtl/a.v");
  EXPECT_EQ(f.FileList->item(1)->text(), "..b.v");
  EXPECT_EQ(f.FileList->item(2)->text().toStdString(), (other.path / "c.v").string());

  f.FileList->setCurrentRow(1);
  emit f.FileList->itemDoubleClicked(f.FileList->item(1));
  EXPECT_EQ(app().filelist(), (std::vector<std::string>{path("rtl/a.v"), (other.path / "c.v").string()}));
  EXPECT_EQ(f.FileList->count(), 2);
  EXPECT_TRUE(ui.boxes.empty()) << "no question";
  EXPECT_TRUE(fs::exists(tmp.path / "..b.v"));
  EXPECT_TRUE(logged("[Filelist] removed " + path("..b.v")));
}

// What the reader sees of the preview: the commands start at one x, a
// wrapped line breaks only at a blank, and a copy is the plain command.
TEST_F(FormTest, CommandPreviewReadsAsCommands) {
  config::Config cfg = config::Default();
  cfg.BackendArgs["iverilog"] = "-g2012 -Wall -Wno-fatal -DWIDTH=8 -I" + path("include/very/deep/folder");
  TMainForm& f = start(cfg);
  writeFile(tmp.path / "rtl" / "top_level_module.v", "module top_level_module; endmodule\n");
  app().AddFile(path("rtl/top_level_module.v"));
  EXPECT_TRUE(equalAdvances(f.CmdPreview->font())) << QFontInfo(f.CmdPreview->font()).family().toStdString();

  // Narrow enough that every command wraps.
  f.PanelSplitter->setSizes({200, 400, 200});
  QApplication::processEvents();
  const QTextDocument* doc = f.CmdPreview->document();
  ASSERT_EQ(doc->blockCount(), 3);
  std::optional<qreal> commandX;
  int wrapped = 0;
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
    // The view lays out the lines it shows.
    f.CmdPreview->setTextCursor(QTextCursor(b));
    f.CmdPreview->ensureCursorVisible();
    QApplication::processEvents();
    const QTextLayout* layout = b.layout();
    ASSERT_TRUE(layout != nullptr && layout->lineCount() > 0);
    const QString text = b.text();
    // Column 10, counted in what shows (the joiners take no room).
    int at = 0;
    for (int shown = 0; shown < 10; ++at) {
      if (text[at] != QChar(0x2060)) ++shown;
    }
    const qreal x = layout->lineForTextPosition(at).cursorToX(at);
    if (commandX) {
      EXPECT_EQ(x, *commandX) << b.text().toStdString();
    }
    commandX = x;
    for (int i = 1; i < layout->lineCount(); ++i) {
      ++wrapped;
      const int start = layout->lineAt(i).textStart();
      EXPECT_TRUE(text[start - 1].isSpace()) << "broken inside an argument: ..."
                                             << text.mid(start - 12, 12).remove(QChar(0x2060)).toStdString() << "|"
                                             << text.mid(start, 12).remove(QChar(0x2060)).toStdString();
    }
  }
  EXPECT_GT(wrapped, 3);

  const QString plain = f.commandPreviewText();
  EXPECT_FALSE(plain.contains(QChar(0x2060)));
  EXPECT_TRUE(plain.contains(" -Wno-fatal -DWIDTH=8 -I" + QString::fromStdString(path("include/very/deep/folder"))));
  f.copyCommandPreview();
  EXPECT_EQ(QApplication::clipboard()->text(), plain);
  // A selection copied from the view is plain text as well.
  f.CmdPreview->selectAll();
  f.CmdPreview->copy();
  EXPECT_EQ(QApplication::clipboard()->text(), plain);
}

}  // namespace
}  // namespace tarn::ui::testing
