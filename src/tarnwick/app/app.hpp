#pragma once
// The application object of the window program: the configuration, the
// detected tools, the job runner, the working folder and compile file list,
// the results of background work, and the log queue that every part of the
// program writes through. Exactly one lives per process, from the main
// window's creation to the end.
//
// Threads. The UI thread owns the fields marked "UI" below and is the only
// one that calls the window. Tasks (the runner's readers and waiters and the
// operations' background work) write log lines, the wanted busy state, the
// status note, results and "dirty" flags under the lock `mu_`; the 100 ms
// UI tick turns those into window updates. The configuration, the tool set,
// the lint report and the markers are immutable snapshots behind
// shared_ptr<const T>, swapped whole under the lock: a task takes the
// snapshot it needs when it starts and keeps it, whatever the UI thread
// replaces meanwhile. The lock is held only for a few field reads or writes:
// never across a window call, a callback, file access or another lock.
//
// The log queue has a lock of its own (log_queue.hpp): it is taken once per
// line by threads that print fast.
//
// The operations of the App live in one source file per group: app.cpp
// (creation, log, state), tick.cpp (UI tick, structural hand-off, change
// polling), files.cpp (backend, file list, folder, top module), editor.cpp
// (cancel, editor, source view), jobs.cpp (the one-job guard, the claims of
// background work, job start and the tasks every operation shares),
// build_ops.cpp (compile, simulate, waveform), lint_ops.cpp, format_ops.cpp,
// obfuscate_ops.cpp, todo_ops.cpp and config_ops.cpp (configuration and the
// repairs of the tools).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/build/build.hpp"
#include "core/config/config.hpp"
#include "core/context/context.hpp"
#include "core/format/formatter.hpp"
#include "core/lint/lint.hpp"
#include "core/obfuscate/obfuscate.hpp"
#include "core/runner/runner.hpp"
#include "core/textutil/error.hpp"
#include "core/todo/todo.hpp"
#include "core/tools/toolset.hpp"
#include "core/tools/verilated_mk.hpp"
#include "tarnwick/app/browser.hpp"
#include "tarnwick/app/log_queue.hpp"
#include "tarnwick/app/ui_services.hpp"
#include "tarnwick/app/window.hpp"

namespace tarn::app {

// Lines handed to the Log page per tick (2000 a second at 100 ms).
inline constexpr std::size_t kLinesPerTick = 200;

// Last seen state of a watched file.
struct fileStamp {
  std::int64_t Mod = 0;   // modification time, ns since 1970 UTC
  std::int64_t Size = 0;  // bytes
  bool operator==(const fileStamp&) const = default;
};

// One tick's snapshot of the App's hand-over state.
struct tickWork {
  std::vector<std::string> queue;  // log lines for the Log page
  bool busy = false;
  bool problemsDirty = false;
  bool todoDirty = false;
  bool todoShow = false;
  bool pendingDiff = false;
  bool relist = false;  // the file browser, after work that may have written files
  std::vector<std::string> changedFiles;

  // Work that has to run as one unit on the UI thread (todoShow alone is none).
  bool structural() const { return problemsDirty || todoDirty || pendingDiff || !changedFiles.empty(); }
};

using Todos = std::vector<todo::Item>;

// What the App is built from. Only `form` and `ui` are the caller's to give
// in the program; tests also replace the loading and detection.
struct AppDeps {
  Window* form = nullptr;    // the main window; null: no window (log lines go to standard output)
  UiServices* ui = nullptr;  // null: everything runs inline on the caller's thread, messages are logged
  // The program folder; unset: the program's own (exeDirOrEmpty).
  std::optional<std::string> exeDir;
  // Configuration and tools for the program folder; default context::Context::Load.
  std::function<context::Context(const std::string& exeDir)> load;
  // Tool detection for a configuration read again or changed (reload, new
  // tool-chain folders); default context::Context::Detect.
  std::function<context::Context(const std::string& exeDir, config::LoadResult loaded)> detect;
};

// What the planning step of the verilated.mk repair found.
struct buildPathPlan {
  std::string root;          // Verilator's root folder
  std::string mkPath;        // root/include/verilated.mk
  tools::MKTools mkTools;    // the make-form tool names to write
  std::string shimPath;      // where the includer script goes (written only by a rewrite)
  std::string shellDir;      // the POSIX shell's folder; empty when none was found
  std::vector<std::string> changes;  // one line per assignment to rewrite; empty: nothing to do
};

// The size of a build's artifact: the query error as it is; a folder or an
// empty file is "does not exist".
Expected<std::uintmax_t> artifactSize(const std::string& path);
// The last `count` non-blank lines of a text (trailing blanks, tabs and CR
// dropped), in the text's order.
std::vector<std::string> lastLines(std::string_view text, std::size_t count);

class App {
 public:
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  // Cancels the job and waits for the tasks (tests end Apps; the program
  // keeps its one App to the end).
  ~App();

