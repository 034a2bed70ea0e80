// The helpers every operation shares: the one-job-at-a-time guard, the job
// start with its waiter, background tasks the App keeps count of, and the
// ways a task reaches the UI thread.
#include <cstdio>
#include <thread>

#include "tarnwick/app/app.hpp"

namespace tarn::app {

namespace {

std::string refusal(const std::string& label, std::string_view advice) {
  return "Cannot start a new job: " + label + " is still running.\n" + std::string(advice);
}

}  // namespace

std::string App::runningJobLabel() const {
  if (const auto current = runner_->Current()) {
    std::string label = current->Job().Label;
    return label.empty() ? std::string("another job") : label;
  }
  // A lint between two engines, or a compile preparing its build, has no
  // runner job for a moment; it is a job all the same.
  std::lock_guard lk(mu_);
  for (const auto& a : activities_) {
    if (a.job) return a.label;
  }
  return "";
}

std::string App::claimedWorkLabel() const {
  std::lock_guard lk(mu_);
  for (const auto& a : activities_) {
    if (!a.label.empty()) return a.label;
  }
  return "";
}

std::string App::activityLabel(std::string_view kind) const {
  std::lock_guard lk(mu_);
  for (const auto& a : activities_) {
    if (a.kind == kind) return a.label;
  }
  return "";
}

bool App::ensureIdle() {
  const std::string label = runningJobLabel();
  if (label.empty()) return true;
  showMessage(refusal(label, "Press Cancel (Esc) to stop it first."));
  return false;
}

App::ClaimPtr App::addClaim(const std::string& kind, const std::string& label, bool countsAsJob) {
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  std::uint64_t id = 0;
  {
    std::lock_guard lk(mu_);
    id = ++nextActivity_;
    activities_.push_back(Activity{id, kind, label, countsAsJob, cancel});
  }
  return std::make_shared<Claim>(*this, id, std::move(cancel));
}

App::ClaimPtr App::claimKind(const std::string& kind, const std::string& label, bool countsAsJob) {
  assertUi();
  std::string running;
  {
    std::lock_guard lk(mu_);
    for (const auto& a : activities_) {
      if (a.kind == kind) running = a.label;
    }
  }
  // Claims are only made here, on the UI thread, so nothing can slip in
  // between the look and the claim.
  if (!running.empty()) {
    showMessage(refusal(running, "Wait until it has finished."));
    return nullptr;
  }
  return addClaim(kind, label, countsAsJob);
}

App::ClaimPtr App::claimShared(const std::string& kind, const std::string& label) {
  assertUi();
  return addClaim(kind, label, false);
}

void App::releaseClaim(std::uint64_t id) {
  std::lock_guard lk(mu_);
  std::erase_if(activities_, [id](const Activity& a) { return a.id == id; });
  listingStale_ = true;
}

App::Claim::~Claim() { app_.releaseClaim(id_); }

Expected<runner::Result> App::ClaimedJobs::RunJob(const runner::Job& job) {
  if (claim_.cancelled()) return fail(Error(refusal_));
  auto started = runner_.Start(job);
  if (!started) return fail(started.error());
  // Cancel marks the work before it looks for a runner job: one started
  // just now is either found there or sees the mark here.
  if (claim_.cancelled()) (*started)->Cancel();
  return (*started)->Wait();
}

void App::startJob(std::function<void(const runner::Result&)> done, const runner::Job& job) {
  setBusy(true);
  auto started = runner_->Start(job);
  if (!started) {
    setBusy(false);
    showMessage(started.error().text());
    return;
  }
  startTask([this, running = std::move(*started), done = std::move(done)] { finishJob(running, done); });
}

void App::finishJob(const std::shared_ptr<runner::Running>& running,
                    const std::function<void(const runner::Result&)>& done) {
  const runner::Result result = running->Wait();
  {
    std::lock_guard lk(mu_);
    listingStale_ = true;
  }
  setBusy(false);
  setStatusNote("");
  if (done) done(result);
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

void App::cancelAllWork() {
  std::lock_guard lk(mu_);
  for (const auto& a : activities_) a.cancel->store(true);
}

bool App::finish(std::chrono::milliseconds grace) {
  beginShutdown();
  // A lint or compile between runner jobs must not start another one now.
  cancelAllWork();
  runner_->CancelCurrent();
  const bool ended = waitTasks(grace);
  (void)std::fflush(stdout);
  return ended;
}

}  // namespace tarn::app
