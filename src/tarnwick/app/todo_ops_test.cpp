// Marker scans from the window over scratch copies of the marker fixtures.
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "app_fixture.hpp"

namespace tarn::app {
namespace {

namespace fs = std::filesystem;
using testing::AppTest;
using testsupport::readFile;
using testsupport::writeFile;

// startOnCopy copies this tree into the temporary folder, so the scans, rewrites and exports in
// these tests never change the fixtures themselves.
const fs::path kMarkers = fs::path(TARN_SOURCE_ROOT) / "tests" / "fixtures" / "todo";

class TodoTest : public AppTest {
 protected:
  // The fixtures below the working folder; the folder scan goes into rtl/.
  void startOnCopy() {
    // The recursive copy creates proj under the temporary folder and fills it with the whole
    // fixture tree, rtl/ included.
    fs::copy(kMarkers, tmp.path / "proj", fs::copy_options::recursive);
    config::Config cfg = config::Default();
    cfg.Workdir = path("proj");
    // Without Recursive the folder scan would skip the files under rtl/, and the three-file
    // expectations below would not hold.
    cfg.Todo.Recursive = true;
    start(cfg);
  }
  // Absolute paths of the three fixture sources; ScanFiles reports them relative to proj, as the
  // filesOf check in the first test shows.
  std::vector<std::string> files() const {
    return {path("proj/rtl/counter.sv"), path("proj/rtl/crlf.v"), path("proj/top.v")};
  }
  // Built from the default configuration rather than the App's current one, so the expectation
  // ignores the keyword change that the first test publishes during its scan.
  todo::Options options() const {
    todo::Options o;
    const config::Config d = config::Default();
    o.Keywords = d.Todo.Keywords;
    o.CaseSensitive = d.Todo.CaseSensitive;
    o.CommentOnly = d.Todo.CommentsOnly;
    return o;
  }
  // The distinct File values in first-seen order; because the App keeps its list sorted, this also
  // checks the order of the files.
  std::vector<std::string> filesOf(const Todos& items) const {
    std::vector<std::string> out;
    for (const auto& it : items) {
      if (std::ranges::find(out, it.File) == out.end()) out.push_back(it.File);
    }
    return out;
  }
};

TEST_F(TodoTest, AFolderScanFindsTheMarkersAndExportsTheCoresMarkdown) {
  startOnCopy();
  // Before any scan, the export is refused with a message.
  app->ExportTodos();
  EXPECT_EQ(ui.messages().back(), "Nothing to export: run a TODO scan first.");

  app->ScanTodos("dir");
  EXPECT_TRUE(logged("[TODO] scanning 3 file(s)"));
  // The Settings dialog changes the keywords while the scan runs: this scan
  // keeps the ones it started with.
  app->PublishConfig([&] {
    config::Config c = *app->cfg();
    c.Todo.Keywords = {"NOTE"};
    return c;
  }());
  ASSERT_TRUE(settle());
  ASSERT_TRUE(app->todos());
  const Todos want = todo::ScanFiles(options(), files(), path("proj"));
  EXPECT_EQ(*app->todos(), want);
  EXPECT_EQ(filesOf(want), (std::vector<std::string>{"rtl/counter.sv", "rtl/crlf.v", "top.v"}));
  EXPECT_TRUE(app->todoScanned());
  // The summary is built with the default keywords, the ones this scan started with.
  EXPECT_TRUE(logged("[TODO] " + todo::Summary(want, config::Default().Todo.Keywords)));
  tickAndPump();
  EXPECT_EQ(win.count("fillTodoList"), 1);
  EXPECT_EQ(win.pages, std::vector<Page>{Page::Todo});

  // Cancelled: nothing written.
  app->ExportTodos();
  const auto req = ui.saveRequests().back();
  EXPECT_EQ(req.filter, "Markdown (*.md)|*.md|Text (*.txt)|*.txt|All files (*)|*");
  EXPECT_EQ(req.defaultExt, "md");
  EXPECT_EQ(req.fileName, "todo_list.md");
  EXPECT_EQ(req.initialDir, path("proj"));
  const std::string out = path("out/list.md");
  fs::create_directories(tmp.path / "out");
  EXPECT_FALSE(fs::exists(out));
  // The older file is longer than the export, so the equality check below shows the whole file is
  // replaced and no tail is left behind.
  writeFile(out, "an older list that is much longer than the new one ... ... ... ... ... ... ... ...\n");
  ui.setSaveAnswer(out);
  app->ExportTodos();
  EXPECT_EQ(readFile(out), todo::Markdown(want));
  EXPECT_TRUE(logged("[TODO] exported " + std::to_string(want.size()) + " marker(s) to list.md"));
  // The folder does not exist, so the write fails and the message starts with a fixed text
  // followed by the error.
  ui.setSaveAnswer(path("no/such/folder/list.md"));
  app->ExportTodos();
  EXPECT_TRUE(ui.messages().back().starts_with("Could not write the list:\n")) << ui.messages().back();
}

TEST_F(TodoTest, AChangeOnDiskRescansThatFileOnly) {
  startOnCopy();
  // A refresh before any scan creates no list.
  app->RefreshTodos({path("proj/top.v")});  // before any scan: nothing
  EXPECT_FALSE(app->todos());
  app->ScanTodos("dir");
  ASSERT_TRUE(settle());
  const Todos before = *app->todos();

  // top.v loses its markers and gets one new one; the others keep theirs.
  writeFile(tmp.path / "proj" / "top.v", "// FIXME: the only one left\nmodule top; endmodule\n");
  app->AddFile(path("proj/top.v"));
  // The relative entry must resolve against proj and match the stored "top.v" items.
  app->RefreshTodos({"top.v"});  // a file-list entry relative to the working folder
  // The expectation: items of the other files as before, plus a fresh scan of top.v alone, sorted
  // into the order the App keeps.
  Todos want;
  for (const auto& it : before) {
    if (it.File != "top.v") want.push_back(it);
  }
  for (auto& it : todo::ScanFiles(options(), std::vector<std::string>{path("proj/top.v")}, path("proj"))) {
    want.push_back(it);
  }
  todo::Sort(want);
  EXPECT_EQ(*app->todos(), want);
  EXPECT_EQ(filesOf(*app->todos()), (std::vector<std::string>{"rtl/counter.sv", "rtl/crlf.v", "top.v"}));
  EXPECT_TRUE(logged("[TODO] rescanned after external changes: " +
                     todo::Summary(want, config::Default().Todo.Keywords)));

  // The change poll of the tick does the same.
  app->PublishConfig([&] {
    config::Config c = *app->cfg();
    // A one-second poll, so the tick 1.1 s later is due to check the files again.
    c.PollSeconds = 1;
    return c;
  }());
  app->uiTick();  // records the watched files
  writeFile(tmp.path / "proj" / "top.v", "// NOTE: and now this\n// TODO: and this\nmodule top; endmodule\n");
  // Waits past the poll interval so the next tick sees the new modification time.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  app->uiTick();
  EXPECT_TRUE(logged("[Change] top.v was modified on disk"));
  EXPECT_EQ(filesOf(*app->todos()), (std::vector<std::string>{"rtl/counter.sv", "rtl/crlf.v", "top.v"}));
  // Both new lines are markers under the default keywords, so top.v now has two items.
  EXPECT_EQ(std::ranges::count_if(*app->todos(), [](const todo::Item& it) { return it.File == "top.v"; }), 2);

  // A changed file the scan did not cover changes nothing.
  writeFile(tmp.path / "other.v", "// TODO: not scanned\n");
  // Getting the same value back afterwards shows the list was left in place.
  const auto shown = app->todos();
  app->RefreshTodos({path("other.v")});
  EXPECT_EQ(app->todos(), shown);
}

TEST_F(TodoTest, ScanRefusals) {
  startOnCopy();
  app->ScanTodos("file");
  EXPECT_EQ(ui.messages().back(), "No file selected.\nOpen a file in the source view or add files to the file list first.");
  // The file list is still empty, so "files" has nothing to scan.
  app->ScanTodos("files");
  EXPECT_EQ(ui.messages().back(), "No Verilog sources found to scan.");
  fs::create_directories(tmp.path / "empty" / "sub");
  writeFile(tmp.path / "empty" / "sub" / "deep.v", "// TODO: in a sub-folder\n");
  app->PublishConfig([&] {
    config::Config c = *app->cfg();
    // With Recursive off, deep.v in empty/sub is out of reach and the scan of empty finds no
    // source.
    c.Todo.Recursive = false;
    return c;
  }());
  app->SetDir(path("empty"));
  app->ScanTodos("dir");
  EXPECT_EQ(ui.messages().back(), "No Verilog sources found to scan.");
  EXPECT_FALSE(app->todos());
  // A refused scan leaves no list and does not mark the App busy.
  EXPECT_FALSE(app->wantBusy());

  // One file: the selected tab's.
  win.currentTab = path("proj/top.v");
  app->ScanTodos("file");
  EXPECT_TRUE(logged("[TODO] scanning 1 file(s)"));
  ASSERT_TRUE(settle());
  // top.v lies outside the working folder (now empty), so its item keeps the full path.
  EXPECT_EQ(filesOf(*app->todos()), std::vector<std::string>{path("proj/top.v")});
}

}  // namespace
}  // namespace tarn::app