  // ---- Fields the window reads (UI thread unless said otherwise) --------------

  const std::string& exeDir() const { return exeDir_; }  // any thread
  // The configuration, the tools and the child-environment recipes in
  // force; a snapshot (any thread).
  std::shared_ptr<const context::Context> ctx() const;
  // Replaces them whole (reload, save). UI thread.
  void replaceContext(context::Context next);
  // The configuration of the snapshot (any thread).
  std::shared_ptr<const config::Config> cfg() const;
  // Changes the configuration: a copy is edited and published whole, the
  // tools stay. UI thread.
  void editCfg(const std::function<void(config::Config&)>& edit);
  // The file the configuration came from or was saved to; empty when none.
  std::string cfgPath() const { return ctx()->ConfigPath().string(); }
  // The detected tools of the snapshot (any thread).
  std::shared_ptr<const tools::Set> tools() const;
  runner::Runner& runner() { return *runner_; }
  Window* form() const { return form_; }
  UiServices& ui() const { return *ui_; }
  const std::string& dir() const { return dir_; }
  const std::vector<std::string>& filelist() const { return filelist_; }
  const std::string& topName() const { return topName_; }
  // The last lint report; null before the first lint (any thread).
  std::shared_ptr<const lint::Report> report() const;
  void storeReport(lint::Report rep);  // any thread; then markProblems
  // The markers of the last scan (any thread).
  std::shared_ptr<const Todos> todos() const;
  bool todoScanned() const;
  void storeTodos(Todos items, bool scanned);  // any thread; then markTodos
  // A scan's markers with the files it covered and their base folder.
  void storeScan(Todos items, std::vector<std::string> files, std::string base);
  std::string lastVCD() const;
  void setLastVCD(std::string path);
  obfuscate::Result lastObfuscate() const;
  obfuscate::Result lastRestore() const;
  void storeObfuscate(obfuscate::Result r);
  void storeRestore(obfuscate::Result r);
  // The files the last formatting run rewrote (the undo list), in order.
  std::vector<std::string> lastFormatted() const;
  // Process id of the GTKWave last started; 0 before the first.
  int lastViewerPid() const;

  // ---- Log queue, busy state, status note, flags (any thread) ----------------

  // Queues "[tag] text" (the text alone for an empty tag); also prints it on
  // standard output when echoing or without a main window, in queue order.
  void log(std::string_view tag, std::string_view text);
  template <typename... A>
  void logf(std::string_view tag, fmt::format_string<A...> f, A&&... args) {
    log(tag, fmt::format(f, std::forward<A>(args)...));
  }
  // The runner's line callback: tag kind[:engine][:err].
  void logStream(std::string_view kind, std::string_view engine, std::string_view stream, std::string_view text);
  // The runner's completion callback: one line on how the job ended.
  void onJobDone(const runner::Result& r);
  // "%s disabled: %s" per unsupported tool, "%s: %s" per tool with a note.
  void logUnsupportedTools();

