// The GUI self-test's set-up and script player (see smoke.hpp).
#include "tarnwick/app/smoke.hpp"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "core/platform/platform.hpp"
#include "core/textutil/textutil.hpp"
#include "core/tools/report.hpp"
#include "tarnwick/app/app.hpp"
#include "tarnwick/app/cli.hpp"
#include "tarnwick/app/process.hpp"

namespace tarn::app {

namespace fs = std::filesystem;

namespace {

// The log tag of every line the script player writes.
constexpr std::string_view kTag = "Smoke";

// An unset variable and one holding only blanks both become the empty string.
std::string trimmed(const std::optional<std::string>& v) {
  return v ? std::string(textutil::TrimSpace(*v)) : std::string();
}

// A whole number of at least 1 that fits an int; nothing otherwise.
std::optional<int> positive(const std::string& text) {
  // For example "0" and "-3" give nothing, and "3000000000" gives nothing because it exceeds the
  // int range.
  const auto n = textutil::ParseInt64(text);
  if (!n || *n < 1 || *n > std::numeric_limits<int>::max()) return std::nullopt;
  return static_cast<int>(*n);
}

// Flushed at once so a process that watches standard output sees each marker line as it is
// written.
void printMarker(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// Relative paths are taken from dir and normalised, so "src/../a.v" under "/w" becomes "/w/a.v";
// empty and absolute paths come back unchanged, which keeps an empty script file empty.
std::string joined(const std::string& dir, const std::string& path) {
  if (path.empty() || fs::path(path).is_absolute()) return path;
  return (fs::path(dir) / path).lexically_normal().string();
}

}  // namespace

namespace {

// How many message boxes came up, and the text of the first; the text is guarded by the mutex
// because boxes can be reported from more than one thread.
std::atomic<int> g_dialogs{0};
std::mutex g_firstDialogMu;
std::string g_firstDialog;

// One line whatever the text holds.
std::string markerText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      // The backslash is doubled first, so a real newline becomes \n while a literal backslash
      // followed by n becomes \\n and the two stay distinct.
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

void smokeDialogShown(std::string_view text) {
  const std::string shown = markerText(text);
  // fetch_add returns the count before the increment, so only the first box stores its text.
  if (g_dialogs.fetch_add(1) == 0) {
    std::lock_guard lk(g_firstDialogMu);
    g_firstDialog = shown;
  }
  printMarker("GUI_SMOKE_MESSAGE: " + shown);
}

int smokeDialogsShown() { return g_dialogs.load(); }

std::string smokeHoldMarker() {
  const int shown = g_dialogs.load();
  // With no box shown the run counts as passed; otherwise the marker names the count and the first
  // box's text.
  if (shown == 0) return "GUI_SMOKE_OK: main window, menu, toolbar, file browser, tabs and status bar created";
  std::lock_guard lk(g_firstDialogMu);
  return fmt::format("GUI_SMOKE_FAILED: {} message box(es) came up and waited for an answer; the first: {}", shown,
                     g_firstDialog);
}

// A clean loop exit becomes 1 once any box was shown, so 0 with two boxes gives 1; a non-zero loop
// status is passed on unchanged, so 3 stays 3.
int smokeExitStatus(int loopStatus) { return loopStatus == 0 && g_dialogs.load() > 0 ? 1 : loopStatus; }

// Case and surrounding blanks do not matter, so " Yes " is true; any other text, including an
// empty one, is false.
bool isTruthy(std::string_view text) {
  const std::string t = textutil::ToLowerASCII(textutil::TrimSpace(text));
  return t == "1" || t == "on" || t == "yes" || t == "true";
}

// Changes the file so it differs from before: the first tab becomes two spaces, or, with no tab, a
// comment line is appended. A file that cannot be read is left alone.
void replaceTabsWithSpaces(const std::string& path) {
  auto text = platform::readFile(path);
  if (!text) return;
  if (const auto tab = text->find('\t'); tab != std::string::npos) {
    text->replace(tab, 1, "  ");
  } else {
    text->append("// touched by the self test\n");
  }
  (void)platform::saveFile(path, *text, fs::perms(0644));
}

int smokeHoldSeconds(const EnvLookup& env) {
  // A given lookup is used instead of the process environment.
  const auto v = env ? env("TARNWICK_SMOKE_HOLD") : platform::getEnv("TARNWICK_SMOKE_HOLD");
  if (!v) return 2;
  const std::int64_t n = atoiOr(*v, 2);
  // Only 1 to 120 seconds are accepted; a missing, unreadable or out-of-range value such as "300"
  // gives 2.
  return n >= 1 && n <= 120 ? static_cast<int>(n) : 2;
}

// The directory, file list, backend and auto-confirm flag are applied even when no action is set,
// in which case no player is returned and nothing is scripted.
std::unique_ptr<SmokePlayer> guiSmokeSetup(App& app, SmokeWindow& win, EnvLookup env) {
  if (!env) env = [](std::string_view name) { return platform::getEnv(name); };
  app.setEchoStdout(true);
  smokeAutoConfirm = isTruthy(env("TARNWICK_SMOKE_AUTOCONFIRM").value_or(""));

  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  if (!ec && !cwd.empty()) app.SetDir(cwd.string());
  app.ClearFiles();

  if (const std::string backend = trimmed(env("TARNWICK_SMOKE_BACKEND")); !backend.empty()) {
    app.SetBackend(textutil::ToLowerASCII(backend));
  }

  SmokePlayer::Settings s;
  const std::string files = trimmed(env("TARNWICK_SMOKE_FILES"));
  // The script's file is the first item as written, whether it exists or not.
  s.scriptFile = std::string(textutil::TrimSpace(std::string_view(files).substr(0, files.find(','))));
  for (std::size_t start = 0; !files.empty() && start <= files.size();) {
    // When no comma is left, the item runs to the end and start moves past files.size(), which
    // ends the loop.
    const std::size_t comma = std::min(files.find(',', start), files.size());
    const std::string item(textutil::TrimSpace(std::string_view(files).substr(start, comma - start)));
    start = comma + 1;
    if (item.empty()) continue;
    const std::string path = joined(app.dir(), item);
    if (platform::fileExists(path)) {
      app.AddFile(path);
    } else {
      app.logf(kTag, "skipping missing file {}", path);
    }
  }

  s.action = textutil::ToLowerASCII(trimmed(env("TARNWICK_SMOKE_ACTION")));
  if (s.action.empty()) return nullptr;

  if (const std::string jump = trimmed(env("TARNWICK_SMOKE_JUMP")); !jump.empty()) {
    // A jump variable that is set but not a positive whole number falls back to tick 5; an unset
    // one leaves the setting as it is.
    s.jumpTick = positive(jump).value_or(5);
  }
  // Tick 0 turns the touch off, since stepsAt only acts on a positive tick.
  s.touchTick = positive(trimmed(env("TARNWICK_SMOKE_TOUCH"))).value_or(0);
  // The verilator backend moves the compile and simulate ticks that the flow and compile actions
  // use.
  if (app.Backend() == "verilator") {
    s.compileTick = 10;
    s.simulateTick = 26;
  }
  return std::make_unique<SmokePlayer>(app, win, std::move(s), std::move(env));
}

SmokePlayer::SmokePlayer(App& app, SmokeWindow& win, Settings settings, EnvLookup env)
    : app_(app), win_(win), s_(std::move(settings)), env_(std::move(env)) {
  if (!env_) env_ = [](std::string_view name) { return platform::getEnv(name); };
}

// Each table row whose action and tick match adds its step in table order, so the highlight action
// at tick 6 toggles and then reports. The touch needs a script file.
std::vector<SmokePlayer::Op> SmokePlayer::stepsAt(int t) const {
  struct Entry {
    std::string_view action;
    int tick;
    Op op;
  };
  const Entry table[] = {
      {"all", 1, Op::Lint},
      {"all", 3, Op::TodoScan},
      {"all", 5, Op::FormatFile},
      {"all", 9, Op::JumpToFinding},
      {"all", 12, Op::Compile},
      {"all", 18, Op::Simulate},
      {"lint", 1, Op::Lint},
      {"flow", 1, Op::Lint},
      {"flow", s_.compileTick, Op::Compile},
      {"flow", s_.simulateTick, Op::Simulate},
      {"compile", s_.compileTick, Op::Compile},
      {"simulate", 1, Op::Simulate},
      {"todo", 1, Op::TodoScan},
      {"todo", 4, Op::JumpToMarker},
      {"view", 1, Op::View},
      {"format", 3, Op::FormatMaybePreview},
      {"format-undo", 3, Op::FormatFile},
      {"format-undo", 9, Op::UndoFormat},
      {"highlight", 1, Op::View},
      {"highlight", 4, Op::HighlightReport},
      {"highlight", 6, Op::ToggleHighlight},
      {"highlight", 6, Op::HighlightReport},
      {"obfuscate", 1, Op::Obfuscate},
      {"obfuscate", 4, Op::OpenCopy},
      {"obfuscate", 6, Op::Restore},
      {"obfuscate", 9, Op::RoundTrip},
      {"browser", 1, Op::BrowserHdl},
      {"browser", 3, Op::BrowserAll},
      {"browser", 5, Op::BrowserHidden},
      {"panels", 1, Op::PanelsLayout},
      {"panels", 2, Op::PanelsCollapsed},
      {"panels", 3, Op::PanelsRestored},
      {"settings", 2, Op::Settings},
      {"toolchains", 2, Op::Toolchains},
  };
  std::vector<Op> ops;
  // The jump and the touch of the variables come first at their tick.
  if (s_.jumpTick > 0 && t == s_.jumpTick) ops.push_back(Op::JumpToFinding);
  if (s_.touchTick > 0 && t == s_.touchTick && !s_.scriptFile.empty()) ops.push_back(Op::Touch);
  for (const auto& e : table) {
    if (e.action == s_.action && e.tick == t) ops.push_back(e.op);
  }
  return ops;
}

// Returns the label to wait for, or empty to go. Steps that start work wait first for any running
// job and then for activity of their own kind; steps that only read results wait only for their
// kind; the others never wait.
std::string SmokePlayer::blockedBy(Op op) const {
  // Work that refuses to start while a job runs, with the kind of work of
  // its own that it waits for too.
  std::string_view ownKind;
  bool startsWork = true;
  switch (op) {
    case Op::Lint:
    case Op::TodoScan:
    case Op::Simulate:
      break;
    case Op::Compile:
      ownKind = "compile";
      break;
    case Op::FormatFile:
    case Op::FormatMaybePreview:
      ownKind = "format";
      break;
    case Op::Obfuscate:
    case Op::Restore:
      ownKind = "obfuscate";
      break;
    case Op::UndoFormat:
      startsWork = false;
      ownKind = "format";
      break;
    // Steps that read what earlier work leaves behind wait for it.
    case Op::JumpToFinding:
      startsWork = false;
      ownKind = "lint";
      break;
    case Op::JumpToMarker:
      startsWork = false;
      ownKind = "scan";
      break;
    case Op::OpenCopy:
    case Op::RoundTrip:
      startsWork = false;
      ownKind = "obfuscate";
      break;
    default:
      return "";
  }
  if (startsWork) {
    if (std::string label = app_.runningJobLabel(); !label.empty()) return label;
  }
  if (!ownKind.empty()) return app_.activityLabel(ownKind);
  return "";
}

// Runs once per timer tick: each tick's steps are queued, then played in order until one has to
// wait.
void SmokePlayer::step() {
  ++tick_;
  for (Op op : stepsAt(tick_)) queue_.push_back(op);
  // A box that a step shows runs the event loop, and with it this timer:
  // the steps queue up behind the one that is showing it.
  if (playing_) return;
  playing_ = true;
  // Clears playing_ on every way out of the loop, including the early returns.
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{playing_};
  while (!queue_.empty()) {
    // The window may have closed while a step's box was open.
    if (app_.shuttingDown()) return;
    const Op op = queue_.front();
    // A blocked step stays at the front and holds back every later step until a later tick finds
    // it free; the same wait is logged only once.
    if (const std::string label = blockedBy(op); !label.empty()) {
      if (!waitLogged_ || waitLogged_->first != op || waitLogged_->second != label) {
        app_.logf(kTag, "waiting for {}", label);
        waitLogged_ = std::pair{op, label};
      }
      return;
    }
    queue_.pop_front();
    waitLogged_.reset();
    play(op);
  }
}

std::string SmokePlayer::scriptPath() const { return joined(app_.dir(), s_.scriptFile); }

void SmokePlayer::play(Op op) {
  switch (op) {
    case Op::Lint:
      app_.LintFileList();
      break;
    case Op::TodoScan:
      app_.ScanTodos("dir");
      break;
    case Op::FormatFile:
      app_.FormatCurrentFile(false);
      break;
    case Op::FormatMaybePreview:
      // The preview is asked for only when TARNWICK_SMOKE_FORMAT reads "preview".
      app_.FormatCurrentFile(textutil::ToLowerASCII(trimmed(env_("TARNWICK_SMOKE_FORMAT"))) == "preview");
      break;
    case Op::UndoFormat:
      app_.UndoLastFormat();
      break;
    case Op::JumpToFinding:
      jumpToFinding();
      break;
    case Op::Touch: {
      const std::string path = scriptPath();
      app_.logf(kTag, "simulating an external edit of {}", path);
      replaceTabsWithSpaces(path);
      break;
    }
    case Op::Compile:
      app_.Compile();
      break;
    case Op::Simulate:
      app_.Simulate();
      break;
    case Op::JumpToMarker:
      jumpToMarker();
      break;
    case Op::View:
      if (!s_.scriptFile.empty()) app_.ShowInView(scriptPath(), 1, 0);
      break;
    case Op::HighlightReport:
      win_.smokeHighlightReport();
      break;
    case Op::ToggleHighlight:
      win_.toggleHighlight();
      break;
    case Op::Obfuscate:
      app_.ObfuscateCurrentFile();
      break;
    case Op::OpenCopy:
      if (const std::string copy = app_.lastObfuscate().Out; !copy.empty()) {
        app_.logf(kTag, "opening the copy {}", copy);
        app_.ShowInView(copy, 1, 0);
      }
      break;
    case Op::Restore:
      app_.RestoreObfuscatedFile();
      break;
    case Op::RoundTrip:
      roundTrip();
      break;
    case Op::BrowserHdl:
      win_.smokeBrowserMode(browserFilter::Hdl);
      break;
    case Op::BrowserAll:
      win_.smokeBrowserMode(browserFilter::All);
      break;
    case Op::BrowserHidden:
      win_.smokeBrowserMode(browserFilter::AllHidden);
      break;
    case Op::PanelsLayout:
      win_.smokeLayoutReport();
      win_.toggleBrowser();
      break;
    case Op::PanelsCollapsed:
      app_.logf(kTag, "collapsed: browser={} source={}", win_.browserPanelWidth(), win_.sourcePanelWidth());
      win_.toggleBrowser();
      break;
    case Op::PanelsRestored:
      app_.logf(kTag, "restored: browser={} source={}", win_.browserPanelWidth(), win_.sourcePanelWidth());
      break;
    case Op::Settings:
      settingsCheck();
      break;
    case Op::Toolchains:
      toolchains();
      break;
  }
}

// Opens the first merged lint finding; with no report or no findings nothing happens.
void SmokePlayer::jumpToFinding() {
  const auto report = app_.report();
  if (!report || report->Merged.empty()) return;
  const diag::Diagnostic& first = report->Merged.front();
  app_.logf(kTag, "jumping to {}", first.Location());
  app_.ShowInView(first.Abs, first.Line, first.Col);
}

void SmokePlayer::jumpToMarker() {
  const auto items = app_.todos();
  if (!items || items->empty()) return;
  const todo::Item& first = items->front();
  app_.logf(kTag, "jumping to marker {}", first.Location());
  // The marker's path is joined with the app's folder, so a relative path opens relative to it.
  app_.ShowInView(joined(app_.dir(), first.Abs), first.Line, first.Col);
}

// identical is true only when both paths are known, both files can be read and the original is not
// empty; otherwise the marker reports false.
void SmokePlayer::roundTrip() {
  const std::string original = app_.lastObfuscate().In;
  const std::string restored = app_.lastRestore().Out;
  bool identical = false;
  if (!original.empty() && !restored.empty()) {
    const auto a = platform::readFile(original);
    const auto b = platform::readFile(restored);
    identical = a && b && !a->empty() && *a == *b;
  }
  app_.logf(kTag, "obfuscate round trip: original={} restored={} identical={}", original, restored, identical);
  printMarker(fmt::format("GUI_SMOKE_OBFUSCATE identical={}", identical));
}

// Readiness is judged from the configuration as it stands after the dialog, whether it was applied
// or not.
void SmokePlayer::toolchains() {
  const bool applied = win_.showToolchains();
  const auto cfg = app_.cfg();
  const std::string msys2 = cfg->Toolchains.MSYS2;
  const std::string git = cfg->Toolchains.Git;
  const bool ready = tools::ToolchainReportReady(tools::ToolchainReport(msys2, git, app_.exeDir()));
  app_.logf(kTag, "toolchains dialog applied={} ready={} msys2={} git={}", applied, ready, orNone(msys2),
            orNone(git));
  printMarker("GUI_SMOKE_OK: toolchains dialog");
}

void SmokePlayer::settingsCheck() {
  win_.showSettings();
  if (const auto box = win_.settingsPreserveBox()) {
    app_.logf(kTag, "settings layout: obfuscate checkbox left={}..{} top={}..{}", box->left, box->left + box->width,
              box->top, box->top + box->height);
    // For example left 10, width 100 and client width 105 give a right edge of 110, which lies
    // outside, so inside is false.
    const bool inside = box->left >= 0 && box->top >= 0 && box->width > 0 && box->height > 0 &&
                        box->left + box->width <= box->clientWidth && box->top + box->height <= box->clientHeight;
    app_.logf(kTag, "settings layout: dialog client {}x{}, checkbox inside={}", box->clientWidth, box->clientHeight,
              inside);
  }
}

}  // namespace tarn::app
