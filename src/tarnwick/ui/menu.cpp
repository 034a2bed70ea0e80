// The main menu, the tool strip, and the small boxes the menu opens itself:
// keyboard shortcuts, About, tool-chain status, the log save, the
// configuration file in the editor, the command preview on the clipboard,
// the backend choice and the top-module detection. Every item hands over to
// one operation; the tool buttons are widgets of their own, so disabling a
// button never disables a menu item or its shortcut.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QSignalBlocker>
#include <QTextBlock>

#include "core/platform/platform.hpp"
#include "core/textutil/textutil.hpp"
#include "tarnwick/ui/dialogs/dialogs.hpp"
#include "tarnwick/ui/help_text.hpp"
#include "tarnwick/ui/main_form.hpp"
#include "tarnwick/ui/qt_ui.hpp"

namespace tarn::ui {

namespace {

// Appends an item; a caption carries its shortcut after a tab, which the
// menu shows, and the same text becomes the item's key.
QAction* addMenuItem(QMenu* parent, const char* caption, const char* shortcut, std::function<void()> handler,
                     std::vector<QAction*>& all) {
  // The menu owns the new action; the same pointer also goes into the caller's list, so every item
  // can be reached later without walking the menus.
  QAction* a = parent->addAction(QString::fromUtf8(caption));
  // An empty shortcut leaves the item without a key; only this argument binds one, the text after
  // the tab in the caption is display only.
  if (shortcut[0] != '\0') a->setShortcut(QKeySequence(QString::fromUtf8(shortcut)));
  // Each item keeps its own moved handler, and the connection uses the menu as context, so it ends
  // when the menu is destroyed.
  QObject::connect(a, &QAction::triggered, parent, [h = std::move(handler)] { h(); });
  all.push_back(a);
  return a;
}

}  // namespace

void TMainForm::initMenu() {
  MainMenu = menuBar();
  MainMenu->setObjectName("MainMenu");
  // The lambdas below keep this pointer, not a reference to App(), so they rely on that object
  // staying at the same address while the menu exists.
  app::App* a = &App();
  // Every item is appended here in the order it is added to the menus.
  auto& all = menuActions;

  QMenu* file = MainMenu->addMenu("File");
  addMenuItem(file, "Open Directory...\tCtrl+O", "Ctrl+O", [this] { onOpenDirClick(); }, all);
  addMenuItem(file, "Refresh File List\tF5", "F5", [this] { onRefreshClick(); }, all);
  addMenuItem(file, "Clear File List", "", [a] { a->ClearFiles(); }, all);
  file->addSeparator();
  addMenuItem(file, "Save Configuration", "", [a] { a->SaveConfig(); }, all);
  addMenuItem(file, "Reload Configuration", "", [a] { a->ReloadConfig(); }, all);
  addMenuItem(file, "Edit Configuration File...", "", [this] { onEditConfigClick(); }, all);
  file->addSeparator();
  addMenuItem(file, "Exit\tCtrl+Q", "Ctrl+Q", [this] { close(); }, all);

  QMenu* run = MainMenu->addMenu("Run");
  addMenuItem(run, "Lint File List\tF4", "F4", [a] { a->LintFileList(); }, all);
  addMenuItem(run, "Lint Directory\tCtrl+Shift+L", "Ctrl+Shift+L", [a] { a->LintDirectory(); }, all);
  run->addSeparator();
  addMenuItem(run, "Compile\tF7", "F7", [a] { a->Compile(); }, all);
  addMenuItem(run, "Simulate\tF8", "F8", [a] { a->Simulate(); }, all);
  addMenuItem(run, "Waveform (GTKWave)\tF9", "F9", [a] { a->Waveform(); }, all);
  run->addSeparator();
  addMenuItem(run, "Format File\tF3", "F3", [a] { a->FormatCurrentFile(false); }, all);
  addMenuItem(run, "Preview Format Diff", "", [a] { a->FormatCurrentFile(true); }, all);
  addMenuItem(run, "Format Directory\tCtrl+Shift+F", "Ctrl+Shift+F", [a] { a->FormatDirectory(); }, all);
  addMenuItem(run, "Undo Last Format", "", [a] { a->UndoLastFormat(); }, all);
  run->addSeparator();
  addMenuItem(run, "Obfuscate Current File", "", [a] { a->ObfuscateCurrentFile(); }, all);
  addMenuItem(run, "Restore Obfuscated File", "", [a] { a->RestoreObfuscatedFile(); }, all);
  run->addSeparator();
  // The scope is passed as the string "file" or "dir".
  addMenuItem(run, "Scan TODO/FIXME in File\tCtrl+T", "Ctrl+T", [a] { a->ScanTodos("file"); }, all);
  addMenuItem(run, "Scan TODO/FIXME in Directory\tCtrl+Shift+T", "Ctrl+Shift+T", [a] { a->ScanTodos("dir"); }, all);
  addMenuItem(run, "Export TODO List...", "", [a] { a->ExportTodos(); }, all);
  run->addSeparator();
  addMenuItem(run, "Cancel Job\tEsc", "Esc", [a] { a->Cancel(); }, all);
  addMenuItem(run, "Copy Last Command", "", [this] { copyCommandPreview(); }, all);

  QMenu* toolsMenu = MainMenu->addMenu("Tools");
  // Each logs whether the change reached the configuration file.
  addMenuItem(toolsMenu, "Toolchains (MSYS2 / Git)...", "", [this] { dialogs().toolchainsFromMenu(); }, all);
  addMenuItem(toolsMenu, "Settings...", "", [this] { dialogs().settingsFromMenu(); }, all);
  addMenuItem(toolsMenu, "Toolchain Status...", "", [this] { onToolStatusClick(); }, all);
  addMenuItem(toolsMenu, "Fix slang UTF-8 Manifest...", "", [a] { a->FixSlangManifest(); }, all);
  addMenuItem(toolsMenu, "Fix verilator Build Paths...", "", [a] { a->FixVerilatorBuildPaths(); }, all);
  toolsMenu->addSeparator();
  // These go through setBackendSelection, which moves the combo to match without firing
  // onBackendChange, so the strip and the menu show the same backend.
  addMenuItem(toolsMenu, "Use Icarus Verilog as Backend", "", [this] { setBackendSelection("iverilog"); }, all);
  addMenuItem(toolsMenu, "Use Verilator as Backend", "", [this] { setBackendSelection("verilator"); }, all);
  toolsMenu->addSeparator();
  addMenuItem(toolsMenu, "Auto-detect Top Module", "", [this] { detectTopModule(); }, all);

  QMenu* view = MainMenu->addMenu("View");
  addMenuItem(view, "Toggle File Browser\tCtrl+B", "Ctrl+B", [this] { toggleBrowser(); }, all);
  view->addSeparator();
  // Only the visible widget is cleared; Save Log to File reads this same widget, so after clearing
  // it writes an empty file.
  addMenuItem(view, "Clear Log", "", [this] { LogMemo->clear(); }, all);
  addMenuItem(view, "Reload Source View", "", [this] { reloadCurrentTab(); }, all);
  addMenuItem(view, "Close All Source Tabs", "", [this] { closeAllTabs(); }, all);
  addMenuItem(view, "Show Log Tab", "", [this] { showPage(app::Page::Log); }, all);
  addMenuItem(view, "Show Problems Tab", "", [this] { showPage(app::Page::Problems); }, all);
  addMenuItem(view, "Show TODO Tab", "", [this] { showPage(app::Page::Todo); }, all);
  view->addSeparator();
  addMenuItem(view, "Save Log to File...", "", [this] { onSaveLogClick(); }, all);

  QMenu* help = MainMenu->addMenu("Help");
  addMenuItem(help, "Keyboard Shortcuts...", "", [this] { onShortcutsClick(); }, all);
  addMenuItem(help, "About...", "", [this] { onAboutClick(); }, all);
}

namespace {

// A tool-strip button: its given width where the strip has room, never
// narrower than its caption, and at least 30 px high (more when the font
// needs it).
class StripButton final : public QPushButton {
 public:
  StripButton(const QString& caption, int width, QWidget* parent) : QPushButton(caption, parent), width_(width) {
    // Fixed vertically so the strip never stretches a button taller than its hint.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  }
  QSize sizeHint() const override {
    const QSize least = minimumSizeHint();
    // With a given width of 75 and a caption needing 60 px the button asks for 75; a caption
    // needing 100 px wins over the given width.
    return {std::max(width_, least.width()), least.height()};
  }
  QSize minimumSizeHint() const override {
    // The caption and the style's margins around it; the style's own
    // minimum of a text button is wider than a short caption needs.
    QStyleOptionButton opt;
    initStyleOption(&opt);
    const int caption = fontMetrics().horizontalAdvance(text());
    const int margins = 2 * (style()->pixelMetric(QStyle::PM_ButtonMargin, &opt, this) +
                             style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, this));
    // With a caption 50 px wide, a button margin of 6 and a frame width of 2, the width is 50 +
    // 2*(6+2) + 8 = 74.
    return {caption + margins + 8, std::max(30, QPushButton::sizeHint().height())};
  }