  void setStatusNote(std::string text);
  std::string statusNoteText() const;
  void setBusy(bool busy);
  // The busy state the toolbar is to show: set by setBusy, and on while any
  // claimed background work runs.
  bool wantBusy() const;
  void markProblems();
  void markTodos(bool show = false);
  // The next refill of the TODO page brings it to the front (a scan asks
  // when it starts; the refill follows when its markers are stored).
  void requestTodoPage();
  // Stores a format preview for the next tick (the one before is replaced).
  void storePendingDiff(format::FileResult preview, std::vector<std::string> files);
  // No tick does anything afterwards; there is no way back.
  void beginShutdown();
  bool shuttingDown() const;
  // Log lines are also printed on standard output (the GUI self-test). Set
  // once, before any task runs.
  void setEchoStdout(bool on) { echoStdout_ = on; }
  // Lines waiting for the tick (tests and benchmarks).
  std::size_t queuedLines() const;

  // ---- UI tick (tick.cpp; UI thread) ----------------------------------------

  // The 100 ms timer's work: log lines to the Log page, busy state, status
  // bar, change polling, and the structural unit handed to the UI thread.
  void uiTick();
  void applyStructuralWork(const tickWork& w);
  void handlePendingDiff();
  // The watched files that changed since the last poll (every pollSeconds).
  std::vector<std::string> pollChanges();
  // One poll of the watched files now, whether due or not: the stamps are
  // brought up to date and the paths that changed returned (not logged).
  std::vector<std::string> pollWatched();
  // Forgets a watched file's stamp: the next poll records it silently.
  void resetStamp(const std::string& path);
  // The file list followed by the open tabs' files (a path may occur twice).
  std::vector<std::string> trackedFiles();
  bool structuralBusy() const;

  // ---- Backend, file list, folder, top module (files.cpp; UI thread) --------

  std::string Backend() const;
  std::string backendVersion() const;
  std::string Args() const;
  void SetArgs(const std::string& text);
  void SetBackend(const std::string& name);
  bool AddFile(const std::string& path);
  void RemoveFile(std::ptrdiff_t index);
  // Deletes what the browser's user confirmed: a folder with everything it
  // holds, or a file (platform::removePath). Logged under "Delete"; the first
  // file-list entry that is the same file leaves the list, entries inside a
  // deleted folder stay. The removal's error, and nothing changed, on failure.
  Expected<void> DeleteEntry(const std::string& path, bool isFolder);
  void ClearFiles();
  void SetDir(const std::string& path);
  std::string TopModule();
  void SetTopModule(const std::string& name);
  std::vector<std::string> cmdFiles() const;
  browserFilter browserFilterMode() const;

  // ---- Cancel, editor, source view (editor.cpp; UI thread) -----------------

  void Cancel();
  void OpenInEditor(const std::string& file, std::int64_t line);
  void ShowInView(const std::string& path, int line, int col);

  // ---- Compile, simulate, waveform (build_ops.cpp; UI thread) ----------------

  // Builds the design with the backend: checks and the command line here,
  // the preparation (build folder, shell, tool-chain checks) and the job on a
  // task; the outcome is explained in the log.
  void Compile();
  // Runs the built model as a job; the waveform is looked for afterwards.
  void Simulate();
  // Opens the last waveform file, or the newest of the working folder.
  void Waveform();
  // Starts GTKWave on the file, detached.
  void OpenVCD(const std::string& path);
  // The newest waveform file of `dir` becomes the last one (logged);
  // the empty text when there is none.
  std::string detectVCD(const std::string& dir);

  // ---- Lint (lint_ops.cpp; UI thread) ------------------------------------------

  // The file list, labelled "file list".
  void LintFileList();
  // The paths with the top module guessed from the file list.
  void LintFiles(const std::vector<std::string>& paths, const std::string& label);
  // The working folder's sources.
  void LintDirectory();
  // The common operation: checks, then a task runs the engines as runner
  // jobs, stores the report and marks the Problems page. An automatic
  // request shows no message and does nothing while a job runs.
  void lintFiles(const std::vector<std::string>& paths, const std::string& label, bool automatic,
                 const std::string& top);
  // Re-lint of files changed on disk or just formatted.
  void autoLint(const std::vector<std::string>& changed);

  // ---- Formatting (format_ops.cpp) -------------------------------------------

