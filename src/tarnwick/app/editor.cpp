// Cancel of the current job, the external editor and the read-only source
// view: three small operations the window calls on the UI thread.
#include "core/runner/runner.hpp"
#include "core/textutil/textutil.hpp"
#include "core/tools/env.hpp"
#include "tarnwick/app/app.hpp"

namespace tarn::app {

void App::Cancel() {
  assertUi();
  std::string label;
  std::vector<std::shared_ptr<std::atomic<bool>>> work;
  {
    std::lock_guard lk(mu_);
    for (const auto& a : activities_) {
      if (!a.job) continue;
      work.push_back(a.cancel);
      if (label.empty()) label = a.label;
    }
  }
  if (const auto current = runner_->Current()) {
    label = current->Job().Label.empty() ? std::string("job") : current->Job().Label;
  }
  if (label.empty()) {
    log("Cancel", "no job is running");
    return;
  }
  logf("Cancel", "stopping {}", label);
  setStatusNote("cancelling " + label);
  // A lint or a compile that is between runner jobs starts no further job
  // once marked; the mark comes before the look at the runner, so a job such
  // work starts meanwhile is either seen here or sees the mark itself.
  for (const auto& flag : work) flag->store(true);
  // Ends the job's whole process tree; its end is logged by onJobDone and
  // its waiter clears the busy state and this note.
  if (const auto current = runner_->Current()) current->Cancel();
}

void App::OpenInEditor(const std::string& file, std::int64_t line) {
  assertUi();
  const auto c = cfg();
  std::string command = c->Editor.Command;
  if (textutil::TrimSpace(command).empty()) command = "code";
  std::vector<std::string> args =
      config::ExpandEditorArgs(c->Editor.Args.value_or(std::vector<std::string>{}), file, line, dir_);
  if (args.empty()) args.push_back(file);

  std::string shown;
  for (const auto& a : args) {
    if (!shown.empty()) shown += ' ';
    shown += textutil::Quote(a);
  }
  logf("Editor", "{} with {} argument(s): {}", command, args.size(), shown);

  std::vector<std::string> argv{command};
  argv.insert(argv.end(), args.begin(), args.end());
  if (auto started = runner::StartDetached(argv, dir_); !started) {
    showMessage("Could not start the editor:\n" + started.error().text() +
                "\n\nConfigure it in Tools -> Edit Configuration File (editor.command / editor.args).");
  }
}

void App::ShowInView(const std::string& path, int line, int col) {
  assertUi();
  if (form_ == nullptr || path.empty()) return;
  if (tools::fileExists(path)) {
    form_->openInView(path, line, col);
    return;
  }
  logf("View", "file no longer exists: {}", path);
  showMessage("The file does not exist (any more):\n" + path);
}

}  // namespace tarn::app
