#pragma once
// TMainForm: the one main window of tarnwick. It builds the App, shows what
// the App holds and hands every action to it; the App reaches back through
// the app::Window operations. The fields keep the names the rest of the
// program (and the GUI self-test) reads them by; each widget also carries
// its field name as objectName.
//
// Layout: the tool strip across the top, the status bar across the bottom,
// between them a vertical splitter (the upper panels | the bottom pages)
// whose upper part is a horizontal splitter (file browser | source tabs |
// configuration panel). Only the source tabs and the upper part stretch;
// the outer panels keep their size when the window is resized.
//
// The member functions live in one source file per part of the window:
// main_form.cpp (construction, layout, geometry, close), menu.cpp (main
// menu, tool strip, help boxes), status.cpp (status bar, busy state, log,
// configuration view), problems.cpp (Log and Problems pages),
// browser_panel.cpp (file browser), config_panel.cpp (file list, arguments,
// command preview), source_tabs.cpp (source tabs), highlight.cpp (syntax
// colouring) and todo_dialogs.cpp (the TODO page and the dialogs of the
// dialogs module).
#include <QFont>
#include <QMainWindow>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/context/context.hpp"
#include "core/diag/diag.hpp"
#include "core/todo/todo.hpp"
#include "tarnwick/app/app.hpp"
#include "tarnwick/app/browser.hpp"
#include "tarnwick/app/smoke.hpp"
#include "tarnwick/ui/text_map.hpp"

class QAction;
class QActionGroup;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QSplitterHandle;
class QStatusBar;
class QTabWidget;
class QTableView;
class QTimer;

namespace tarn::ui {

class Dialogs;
class ProblemsModel;
class QtUi;
class TodoPage;

// One open source tab.
struct sourceTab {
  std::string Path;  // as given to openInView; compared with app::samePath
  QWidget* Sheet = nullptr;
  QPlainTextEdit* Memo = nullptr;
  bool Coloured = false;
  // The text the tab loaded (CR LF folded to LF) with its position map; the
  // view's own text is never read back.
  TextMap Text;
};

// What a window is built from besides the toolkit. The program passes
// nothing; tests give the configuration and tools, a UI-services double that
// answers the boxes, and a drive list.
struct FormDeps {
  QtUi* ui = nullptr;  // null: the window makes its own
  std::optional<std::string> exeDir;
  std::function<context::Context(const std::string& exeDir)> load;
  std::function<context::Context(const std::string& exeDir, config::LoadResult loaded)> detect;
  // The drives the browser offers; null: the system's (none on Linux).
  std::function<std::vector<std::string>()> drives;
};

// The source tabs' font.
inline constexpr const char* monoFontName = "Consolas";
// Files larger than this are not shown (the view would stall the window).
inline constexpr std::int64_t kMaxViewBytes = std::int64_t{64} << 20;

class TMainForm : public QMainWindow, public app::Window, public app::SmokeWindow {
  Q_OBJECT
 public:
  explicit TMainForm(FormDeps deps = {});
  ~TMainForm() override;

  app::App& App() { return *app_; }

  // After the event loop: the UI services end, the job is cancelled and the
  // tasks get their time. False when tasks were still running: the App must
  // then outlive them, and the caller ends the process without destroying it.
  bool finishProgram();

  // SIGTERM, SIGHUP or SIGINT (Ctrl-C in the terminal it was started from):
  // the window closes as on a close the user confirmed: boxes still open
  // are closed unanswered and no new one is shown (their texts go to
  // standard error), the job is cancelled without a question, the
  // configuration is saved as on any close. The caller ends the event loop
  // with 128 + the signal.
  void closeOnInterrupt(int sig);
  // The signal closeOnInterrupt was given; 0 when none came.
  int interruptedBy() const { return interruptedBy_; }