 private:
  // Preferred width in pixels from the constructor; sizeHint never goes below the caption's
  // minimum.
  int width_;
};

}  // namespace

void TMainForm::initToolbar() {
  // The row belongs to TopPanel; the trailing stretch added at the end keeps all controls packed
  // to the left.
  auto* row = new QHBoxLayout(TopPanel);
  row->setContentsMargins(10, 7, 10, 7);
  row->setSpacing(6);
  app::App* a = &App();
  // Captures row and TopPanel by reference, so it is only usable inside this function; each button
  // is parented to TopPanel, which deletes it.
  auto button = [&](const char* name, const char* caption, int width, const char* hint, std::function<void()> click) {
    auto* b = new StripButton(QString::fromUtf8(caption), width, TopPanel);
    b->setObjectName(name);
    b->setToolTip(QString::fromUtf8(hint));
    connect(b, &QPushButton::clicked, this, [c = std::move(click)] { c(); });
    row->addWidget(b);
    return b;
  };
  BtnOpenDir = button("BtnOpenDir", "Open Dir", 90, "Choose the working directory (Ctrl+O)", [this] { onOpenDirClick(); });
  BtnRefresh = button("BtnRefresh", "Refresh", 75, "Reload the directory listing (F5)", [this] { onRefreshClick(); });
  row->addSpacing(6);
  auto* label = new QLabel("Backend:", TopPanel);
  row->addWidget(label);
  BackendCombo = new QComboBox(TopPanel);
  BackendCombo->setObjectName("BackendCombo");
  BackendCombo->addItems({"iverilog", "verilator"});
  // No entry is chosen at first, so currentIndex stays -1 until one is picked; onBackendChange
  // ignores that state.
  BackendCombo->setCurrentIndex(-1);
  // 110 px where there is room; in a narrow window down to what shows the
  // longer entry.
  BackendCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  BackendCombo->setMinimumHeight(30);
  BackendCombo->setToolTip("Simulation backend (default: iverilog)");
  // Qt emits activated only when the user picks an entry, not on setCurrentIndex, so programmatic
  // changes do not reach onBackendChange.
  connect(BackendCombo, &QComboBox::activated, this, [this] { onBackendChange(); });
  row->addWidget(BackendCombo);
  row->addSpacing(4);
  BtnCompile = button("BtnCompile", "Compile", 90, "Compile the file list (F7)", [a] { a->Compile(); });
  BtnSimulate = button("BtnSimulate", "Simulate", 90, "Run the compiled model (F8)", [a] { a->Simulate(); });
  BtnWaveform = button("BtnWaveform", "Waveform", 90, "Open GTKWave on the newest waveform (F9)", [a] { a->Waveform(); });
  BtnLint = button("BtnLint", "Lint", 80, "Lint the file list with every installed engine (F4)", [a] { a->LintFileList(); });
  BtnFormat = button("BtnFormat", "Format", 80, "Format the current file with verible-verilog-format (F3)",
                     [a] { a->FormatCurrentFile(false); });
  BtnCancel = button("BtnCancel", "Cancel", 80, "Stop the running job (Esc)", [a] { a->Cancel(); });
  BtnCancel->setEnabled(false);
  row->addStretch(1);
}

// ---- Handlers -------------------------------------------------------------------

void TMainForm::onBackendChange() {
  // -1 means no entry has been chosen yet, so there is nothing to pass on.
  if (BackendCombo->currentIndex() < 0) return;
  App().SetBackend(BackendCombo->currentText().toStdString());
  // The status is refreshed so it reflects the backend just set.
  refreshStatus();
}

void TMainForm::setBackendSelection(const std::string& name) {
  {
    // The blocker mutes the combo's signals only for this scope, before SetBackend runs.
    const QSignalBlocker block(BackendCombo);
    for (int i = 0; i < BackendCombo->count(); ++i) {
      // Matched case-insensitively; a name matching no entry leaves the combo on its previous
      // choice, but App still receives the name, and unlike onBackendChange no status refresh
      // follows.
      if (BackendCombo->itemText(i).compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0) {
        BackendCombo->setCurrentIndex(i);
        break;
      }
    }
  }
  App().SetBackend(name);
}

void TMainForm::detectTopModule() {
  App().SetTopModule("");
  // The result is read back after clearing; an empty string is taken to mean no module was found.
  const std::string top = App().TopModule();
  ui_->message(top.empty() ? std::string("No module definition was found in the file list.") : "Top module: " + top);
}

void TMainForm::onShortcutsClick() { ui_->messageFixed(shortcutsText()); }

void TMainForm::onAboutClick() {
  // qVersion gives the version of the Qt library loaded at run time, not the one built against.
  ui_->message(aboutText(std::string("Qt ") + qVersion(), App().Backend(), App().backendVersion(), App().cfgPath()));
}

void TMainForm::onToolStatusClick() { ui_->messageFixed(toolStatusText(*App().tools())); }

void TMainForm::onEditConfigClick() {
  // A file that did not parse is opened as it is: saving first would be
  // refused, and the user wants to mend exactly that text.
  if (!App().ctx()->Loaded().parseFailed) App().SaveConfig();
  // An empty path means there is no file to open yet.
  const std::string path = App().cfgPath();
  if (path.empty()) {
    ui_->message("No configuration file yet; one is created when the program records settings.");
    return;
  }
  // Opens the file at its first line.
  App().OpenInEditor(path, 1);
}

void TMainForm::onSaveLogClick() {
  app::SaveDialogRequest req;
  // Description and pattern alternate, separated by '|'.
  req.filter = "Log files (*.log)|*.log|All files (*.*)|*.*";
  req.defaultExt = "log";
  req.fileName = "tarnwick.log";
  req.initialDir = App().dir();
  const auto chosen = ui_->saveFile(req);
  // A cancelled dialog yields no path, and nothing is written.
  if (!chosen) return;
  std::string text;
  const QTextDocument* doc = LogMemo->document();
  // An empty document still has one empty block; without this check the file would hold a lone
  // newline. Each block becomes one line ending in '\n'.
  if (!doc->isEmpty()) {
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
      text += b.text().toStdString();
      text += '\n';
    }
  }
  // On failure the error is shown and no log line claims the save.
  if (auto saved = platform::replaceFile(*chosen, text); !saved) {
    ui_->message("Log could not be saved:\n" + saved.error().text());
    return;
  }
  App().logf("Log", "saved to {}", *chosen);
}

void TMainForm::copyCommandPreview() {
  const QString text = commandPreviewText();
  // An empty or whitespace-only preview is not copied, so the clipboard keeps its previous
  // contents.
  if (textutil::TrimSpace(text.toStdString()).empty()) return;
  QApplication::clipboard()->setText(text);
  App().log("Clipboard", "command preview copied");
}

}  // namespace tarn::ui
