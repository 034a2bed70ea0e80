// The file browser on a real folder: listing modes, double-clicks, the
// pop-up actions and the drive bar.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QScrollBar>

#include <sys/stat.h>

#include "core/runner/runner.hpp"
#include "ui_fixture.hpp"

namespace tarn::ui::testing {
namespace {

using testsupport::readFile;
using testsupport::writeFile;

// Drives the form's directory listing by the text of its rows, as the user sees them, and triggers
// pop-up menu items by caption.
class Browser : public FormTest {
 protected:
  // Rows top to bottom as shown, such as "[D] sub" or "[F] a.v", so that a whole listing compares
  // in one EXPECT_EQ.
  std::vector<std::string> entries() {
    std::vector<std::string> out;
    for (int i = 0; i < form->DirList->count(); ++i) out.push_back(form->DirList->item(i)->text().toStdString());
    return out;
  }
  // A missing or repeated text fails the test and names the text; a miss gives null, so the test
  // goes on and reports what follows.
  QListWidgetItem* entry(const std::string& text) {
    const auto found = form->DirList->findItems(QString::fromStdString(text), Qt::MatchExactly);
    EXPECT_EQ(found.size(), 1) << text;
    return found.isEmpty() ? nullptr : found.front();
  }
  void select(const std::string& text) { form->DirList->setCurrentItem(entry(text)); }
  // Emits the list's own signal for the current row, so the handler the form connected runs at
  // once, as after a real double-click.
  void doubleClick(const std::string& text) {
    select(text);
    emit form->DirList->itemDoubleClicked(form->DirList->currentItem());
  }
  // The caption must match exactly, "..." included; an unknown caption records a failure without
  // stopping the test.
  void popup(const std::string& caption) {
    for (QAction* a : form->popupMenu->actions()) {
      if (a->text().toStdString() == caption) {
        a->trigger();
        return;
      }
    }
    ADD_FAILURE() << "no pop-up item " << caption;
  }
};

// What a job writes (a waveform here) shows when it ends, without F5; the
// selected entry and the scroll position stay.
TEST_F(Browser, RelistedWhenAJobEndsKeepingSelectionAndScroll) {
  // Eighty files, so that the listing scrolls at the height set below and a kept scroll position
  // can be told from one reset to 0.
  for (int i = 0; i < 80; ++i) writeFile(tmp.path / ("m" + std::to_string(100 + i) + ".v"), "x\n");
  TMainForm& f = start();
  f.resize(1180, 500);
  // Lets the resize take effect before the scroll bar's range is read.
  QApplication::processEvents();
  select("[F] m150.v");
  QScrollBar* bar = f.DirList->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 10) << "the listing scrolls";
  bar->setValue(7);

  runner::Job job;
  job.Kind = "simulate";
  job.Label = "simulate (iverilog)";
  // The job only creates wave.vcd, and nothing here refreshes the listing, so the entry can appear
  // only through the relist when the job ends.
  job.Argv = {"touch", path("wave.vcd")};
  app().startJob(nullptr, job);
  // Polls, because the job runs as a separate process and ends later.
  ASSERT_TRUE(waitFor([&] { return !f.DirList->findItems("[F] wave.vcd", Qt::MatchExactly).isEmpty(); }));
  EXPECT_EQ(f.DirList->currentItem()->text(), "[F] m150.v");
  EXPECT_TRUE(f.DirList->currentItem()->isSelected());
  EXPECT_EQ(bar->value(), 7);