  // ---- app::Window ----
  void appendLogLines(const std::vector<std::string>& lines) override;
  void setBusy(bool busy) override;
  void refreshStatus() override;
  void showPage(app::Page page) override;
  void showProblemsFromReport() override;
  void fillTodoList() override;
  void applyConfig() override;
  void refreshAll() override;
  void refreshFileList() override;
  void updateCommandPreview() override;
  void refreshDirList() override;
  BrowserSelection browserSelection() override;
  std::string currentTabPath() override;
  std::vector<std::string> openFilePaths() override;
  void openInView(const std::string& path, int line, int col) override;
  void reloadIfOpen(const std::string& path) override;
  void saveGeometry(config::Window& w) override;
  bool showDiff(const std::string& info, const format::FileResult& result) override;

  // ---- Window operations the menus and the self-test call ----
  int browserWidth() const;
  void toggleBrowser() override;
  void setBrowserFilter(app::browserFilter mode);
  void syncFilterMenu();
  void toggleHighlight() override;
  void syncHighlightMenu();
  sourceTab* currentTab();
  int findTab(const std::string& path) const;
  void closeTab(int index);
  void closeCurrentTab();
  void closeAllTabs();
  void reloadCurrentTab();
  void setBackendSelection(const std::string& name);
  void copyCommandPreview();
  // The configured UI font for the whole program (the window, its menus,
  // boxes and dialogs); again after a configuration change.
  void applyWindowFont();
  // The command preview as plain text, as copied.
  QString commandPreviewText() const;
  void onRefreshClick();
  void onOpenDirClick();
  void onShortcutsClick();
  void onAboutClick();
  void onToolStatusClick();
  void onEditConfigClick();
  void onSaveLogClick();
  void detectTopModule();
  void applyProblemFilter();
  std::optional<diag::Diagnostic> selectedProblem();
  // The dialogs (TODO page and dialogs module).
  bool showSettings() override;
  bool showToolchains() override;
  // ---- The GUI self-test's checks (smoke_checks.cpp) ----
  void smokeHighlightReport() override;
  void smokeBrowserMode(app::browserFilter mode) override;
  void smokeLayoutReport() override;
  int browserPanelWidth() override;
  int sourcePanelWidth() override;
  std::optional<app::SmokeBox> settingsPreserveBox() override;

  // The three dialogs, made on first use.
  Dialogs& dialogs();
  // The status text as composed now.
  std::string statusText();
  // The diagnostics shown, row i = entry i.
  const diag::List& problems() const;

  // ---- Fields ----
  QFrame* TopPanel = nullptr;
  QWidget* CenterPanel = nullptr;
  QFrame* LeftPanel = nullptr;
  QFrame* SourcePanel = nullptr;
  QFrame* RightPanel = nullptr;
  QFrame* BottomPanel = nullptr;
  QSplitterHandle* BottomSplit = nullptr;
  QSplitterHandle* LeftSplit = nullptr;
  QSplitterHandle* SourceSplit = nullptr;
  QMenuBar* MainMenu = nullptr;
  QPushButton* BtnOpenDir = nullptr;
  QPushButton* BtnRefresh = nullptr;
  QComboBox* BackendCombo = nullptr;
  QPushButton* BtnCompile = nullptr;
  QPushButton* BtnSimulate = nullptr;
  QPushButton* BtnWaveform = nullptr;
  QPushButton* BtnLint = nullptr;
  QPushButton* BtnFormat = nullptr;
  QPushButton* BtnCancel = nullptr;
  QLabel* DirLabel = nullptr;
  QListWidget* DirList = nullptr;
  QWidget* DriveBar = nullptr;
  QComboBox* DriveCombo = nullptr;
  QMenu* popupMenu = nullptr;
  QAction* FilterHDLItem = nullptr;
  QAction* FilterAllItem = nullptr;
  QAction* FilterHiddenItem = nullptr;
  QListWidget* FileList = nullptr;
  QLineEdit* ArgsEdit = nullptr;
  QPlainTextEdit* CmdPreview = nullptr;
  QTabWidget* Pages = nullptr;
  QWidget* LogSheet = nullptr;
  QWidget* ProblemsSheet = nullptr;
  QPlainTextEdit* LogMemo = nullptr;
  QTableView* ProblemsView = nullptr;
  QLabel* ProblemsInfo = nullptr;
  QComboBox* SeverityFilter = nullptr;
  QComboBox* EngineFilter = nullptr;
  QWidget* TodoSheet = nullptr;
  QTableView* TodoView = nullptr;
  QLabel* TodoInfo = nullptr;
  QComboBox* TodoFilter = nullptr;
  std::vector<todo::Item> todoRows;
  QTabWidget* SourcePages = nullptr;
  QMenu* SourceMenu = nullptr;
  std::vector<std::unique_ptr<sourceTab>> SourceTabs;
  QAction* HighlightItem = nullptr;
  QStatusBar* StatusBar = nullptr;
  QTimer* timer = nullptr;
  bool busy = false;

