// Formatting from the window with the real Verible formatter on scratch
// copies of fixtures: in place, previews, undo, one run at a time.
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "core/runner/runner.hpp"

namespace tarn::app {
namespace {

namespace fs = std::filesystem;
using testing::AppTest;
using testing::fakeTools;
using testsupport::readFile;
using testsupport::writeFile;

// Fixtures are only ever copied into the scratch folder, so the source tree is never reformatted.
const fs::path kFixtures = fs::path(TARN_SOURCE_ROOT) / "tests" / "fixtures" / "ctl";

class FormatTest : public AppTest {
 protected:
  void SetUp() override {
    // The formatter on this machine is needed, since results are compared with its real output.
    // Without it every FormatTest is skipped.
    if (!testing::machineTools().Found("verible_format")) GTEST_SKIP() << "no verible";
  }
  // What the formatter itself makes of a file with these options.
  std::string formatted(const fs::path& file, int indent, int column) {
    // Runs the formatter directly with the same indent and column flags the app passes. Its output
    // is the text the app's run must leave in the file.
    auto r = runner::RunCaptured({testing::machineTools().Get("verible_format").Path,
                                  "--indentation_spaces=" + std::to_string(indent),
                                  "--column_limit=" + std::to_string(column), file.string()},
                                 "", std::chrono::seconds(60), "");
    EXPECT_FALSE(r.Err) << r.Output;
    return r.Output;
  }
  // The scratch folder with copies of three fixtures that all need formatting.
  void copyFixtures() {
    fs::copy_file(kFixtures / "lint/dirty/dirty.v", tmp.path / "dirty.v");
    fs::copy_file(kFixtures / "lint/clean/rtl/core/counter.v", tmp.path / "counter.v");
    fs::copy_file(kFixtures / "build/nested/rtl/core/adder.v", tmp.path / "adder.v");
  }
  config::Config withFormat(int indent, int column, bool backup, bool preview = false) {
    config::Config cfg = config::Default();
    cfg.Format.Indent = indent;
    cfg.Format.ColumnLimit = column;
    cfg.Format.Backup = backup;
    cfg.Format.PreviewDiff = preview;
    // Auto-lint is turned off, so nothing but formatting runs and logs after a change.
    cfg.Lint.AutoAfterChange = false;
    return cfg;
  }
};

TEST_F(FormatTest, FormatFileIsTheFormattersTextAndUndoPutsTheBytesBack) {
  copyFixtures();
  const fs::path file = tmp.path / "dirty.v";
  const std::string original = readFile(file);
  const std::string want = formatted(file, 4, 80);
  ASSERT_NE(want, original);
  start(withFormat(4, 80, true), testing::machineTools());
  // With a tab path set, ActiveFile picks that file over the browser and the file list.
  win.currentTab = file.string();

  app->FormatCurrentFile(false);
  EXPECT_TRUE(logged("[Format] formatting dirty.v (indent 4, column limit 80)"));
  // settle waits for the background task, and the afterFormat it hands to the UI, before the file
  // is read.
  ASSERT_TRUE(settle());
  EXPECT_EQ(readFile(file), want);
  EXPECT_EQ(readFile(file.string() + ".bak"), original);
  EXPECT_FALSE(lineStarting("[Format] dirty.v: formatted (").empty());
  EXPECT_TRUE(lineStarting("[Format] dirty.v: formatted (").ends_with(", backup dirty.v.bak)"));
  EXPECT_TRUE(logged("[Format] undo is available: Run -> Undo Last Format restores the .bak copies"));
  EXPECT_EQ(app->lastFormatted(), std::vector<std::string>{file.string()});
  EXPECT_EQ(win.reloaded, std::vector<std::string>{file.string()});
  EXPECT_FALSE(app->wantBusy());

  // Formatted already: a message, no backup written, the undo list kept.
  fs::remove(file.string() + ".bak");
  app->FormatCurrentFile(false);
  ASSERT_TRUE(settle());
  EXPECT_EQ(ui.messages().back(), "dirty.v is already formatted; nothing to do.");
  EXPECT_FALSE(fs::exists(file.string() + ".bak"));
  // The backup is put back by hand, because undo restores from the backup path recorded by the
  // first run.
  writeFile(file.string() + ".bak", original);

  // UndoLastFormat works on the UI thread without a task, so the file is already restored on the
  // next line.
  app->UndoLastFormat();
  EXPECT_EQ(readFile(file), original);
  EXPECT_TRUE(logged("[Format] restored 1 file(s) from backup"));
  EXPECT_TRUE(app->lastFormatted().empty());
  app->UndoLastFormat();
  EXPECT_EQ(ui.messages().back(), "Nothing to undo: no formatting run happened in this session.");
}

TEST_F(FormatTest, AStaleBackupOrALaterEditIsNeverRestored) {
  copyFixtures();
  const fs::path file = tmp.path / "counter.v";
  const std::string original = readFile(file);
  // A backup of an earlier run, with backups now off.
  writeFile(file.string() + ".bak", "module stale; endmodule\n");
  start(withFormat(4, 80, false), testing::machineTools());
  app->AddFile(file.string());  // no tab, no browser selection: the file list's first

  app->FormatCurrentFile(false);
  ASSERT_TRUE(settle());
  const std::string done = readFile(file);
  ASSERT_NE(done, original);
  EXPECT_TRUE(lineStarting("[Format] counter.v: formatted (").ends_with(" lines, backup (none))"));
  EXPECT_FALSE(logged("[Format] undo is available: Run -> Undo Last Format restores the .bak copies"));
  app->UndoLastFormat();
  // The refused undo leaves the formatted text in place.
  EXPECT_EQ(readFile(file), done);
  EXPECT_EQ(ui.messages().back(),
            "Restored 0 file(s).\n1 could not be restored:\n  counter.v: no backup was written for counter.v");
  EXPECT_TRUE(logged("[Format] restore failed - counter.v: no backup was written for counter.v"));

  // With a backup this time, but the file is edited before the undo.
  writeFile(file, original);
  // PublishConfig swaps the configuration in the middle of the session. The next FormatCurrentFile
  // reads Backup from it when it starts.
  app->PublishConfig(withFormat(4, 80, true));
  app->FormatCurrentFile(false);
  ASSERT_TRUE(settle());
  // Appending an edit makes the file differ from the text that was written, so undo refuses to
  // overwrite it.
  writeFile(file, readFile(file) + "// my edit\n");
  const std::string edited = readFile(file);
  app->UndoLastFormat();
  EXPECT_EQ(readFile(file), edited);
  EXPECT_EQ(ui.messages().back(),
            "Restored 0 file(s).\n1 could not be restored:\n  counter.v: changed since it was formatted");
}

TEST_F(FormatTest, APreviewWritesNothingUntilItIsAccepted) {
  copyFixtures();
  const fs::path file = tmp.path / "adder.v";
  const std::string original = readFile(file);
  start(withFormat(4, 80, true), testing::machineTools());
  win.currentTab = file.string();

  // Passing true forces a preview, even though this configuration has PreviewDiff off.
  app->FormatCurrentFile(true);
  ASSERT_TRUE(settle());
  EXPECT_EQ(readFile(file), original);
  EXPECT_FALSE(fs::exists(file.string() + ".bak"));
  // The preview is stored by the task, and only this tick hands it to the window. The window
  // declines because acceptDiff is not set yet.
  tickAndPump();  // the tick hands the preview to the dialog, which is declined
  ASSERT_EQ(win.diffInfos.size(), 1u);
  EXPECT_EQ(win.diffInfos[0], "File: " + file.string() +
                                  "\na .bak copy of every file is written first. Applying rewrites the file (in place).");
  EXPECT_TRUE(logged("[Format] preview cancelled, nothing was written"));
  EXPECT_EQ(readFile(file), original);
  EXPECT_FALSE(fs::exists(file.string() + ".bak"));
  EXPECT_TRUE(app->lastFormatted().empty());

  // format.previewDiff makes Format File a preview too; this one is applied.
  app->PublishConfig(withFormat(4, 80, true, true));
  // The window now accepts the preview, which starts a writing run on a second task; that is why
  // settle is called again after the tick.
  win.acceptDiff = true;
  app->FormatCurrentFile(false);
  ASSERT_TRUE(settle());
  tickAndPump();
  ASSERT_TRUE(settle());
  EXPECT_EQ(win.diffInfos.size(), 2u);
  // The expected text is computed from the .bak copy, which holds the original bytes.
  EXPECT_EQ(readFile(file), formatted(tmp.path / "adder.v.bak", 4, 80));
  EXPECT_EQ(readFile(file.string() + ".bak"), original);
}

TEST_F(FormatTest, AFolderPreviewShowsTheChangedFilesAndAppliesToAll) {
  copyFixtures();
  // One of the three is formatted already.
  writeFile(tmp.path / "adder.v", formatted(tmp.path / "adder.v", 4, 80));
  start(withFormat(4, 80, true, true), testing::machineTools());
  win.acceptDiff = true;

  app->FormatDirectory();
  EXPECT_TRUE(logged("[Format] formatting 3 file(s) in " + tmp.path.string()));
  // A second formatting while this one runs would replace its undo list.
  win.currentTab = (tmp.path / "dirty.v").string();
  // Both calls come while the folder run holds "format". The format call is refused with the
  // "still running" message, and the undo finds no earlier list.
  app->FormatCurrentFile(false);
  app->UndoLastFormat();
  EXPECT_EQ(ui.messages(), (std::vector<std::string>{
                               "Cannot start a new job: formatting (3 file(s)) is still running.\nWait until it has "
                               "finished.",
                               "Nothing to undo: no formatting run happened in this session."}));
  ASSERT_TRUE(settle());
  tickAndPump();
  ASSERT_TRUE(settle());
  ASSERT_EQ(win.diffInfos.size(), 1u);
  EXPECT_TRUE(win.diffInfos[0].starts_with("3 file(s) under " + tmp.path.string() + "\n")) << win.diffInfos[0];
  // One preview: the two changed files' diffs in folder order, titled by
  // every collected file.
  const format::FileResult& shown = win.diffs.at(0);
  // The preview title uses the folder's last name, while the diff info above uses the full path.
  EXPECT_EQ(shown.File, "3 file(s) in " + tmp.path.filename().string());
  EXPECT_EQ(shown.Diff.find("--- adder.v"), std::string::npos);
  const auto counterAt = shown.Diff.find("--- counter.v");
  const auto dirtyAt = shown.Diff.find("--- dirty.v");
  // counter.v comes first and dirty.v after it, and adder.v is absent because only changed files
  // contribute a diff.
  EXPECT_TRUE(counterAt == 0 && dirtyAt != std::string::npos && counterAt < dirtyAt) << shown.Diff;
  EXPECT_TRUE(logged("[Format] adder.v: already formatted"));
  EXPECT_FALSE(lineStarting("[Format] counter.v: formatted (").empty());
  EXPECT_FALSE(lineStarting("[Format] dirty.v: formatted (").empty());
  // After applying, the undo list holds the two rewritten files.
  EXPECT_EQ(app->lastFormatted().size(), 2u);
  EXPECT_TRUE(logged("[Format] 2 formatted, 1 already formatted, 0 skipped, 0 failed"));

  // Everything is formatted now.
  app->FormatDirectory();
  ASSERT_TRUE(settle());
  EXPECT_EQ(ui.messages().back(), "Every file is already formatted.");
}

// The Settings dialog turns the preview off while a run is under way: that
// run still only previews, and writes nothing.
TEST_F(FormatTest, ARunKeepsThePreviewSettingItStartedWith) {
  copyFixtures();
  const fs::path file = tmp.path / "dirty.v";
  const std::string original = readFile(file);
  struct Case {
    std::string name;
    std::function<void(App&)> run;
  };
  for (const Case& c : std::vector<Case>{
           {"Format File", [](App& a) { a.FormatCurrentFile(false); }},
           {"Format Directory", [](App& a) { a.FormatDirectory(); }},
       }) {
    // Each case starts with preview on, then turns it off right after starting and before the task
    // settles.
    start(withFormat(4, 80, true, true), testing::machineTools());
    win.currentTab = file.string();
    const auto shown = win.diffInfos.size();
    c.run(*app);
    app->PublishConfig(withFormat(4, 80, true, false));
    ASSERT_TRUE(settle()) << c.name;
    EXPECT_EQ(readFile(file), original) << c.name;
    EXPECT_FALSE(fs::exists(file.string() + ".bak")) << c.name;
    tickAndPump();  // the preview is shown and declined
    EXPECT_EQ(win.diffInfos.size(), shown + 1) << c.name;
    EXPECT_EQ(readFile(file), original) << c.name;
    // The app is destroyed between cases, so the next start builds a fresh one.
    app.reset();
  }
}

TEST_F(AppTest, FormatRefusalsAndTheActiveFile) {
  // fakeTools() with no names leaves every tool missing, so the formatter path is empty.
  start(config::Default(), fakeTools());
  app->FormatCurrentFile(false);
  EXPECT_EQ(ui.messages().back(), "No file selected.\nOpen a file in the source view or add files to the file list first.");
  writeFile(tmp.path / "a.v", "module a; endmodule\n");
  app->AddFile(path("a.v"));
  app->FormatCurrentFile(false);
  EXPECT_EQ(ui.messages().back(),
            "verible-verilog-format was not found.\nDownload the verible release for this platform, put it next to the "
            "program (tools/verible/) and re-run Tools -> Toolchain Status.");
  app->FormatDirectory();
  EXPECT_EQ(ui.messages().back(), "verible-verilog-format was not found (see Tools -> Toolchain Status).");
  // Every refusal comes before setBusy, so nothing is left busy.
  EXPECT_FALSE(app->wantBusy());

  // Tab, then a browser file, then the file list; a selected folder does not count.
  EXPECT_EQ(app->ActiveFile(), path("a.v"));
  // A folder is selected, so the file list's first entry still wins.
  win.selection = {path("sub"), false, true};
  EXPECT_EQ(app->ActiveFile(), path("a.v"));
  win.selection = {path("b.v"), true, false};
  EXPECT_EQ(app->ActiveFile(), path("b.v"));
  win.currentTab = path("c.v");
  EXPECT_EQ(app->ActiveFile(), path("c.v"));

  config::Config cfg = config::Default();
  cfg.Format.Indent = 4;
  cfg.Format.ColumnLimit = 100;
  cfg.Format.PreviewDiff = true;
  cfg.Format.Backup = false;
  app->PublishConfig(cfg);
  // The status text shows the four settings as published, in the order indent, column, preview,
  // backup.
  EXPECT_EQ(app->FormatStatusText(), "format: indent 4, column 100, preview first, no backup");
}

}  // namespace
}  // namespace tarn::app
