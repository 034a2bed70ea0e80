// The App's creation, its guarded state and the log queue.
#include "tarnwick/app/app.hpp"

#include <cassert>
#include <cstdio>
#include <filesystem>

#include "core/platform/platform.hpp"
#include "core/tools/detect.hpp"
#include "core/tools/env.hpp"
#include "tarnwick/app/cli.hpp"
#include "tarnwick/app/selftest.hpp"

namespace tarn::app {

namespace fs = std::filesystem;

namespace {

// Stands in for the toolkit when an App runs without one (no window, no event
// loop): the caller's thread is the UI thread, work handed to it runs at
// once, a message becomes a log line and a question is declined.
class InlineUi final : public UiServices {
 public:
  // The callback gets the text of every message and every question; App passes one that logs it
  // under the "Message" tag.
  explicit InlineUi(std::function<void(std::string_view)> note) : note_(std::move(note)) {}
  void message(std::string_view text) override { note_(text); }
  bool confirm(std::string_view text) override {
    note_(text);
    // With no one to ask, every question counts as declined.
    return false;
  }
  std::optional<std::string> saveFile(const SaveDialogRequest&) override { return std::nullopt; }
  // The function runs before post returns, so work handed over is never deferred and never
  // dropped.
  bool post(std::function<void()> fn) override {
    fn();
    return true;
  }
  bool runAndWait(const std::function<void()>& fn) override {
    fn();
    return true;
  }
  // Always true, so assertUi never fires in an App without a toolkit.
  bool onUiThread() const override { return true; }

