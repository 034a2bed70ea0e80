// The configuration panel: the file list as shown, the extra arguments and
// the command preview built from the real tools.
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>

#include "ui_fixture.hpp"

namespace tarn::ui::testing {
namespace {

using testsupport::writeFile;

std::vector<std::string> previewLines(TMainForm& f) {
  std::vector<std::string> out;
  for (const QString& l : f.CmdPreview->toPlainText().split('\n')) out.push_back(l.toStdString());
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

}  // namespace
}  // namespace tarn::ui::testing
