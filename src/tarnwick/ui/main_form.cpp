// The main window's construction, layout and splitters, the geometry kept
// in the configuration, the icon, the UI timer, the start-up log lines and
// the close.
#include "tarnwick/ui/main_form.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFrame>
#include <QPlainTextEdit>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <filesystem>

#include "core/platform/platform.hpp"
#include "core/textutil/textutil.hpp"
#include "core/tools/env.hpp"
#include "tarnwick/app/cli.hpp"
#include "tarnwick/app/process.hpp"
#include "tarnwick/app/smoke.hpp"
#include "tarnwick/app/text.hpp"
#include "tarnwick/ui/dialogs/dialogs.hpp"
#include "tarnwick/ui/dialogs/parts.hpp"
#include "tarnwick/ui/qt_ui.hpp"

namespace tarn::ui {

namespace fs = std::filesystem;

namespace {

// A vertical splitter (between side-by-side panels) lets a panel shrink to
// this width, a horizontal one to kMinBottom; a browser this narrow counts as
// collapsed.
constexpr int kCollapsed = 90;
constexpr int kMinBottom = 60;
constexpr int kHandle = 6;

QFrame* newPanel(QWidget* parent, const char* name, bool border) {
  auto* p = new QFrame(parent);
  p->setObjectName(name);
  if (border) p->setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
  return p;
}

}  // namespace

TMainForm::TMainForm(FormDeps deps) { OnFormCreate(std::move(deps)); }

TMainForm::~TMainForm() {
  finishProgram();
  // Tasks hold the App: it waits for them before it goes.
  app_.reset();
  if (appFontBefore_) QApplication::setFont(*appFontBefore_);
}

void TMainForm::applyWindowFont() {
  // The program's font, not only the window's: menus, boxes, queries and
  // dialogs are windows of their own and take theirs from the program.
  if (!appFontBefore_) appFontBefore_ = QApplication::font();
  QFont f = *appFontBefore_;
  const auto cfg = App().cfg();
  if (!cfg->UI.FontName.empty()) {
    f.setFamily(QString::fromStdString(cfg->UI.FontName));
    if (cfg->UI.FontSize >= 1 && cfg->UI.FontSize <= 200) f.setPointSize(static_cast<int>(cfg->UI.FontSize));
  }
  if (f != QApplication::font()) QApplication::setFont(f);
  // Made already: the window and the windows it owns (menus, dialogs) take
  // it directly, whatever the program's font reached before.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    QWidget* owner = w;
    while (owner != nullptr && owner != this) owner = owner->parentWidget();
    if (owner == this && w->font() != f) w->setFont(f);
  }
  // The fixed-width panes of the window's own text follow the size.
  const QFont mono = monoFont(f.pointSize());
  if (LogMemo != nullptr && LogMemo->font() != mono) LogMemo->setFont(mono);
  if (CmdPreview != nullptr && CmdPreview->font() != mono) CmdPreview->setFont(mono);
}

void TMainForm::OnFormCreate(FormDeps deps) {
  setObjectName("TMainForm");
  setWindowTitle(QString::fromStdString("Tarnwick " + std::string(app::appVersion)));

  if (deps.ui != nullptr) {
    ui_ = deps.ui;
  } else {
    ownUi_ = std::make_unique<QtUi>();
    ui_ = ownUi_.get();
  }
  ui_->setWindow(this);
  drives_ = deps.drives ? std::move(deps.drives) : [] { return platform::driveLetters(); };

  app::AppDeps ad;
  ad.form = this;
  ad.ui = ui_;
  ad.exeDir = std::move(deps.exeDir);
  ad.load = std::move(deps.load);
  ad.detect = std::move(deps.detect);
  app_ = app::newApp(std::move(ad));

  applyWindowFont();

  initStatusBar();
  initLayout();
  initMenu();
  initToolbar();
  initFileBrowser();
  initSourcePanel();
  initConfigPanel();
  initBottomPanels();
  initTodoPanel();
  initTimer();
  tryLoadIcon();
  applyConfig();
  refreshAll();
  logWelcome();
  if (app::guiSelfTest) startSelfTestHold();
}

// ---- Layout ----------------------------------------------------------------------