  // The file an edit command works on: the selected source tab's, else the
  // file selected in the browser, else the first of the file list; empty
  // when there is none. UI thread.
  std::string ActiveFile();
  // Formats the active file on a task: in place, or as a preview first when
  // `preview` is set or format.previewDiff is on. UI thread.
  void FormatCurrentFile(bool preview);
  // Formats the working folder's sources on a task (one preview for all
  // when format.previewDiff is on). UI thread.
  void FormatDirectory();
  // Puts back what the last formatting run changed, from the backups it
  // wrote, over files that still hold its text. UI thread.
  void UndoLastFormat();
  // "format: indent %d, column %d, %s, %s".
  std::string FormatStatusText() const;
  // The formatter's options from the tools and the configuration.
  format::Options formatOptions() const;
  // Applies the results of a run that may have written files: log lines,
  // the undo list, stamps and open tabs, re-lint. UI thread.
  void afterFormat(const std::vector<format::FileResult>& results);

  // ---- Obfuscation (obfuscate_ops.cpp; UI thread) ------------------------------

  // Writes an obfuscated copy of the active file and its map, on a task.
  void ObfuscateCurrentFile();
  // Restores the active file, an obfuscated copy, with its map, on a task.
  void RestoreObfuscatedFile();
  // "engine: %s" under Obfuscate for each warning line of the tool.
  void logObfuscateWarnings(const obfuscate::Result& r);

  // ---- Markers (todo_ops.cpp) --------------------------------------------------

  // A marker scan on a task: "file" the active file, "files" the file list,
  // anything else the working folder's sources. UI thread.
  void ScanTodos(const std::string& mode);
  // The rescan after changes on disk, once a scan was done: the changed
  // files of that scan's set are scanned again at once and their markers
  // replaced; the other files' markers stay. UI thread.
  void RefreshTodos(const std::vector<std::string>& changed);
  // Writes the markers as Markdown to a file the user picks. UI thread.
  void ExportTodos();

  // ---- Configuration and repairs (config_ops.cpp; UI thread) -------------------

  // Stores the working folder, the file list and the window geometry in the
  // configuration and writes it (never over a file that did not parse);
  // true when it was written. A failure is shown. The GUI self-test writes
  // nothing (it must leave the user's file as it found it): false.
  bool SaveConfig();
  // Reads the configuration again and detects the tools with it; true when
  // it was read. A read or parse error is shown and nothing changes.
  bool ReloadConfig();
  // Makes `next` the configuration in force, whole (the tools stay); a
  // running task keeps the snapshot it started with.
  void PublishConfig(config::Config next);
  // Detects the tools again for the configuration in force (tool paths or
  // tool-chain folders changed without a reload) and logs what is disabled.
  void RedetectTools();
  // Rewrites slang's manifest to ask for UTF-8, after a question.
  void FixSlangManifest();
  // The dry run of the verilated.mk repair: the plan, or a problem text.
  std::pair<buildPathPlan, std::string> planVerilatorBuildPathFix();
  // The rewrite of a plan (the includer script written first).
  Expected<void> applyVerilatorBuildPathFix(const buildPathPlan& plan);
  // Plan, preview in a question, rewrite.
  void FixVerilatorBuildPaths();
  // Plan and rewrite without asking; the outcome goes to the log only.
  void repairVerilatorBuildPathsQuiet();
  // After a failed Verilator build: the rewrite, when it would change
  // something and the user agrees.
  void offerVerilatorBuildPathFix();

  // ---- Jobs and tasks (jobs.cpp) ---------------------------------------------

  // True when no job runs: no runner job, and no lint or compile preparing
  // its next job. Else the one-job message, false. UI thread.
  bool ensureIdle();
  // The label of the running job (a lint or compile between runner jobs
  // included); empty when none runs. Any thread.
  std::string runningJobLabel() const;
  // The label of background work of `kind` under way (see Claim); empty
  // when none is. Any thread.
  std::string activityLabel(std::string_view kind) const;
  // The label of any claimed background work under way (a format, an
  // obfuscation, a marker scan); empty when none is. Any thread.
  std::string claimedWorkLabel() const;

  // A claim on one kind of background work ("lint", "compile", "format",
  // "obfuscate", ...): held by the task while it works, given back when the
  // last copy goes. While any claim is held the App is busy.
  class Claim {
   public:
    Claim(App& app, std::uint64_t id, std::shared_ptr<std::atomic<bool>> cancel)
        : app_(app), id_(id), cancel_(std::move(cancel)) {}
    ~Claim();
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;
    // Cancel asked this work to stop.
    bool cancelled() const { return cancel_->load(); }

