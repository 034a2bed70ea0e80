// The GUI self-test's window checks on a real window (offscreen): the
// colours read back as shown, also after an emoji (UTF-16 positions), the
// browser list per filter, the Settings check box laid out unseen, and the
// close at the end of the hold time while a job runs.
#include <gtest/gtest.h>

#include <QListWidget>

#include "tarnwick/app/process.hpp"
#include "tarnwick/ui/highlight.hpp"
#include "ui_fixture.hpp"

namespace tarn::ui::testing {
namespace {

using testsupport::readFile;
using testsupport::writeFile;

// The process-wide self-test flags, set for one test.
struct SelfTestFlags {
  SelfTestFlags(bool autoConfirm = false) {
    app::guiSelfTest = true;
    app::smokeAutoConfirm = autoConfirm;
  }
  ~SelfTestFlags() {
    app::guiSelfTest = false;
    app::smokeAutoConfirm = false;
  }
};

class SmokeChecksTest : public FormTest {
 protected:
  // The lines printed on standard output by `fn`.
  std::string printed(const std::function<void()>& fn) {
    ::testing::internal::CaptureStdout();
    fn();
    return ::testing::internal::GetCapturedStdout();
  }
};

TEST_F(SmokeChecksTest, HighlightReadsTheShownColoursAlsoAfterAnEmoji) {
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"plain.v", "// a counter\nmodule m #(parameter W = 4) (input wire clk);\n  initial $display(\"x\");\nendmodule\n"},
      {"emoji.v", "// \xF0\x9F\x98\x80 smile \xF0\x9F\x98\x80\nmodule m;\n  wire [3:0] a = 4'd9;\n  `define X 1\nendmodule\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(tmp.path / c.name, c.text);
    TMainForm& f = start();
    f.openInView(path(c.name), 1, 0);
    const std::string on = printed([&] { f.smokeHighlightReport(); });
    EXPECT_TRUE(on.starts_with("GUI_SMOKE_HIGHLIGHT setting=true widget=true spans=")) << on;
    // Every class read back as the table's colour.
    int classes = -1;
    int kept = -2;
    ASSERT_EQ(std::sscanf(on.c_str() + on.find("classes="), "classes=%d kept=%d", &classes, &kept), 2) << on;
    EXPECT_GE(classes, 3);
    EXPECT_EQ(kept, classes) << on;

    f.toggleHighlight();
    const std::string off = printed([&] { f.smokeHighlightReport(); });
    EXPECT_TRUE(off.starts_with("GUI_SMOKE_HIGHLIGHT setting=false widget=true")) << off;
    EXPECT_NE(off.find(" kept=0 "), std::string::npos) << off;
    form.reset();
  }
}

TEST_F(SmokeChecksTest, HighlightWithoutATab) {
  TMainForm& f = start();
  EXPECT_EQ(printed([&] { f.smokeHighlightReport(); }), "GUI_SMOKE_HIGHLIGHT no tab\n");
  EXPECT_TRUE(logged("[Smoke] highlight: no tab is open"));
}

TEST_F(SmokeChecksTest, BrowserModesListWhatTheFolderHolds) {
  writeFile(tmp.path / "a.v", "module a; endmodule\n");
  writeFile(tmp.path / "notes.txt", "x\n");
  writeFile(tmp.path / ".hidden", "x\n");
  fs::create_directories(tmp.path / "sub");
  TMainForm& f = start();
  // "..", "[D] .", "[D] bin" and "[D] sub" (the fixture's program folder is
  // there too), then a.v, notes.txt and .hidden as each mode lets them.
  const std::string out = printed([&] {
    f.smokeBrowserMode(app::browserFilter::Hdl);
    f.smokeBrowserMode(app::browserFilter::All);
    f.smokeBrowserMode(app::browserFilter::AllHidden);
  });
  EXPECT_EQ(out,
            "GUI_SMOKE_BROWSER mode=hdl was=hdl stored=hdl entries=5\n"
            "GUI_SMOKE_BROWSER mode=all was=hdl stored=all entries=6\n"
            "GUI_SMOKE_BROWSER mode=allHidden was=all stored=allHidden entries=7\n");
  EXPECT_EQ(f.DirList->count(), 7);
  EXPECT_TRUE(logged("[Smoke] browser mode=all (was hdl) shows 6 entries: .. [D] . [D] bin [D] sub [F] a.v [F] notes.txt"));
}

TEST_F(SmokeChecksTest, SettingsCheckBoxLiesInsideTheUnshownDialog) {
  TMainForm& f = start();
  // Set after the start: the window would start the script and its hold.
  SelfTestFlags flags(true);
  EXPECT_FALSE(f.settingsPreserveBox()) << "no dialog yet";
  EXPECT_TRUE(f.showSettings());
  const auto box = f.settingsPreserveBox();
  ASSERT_TRUE(box);
  EXPECT_GT(box->width, 100) << "laid out, not Qt's default size";
  EXPECT_GE(box->left, 0);
  EXPECT_GT(box->top, 0);
  EXPECT_LE(box->left + box->width, box->clientWidth);
  EXPECT_LE(box->top + box->height, box->clientHeight);
  EXPECT_FALSE(fs::exists(tmp.path / "bin" / "tarnwick.json")) << "the self-test writes no configuration";
}

TEST_F(SmokeChecksTest, LayoutReportAndTheBrowserToggle) {
  TMainForm& f = start();
  f.smokeLayoutReport();
  const auto layout = loggedStarting("[Smoke] layout: browser(w=300,left=");
  ASSERT_TRUE(layout) << "the configured browser width";
  EXPECT_TRUE(logged(
      "[Smoke] resize anchors: left=0/1 right=1/0 (stretch of the panels on either side of each splitter: 0 keeps "
      "its width)"));
  f.toggleBrowser();
  EXPECT_EQ(f.browserPanelWidth(), 90);
  f.toggleBrowser();
  EXPECT_EQ(f.browserPanelWidth(), 300);
}

TEST_F(SmokeChecksTest, CloseInTheSelfTestCancelsTheJobWithoutAsking) {
  TMainForm& f = start();
  SelfTestFlags flags;
  // After the close no tick brings lines to the Log page: they are read
  // from the echo on standard output.
  app().setEchoStdout(true);
  runner::Job job;
  job.Kind = "compile";
  job.Label = "compile (verilator)";
  job.Argv = {"sleep", "30"};
  app().startJob(nullptr, job);
  ASSERT_TRUE(waitFor([&] { return app().runner().Current() != nullptr; }));
  const std::string out = printed([&] { EXPECT_TRUE(f.close()); });
  EXPECT_TRUE(ui.textsOf("question").empty());
  EXPECT_NE(out.find("[Smoke] compile (verilator) is still running: cancelled without asking\n"), std::string::npos)
      << out;
  EXPECT_TRUE(waitFor([&] { return app().runner().Current() == nullptr; }));
  EXPECT_FALSE(fs::exists(tmp.path / "bin" / "tarnwick.json")) << "nothing saved";
}

}  // namespace
}  // namespace tarn::ui::testing
