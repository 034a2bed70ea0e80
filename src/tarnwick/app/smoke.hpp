#pragma once
// The GUI self-test ("--gui-selftest"): the window drives itself through a
// short script chosen by TARNWICK_SMOKE_* environment variables, one step per
// tick of a one-second timer, and prints GUI_SMOKE_* marker lines that a
// test driver looks for. This is the toolkit-free half: the set-up, the
// variables and the script player, driven by a tick counter. The checks that
// read widgets back (colours, browser list, panel layout, dialog geometry)
// are the window's, behind SmokeWindow.
//
// A step that would start work while a job runs (or while work of its own
// kind is still under way) does not meet the one-job box: it waits, logging
// "waiting for <label>", and is tried again at the next tick; the steps
// after it keep their order behind it. Steps that read a result (the jump to
// a finding, to a marker, the obfuscated copy) wait for the work that makes
// it.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/app/browser.hpp"

namespace tarn::app {

class App;

// The text with blanks trimmed and lower-cased is "1", "on", "yes" or "true".
bool isTruthy(std::string_view text);

// The self-test's stand-in for an edit made outside the program: the first
// tab of the file becomes two blanks (later tabs stay); a file without tabs
// gets "// touched by the self test\n" appended. A file that cannot be read
// is left alone; a write error is ignored.
void replaceTabsWithSpaces(const std::string& path);

// Where a control lies in its window.
struct SmokeBox {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  // The window's client area.
  int clientWidth = 0;
  int clientHeight = 0;
};

// What the script needs of the main window beyond app::Window: the checks
// that read widgets back, and the window commands a user would give.
class SmokeWindow {
 public:
  virtual ~SmokeWindow() = default;
  // The colour check of the current source tab (GUI_SMOKE_HIGHLIGHT).
  virtual void smokeHighlightReport() = 0;
  // The browser filter check for one mode (GUI_SMOKE_BROWSER).
  virtual void smokeBrowserMode(browserFilter mode) = 0;
  // The panel layout report: four log lines.
  virtual void smokeLayoutReport() = 0;
  // Collapses or restores the file browser (View menu, Ctrl+B).
  virtual void toggleBrowser() = 0;
  // The widths of the file browser and the source panel.
  virtual int browserPanelWidth() = 0;
  virtual int sourcePanelWidth() = 0;
  // Flips the syntax colouring (View menu).
  virtual void toggleHighlight() = 0;
  // The Settings and Toolchains dialogs (applied unseen under auto-confirm).
  virtual bool showSettings() = 0;
  virtual bool showToolchains() = 0;
  // The Settings dialog's preserve-interface check box, laid out as the
  // dialog would be shown; nothing before the dialog exists.
  virtual std::optional<SmokeBox> settingsPreserveBox() = 0;
};

// Reads a variable of the environment; nothing when unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view)>;

// The script: one step per tick, in the order the script gives.
class SmokePlayer {
 public:
  enum class Op {
    Lint,
    TodoScan,
    FormatFile,         // the active file, in place
    FormatMaybePreview, // with a preview when TARNWICK_SMOKE_FORMAT says "preview"
    UndoFormat,
    JumpToFinding,
    Touch,
    Compile,
    Simulate,
    JumpToMarker,
    View,
    HighlightReport,
    ToggleHighlight,
    Obfuscate,
    OpenCopy,
    Restore,
    RoundTrip,
    BrowserHdl,
    BrowserAll,
    BrowserHidden,
    PanelsLayout,
    PanelsCollapsed,
    PanelsRestored,
    Settings,
    Toolchains,
  };

  struct Settings {
    std::string action;      // trimmed, lower-cased; not empty
    std::string scriptFile;  // first item of TARNWICK_SMOKE_FILES, trimmed
    int jumpTick = 0;        // 0: no jump
    int touchTick = 0;       // 0: no touch
    int compileTick = 8;
    int simulateTick = 16;
  };

  SmokePlayer(App& app, SmokeWindow& win, Settings settings, EnvLookup env);

  // One timer event: the tick counter goes up by one, the steps due join
  // the queue and the queue plays as far as nothing has to wait.
  void step();

  int tick() const { return tick_; }
  const Settings& settings() const { return s_; }
  // The steps the script plays at `tick` for its action, in order.
  std::vector<Op> stepsAt(int tick) const;
  // Steps due but not played yet (waiting for a job).
  std::size_t waiting() const { return queue_.size(); }

 private:
  // The label of the work `op` has to wait for; empty when it may run.
  std::string blockedBy(Op op) const;
  void play(Op op);
  void jumpToFinding();
  void jumpToMarker();
  void roundTrip();
  void toolchains();
  void settingsCheck();
  // The script file, absolute against the working folder.
  std::string scriptPath() const;

  App& app_;
  SmokeWindow& win_;
  Settings s_;
  EnvLookup env_;
  int tick_ = 0;
  std::deque<Op> queue_;
  bool playing_ = false;
  // The step and label last logged as waiting (logged once per wait).
  std::optional<std::pair<Op, std::string>> waitLogged_;
};

// The set-up: log lines echoed on standard output, auto-confirm from
// TARNWICK_SMOKE_AUTOCONFIRM, the current folder as working folder, the file
// list from TARNWICK_SMOKE_FILES, the backend from TARNWICK_SMOKE_BACKEND.
// Gives the script player when TARNWICK_SMOKE_ACTION names a script (the
// caller runs its step() once a second), else nothing. `env` null: the
// process's environment. UI thread.
std::unique_ptr<SmokePlayer> guiSmokeSetup(App& app, SmokeWindow& win, EnvLookup env = {});

// Every box and dialog the window shows under the self-test (a refusal
// such as "The file list is empty.", an error, a question) also goes to
// standard output as a marker line of its own, "GUI_SMOKE_MESSAGE: " and its
// text with line feeds as "\n", carriage returns as "\r" and backslashes
// doubled, so a driver sees why a step did nothing. UI thread.
void smokeDialogShown(std::string_view text);
// How many were shown so far.
int smokeDialogsShown();

// What the hold prints as it closes the window. A run in which a box came
// up did not do what it was asked (the box waited for an answer nobody
// gave): it does not say OK, and the program ends with exit status 1
// (smokeExitStatus).
std::string smokeHoldMarker();
// The window program's exit status after a self-test whose event loop
// ended with `loopStatus`.
int smokeExitStatus(int loopStatus);

// The hold time of the self-test in seconds: TARNWICK_SMOKE_HOLD, a whole
// number from 1 to 120, otherwise 2.
int smokeHoldSeconds(const EnvLookup& env = {});

}  // namespace tarn::app