   private:
    App& app_;
    std::uint64_t id_;
    std::shared_ptr<std::atomic<bool>> cancel_;
  };
  using ClaimPtr = std::shared_ptr<Claim>;
  // Runs a claimed piece of work's jobs on the App's runner, and starts none
  // once the work was cancelled: Cancel stops the whole lint or compile, not
  // only the job that happens to run.
  class ClaimedJobs final : public runner::Executor {
   public:
    // `refusal`: the error of a start refused for the cancel.
    ClaimedJobs(runner::Runner& runner, const Claim& claim, std::string refusal)
        : runner_(runner), claim_(claim), refusal_(std::move(refusal)) {}
    Expected<runner::Result> RunJob(const runner::Job& job) override;

   private:
    runner::Runner& runner_;
    const Claim& claim_;
    std::string refusal_;
  };
  // Claims `kind` for work labelled `label`; while one of that kind is held
  // shows "Cannot start a new job: <label> is still running." and gives
  // null. `countsAsJob`: the work is a job to ensureIdle and Cancel (a lint,
  // a compile before its runner job started). UI thread.
  ClaimPtr claimKind(const std::string& kind, const std::string& label, bool countsAsJob);
  // A claim that does not exclude others of its kind (marker scans).
  ClaimPtr claimShared(const std::string& kind, const std::string& label);

  // Busy on, then the job on the runner; a waiter task takes its result,
  // clears the busy state and the status note and runs `done` (may be
  // empty) with the result. A refused start clears busy and shows the error.
  void startJob(std::function<void(const runner::Result&)> done, const runner::Job& job);
  // The waiting half of startJob, on the calling task: takes the job's
  // result, clears the busy state and the status note, runs `done`.
  void finishJob(const std::shared_ptr<runner::Running>& running,
                 const std::function<void(const runner::Result&)>& done);
  // Runs `fn` on a background thread the App keeps count of.
  void startTask(std::function<void()> fn);
  // Waits until every task has ended or `limit` passed; true when none is left.
  bool waitTasks(std::chrono::milliseconds limit);
  // A message box on the UI thread, from any thread (a task waits for it).
  void showMessage(const std::string& text);
  // Runs `fn` on the UI thread and waits; false when it could not run.
  bool runOnUi(const std::function<void()>& fn);
  // The end of the program: shutting down, the job cancelled, the tasks given
  // `grace` to end, standard output flushed. False when tasks were still
  // running (the caller then ends the process without waiting for them).
  bool finish(std::chrono::milliseconds grace = std::chrono::seconds(2));

 private:
  friend std::unique_ptr<App> newApp(AppDeps deps);
  explicit App(AppDeps deps);
  void afterFilelistChange();
  // The working folder and the file list as the configuration keeps them:
  // the file holds UTF-8 text only, so a folder or file whose name is not
  // (a Latin-1 name) is left out, the rest kept.
  void rememberInputs(config::Config& c) const;
  // Whether the folder or file ("folder", "file") can be remembered; when
  // not, the log says so.
  bool rememberable(std::string_view what, const std::string& path);
  void assertUi() const;
  // A path of the file list or a tab as the tools see it: relative ones
  // below the working folder.
  std::string resolved(const std::string& path) const;
  // The compile's preparation and job, on its task.
  void compileTask(build::CompileRequest req, ClaimPtr claim, const std::shared_ptr<const context::Context>& snapshot);
  // The log lines of a Verilator build's preparation, as the step reaches
  // each stage.
  void logCompileProgress(build::Hooks::Stage stage, const build::CompileOutcome& o, const std::string& backend,
                          const context::Context& snapshot);
  void compileDone(const build::CompileOutcome& out, const std::string& backend);
  // An automatic lint that must wait for the running job.
  void deferAutoLint(const std::vector<std::string>& paths, const std::string& running);
  // A folder run or an accepted preview on a task: in place (then
  // afterFormat), or, with `preview`, one preview of all changes titled
  // `title`.
  void startFormatTask(std::vector<std::string> files, bool preview, std::string title, ClaimPtr claim);
  void obfuscateTask(bool restore);
  void releaseClaim(std::uint64_t id);
  // Marks every claimed piece of work cancelled (the end of the program).
  void cancelAllWork();
  // The rewrite of a plan the user agreed to, its outcome in a message.
  void applyAndTell(const buildPathPlan& plan);
  ClaimPtr addClaim(const std::string& kind, const std::string& label, bool countsAsJob);

