// The helpers every operation shares: the one-job-at-a-time guard, the job
// start with its waiter, background tasks the App keeps count of, and the
// ways a task reaches the UI thread.
#include <cstdio>
#include <thread>

#include "tarnwick/app/app.hpp"

namespace tarn::app {

bool App::ensureIdle() {
  const auto current = runner_->Current();
  if (!current) return true;
  std::string label = current->Job().Label;
  if (label.empty()) label = "another job";
  showMessage("Cannot start a new job: " + label + " is still running.\nPress Cancel (Esc) to stop it first.");
  return false;
}

void App::startJob(std::function<void(const runner::Result&)> done, const runner::Job& job) {
  setBusy(true);
  auto started = runner_->Start(job);
  if (!started) {
    setBusy(false);
    showMessage(started.error().text());
    return;
  }
  startTask([this, running = std::move(*started), done = std::move(done)] {
    const runner::Result result = running->Wait();
    setBusy(false);
    setStatusNote("");
    if (done) done(result);
  });
}

void App::startTask(std::function<void()> fn) {
  {
    std::lock_guard lk(taskMu_);
    ++tasks_;
  }
  std::thread([this, fn = std::move(fn)]() mutable {
    struct Count {
      App* app;
      ~Count() {
        std::lock_guard lk(app->taskMu_);
        --app->tasks_;
        app->taskCv_.notify_all();
      }
    } count{this};
    // The work and what it holds go before the count does: nothing of it
    // may outlive the App's wait.
    std::function<void()> work = std::move(fn);
    work();
    work = nullptr;
  }).detach();
}

bool App::waitTasks(std::chrono::milliseconds limit) {
  std::unique_lock lk(taskMu_);
  return taskCv_.wait_for(lk, limit, [this] { return tasks_ == 0; });
}

void App::showMessage(const std::string& text) {
  if (ui_->onUiThread()) {
    ui_->message(text);
    return;
  }
  // After the event loop has ended there is no one to show it to: the log
  // keeps it.
  if (!ui_->runAndWait([&] { ui_->message(text); })) log("Message", text);
}

bool App::runOnUi(const std::function<void()>& fn) { return ui_->runAndWait(fn); }

bool App::finish(std::chrono::milliseconds grace) {
  beginShutdown();
  runner_->CancelCurrent();
  const bool ended = waitTasks(grace);
  (void)std::fflush(stdout);
  return ended;
}

}  // namespace tarn::app