  // The splitters themselves: PanelSplitter holds browser | source tabs |
  // configuration panel, PageSplitter the upper part | the bottom pages.
  QSplitter* PanelSplitter = nullptr;
  QSplitter* PageSplitter = nullptr;
  // The one permanent label of the status bar (status tips of the menus
  // would wipe a temporary message).
  QLabel* StatusText = nullptr;
  QLabel* SourceHint = nullptr;
  // The main-menu actions by caption order, for the shortcut table and tests.
  std::vector<QAction*> menuActions;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // Construction, in this order.
  void OnFormCreate(FormDeps deps);
  void initStatusBar();
  void initLayout();
  void styleSplitter(QSplitter* splitter);
  void initMenu();
  void initToolbar();
  void initFileBrowser();
  void initSourcePanel();
  void initConfigPanel();
  void initBottomPanels();
  void initTodoPanel();
  void initTimer();
  void tryLoadIcon();
  void logWelcome();
  void startSelfTestHold();

  // Browser.
  void populateDrives();
  void syncDriveSelection();
  void onDriveChange();
  void onDirListDblClick();
  // The selected browser file; says so and gives nothing when none is.
  std::optional<std::string> selectedBrowserFile();
  void onBrowserShowInView();
  void onBrowserOpenInEditor();
  void onBrowserAddFile();
  void onNewFileClick();
  void onNewFolderClick();
  void onDeleteFileClick();
  void initPopupMenu();

  // Configuration panel.
  void onFileListDblClick();
  void onArgsChange(const QString& text);

  // Problems.
  void onProblemDblClick();
  void onProblemOpenExternal();
  void buildEngineFilter();
  void rebuildTodoFilter();

  // Source tabs.
  void setText(sourceTab& tab, std::string text);
  void jumpInTab(sourceTab* tab, int line, int col, bool takeFocus = true);
  void updateViewStatus();
  void reloadTab(sourceTab& tab, bool firstLine, bool takeFocus);
  // The file's bytes for a tab, or the reason it cannot be shown.
  Expected<std::string> readForView(const std::string& path);
  // With no tab open the panel says how files get there.
  void updateSourceHint();

  // Splitter sizes with the browser at `width`, the source tabs taking the
  // difference.
  void setBrowserWidth(int width);
  void onBackendChange();

  std::unique_ptr<QtUi> ownUi_;
  QtUi* ui_ = nullptr;
  std::unique_ptr<app::App> app_;
  ProblemsModel* problemsModel_ = nullptr;
  QPointer<TodoPage> todoPage_;
  std::unique_ptr<Dialogs> dialogs_;
  std::function<std::vector<std::string>()> drives_;
  std::vector<std::string> driveList_;
  std::string shownStatus_;
  // The program's font before the window set the configured one.
  std::optional<QFont> appFontBefore_;
  // The folder the file browser lists.
  std::string listedDir_;
  bool finished_ = false;
  int interruptedBy_ = 0;
  std::unique_ptr<app::SmokePlayer> smoke_;
};

}  // namespace tarn::ui