  // Another folder starts at its top with nothing selected.
  app().SetDir(path("bin"));
  // After a change of folder the listing starts at the top with no current row; selection and
  // scroll are kept only across a relist of the same folder.
  f.refreshDirList();
  EXPECT_EQ(bar->value(), 0);
  EXPECT_EQ(f.DirList->currentItem(), nullptr);
}

TEST_F(Browser, ListingModes) {
  // Covers each mode: HDL extensions in either case, other files, a hidden file, and hidden or
  // generated folders.
  for (const char* f : {"a.v", "b.SV", "c.vcd", "notes.txt", "Makefile", ".hidden.v", "sub/x.v", ".git/config",
                        "obj_dir/Vtop.h", "node_modules/m.js"}) {
    writeFile(tmp.path / f, "x\n");
  }
  TMainForm& f = start();
  EXPECT_EQ(f.DirLabel->text().toStdString(), "Directory: " + tmp.path.string());
  // HDL mode shows "..", then folders, then files; "bin" is not written here, so it comes from the
  // fixture's folder.
  const std::vector<std::string> hdl = {"..", "[D] .", "[D] bin", "[D] sub", "[F] a.v", "[F] b.SV", "[F] c.vcd"};
  EXPECT_EQ(entries(), hdl);
  EXPECT_TRUE(f.FilterHDLItem->isChecked());

  f.setBrowserFilter(app::browserFilter::All);
  // Sorted by character code: "Makefile" comes before "a.v" because 'M' (0x4D) is lower than 'a'
  // (0x61).
  EXPECT_EQ(entries(), (std::vector<std::string>{"..", "[D] .", "[D] bin", "[D] sub", "[F] Makefile", "[F] a.v",
                                                 "[F] b.SV", "[F] c.vcd", "[F] notes.txt"}));
  EXPECT_EQ(app().cfg()->Browser.Filter, "all");
  EXPECT_TRUE(f.FilterAllItem->isChecked());
  EXPECT_FALSE(f.FilterHDLItem->isChecked());
  EXPECT_TRUE(logged("[Browser] listing all files"));

  f.setBrowserFilter(app::browserFilter::AllHidden);
  // Hidden mode adds the dot entries and the obj_dir and node_modules folders, which All mode
  // leaves out.
  EXPECT_EQ(entries(), (std::vector<std::string>{"..", "[D] .", "[D] .git", "[D] bin", "[D] node_modules",
                                                 "[D] obj_dir", "[D] sub", "[F] .hidden.v", "[F] Makefile", "[F] a.v",
                                                 "[F] b.SV", "[F] c.vcd", "[F] notes.txt"}));
  EXPECT_TRUE(logged("[Browser] listing all files, hidden entries included"));
  EXPECT_EQ(app().cfg()->Browser.Filter, "allHidden");

  // The mode in force again: neither a log line nor a refresh.
  const std::size_t lines = logLines().size();
  f.setBrowserFilter(app::browserFilter::AllHidden);
  EXPECT_EQ(logLines().size(), lines);

  // A root has no "..".
  app().SetDir("/");
  // At "/" the first row is "[D] ." and there is no "..".
  EXPECT_EQ(entries()[0], "[D] .");
}

TEST_F(Browser, DoubleClicks) {
  for (const char* f : {"ALU.SV", "wave.vcd", "notes.txt", "README", "sub/x.v"}) writeFile(tmp.path / f, "x\n");
  // GTKWave stands in as a script that notes what it was given.
  const fs::path viewer = tmp.path / "bin" / "gtkwave";
  // The script writes its arguments to gtkwave.args, which shows whether the viewer was launched
  // with the waveform.
  writeFile(viewer, "#!/bin/sh\necho \"$@\" > \"" + path("gtkwave.args") + "\"\n");
  fs::permissions(viewer, fs::perms(0755));
  tools::Set set = machineTools();
  set.Tools["gtkwave"].Found = true;
  set.Tools["gtkwave"].Path = viewer.string();
  TMainForm& f = start(config::Default(), set);
  f.setBrowserFilter(app::browserFilter::All);

  // An HDL file goes on the compile list; the FileList shows it relative to the working folder.
  doubleClick("[F] ALU.SV");
  EXPECT_EQ(app().filelist(), std::vector<std::string>{path("ALU.SV")});
  EXPECT_EQ(f.FileList->count(), 1);
  EXPECT_EQ(f.FileList->item(0)->text(), "ALU.SV");
  const std::size_t lines = logLines().size();
  doubleClick("[F] ALU.SV");  // already listed: nothing changes
  EXPECT_EQ(app().filelist().size(), 1u);
  EXPECT_EQ(logLines().size(), lines);

  doubleClick("[F] wave.vcd");
  // The viewer runs as a separate process, so its output is polled for.
  EXPECT_TRUE(waitFor([&] { return readFile(tmp.path / "gtkwave.args").find("wave.vcd") != std::string::npos; }));

  doubleClick("[F] notes.txt");
  doubleClick("[F] README");
  // Other files open in source tabs in order; the last opened is current, with its text "x"
  // selected.
  ASSERT_EQ(f.SourceTabs.size(), 2u);
  EXPECT_EQ(f.SourceTabs[0]->Path, path("notes.txt"));
  EXPECT_EQ(f.currentTab()->Path, path("README"));
  EXPECT_EQ(f.currentTab()->Memo->textCursor().selectedText(), "x");

  doubleClick("[D] sub");
  EXPECT_EQ(app().dir(), path("sub"));
  EXPECT_EQ(f.DirLabel->text().toStdString(), "Directory: " + path("sub"));
  // "[D] ." keeps the current folder, while ".." goes up one level.
  doubleClick("[D] .");
  EXPECT_EQ(app().dir(), path("sub"));
  doubleClick("..");
  EXPECT_EQ(app().dir(), tmp.path.string());
}

TEST_F(Browser, NewFileAndFolder) {
  writeFile(tmp.path / "taken.v", "keep me\n");
  TMainForm& f = start();
  // Six answers: a new file, a taken name, a name starting with a digit, a non-HDL name, a
  // cancelled box (nullopt) and a blank name; only three of them create a file.
  ui.texts = {"alu.sv", "taken.v", "2-stage", "notes.txt", std::nullopt, "  "};
  for (int i = 0; i < 6; ++i) popup("New File...");
  const auto inputs = ui.textsOf("input");
  ASSERT_EQ(inputs.size(), 6u);
  EXPECT_EQ(inputs[0], "File name (created in " + tmp.path.string() + "):");
  EXPECT_EQ(ui.boxes[0].title, "New File");
  EXPECT_TRUE(ui.boxes[0].parented);

  EXPECT_EQ(readFile(tmp.path / "alu.sv"), "// alu.sv\n// Created with Tarnwick\n\nmodule alu (\n);\n\nendmodule\n");
  struct stat st {};
  ASSERT_EQ(::stat((tmp.path / "alu.sv").c_str(), &st), 0);
  // Only the permission bits are compared; the new file is rw-r--r--.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(ui.textsOf("message"), std::vector<std::string>{"Already exists:\n" + path("taken.v")});
  EXPECT_EQ(readFile(tmp.path / "taken.v"), "keep me\n");
  // "2-stage" is no valid module name, so the template gets "_2_stage".
  EXPECT_NE(readFile(tmp.path / "2-stage").find("module _2_stage (\n"), std::string::npos);
  // Every new file goes on the compile list, whatever its extension.
  EXPECT_EQ(app().filelist(), (std::vector<std::string>{path("alu.sv"), path("2-stage"), path("notes.txt")}));
  EXPECT_TRUE(logged("[New file] " + path("alu.sv")));
  EXPECT_EQ(f.FileList->count(), 3);

  // The name proposed, taken as it stands, gives a file the compiler takes.
  ui.texts = {"design.v"};
  popup("New File...");
  // The proposed name, taken unchanged, gives the module "design_", not "design".
  EXPECT_EQ(ui.boxes.back().proposed, "design.v");
  EXPECT_NE(readFile(tmp.path / "design.v").find("module design_ (\n"), std::string::npos);
  // Compiled only where iverilog is found on the machine.
  if (machineTools().Found("iverilog")) {
    const runner::Captured built = runner::RunCaptured({machineTools().Get("iverilog").Path, "-g2012", "-o",
                                                        path("design.vvp"), path("design.v")},
                                                       tmp.path.string(), std::chrono::seconds(60), "");
    EXPECT_FALSE(built.Err) << built.Output;
  }

  // A name typed with a leading "/" still goes into the working folder.
  const std::string rooted = "/" + tmp.path.filename().string() + "-rooted";
  // A backslash name, a nested path created with its parents, and a name with a leading "/".
  ui.texts = {"rtl\\core", "rtl/deep/er", rooted};
  popup("New Folder...");
  popup("New Folder...");
  popup("New Folder...");
  EXPECT_TRUE(fs::is_directory(tmp.path / rooted.substr(1)));
  EXPECT_FALSE(fs::exists(rooted));
  EXPECT_EQ(ui.boxes.back().title, "New Folder");
  EXPECT_EQ(ui.textsOf("input").back(), "Folder name (created in " + tmp.path.string() + "):");
  // A backslash is an ordinary character of a name here.
  EXPECT_TRUE(fs::is_directory(tmp.path / "rtl\\core"));
  EXPECT_TRUE(fs::is_directory(tmp.path / "rtl" / "deep" / "er"));
  EXPECT_TRUE(logged("[New folder] " + path("rtl\\core")));
  const auto listed = entries();
  EXPECT_NE(std::ranges::find(listed, "[D] rtl\\core"), listed.end());
}

TEST_F(Browser, DeleteRemovesLinksNeverTheirTargets) {
  writeFile(tmp.path / "keep" / "precious.v", "module p; endmodule\n");
  writeFile(tmp.path / "doomed" / "inner.v", "x\n");
  // Two links to keep: one inside a doomed folder and one at the top; deleting either must leave
  // keep's files.
  fs::create_directory_symlink(tmp.path / "keep", tmp.path / "doomed" / "link");
  fs::create_directory_symlink(tmp.path / "keep", tmp.path / "alias");
  writeFile(tmp.path / "gone.v", "x\n");
  TMainForm& f = start();
  // On the compile list, so that deleting the file must also remove it there.
  app().AddFile(path("gone.v"));

  // Nothing is selected yet, so only the message shows.
  popup("Delete...");
  EXPECT_EQ(ui.textsOf("message").back(), "Select a file or folder in the browser first.");

  // Cancel: nothing.
  select("[D] doomed");
  // Each answer is taken from the front of ui.answers; false declines the question.
  ui.answers = {false};
  popup("Delete...");
  EXPECT_EQ(ui.textsOf("question").back(), "Delete this folder?\n\n" + path("doomed"));
  EXPECT_TRUE(fs::exists(tmp.path / "doomed"));

  // One "yes" for each of the three deletes below.
  ui.answers = {true, true, true};
  select("[D] doomed");
  popup("Delete...");
  EXPECT_FALSE(fs::exists(tmp.path / "doomed"));
  select("[D] alias");
  popup("Delete...");
  // symlink_status checks the link itself; fs::exists on the path would follow the link to keep.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tmp.path / "alias")));
  EXPECT_EQ(readFile(tmp.path / "keep" / "precious.v"), "module p; endmodule\n");

  select("[F] gone.v");
  popup("Delete...");
  EXPECT_EQ(ui.textsOf("question").back(), "Delete this file?\n\n" + path("gone.v"));
  EXPECT_FALSE(fs::exists(tmp.path / "gone.v"));
  EXPECT_TRUE(app().filelist().empty());
  EXPECT_TRUE(logged("[Delete] " + path("gone.v")));
  EXPECT_EQ(f.FileList->count(), 0);

  // The root of the file system is never deleted, whatever the answer.
  app().SetDir("/");
  // At "/" the "." row is the root itself.
  select("[D] .");
  ui.answers = {true};
  popup("Delete...");
  EXPECT_EQ(ui.textsOf("message").back(), "A file-system root is never deleted:\n/");
  // The one answer is still queued: no question was asked.
  EXPECT_EQ(ui.answers.size(), 1u) << "not even asked";
}

TEST_F(Browser, PopupActionsNeedAFile) {
  writeFile(tmp.path / "a.v", "module a; endmodule\n");
  start();
  // A folder is selected, so each of the three file actions shows the same message and does
  // nothing.
  select("[D] .");
  for (const char* item : {"Show in Source View", "Open in Editor", "Add to File List"}) popup(item);
  EXPECT_EQ(ui.textsOf("message"), std::vector<std::string>(3, "Select a file in the browser first."));
  select("[F] a.v");
  popup("Add to File List");
  popup("Show in Source View");
  EXPECT_EQ(app().filelist(), std::vector<std::string>{path("a.v")});
  EXPECT_EQ(form->currentTab()->Path, path("a.v"));
}

TEST_F(Browser, DriveBar) {
  // With no drive names the bar is hidden and its combo disabled.
  TMainForm& none = start();
  EXPECT_FALSE(none.DriveBar->isVisible());
  EXPECT_FALSE(none.DriveCombo->isEnabled());
  // Destroys the first form before a second start.
  form.reset();

  // The fourth argument gives the drive names; the temporary folder is on neither drive, so no
  // index is current.
  TMainForm& f = start(config::Default(), machineTools(), {}, {"C:", "D:"});
  EXPECT_TRUE(f.DriveBar->isVisible());
  EXPECT_EQ(f.DriveCombo->count(), 2);
  EXPECT_EQ(f.DriveCombo->currentIndex(), -1) << "this folder is on no drive";
  // Choosing a drive makes its root the working folder.
  f.DriveCombo->setCurrentIndex(1);
  emit f.DriveCombo->activated(1);
  // The chosen drive "D:" gives the working folder "D:\\", its root.
  EXPECT_EQ(app().dir(), "D:\\");
  EXPECT_EQ(f.DriveCombo->currentIndex(), 1);
  saveShot(f.LeftPanel, "browser-drive-bar");
}

}  // namespace
}  // namespace tarn::ui::testing