  // Set once by the constructor.
  std::string exeDir_;
  Window* form_ = nullptr;
  UiServices* ui_ = nullptr;
  std::unique_ptr<UiServices> ownUi_;  // the inline stand-in when none was given
  std::unique_ptr<runner::Runner> runner_;

  // UI thread.
  std::string dir_;
  std::vector<std::string> filelist_;
  std::string topName_;
  // The undo list: what the last formatting run wrote, per file (File,
  // BackupPath, Formatted).
  std::vector<format::FileResult> lastFormatted_;
  // Changed files whose automatic re-lint waits until no job runs.
  std::vector<std::string> pendingAutoLint_;
  std::function<context::Context(const std::string&, config::LoadResult)> detect_;
  std::map<std::string, fileStamp> stamps_;
  std::chrono::steady_clock::time_point lastPoll_{};
  bool polledOnce_ = false;
  // Changed paths a tick could not hand over (a unit was still running):
  // the next tick hands them over.
  std::vector<std::string> carriedChanges_;

  // Guarded by mu_.
  mutable std::mutex mu_;
  std::shared_ptr<const context::Context> ctx_;
  std::shared_ptr<const lint::Report> report_;
  std::string lastVCD_;
  bool wantBusy_ = false;
  bool problemsDirty_ = false;
  std::string statusNote_;
  std::shared_ptr<const Todos> todos_;
  bool todoScanned_ = false;
  bool todoDirty_ = false;
  bool todoShow_ = false;
  std::shared_ptr<const format::FileResult> pendingDiff_;
  std::vector<std::string> pendingFormatFiles_;
  bool diffReady_ = false;
  bool structuralBusy_ = false;
  bool shuttingDown_ = false;
  obfuscate::Result lastObfuscate_;
  obfuscate::Result lastRestore_;
  // The files of the last marker scan (as scanned) and its working folder:
  // a rescan after changes covers those files only.
  std::vector<std::string> todoFiles_;
  std::string todoBase_;
  int viewerPid_ = 0;
  // Background work under way (see Claim).
  struct Activity {
    std::uint64_t id = 0;
    std::string kind;
    std::string label;
    bool job = false;
    std::shared_ptr<std::atomic<bool>> cancel;
  };
  std::vector<Activity> activities_;
  // A job or claimed work ended since the last tick: what it wrote (a model,
  // a waveform, formatted or obfuscated files) shows in the file browser.
  bool listingStale_ = false;
  std::uint64_t nextActivity_ = 0;

  // Log lines waiting for the tick (a lock of its own: it is the busiest).
  LogQueue logQueue_;
  // Echo of log lines: held while a line is queued and printed, so standard
  // output shows the lines in queue order.
  std::mutex echoMu_;
  std::atomic<bool> echoStdout_{false};

  // Background tasks still running.
  std::mutex taskMu_;
  std::condition_variable taskCv_;
  int tasks_ = 0;
};

// Builds the App: program folder, configuration, tool detection (with the
// version probes and the compiler check, so this waits for them), the
// runner with the App's callbacks, working folder and file list. Logs
// disabled tools, tool notes and a configuration problem. Never fails.
std::unique_ptr<App> newApp(AppDeps deps);

// ---- File and path helpers (any thread) ---------------------------------------

// Both paths name the same file: cleaned, then compared as the system does
// (exact case on Linux, without regard to case on Windows).
bool samePath(const std::string& a, const std::string& b);
// The information text of the format preview for these paths.
std::string formatPreviewInfo(const std::vector<std::string>& paths, bool backup);

// Lexically cleaned: repeated separators, "." and ".." resolved, no
// trailing separator; the empty text stays empty.
std::string cleanLexically(const std::string& path);

}  // namespace tarn::app