void TMainForm::initLayout() {
  const config::Window geo = App().cfg()->Window;
  resize(static_cast<int>(geo.Width), static_cast<int>(geo.Height));
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }

  auto* central = new QWidget(this);
  auto* outer = new QVBoxLayout(central);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  setCentralWidget(central);

  TopPanel = newPanel(central, "TopPanel", true);
  // 46 px, or what a larger font needs.
  TopPanel->setMinimumHeight(46);
  TopPanel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  outer->addWidget(TopPanel);

  CenterPanel = new QWidget(central);
  CenterPanel->setObjectName("CenterPanel");
  outer->addWidget(CenterPanel, 1);
  auto* centerLayout = new QVBoxLayout(CenterPanel);
  centerLayout->setContentsMargins(0, 0, 0, 0);

  PageSplitter = new QSplitter(Qt::Vertical, CenterPanel);
  PageSplitter->setObjectName("PageSplitter");
  centerLayout->addWidget(PageSplitter);
  PanelSplitter = new QSplitter(Qt::Horizontal, PageSplitter);
  PanelSplitter->setObjectName("PanelSplitter");

  LeftPanel = newPanel(PanelSplitter, "LeftPanel", true);
  SourcePanel = newPanel(PanelSplitter, "SourcePanel", false);
  RightPanel = newPanel(PanelSplitter, "RightPanel", true);
  BottomPanel = newPanel(PageSplitter, "BottomPanel", true);
  PanelSplitter->addWidget(LeftPanel);
  PanelSplitter->addWidget(SourcePanel);
  PanelSplitter->addWidget(RightPanel);
  PageSplitter->addWidget(PanelSplitter);
  PageSplitter->addWidget(BottomPanel);

  // Each splitter resizes the panel on its outer side; the source tabs (and
  // the upper part as a whole) take up the difference.
  PanelSplitter->setStretchFactor(0, 0);
  PanelSplitter->setStretchFactor(1, 1);
  PanelSplitter->setStretchFactor(2, 0);
  PageSplitter->setStretchFactor(0, 1);
  PageSplitter->setStretchFactor(1, 0);
  LeftPanel->setMinimumWidth(kCollapsed);
  SourcePanel->setMinimumWidth(kCollapsed);
  RightPanel->setMinimumWidth(kCollapsed);
  // Upwards and downwards the panels stop where their controls would no
  // longer show whole (more than the splitter's 60 px).
  // The window shrinks no further than what the tool strip and the panels
  // need to show their controls whole: their layouts set its minimum size.
  styleSplitter(PanelSplitter);
  styleSplitter(PageSplitter);

  LeftSplit = PanelSplitter->handle(1);
  LeftSplit->setObjectName("LeftSplit");
  SourceSplit = PanelSplitter->handle(2);
  SourceSplit->setObjectName("SourceSplit");
  BottomSplit = PageSplitter->handle(1);
  BottomSplit->setObjectName("BottomSplit");

  // Only the browser width is clamped; the other two stand as configured.
  const int left = browserWidth();
  const int right = geo.RightSplitter;
  const int bottom = geo.BottomSplitter;
  const int w = static_cast<int>(geo.Width);
  const int h = static_cast<int>(geo.Height);
  PanelSplitter->setSizes({left, std::max(kCollapsed, w - left - right - 2 * kHandle), right});
  PageSplitter->setSizes({std::max(kMinBottom, h - bottom - kHandle - 46), bottom});
}

void TMainForm::styleSplitter(QSplitter* splitter) {
  splitter->setHandleWidth(kHandle);
  splitter->setChildrenCollapsible(false);
  splitter->setOpaqueResize(true);
  // The handle's colour through its palette: a style sheet on the splitter
  // would keep the font of everything inside it from following the window's.
  for (int i = 1; i < splitter->count(); ++i) {
    QSplitterHandle* handle = splitter->handle(i);
    QPalette p = handle->palette();
    p.setColor(QPalette::Window, QColor(0xD0, 0xD0, 0xD0));
    handle->setPalette(p);
    handle->setAutoFillBackground(true);
  }
}

int TMainForm::browserWidth() const { return std::max(kCollapsed, static_cast<int>(app_->cfg()->Window.LeftSplitter)); }

void TMainForm::setBrowserWidth(int width) {
  QList<int> sizes = PanelSplitter->sizes();
  if (sizes.size() != 3) return;
  sizes[1] = std::max(kCollapsed, sizes[1] + sizes[0] - width);
  sizes[0] = width;
  PanelSplitter->setSizes(sizes);
}

void TMainForm::toggleBrowser() {
  if (LeftPanel == nullptr) return;
  const int current = LeftPanel->width();
  if (current <= kCollapsed) {
    const int restored = browserWidth();
    setBrowserWidth(restored);
    App().logf("View", "file browser restored to {} px", restored);
    return;
  }
  App().editCfg([&](config::Config& c) { c.Window.LeftSplitter = current; });
  setBrowserWidth(kCollapsed);
  App().logf("View", "file browser collapsed to {} px (Ctrl+B brings it back)", kCollapsed);
}

void TMainForm::saveGeometry(config::Window& w) {
  if (width() > 400 && height() > 300) {
    w.Width = width();
    w.Height = height();
  }
  // A collapsed browser leaves the width stored when it collapsed.
  if (LeftPanel != nullptr && LeftPanel->width() > kCollapsed) w.LeftSplitter = LeftPanel->width();
  if (BottomPanel != nullptr) w.BottomSplitter = BottomPanel->height();
  if (RightPanel != nullptr) w.RightSplitter = RightPanel->width();
}

// ---- Icon, timer, log ------------------------------------------------------------

void TMainForm::tryLoadIcon() {
  const std::string& exeDir = App().exeDir();
  for (const char* name : {"app.ico", "icon.ico", "tarnwick.ico"}) {
    const std::string path = exeDir.empty() ? std::string(name) : exeDir + "/" + name;
    if (!tools::fileExists(path)) continue;
    setWindowIcon(QIcon(QString::fromStdString(path)));
    return;
  }
}