 private:
  std::function<void(std::string_view)> note_;
};

}  // namespace

// ---- Creation -------------------------------------------------------------------

App::App(AppDeps deps) : form_(deps.form), ui_(deps.ui), detect_(std::move(deps.detect)) {
  // Without an injected detect function, Context::Detect does the detection from the executable's
  // folder and the loaded configuration.
  if (!detect_) {
    detect_ = [](const std::string& exeDir, config::LoadResult loaded) {
      return context::Context::Detect(exeDir, std::move(loaded));
    };
  }
  if (ui_ == nullptr) {
    // ownUi_ keeps the InlineUi alive for as long as ui_ points at it; its callback captures this
    // and logs through App::log.
    ownUi_ = std::make_unique<InlineUi>([this](std::string_view text) { log("Message", text); });
    ui_ = ownUi_.get();
  }
  exeDir_ = deps.exeDir ? *deps.exeDir : exeDirOrEmpty();
  // An injected load function replaces Context::Load, which lets tests give a context without
  // reading real files.
  auto ctx = std::make_shared<const context::Context>(deps.load ? deps.load(exeDir_)
                                                                : context::Context::Load(exeDir_));
  {
    std::lock_guard lk(mu_);
    ctx_ = ctx;
  }
  // logUnsupportedTools reads the tools through ctx(), so ctx_ must already be published here.
  logUnsupportedTools();

  runner::Options ro;
  // Both runner callbacks capture this: every output line goes to the log with a tag built by
  // logStream, and each finished job logs its outcome.
  ro.OnLine = [this](const runner::Line& l) { logStream(l.Kind, l.Engine, l.Stream, l.Text); };
  ro.OnDone = [this](const runner::Result& r) { onJobDone(r); };
  runner_ = runner::New(std::move(ro));

  const config::Config& cfg = ctx->Config();
  // The configured work folder is used only when it is set and exists; otherwise the current
  // folder, and "." if even that cannot be read.
  if (!cfg.Workdir.empty() && tools::dirExists(cfg.Workdir)) {
    dir_ = cfg.Workdir;
  } else {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    dir_ = ec || cwd.empty() ? std::string(".") : cwd.string();
  }
  if (cfg.Filelist) filelist_ = *cfg.Filelist;
  // A configuration that failed to load does not stop construction: the problem is logged and
  // defaults stay in use.
  if (const auto& err = ctx->Loaded().error) logf("Config", "configuration problem: {} (defaults are used)", err->text());
}

std::unique_ptr<App> newApp(AppDeps deps) { return std::unique_ptr<App>(new App(std::move(deps))); }

// The order matters: mark shutdown, cancel queued work and the runner's current job, wait for
// tasks, and only then destroy the runner, whose callbacks also use this.
App::~App() {
  beginShutdown();
  cancelAllWork();
  if (runner_) runner_->CancelCurrent();
  // Tasks hold `this`: none may outlive it.
  waitTasks(std::chrono::hours(1));
  runner_.reset();
}

// assert is compiled out under NDEBUG, so this check only acts in debug builds.
void App::assertUi() const { assert(ui_->onUiThread() && "App: UI-thread field touched from a task"); }

// ---- Guarded fields -------------------------------------------------------------

std::shared_ptr<const context::Context> App::ctx() const {
  // Hands out a shared snapshot: a caller keeps its Context alive and unchanged even after
  // replaceContext or editCfg publishes a new one.
  std::lock_guard lk(mu_);
  return ctx_;
}

void App::replaceContext(context::Context next) {
  assertUi();
  // The new context is built outside the lock; only the pointer swap is done under mu_.
  auto published = std::make_shared<const context::Context>(std::move(next));
  std::lock_guard lk(mu_);
  ctx_ = std::move(published);
}

// The configuration and the tools are handed out as parts of the context
// snapshot they belong to (aliasing pointers keep it alive).
std::shared_ptr<const config::Config> App::cfg() const {
  auto c = ctx();
  // Aliasing shared_ptr: it points at the Config but shares ownership of the whole Context, so the
  // Config cannot be freed while held.
  return {c, &c->Config()};
}

std::shared_ptr<const tools::Set> App::tools() const {
  auto c = ctx();
  return {c, &c->Tools()};
}

// Copy, edit, publish: the edit works on a copy and readers of the old snapshot never see a
// half-edited Config; reading and publishing take the lock separately, and assertUi keeps callers
// on the UI thread.
void App::editCfg(const std::function<void(config::Config&)>& edit) {
  assertUi();
  auto current = ctx();
  config::Config copy = current->Config();
  edit(copy);
  auto next = std::make_shared<const context::Context>(current->WithConfig(std::move(copy)));
  std::lock_guard lk(mu_);
  ctx_ = std::move(next);
}

std::shared_ptr<const lint::Report> App::report() const {
  std::lock_guard lk(mu_);
  return report_;
}

void App::storeReport(lint::Report rep) {
  auto next = std::make_shared<const lint::Report>(std::move(rep));
  std::lock_guard lk(mu_);
  report_ = std::move(next);
}

std::shared_ptr<const Todos> App::todos() const {
  std::lock_guard lk(mu_);
  return todos_;
}

bool App::todoScanned() const {
  std::lock_guard lk(mu_);
  return todoScanned_;
}

// scanned can only set the flag; passing false never clears an earlier scan.
void App::storeTodos(Todos items, bool scanned) {
  auto next = std::make_shared<const Todos>(std::move(items));
  std::lock_guard lk(mu_);
  todos_ = std::move(next);
  if (scanned) todoScanned_ = true;
}

// The items, the scanned flag, the file list and the base are stored under one lock, so a reader
// never sees items from one scan with files from another.
void App::storeScan(Todos items, std::vector<std::string> files, std::string base) {
  auto next = std::make_shared<const Todos>(std::move(items));
  std::lock_guard lk(mu_);
  todos_ = std::move(next);
  todoScanned_ = true;
  todoFiles_ = std::move(files);
  todoBase_ = std::move(base);
}

std::vector<std::string> App::lastFormatted() const {
  std::vector<std::string> out;
  for (const auto& r : lastFormatted_) out.push_back(r.File);
  return out;
}

int App::lastViewerPid() const {
  std::lock_guard lk(mu_);
  return viewerPid_;
}

// Empty stays empty, an absolute path comes back unchanged, and a relative one is joined to dir_:
// "a.v" with dir_ "/w" gives "/w/a.v".
std::string App::resolved(const std::string& path) const {
  if (path.empty()) return path;
  fs::path p(path);
  return p.is_relative() ? (fs::path(dir_) / p).string() : path;
}

std::string App::lastVCD() const {
  std::lock_guard lk(mu_);
  return lastVCD_;
}

void App::setLastVCD(std::string path) {
  std::lock_guard lk(mu_);
  lastVCD_ = std::move(path);
}

obfuscate::Result App::lastObfuscate() const {
  std::lock_guard lk(mu_);
  return lastObfuscate_;
}

obfuscate::Result App::lastRestore() const {
  std::lock_guard lk(mu_);
  return lastRestore_;
}

void App::storeObfuscate(obfuscate::Result r) {
  std::lock_guard lk(mu_);
  lastObfuscate_ = std::move(r);
}

void App::storeRestore(obfuscate::Result r) {
  std::lock_guard lk(mu_);
  lastRestore_ = std::move(r);
}

// ---- Log queue ------------------------------------------------------------------

void App::log(std::string_view tag, std::string_view text) {
  // With a form and no echo the line is only queued; otherwise it is queued and also printed to
  // standard output.
  if (!echoStdout_ && form_ != nullptr) {
    logQueue_.push(tag, text);
    return;
  }
  // Queued and printed under one ordering: two threads logging at once
  // print in the order the queue holds their lines.
  std::string printed;
  // A tag becomes a "[tag] " prefix, so tag "Tools" and text "x" print "[Tools] x"; an empty tag
  // prints the text alone.
  if (!tag.empty()) {
    printed.reserve(tag.size() + text.size() + 4);
    printed += '[';
    printed += tag;
    printed += "] ";
  }
  printed += text;
  printed += '\n';
  // echoMu_ is held across the push and the write so the printed order matches the queue's order.
  std::lock_guard echo(echoMu_);
  logQueue_.push(tag, text);
  (void)std::fwrite(printed.data(), 1, printed.size(), stdout);
  (void)std::fflush(stdout);
}

void App::logStream(std::string_view kind, std::string_view engine, std::string_view stream, std::string_view text) {
  // The tag is kind, then ":engine" if there is one, then ":err" for the error stream: "lint",
  // "verilator", "err" gives "lint:verilator:err".
  std::string tag(kind);
  if (!engine.empty()) {
    tag += ':';
    tag += engine;
  }
  if (stream == "err") tag += ":err";
  log(tag, text);
}

void App::onJobDone(const runner::Result& r) {
  const double secs = std::chrono::duration<double>(r.Duration).count();
  // Cancelled is checked before a timeout and a timeout before the exit code, so a job that was
  // both cancelled and timed out logs as cancelled.
  if (r.Cancelled) {
    logf(r.Kind, "cancelled after {:.1f}s", secs);
  } else if (r.TimedOut) {
    logf(r.Kind, "timed out after {:.1f}s", secs);
  } else if (r.ExitCode != 0) {
    logf(r.Kind, "finished in {:.1f}s with exit code {}", secs, r.ExitCode);
  } else {
    logf(r.Kind, "finished in {:.1f}s (exit 0)", secs);
  }
  if (!r.LogPath.empty()) logf(r.Kind, "output saved to {}", r.LogPath);
}

void App::logUnsupportedTools() {
  const auto set = tools();
  // First each unsupported tool with its reason, then every tool key that carries a note.
  for (const auto& key : set->UnsupportedTools()) logf("Tools", "{} disabled: {}", key, set->Get(key).UnsupportedReason);
  for (auto key : tools::ToolKeys()) {
    const tools::Tool t = set->Get(key);
    if (!t.Note.empty()) logf("Tools", "{}: {}", key, t.Note);
  }
}

std::size_t App::queuedLines() const { return logQueue_.size(); }

// ---- Busy state, status note, flags ------------------------------------------

void App::setStatusNote(std::string text) {
  std::lock_guard lk(mu_);
  statusNote_ = std::move(text);
}

std::string App::statusNoteText() const {
  std::lock_guard lk(mu_);
  return statusNote_;
}

void App::setBusy(bool busy) {
  std::lock_guard lk(mu_);
  wantBusy_ = busy;
}

bool App::wantBusy() const {
  std::lock_guard lk(mu_);
  // Busy while it was asked for explicitly or while any activity is still listed.
  return wantBusy_ || !activities_.empty();
}

void App::markProblems() {
  std::lock_guard lk(mu_);
  problemsDirty_ = true;
}

void App::markTodos(bool show) {
  std::lock_guard lk(mu_);
  todoDirty_ = true;
  if (show) todoShow_ = true;
}

void App::requestTodoPage() {
  std::lock_guard lk(mu_);
  todoShow_ = true;
}

void App::storePendingDiff(format::FileResult preview, std::vector<std::string> files) {
  auto next = std::make_shared<const format::FileResult>(std::move(preview));
  std::lock_guard lk(mu_);
  // The result first, then its flag: the tick never sees one without the other.
  pendingDiff_ = std::move(next);
  pendingFormatFiles_ = std::move(files);
  diffReady_ = true;
}

void App::beginShutdown() {
  std::lock_guard lk(mu_);
  shuttingDown_ = true;
}

bool App::shuttingDown() const {
  std::lock_guard lk(mu_);
  return shuttingDown_;
}

// ---- Path helpers -----------------------------------------------------------------

bool samePath(const std::string& a, const std::string& b) { return platform::samePath(a, b); }

std::string cleanLexically(const std::string& path) {
  if (path.empty()) return "";
  // lexically_normal resolves "." and ".." without touching the disk; the loop then strips
  // trailing slashes but keeps a lone "/", so "a/./b/" becomes "a/b" and a path that normalises to
  // empty becomes ".".
  std::string s = fs::path(path).lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s.empty() ? std::string(".") : s;
}

}  // namespace tarn::app
