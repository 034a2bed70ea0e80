// The main window on a real App: layout and geometry, the menu and tool
// strip, the help boxes, the status bar, the busy state, the Log page and
// the close.
#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QSplitterHandle>
#include <QStatusBar>
#include <QTimer>

#include <sys/stat.h>

#include "core/platform/platform.hpp"
#include "layout_check.hpp"
#include "tarnwick/ui/dialogs/dialogs.hpp"
#include "ui_fixture.hpp"

namespace tarn::ui::testing {
namespace {

using testsupport::readFile;
using testsupport::writeFile;

// Puts a widget's top-left corner into CenterPanel's coordinates and keeps its size, so panels and
// splitter handles that sit in different nested splitters can be compared in one frame.
QRect inCenter(TMainForm& f, QWidget* w) { return QRect(w->mapTo(f.CenterPanel, QPoint(0, 0)), w->size()); }

// ---- Layout and geometry ----------------------------------------------------------

TEST_F(FormTest, DefaultLayoutAndOuterPanelsKeepTheirSizeOnResize) {
  // Each expectation below reads a default the window uses when the configuration gives no
  // geometry of its own: a 1180 x 760 window, a 300 px browser, a 320 px configuration panel and
  // 200 px bottom pages.
  TMainForm& f = start();
  EXPECT_EQ(f.windowTitle(), "Tarnwick v2.2.0");
  EXPECT_EQ(f.width(), 1180);
  EXPECT_EQ(f.height(), 760);
  EXPECT_EQ(f.LeftPanel->width(), 300);
  EXPECT_EQ(f.RightPanel->width(), 320);
  EXPECT_EQ(f.BottomPanel->height(), 200);

  // Left to right: browser, splitter, source tabs, splitter, configuration;
  // the bottom pages across the full width below their splitter.
  const QRect left = inCenter(f, f.LeftPanel), lsplit = inCenter(f, f.LeftSplit), source = inCenter(f, f.SourcePanel),
              ssplit = inCenter(f, f.SourceSplit), right = inCenter(f, f.RightPanel),
              bsplit = inCenter(f, f.BottomSplit), bottom = inCenter(f, f.BottomPanel);
  // QRect::right() is left() + width() - 1, so right() + 1 is the first pixel after a part. Each
  // check says the next part starts exactly there, with no gap or overlap. Example: a 300 px
  // browser at x 0 ends at 299, its 6 px handle covers 300 to 305, and the source tabs start at
  // 306.
  EXPECT_EQ(left.left(), 0);
  EXPECT_EQ(lsplit.left(), left.right() + 1);
  EXPECT_EQ(lsplit.width(), 6);
  EXPECT_EQ(source.left(), lsplit.right() + 1);
  EXPECT_EQ(ssplit.left(), source.right() + 1);
  EXPECT_EQ(right.left(), ssplit.right() + 1);
  EXPECT_EQ(right.right(), f.CenterPanel->width() - 1);
  EXPECT_EQ(bsplit.top(), left.bottom() + 1);
  EXPECT_EQ(bsplit.height(), 6);
  EXPECT_EQ(bottom.top(), bsplit.bottom() + 1);
  EXPECT_EQ(bottom.width(), f.CenterPanel->width());
  EXPECT_EQ(bottom.bottom(), f.CenterPanel->height() - 1);
  // The status bar's top edge lies below the last pixel row of the centre, so the two never share
  // a row.
  EXPECT_GT(f.StatusBar->mapTo(&f, QPoint(0, 0)).y(), f.CenterPanel->mapTo(&f, QPoint(0, f.CenterPanel->height() - 1)).y());
  EXPECT_EQ(f.TopPanel->height(), 46);
  saveShot(&f, "main-window");

  // The width is taken before the resize. Growing the window from 1180 to 1400 adds 220 px, and
  // all of it must go to the source tabs, because the outer panels keep their size.
  const int sourceWidth = f.SourcePanel->width();
  f.resize(1400, 900);
  // The resize is carried out through the window system and need not be done when resize()
  // returns, so the test waits for it. processEvents then lets the splitters lay out their parts
  // at the new size.
  ASSERT_TRUE(waitFor([&] { return f.width() == 1400 && f.height() == 900; }));
  QApplication::processEvents();
  EXPECT_EQ(f.LeftPanel->width(), 300);
  EXPECT_EQ(f.RightPanel->width(), 320);
  EXPECT_EQ(f.BottomPanel->height(), 200);
  EXPECT_EQ(f.SourcePanel->width(), sourceWidth + 220);
}

// A small window and a large UI font: every control shows whole, nothing
// overlaps, the tool strip keeps its gaps, the right panel's boxes share its
// height (the file list gives way first), and every control and menu is in
// the configured size.
TEST_F(FormTest, NothingOverlapsOrIsCutInASmallWindowOrALargeFont) {
  // A case gives a window size, a UI font size and an optional screenshot name; nullptr means no
  // shot is saved.
  struct Case {
    const char* name;
    int width, height, pointSize;
    const char* shot;
  };
  // The first two cases test a small window and a large font. In the third case only the
  // minimum-size checks apply, because the window refuses to shrink to 640 x 480.
  const Case cases[] = {
      {"800 x 600", 800, 600, 9, "window-800x600"},
      {"font size 14", 1180, 760, 14, "window-font14"},
      // Below its minimum the window stays at the minimum.
      {"640 x 480", 640, 480, 9, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config::Config cfg = config::Default();
    cfg.Window.Width = c.width;
    cfg.Window.Height = c.height;
    cfg.UI.FontSize = c.pointSize;
    // A file with a long name goes into the file list, so the configuration panel has a wide entry
    // that could push controls apart or cut them off.
    writeFile(tmp.path / "rtl" / "counter_with_a_long_name.v", "module counter_with_a_long_name; endmodule\n");
    cfg.Filelist = std::vector<std::string>{path("rtl/counter_with_a_long_name.v")};
    // The window from the previous case is destroyed before a new one starts with this case's
    // configuration.
    form.reset();
    TMainForm& f = start(cfg);
    QApplication::processEvents();
    // Only the 800 x 600 case sets an exact size. In every case the window must be at least its
    // minimumSizeHint, and layoutFault must find nothing.
    if (c.width == 800) {
      EXPECT_EQ(f.size(), QSize(800, 600)) << "the window fits its minimum";
    }
    EXPECT_GE(f.width(), f.minimumSizeHint().width());
    EXPECT_EQ(layoutFault(&f), "");

    // The tool strip's controls keep a gap between them.
    std::vector<QWidget*> strip;
    // Only direct, visible children of the tool strip are compared, so widgets nested inside a
    // control and hidden controls do not count as neighbours.
    for (QWidget* w : f.TopPanel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (w->isVisible()) strip.push_back(w);
    }
    // Sorted by x, each control is compared with its left neighbour. The gap is its x minus the
    // neighbour's right edge (x + width). Example: a button at x 10 that is 80 px wide ends at 90,
    // so the next control must start at 94 or later.
    std::ranges::sort(strip, {}, [](QWidget* w) { return w->x(); });
    for (std::size_t i = 1; i < strip.size(); ++i) {
      EXPECT_GE(strip[i]->x() - (strip[i - 1]->x() + strip[i - 1]->width()), 4)
          << strip[i - 1]->objectName().toStdString() << " and " << strip[i]->objectName().toStdString();
    }
    // The preview keeps three lines; the list no more than its 220 px.
    EXPECT_GE(f.CmdPreview->viewport()->height(), 3 * QFontMetrics(f.CmdPreview->font()).lineSpacing());
    EXPECT_LE(f.FileList->parentWidget()->height(), 220);

    // Every child widget resolves to the configured point size. The widget's class and objectName
    // name it if one does not.
    for (const QWidget* w : f.findChildren<QWidget*>()) {
      EXPECT_EQ(QFontInfo(w->font()).pointSize(), c.pointSize)
          << w->metaObject()->className() << " " << w->objectName().toStdString();
    }
    // Boxes, queries and the dialogs are windows of their own: the same size.
    ui.boxes.clear();
    f.detectTopModule();
    f.onShortcutsClick();
    // A queued empty answer makes the New File query end as cancelled, so nothing is created.
    ui.texts.push_back(std::nullopt);
    // The popup menu's action is found by its caption and triggered, as a click would trigger it.
    for (QAction* a : f.popupMenu->actions()) {
      if (a->text() == "New File...") a->trigger();
    }
    // Each dialog is checked for the font size, then rejected, so nothing in it is applied.
    ui.otherDialog = [&](QDialog& d) {
      EXPECT_EQ(QFontInfo(d.font()).pointSize(), c.pointSize) << d.windowTitle().toStdString();
      return int(QDialog::Rejected);
    };
    f.dialogs().settingsFromMenu();
    f.dialogs().toolchainsFromMenu();
    ASSERT_EQ(ui.boxes.size(), 5u);
    for (const auto& b : ui.boxes) {
      EXPECT_EQ(b.pointSize, c.pointSize) << b.kind << " " << b.title << " " << b.text;
    }
    if (c.shot != nullptr) saveShot(&f, c.shot);
  }
}

// Settings (or a reload) that change the UI font: the window, its menus and
// the dialogs made before take the new size.
TEST_F(FormTest, AChangedUiFontReachesEverything) {
  // The first call makes the toolchains dialog (dialogs are made on first use). The later call
  // reuses that same dialog, so it must have followed the font change after it was made.
  TMainForm& f = start();
  int seen = 0;
  ui.otherDialog = [&](QDialog& d) {
    seen = QFontInfo(d.font()).pointSize();
    return int(QDialog::Rejected);
  };
  f.dialogs().toolchainsFromMenu();
  // 9 is the default UI font size, the same one the small-window cases use.
  EXPECT_EQ(seen, 9);
  // The configuration is edited and then applyConfig is called. That call is what carries the new
  // font to the window, its widgets and the dialogs made before.
  app().editCfg([](config::Config& c) { c.UI.FontSize = 13; });
  f.applyConfig();
  for (const QWidget* w : f.findChildren<QWidget*>()) {
    EXPECT_EQ(QFontInfo(w->font()).pointSize(), 13) << w->metaObject()->className() << " " << w->objectName().toStdString();
  }
  f.dialogs().toolchainsFromMenu();
  EXPECT_EQ(seen, 13);
}

// Each case closes the window (which saves the configuration) and reads the
// geometry back from the written tarnwick.json; the next start shows it.
TEST_F(FormTest, GeometryCases) {
  // In this table, zero in browserAfter or savedLeft means "the width shown at close". sizeKept
  // means the saved width and height must stay at the configured 1000 x 700 rather than the size
  // shown.
  struct Case {
    const char* name;
    int leftSplitter;
    std::vector<std::string> steps;  // "toggle", "shrink"
    int browserAfter;                // 0: as shown
    int savedLeft;                   // 0: as shown
    bool sizeKept;                   // width and height stay as configured
    std::vector<std::string> logs;
  };
  // Traced cases. A stored 40 is below the 90 px minimum, so the browser shows at 90. A toggle
  // treats it as collapsed and restores to 90, yet 40 is still saved. A stored 250 collapsed by
  // one toggle shows 90 but saves 250, the width to restore. Two toggles bring it back to 250. The
  // shrink case keeps the stored 1000 x 700.
  const std::vector<Case> cases = {
      {"a browser below the minimum starts at 90 and restores to 90", 40, {"toggle"}, 90, 40, false,
       {"[View] file browser restored to 90 px"}},
      {"closing a collapsed browser keeps the width to restore", 250, {"toggle"}, 90, 250, false,
       {"[View] file browser collapsed to 90 px (Ctrl+B brings it back)"}},
      {"collapse and restore", 250, {"toggle", "toggle"}, 250, 250, false,
       {"[View] file browser collapsed to 90 px (Ctrl+B brings it back)", "[View] file browser restored to 250 px"}},
      // The panels share what is left of a 400 px window.
      {"a window shrunk to 400 x 250 keeps the stored size", 300, {"shrink"}, 0, 0, true, {}},
  };
  // The close writes the configuration here. It is removed first so that each case reads only what
  // its own close wrote.
  const fs::path saved = tmp.path / "bin" / "tarnwick.json";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(saved);
    config::Config cfg = config::Default();
    cfg.Window.LeftSplitter = c.leftSplitter;
    cfg.Window.Width = 1000;
    cfg.Window.Height = 700;
    TMainForm& f = start(cfg);
    for (const auto& step : c.steps) {
      if (step == "toggle") {
        f.toggleBrowser();
      } else if (step == "shrink") {
        // The window's layouts keep it at its minimum size; lifted here for a
        // window made smaller than that (by a window manager, say).
        f.setMinimumSize(1, 1);
        f.resize(400, 250);
        QApplication::processEvents();
        ASSERT_EQ(f.size(), QSize(400, 250));
      }
    }
    if (c.browserAfter != 0) {
      EXPECT_EQ(f.LeftPanel->width(), c.browserAfter);
    }
    // The shown geometry is read before close, because the saved values are compared against what
    // the window showed at that moment.
    const int shownLeft = f.LeftPanel->width();
    const int right = f.RightPanel->width();
    const int bottom = f.BottomPanel->height();
    const QSize size = f.size();
    for (const auto& l : c.logs) EXPECT_TRUE(logged(l)) << l;
    // With no job running, close is accepted without a question, and the close saves the
    // configuration.
    ASSERT_TRUE(f.close());
    const config::LoadResult back = config::LoadFile(saved);
    ASSERT_FALSE(back.error) << back.error->text();
    const config::Window& w = back.config.Window;
    EXPECT_EQ(w.LeftSplitter, c.savedLeft != 0 ? c.savedLeft : shownLeft);
    EXPECT_EQ(w.Width, c.sizeKept ? 1000 : size.width());
    EXPECT_EQ(w.Height, c.sizeKept ? 700 : size.height());
    EXPECT_EQ(w.RightSplitter, right);
    EXPECT_EQ(w.BottomSplitter, bottom);
    form.reset();

    // The next start shows the saved geometry: a collapsed browser at the
    // width it had before.
    TMainForm& again = start(back.config, machineTools(), back);
    // The saved width is shown but never below 90. Example: case one saved 40 and shows 90. Case
    // two closed while collapsed but saved 250, so it shows 250.
    EXPECT_EQ(again.LeftPanel->width(), std::max(90, static_cast<int>(w.LeftSplitter)));
    EXPECT_EQ(again.RightPanel->width(), right);
    form.reset();
  }
}

TEST_F(FormTest, WindowWithoutAWindowRecordInTheFile) {
  // The file holds only a backend and no window record, so every size below falls back to the
  // defaults.
  writeFile(tmp.path / "bin" / "tarnwick.json", "{\"backend\": \"iverilog\"}\n");
  const config::LoadResult load = config::LoadFile(tmp.path / "bin" / "tarnwick.json");
  TMainForm& f = start(load.config, machineTools(), load);
  EXPECT_EQ(f.size(), QSize(1180, 760));
  EXPECT_EQ(f.LeftPanel->width(), 300);
  EXPECT_EQ(f.RightPanel->width(), 320);
  EXPECT_EQ(f.BottomPanel->height(), 200);
  // Centred on the screen.
  const QRect screen = f.screen()->availableGeometry();
  EXPECT_LE(std::abs(f.geometry().center().x() - screen.center().x()), 2);
}

TEST_F(FormTest, BrowserDraggedToTheMinimumCountsAsCollapsed) {
  TMainForm& f = start();
  // The 10 px the browser is asked to take are balanced by what it gives up, added to the source
  // tabs, so the total width stays the same.
  QList<int> sizes = f.PanelSplitter->sizes();
  sizes[1] += sizes[0] - 10;
  sizes[0] = 10;
  f.PanelSplitter->setSizes(sizes);
  // The splitter holds the browser at its 90 px minimum, and the toggle then treats a browser at
  // that minimum as collapsed. It restores the browser to the configured 300 px rather than
  // collapsing it further.
  EXPECT_EQ(f.LeftPanel->width(), 90) << "the splitter stops at 90 px";
  f.toggleBrowser();
  EXPECT_EQ(f.LeftPanel->width(), 300);
  EXPECT_TRUE(logged("[View] file browser restored to 300 px"));
}

// ---- Menu and tool strip ------------------------------------------------------------

TEST_F(FormTest, MenuCaptionsAndShortcuts) {
  // The top-level menus come in the order File, Run, Tools, View, Help.
  TMainForm& f = start();
  std::vector<std::string> menus;
  for (QAction* m : f.MainMenu->actions()) menus.push_back(m->text().toStdString());
  EXPECT_EQ(menus, (std::vector<std::string>{"File", "Run", "Tools", "View", "Help"}));

  struct Item {
    const char* caption;
    const char* key;
  };
  // Captions carry their shortcut after a tab. An empty key builds an empty QKeySequence, which
  // means the action has no shortcut. The list runs through every menu in caption order and must
  // match menuActions entry by entry.
  const std::vector<Item> want = {
      {"Open Directory...\tCtrl+O", "Ctrl+O"}, {"Refresh File List\tF5", "F5"}, {"Clear File List", ""},
      {"Save Configuration", ""}, {"Reload Configuration", ""}, {"Edit Configuration File...", ""},
      {"Exit\tCtrl+Q", "Ctrl+Q"},
      {"Lint File List\tF4", "F4"}, {"Lint Directory\tCtrl+Shift+L", "Ctrl+Shift+L"}, {"Compile\tF7", "F7"},
      {"Simulate\tF8", "F8"}, {"Waveform (GTKWave)\tF9", "F9"}, {"Format File\tF3", "F3"},
      {"Preview Format Diff", ""}, {"Format Directory\tCtrl+Shift+F", "Ctrl+Shift+F"}, {"Undo Last Format", ""},
      {"Obfuscate Current File", ""}, {"Restore Obfuscated File", ""},
      {"Scan TODO/FIXME in File\tCtrl+T", "Ctrl+T"}, {"Scan TODO/FIXME in Directory\tCtrl+Shift+T", "Ctrl+Shift+T"},
      {"Export TODO List...", ""}, {"Cancel Job\tEsc", "Esc"}, {"Copy Last Command", ""},
      {"Toolchains (MSYS2 / Git)...", ""}, {"Settings...", ""}, {"Toolchain Status...", ""},
      {"Fix slang UTF-8 Manifest...", ""}, {"Fix verilator Build Paths...", ""},
      {"Use Icarus Verilog as Backend", ""}, {"Use Verilator as Backend", ""}, {"Auto-detect Top Module", ""},
      {"Toggle File Browser\tCtrl+B", "Ctrl+B"}, {"Clear Log", ""}, {"Reload Source View", ""},
      {"Close All Source Tabs", ""}, {"Show Log Tab", ""}, {"Show Problems Tab", ""}, {"Show TODO Tab", ""},
      {"Save Log to File...", ""}, {"Keyboard Shortcuts...", ""}, {"About...", ""},
  };
  ASSERT_EQ(f.menuActions.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(f.menuActions[i]->text().toStdString(), want[i].caption);
    EXPECT_EQ(f.menuActions[i]->shortcut(), QKeySequence(want[i].key)) << want[i].caption;
  }
  // Separators stand where the groups end (File: after Clear and after Edit).
  const QList<QAction*> file = f.MainMenu->actions()[0]->menu()->actions();
  ASSERT_EQ(file.size(), 9);
  EXPECT_TRUE(file[3]->isSeparator());
  EXPECT_TRUE(file[7]->isSeparator());
}

TEST_F(FormTest, ToolStripAndShortcutsStayApart) {
  TMainForm& f = start();
  struct B {
    QPushButton* b;
    const char* caption;
    const char* hint;
  };
  // Every tool-strip button's tooltip names the same key as its menu action. Each button is 30 px
  // high and at least as wide as its size hint.
  for (const B& b : std::vector<B>{
           {f.BtnOpenDir, "Open Dir", "Choose the working directory (Ctrl+O)"},
           {f.BtnRefresh, "Refresh", "Reload the directory listing (F5)"},
           {f.BtnCompile, "Compile", "Compile the file list (F7)"},
           {f.BtnSimulate, "Simulate", "Run the compiled model (F8)"},
           {f.BtnWaveform, "Waveform", "Open GTKWave on the newest waveform (F9)"},
           {f.BtnLint, "Lint", "Lint the file list with every installed engine (F4)"},
           {f.BtnFormat, "Format", "Format the current file with verible-verilog-format (F3)"},
           {f.BtnCancel, "Cancel", "Stop the running job (Esc)"}}) {
    EXPECT_EQ(b.b->text().toStdString(), b.caption);
    EXPECT_EQ(b.b->toolTip().toStdString(), b.hint);
    EXPECT_EQ(b.b->height(), 30);
    // No caption is cut off.
    EXPECT_GE(b.b->width(), b.b->sizeHint().width()) << b.caption;
  }
  EXPECT_FALSE(f.BtnCancel->isEnabled());
  // The backend combo starts on the default backend, and its tooltip names that default.
  EXPECT_EQ(f.BackendCombo->currentText(), "iverilog");
  EXPECT_EQ(f.BackendCombo->toolTip(), "Simulation backend (default: iverilog)");

  // While a job runs the buttons are off, but F7 still reaches Compile.
  f.setBusy(true);
  EXPECT_FALSE(f.BtnCompile->isEnabled());
  QTest::keyClick(&f, Qt::Key_F7);
  EXPECT_TRUE(waitFor([&] { return !ui.boxes.empty(); }, std::chrono::seconds(5)));
  EXPECT_EQ(ui.textsOf("message"),
            std::vector<std::string>{"The file list is empty.\nDouble-click files in the browser to add them."});
}

// ---- Help boxes ------------------------------------------------------------------------

TEST_F(FormTest, HelpBoxes) {
  TMainForm& f = start();
  // Shown, each box holds its text unwrapped, within the screen; the
  // shortcuts need no scrolling at all.
  std::vector<QSize> scrolls;
  // The hook shows each text box for real, waits until it is on screen, and checks that the box
  // fits the available screen. It records the largest scroll positions in both directions, then
  // hides the box.
  ui.onTextBox = [&](QDialog& d) {
    auto* memo = d.findChild<QPlainTextEdit*>("text");
    EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::NoWrap);
    d.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
    const QRect screen = d.screen()->availableGeometry();
    EXPECT_LE(d.width(), screen.width());
    EXPECT_LE(d.height(), screen.height());
    scrolls.emplace_back(memo->horizontalScrollBar()->maximum(), memo->verticalScrollBar()->maximum());
    d.hide();
  };
  f.onShortcutsClick();
  ASSERT_EQ(scrolls.size(), 1u);
  // Both scroll maxima at 0 mean the box is big enough to show all of its text without any
  // scrolling.
  EXPECT_EQ(scrolls[0], QSize(0, 0)) << "the box is sized to the text";
  ASSERT_EQ(ui.boxes.size(), 1u);
  const auto& shortcuts = ui.boxes[0];
  EXPECT_TRUE(shortcuts.parented);
  EXPECT_TRUE(shortcuts.fixedFont);
  // 18 line breaks mean the shortcuts text has 19 lines, and it is shown in a fixed font so its
  // columns line up.
  EXPECT_EQ(std::count(shortcuts.text.begin(), shortcuts.text.end(), '\n'), 18);
  EXPECT_TRUE(shortcuts.text.starts_with("Keyboard shortcuts\n\nF4          Lint file list\nCtrl+Shift+L  Lint directory\n"));
  EXPECT_TRUE(shortcuts.text.ends_with("Problems / file list: double-click to open at the reported line."));