void TMainForm::initTimer() {
  timer = new QTimer(this);
  timer->setObjectName("timer");
  timer->setInterval(100);
  connect(timer, &QTimer::timeout, this, [this] { App().uiTick(); });
  timer->start();
}

void TMainForm::logWelcome() {
  app::App& a = App();
  a.logf("Startup", "Tarnwick {} (backend {} {})", app::appVersion, a.Backend(), a.backendVersion());
  a.log("Startup", "working directory: " + a.dir());
  const std::string cfgPath = a.cfgPath();
  if (!cfgPath.empty()) {
    a.log("Startup", "configuration: " + cfgPath);
    if (cfgPath.ends_with(config::kLegacyFileName)) {
      a.logf("Startup",
             "that file carries the name used before the rename; it keeps being written - rename it to {} whenever "
             "convenient",
             config::kFileName);
    }
  } else {
    a.log("Startup", "configuration: defaults (saved on exit)");
  }
  const auto set = a.tools();
  std::vector<std::string> missing;
  for (const auto& t : set->MissingRequired()) missing.push_back(t.Key);
  if (!missing.empty()) {
    a.log("Startup", "tools not detected: " + textutil::Join(missing, ", ") + " (see Tools -> Toolchain Status)");
  } else {
    a.log("Startup", "all tools detected");
  }
  if (!set->Found("verilator")) {
    a.log("Startup", "verilator is missing: verilator lint and verilator simulation are unavailable");
  } else if (!set->CanVerilatorSimulate()) {
    a.log("Startup", "verilator simulation needs g++ and make (verilator --binary); lint still works");
    a.log("Toolchain",
          "no C++ tool chain configured: Tools -> Toolchains... sets the MSYS2 folder (compiler, make) and the Git "
          "folder (the shell make needs); only the verilator backend uses them");
  }
}

void TMainForm::startSelfTestHold() {
  // The hold timer closes the window the ordinary way; the script player
  // (when a script was asked for) steps once a second until then.
  auto* hold = new QTimer(this);
  hold->setObjectName("selfTestHold");
  hold->setInterval(app::smokeHoldSeconds() * 1000);
  connect(hold, &QTimer::timeout, this, [this, hold] {
    hold->stop();
    // A picture of the window as the script left it, for review.
    if (const auto shot = platform::getEnv("TARNWICK_SMOKE_SCREENSHOT"); shot && !shot->empty()) {
      if (grab().save(QString::fromStdString(*shot))) {
        App().log("Smoke", "screenshot saved to " + *shot);
      } else {
        App().log("Smoke", "could not save the screenshot " + *shot);
      }
    }
    std::fputs((app::smokeHoldMarker() + "\n").c_str(), stdout);
    std::fflush(stdout);
    close();
  });
  hold->start();

  smoke_ = app::guiSmokeSetup(App(), *this);
  if (!smoke_) return;
  auto* steps = new QTimer(this);
  steps->setObjectName("selfTestSteps");
  steps->setInterval(1000);
  connect(steps, &QTimer::timeout, this, [this] {
    if (!App().shuttingDown()) smoke_->step();
  });
  steps->start();
}

// ---- Close ---------------------------------------------------------------------------

void TMainForm::closeEvent(QCloseEvent* event) {
  if (App().shuttingDown()) {
    event->accept();
    return;
  }
  // A compile preparing its build, or a lint between two engines, is the
  // running job as much as the runner's own.
  if (const std::string job = App().runningJobLabel(); !job.empty()) {
    if (interruptedBy_ != 0) {
      // The signal is the answer: whoever sent it wants the program gone.
      App().logf("Shutdown", "{} is still running: cancelled", job);
    } else if (app::guiSelfTest) {
      // Nobody is there to answer: a question here would keep a headless
      // run alive until it is killed.
      App().logf("Smoke", "{} is still running: cancelled without asking", job);
    } else if (!ui_->confirm("A job is still running. Cancel it and exit?")) {
      event->ignore();
      return;
    }
    // Ends the job's process tree; the window does not wait for it.
    App().Cancel();
  }
  App().beginShutdown();
  if (!app::guiSelfTest) App().SaveConfig();
  if (timer != nullptr) timer->stop();
  event->accept();
}

void TMainForm::closeOnInterrupt(int sig) {
  if (interruptedBy_ != 0 || App().shuttingDown()) return;
  interruptedBy_ = sig;
  App().logf("Shutdown", "{} received: closing the window", platform::interruptName(sig));
  // Nobody answers a box any more (a closed terminal, a session that ends):
  // an open one is closed unanswered, a later one only says its text.
  ui_->stopAsking();
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* d = qobject_cast<QDialog*>(w); d != nullptr && d->isVisible()) d->reject();
  }
  close();
}

bool TMainForm::finishProgram() {
  if (finished_) return true;
  finished_ = true;
  if (timer != nullptr) timer->stop();
  ui_->end();
  return App().finish();
}

}  // namespace tarn::ui