  f.onAboutClick();
  const std::string about = ui.boxes.back().text;
  EXPECT_TRUE(about.starts_with("Tarnwick v2.2.0\n\nVerilog/SystemVerilog build, lint and waveform front end.\nGUI: Qt "))
      << about;
  // qVersion gives the Qt version found at run time, so the About text names the library actually
  // loaded.
  EXPECT_NE(about.find(std::string("GUI: Qt ") + qVersion() + " (Widgets) - Windows, Linux, macOS\n"), std::string::npos);
  EXPECT_NE(about.find("\nBackend: iverilog (" + app().backendVersion() + ")\nConfiguration: (none)"), std::string::npos)
      << about;

  f.onToolStatusClick();
  const std::string status = ui.boxes.back().text;
  EXPECT_TRUE(status.starts_with("Tool chain status\n\niverilog     ")) << status;
  EXPECT_NE(status.find("\nverible_obfuscate "), std::string::npos) << "a long key pushes its column";
  EXPECT_NE(status.find("\nverilator simulation: available (g++/make found)\n\nSearch order:"), std::string::npos)
      << status;
  // GTKWave tells its version only where it can open a display (xvfb-run).
  if (platform::getEnv("DISPLAY").value_or("").empty()) return;
  const auto at = status.find("\ngtkwave      ");
  ASSERT_NE(at, std::string::npos) << status;
  // The row runs from just after its leading newline up to the next newline.
  const std::string row = status.substr(at + 1, status.find('\n', at + 1) - at - 1);
  EXPECT_TRUE(row.starts_with("gtkwave      GTKWave Analyzer v")) << row;
}

TEST_F(FormTest, TopModuleBackendAndCommandCopy) {
  TMainForm& f = start();
  f.detectTopModule();
  // The file list is empty, so detection finds no module and says so in a message.
  EXPECT_EQ(ui.textsOf("message"), std::vector<std::string>{"No module definition was found in the file list."});

  writeFile(tmp.path / "alu.v", "module alu(input a, output y);\n  assign y = a;\nendmodule\n");
  app().AddFile(path("alu.v"));
  f.detectTopModule();
  EXPECT_EQ(ui.textsOf("message").back(), "Top module: alu");

  // The preview names commands: copied as shown.
  QApplication::clipboard()->setText("before");
  f.copyCommandPreview();
  EXPECT_EQ(QApplication::clipboard()->text(), f.commandPreviewText());
  EXPECT_TRUE(logged("[Clipboard] command preview copied"));

  // Choosing the backend in force logs nothing.
  f.setBackendSelection("verilator");
  EXPECT_TRUE(logged("[Backend] switched to verilator (" + app().backendVersion() + ")"));
  const std::size_t before = logLines().size();
  // Choosing the backend already in force leaves the log length unchanged, while the first switch
  // logged its line with the version.
  f.setBackendSelection("verilator");
  EXPECT_EQ(logLines().size(), before);
  EXPECT_EQ(f.BackendCombo->currentText(), "verilator");
}

TEST_F(FormTest, SaveLogAddsTheExtensionAndWritesEveryLine) {
  TMainForm& f = start();
  // A non-ASCII line checks that the bytes appended to the log are written back unchanged.
  f.appendLogLines({"one", "two é"});
  // The chosen name has no extension, so the log is saved as saved.log.
  ui.texts.push_back(path("saved"));
  f.onSaveLogClick();
  ASSERT_EQ(ui.boxes.back().kind, "file");
  EXPECT_TRUE(ui.boxes.back().parented);
  const std::string text = readFile(tmp.path / "saved.log");
  EXPECT_TRUE(text.ends_with("one\ntwo é\n")) << text;
  struct stat st {};
  ASSERT_EQ(::stat((tmp.path / "saved.log").c_str(), &st), 0);
  // The saved file's permission bits must be rw-r--r--.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_TRUE(logged("[Log] saved to " + path("saved.log")));

  // An empty answer stands for a cancelled file choice: no file is written and no line is logged.
  ui.texts.push_back(std::nullopt);  // cancelled: nothing more
  const auto lines = logLines().size();
  f.onSaveLogClick();
  EXPECT_EQ(logLines().size(), lines);
}

TEST_F(FormTest, EditConfigurationOpensAFileThatDidNotParseWithoutSavingFirst) {
  // The configuration is broken JSON and is marked as failed to parse. The editor command is
  // "true", which exits at once, so only the logged command line is checked.
  const std::string broken = "{ \"backend\": \"verilator\", oops";
  writeFile(tmp.path / "bin" / "tarnwick.json", broken);
  config::LoadResult load;
  load.path = tmp.path / "bin" / "tarnwick.json";
  load.parseFailed = true;
  load.error = Error("parse error");
  config::Config cfg = config::Default();
  cfg.Editor.Command = "true";
  TMainForm& f = start(cfg, machineTools(), load);
  f.onEditConfigClick();
  EXPECT_TRUE(ui.boxes.empty()) << "no save was tried, so none was refused";
  EXPECT_TRUE(logged("[Editor] true with 2 argument(s): \"-g\" \"" + path("bin/tarnwick.json") + ":1\""))
      << ::testing::PrintToString(logLines());
  EXPECT_EQ(readFile(tmp.path / "bin" / "tarnwick.json"), broken);
}

// ---- Status bar, busy state, log --------------------------------------------------------

TEST_F(FormTest, StatusBarParts) {
  TMainForm& f = start();
  const std::string backend = "Backend: iverilog " + app().backendVersion();
  // uiTick refreshes the status label. Its parts are joined by "  |  ", and with no report stored
  // the Problems part is left out.
  app().uiTick();
  EXPECT_EQ(f.StatusText->text().toStdString(), "Ready  |  " + backend + "  |  Files: 0  |  Dir: " + tmp.path.string());

  lint::Report rep;
  diag::Diagnostic info, note;
  info.Severity = diag::Severity::Info;
  note.Severity = diag::Severity::Note;
  // Once a report is stored, even an empty one, the Problems part appears. Info and Note both
  // count under N, so the two entries give 0E 0W 2N. The status note stands just before Dir.
  app().storeReport(lint::Report{});
  EXPECT_EQ(f.statusText(),
            "Ready  |  " + backend + "  |  Files: 0  |  Problems: 0E 0W 0N  |  Dir: " + tmp.path.string());
  rep.Merged = {info, note};
  app().storeReport(rep);
  app().setStatusNote("lint running: file list");
  EXPECT_EQ(f.statusText(), "Ready  |  " + backend +
                                "  |  Files: 0  |  Problems: 0E 0W 2N  |  lint running: file list  |  Dir: " +
                                tmp.path.string());

  // Work the App has claimed greys the tool strip before (or without) a
  // runner job: the status bar names it.
  {
    // Each claim lives only in its block. The claim made with true shows "(preparing)", and the
    // one made with false does not. Once a claim is destroyed, the status goes back to Ready.
    const app::App::ClaimPtr compile = app().claimKind("compile", "compile (verilator)", true);
    EXPECT_TRUE(f.statusText().starts_with("Running: compile (verilator) (preparing)  |  ")) << f.statusText();
  }
  {
    const app::App::ClaimPtr format = app().claimKind("format", "formatting (top.v)", false);
    EXPECT_TRUE(f.statusText().starts_with("Running: formatting (top.v)  |  ")) << f.statusText();
  }
  EXPECT_TRUE(f.statusText().starts_with("Ready  |  ")) << f.statusText();

  // A running job replaces "Ready" and counts its seconds.
  runner::Job job;
  job.Kind = "compile";
  job.Label = "compile (iverilog)";
  // The 30 s sleep lasts longer than any wait below, so the job is still running until Cancel ends
  // it.
  job.Argv = {"sleep", "30"};
  app().startJob(nullptr, job);
  ASSERT_TRUE(waitFor([&] { return f.StatusText->text().startsWith("Running: compile (iverilog) ("); }));
  const QString first = f.StatusText->text();
  // The seconds shown in the status change at least once within 3 s while the job runs.
  ASSERT_TRUE(waitFor([&] { return f.StatusText->text() != first; }, std::chrono::seconds(3)));
  EXPECT_TRUE(f.StatusText->text().startsWith("Running: compile (iverilog) ("));
  EXPECT_FALSE(f.BtnCompile->isEnabled());
  EXPECT_TRUE(f.BtnCancel->isEnabled());
  // Cancel puts the status back to Ready and swaps which buttons are enabled again.
  app().Cancel();
  ASSERT_TRUE(waitFor([&] { return f.StatusText->text().startsWith("Ready  |  "); }));
  EXPECT_TRUE(f.BtnCompile->isEnabled());
  EXPECT_FALSE(f.BtnCancel->isEnabled());
}

TEST_F(FormTest, BusyStateSwitchesButtonsOnlyWhenNeeded) {
  TMainForm& f = start();
  f.setBusy(true);
  // Busy disables the buttons that start work or change the directory. Cancel, Refresh and the
  // backend combo stay usable.
  for (QPushButton* b : {f.BtnCompile, f.BtnSimulate, f.BtnWaveform, f.BtnLint, f.BtnFormat, f.BtnOpenDir}) {
    EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
  }
  EXPECT_TRUE(f.BtnCancel->isEnabled());
  EXPECT_TRUE(f.BtnRefresh->isEnabled());
  EXPECT_TRUE(f.BackendCombo->isEnabled());
  // A button enabled elsewhere is put back by the next call.
  f.BtnCompile->setEnabled(true);
  f.setBusy(true);
  EXPECT_FALSE(f.BtnCompile->isEnabled());
  f.setBusy(false);
  EXPECT_TRUE(f.BtnOpenDir->isEnabled());
  EXPECT_FALSE(f.BtnCancel->isEnabled());
}

TEST_F(FormTest, LogPageTruncatesAbove20000Lines) {
  TMainForm& f = start();
  f.LogMemo->clear();
  // The limit is checked on the lines already held before an append. 20000 held plus 2 new lines
  // keeps all 20002. 20001 held is over the limit, so the page becomes the truncation marker plus
  // the 2 new lines, 3 blocks in all.
  for (const int held : {20000, 20001}) {
    SCOPED_TRACE(held);
    f.LogMemo->clear();
    std::vector<std::string> batch;
    for (int i = 1; i <= held; ++i) batch.push_back("line " + std::to_string(i));
    f.appendLogLines(batch);
    ASSERT_EQ(f.LogMemo->document()->blockCount(), held);
    f.appendLogLines({"new 1", "new 2"});
    const QTextDocument* doc = f.LogMemo->document();
    if (held == 20000) {
      EXPECT_EQ(doc->blockCount(), 20002);
      EXPECT_EQ(doc->firstBlock().text(), "line 1");
    } else {
      EXPECT_EQ(doc->blockCount(), 3);
      EXPECT_EQ(doc->firstBlock().text(), "[log truncated: the first entries were dropped]");
    }
    EXPECT_EQ(doc->lastBlock().text(), "new 2");
    // characterCount() counts the document's final paragraph separator, so characterCount() - 1 is
    // the end of the text, after "new 2".
    EXPECT_EQ(f.LogMemo->textCursor().position(), doc->characterCount() - 1) << "the caret shows the last line";
  }
}

// Lines longer than the page: the view follows them down, never sideways,
// so every line's "[tag]" stays in sight; a position the user scrolled to
// stays too.
TEST_F(FormTest, LogAppendsKeepTheSidewaysPosition) {
  TMainForm& f = start();
  QScrollBar* across = f.LogMemo->horizontalScrollBar();
  // Lines of more than 600 characters are wider than the page, so a horizontal scroll range
  // exists.
  const std::string wide(600, 'x');
  f.appendLogLines({"[Compile] " + wide, "[Compile] " + wide + " end"});
  QApplication::processEvents();
  ASSERT_GT(across->maximum(), 0) << "the lines are wider than the page";
  EXPECT_EQ(across->value(), 0);
  // A sideways position the user set must survive an append, while the view still scrolls down to
  // the new last line.
  across->setValue(40);
  f.appendLogLines({"[Compile] " + wide + " more"});
  QApplication::processEvents();
  EXPECT_EQ(across->value(), 40);
  QScrollBar* down = f.LogMemo->verticalScrollBar();
  EXPECT_EQ(down->value(), down->maximum()) << "the last line shows";
}

TEST_F(FormTest, WelcomeLines) {
  start();
  const auto lines = logLines();
  ASSERT_GE(lines.size(), 4u);
  // The welcome lines name the version with the backend, the working folder, the configuration
  // source and the result of tool detection.
  EXPECT_TRUE(logged("[Startup] Tarnwick v2.2.0 (backend iverilog " + app().backendVersion() + ")"));
  EXPECT_TRUE(logged("[Startup] working directory: " + tmp.path.string()));
  EXPECT_TRUE(logged("[Startup] configuration: defaults (saved on exit)"));
  EXPECT_TRUE(logged("[Startup] all tools detected"));
}

TEST_F(FormTest, WelcomeLinesOfAnOldFileNameAndMissingTools) {
  const fs::path old = tmp.path / "bin" / "brackwell.json";
  writeFile(old, "{}\n");
  config::LoadResult load;
  load.path = old;
  // verilator is marked both not found and not optional, so it is listed among the missing tools
  // and its features are named as unavailable.
  tools::Set set = machineTools();
  set.Tools["verilator"].Found = false;
  set.Tools["verilator"].Optional = false;
  start(config::Default(), set, load);
  // A configuration loaded under the older file name is named in the log and gets a note to rename
  // it.
  EXPECT_TRUE(logged("[Startup] configuration: " + old.string()));
  EXPECT_TRUE(logged("[Startup] that file carries the name used before the rename; it keeps being written - rename "
                     "it to tarnwick.json whenever convenient"));
  const auto missing = loggedStarting("[Startup] tools not detected: ");
  ASSERT_TRUE(missing.has_value());
  EXPECT_NE(missing->find("verilator"), std::string::npos) << *missing;
  EXPECT_TRUE(missing->ends_with(" (see Tools -> Toolchain Status)")) << *missing;
  EXPECT_TRUE(logged("[Startup] verilator is missing: verilator lint and verilator simulation are unavailable"));
}

// ---- Close -----------------------------------------------------------------------------

// A real Verilator build of the counter example: long enough to close the
// window while it runs.
TEST_F(FormTest, CloseDuringACompileAsksAndCancelKeepsTheWindow) {
  // This test needs a real Verilator build, so it is skipped where the machine cannot run one.
  if (!machineTools().CanVerilatorSimulate()) GTEST_SKIP() << "verilator, g++ and make are needed";
  for (const char* name : {"counter.v", "tb_counter.v"}) {
    fs::copy_file(fs::path(TARN_SOURCE_ROOT) / "examples/counter" / name, tmp.path / name);
  }
  config::Config cfg = config::Default();
  cfg.Backend = "verilator";
  cfg.Filelist = std::vector<std::string>{path("counter.v"), path("tb_counter.v")};
  TMainForm& f = start(cfg);
  app().Compile();
  // The compile can spend a long time preparing before a runner job exists, so the wait allows up
  // to 120 s.
  ASSERT_TRUE(waitFor([&] { return app().runner().Current() != nullptr; }, std::chrono::seconds(120)));
  ASSERT_EQ(app().runner().Current()->Job().Label, "compile (verilator)");

  // The queued answer "no" refuses the question, so close fails and the window stays open and
  // keeps working.
  ui.answers.push_back(false);
  EXPECT_FALSE(f.close());
  EXPECT_EQ(ui.textsOf("question"), std::vector<std::string>{"A job is still running. Cancel it and exit?"});
  EXPECT_TRUE(f.isVisible());
  EXPECT_FALSE(app().shuttingDown());
  // The window keeps working: the log grows, the job's seconds count.
  app().log("Test", "still here");
  EXPECT_TRUE(waitForLog("[Test] still here"));
  ASSERT_TRUE(app().runner().Current());

  // The answer "yes" closes at once, without waiting for the job. The timer stops, the job ends
  // shortly after, and the configuration is saved.
  ui.answers.push_back(true);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(f.close());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << "no wait for the job";
  EXPECT_FALSE(f.isVisible());
  EXPECT_TRUE(app().shuttingDown());
  EXPECT_FALSE(f.timer->isActive());
  EXPECT_TRUE(waitFor([&] { return app().runner().Current() == nullptr; }));
  EXPECT_TRUE(fs::exists(tmp.path / "bin" / "tarnwick.json")) << "the configuration is saved";
}

// A compile that prepares its build (compiler probes, the wait for a build
// folder another run holds) has no runner job yet, but it is the running job.
TEST_F(FormTest, CloseWhileACompilePreparesAsksToo) {
  TMainForm& f = start();
  // A claimed compile with no runner job counts as a running job for the close question.
  const app::App::ClaimPtr compile = app().claimKind("compile", "compile (verilator)", true);
  ASSERT_NE(compile, nullptr);
  ASSERT_EQ(app().runner().Current(), nullptr);
  ui.answers.push_back(false);
  EXPECT_FALSE(f.close());
  EXPECT_EQ(ui.textsOf("question"), std::vector<std::string>{"A job is still running. Cancel it and exit?"});
  // Refusing the question leaves the claim alone. Accepting it cancels the claim, so no build
  // starts after the window has gone.
  EXPECT_FALSE(compile->cancelled());
  ui.answers.push_back(true);
  EXPECT_TRUE(f.close());
  EXPECT_TRUE(compile->cancelled()) << "it starts no build after the window has gone";
}

TEST_F(FormTest, CloseNeverWritesOverAConfigurationThatDidNotParse) {
  const std::string broken = "{ \"backend\": oops";
  writeFile(tmp.path / "bin" / "tarnwick.json", broken);
  // The file does not parse, so the close must not overwrite it. It leaves the file as it was and
  // shows exactly one message starting "Configuration could not be saved:".
  const config::LoadResult load = config::LoadFile(tmp.path / "bin" / "tarnwick.json");
  ASSERT_TRUE(load.parseFailed);
  TMainForm& f = start(load.config, machineTools(), load);
  EXPECT_TRUE(f.close());
  EXPECT_EQ(readFile(tmp.path / "bin" / "tarnwick.json"), broken);
  ASSERT_EQ(ui.textsOf("message").size(), 1u);
  EXPECT_TRUE(ui.textsOf("message")[0].starts_with("Configuration could not be saved:\n")) << ui.textsOf("message")[0];
}

}  // namespace
}  // namespace tarn::ui::testing
