#pragma once
// A stand-in for the toolkit in tests of the window program's core: the
// thread that makes it is the UI thread, work handed to it waits in a queue
// until the test pumps it, and message boxes, questions and save dialogs are
// recorded and answered from scripted replies. Tasks that hand work over
// therefore really cross threads, and a test decides when the UI thread runs.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tarnwick/app/ui_services.hpp"

namespace tarn::testsupport {

class FakeUi final : public app::UiServices {
 public:
  FakeUi() : uiThread_(std::this_thread::get_id()) {}
  ~FakeUi() override { end(); }

  void message(std::string_view text) override {
    std::lock_guard lk(mu_);
    messages_.emplace_back(text);
  }
  bool confirm(std::string_view text) override {
    std::lock_guard lk(mu_);
    questions_.emplace_back(text);
    if (answers_.empty()) return false;
    bool yes = answers_.front();
    answers_.pop_front();
    return yes;
  }
  std::optional<std::string> saveFile(const app::SaveDialogRequest& req) override {
    std::lock_guard lk(mu_);
    saveRequests_.push_back(req);
    return saveAnswer_;
  }

  bool post(std::function<void()> fn) override {
    std::lock_guard lk(mu_);
    if (ended_) return false;
    auto call = std::make_shared<Call>();
    call->owned = std::move(fn);
    queue_.push_back(std::move(call));
    cv_.notify_all();
    return true;
  }
  bool runAndWait(const std::function<void()>& fn) override {
    if (onUiThread()) {
      fn();
      return true;
    }
    auto call = std::make_shared<Call>();
    call->borrowed = &fn;
    std::unique_lock lk(mu_);
    if (ended_) return false;
    queue_.push_back(call);
    cv_.notify_all();
    cv_.wait(lk, [&] { return call->done || ended_; });
    return call->done;
  }
  bool onUiThread() const override { return std::this_thread::get_id() == uiThread_; }

  // Runs every queued call, also those queued meanwhile; how many ran.
  int pump() {
    int ran = 0;
    while (true) {
      std::shared_ptr<Call> call;
      {
        std::lock_guard lk(mu_);
        if (queue_.empty() || ended_) return ran;
        call = queue_.front();
        queue_.pop_front();
      }
      const auto started = std::chrono::steady_clock::now();
      if (call->owned) {
        call->owned();
      } else {
        (*call->borrowed)();
      }
      ++ran;
      std::lock_guard lk(mu_);
      longestCall_ = std::max(longestCall_, std::chrono::steady_clock::now() - started);
      call->done = true;
      cv_.notify_all();
    }
  }
  // Pumps until the condition holds (checked on this thread after each
  // round) or the limit passes; the condition's last answer.
  bool pumpUntil(const std::function<bool()>& cond,
                 std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
      pump();
      if (cond()) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::unique_lock lk(mu_);
      cv_.wait_for(lk, std::chrono::milliseconds(10), [&] { return !queue_.empty(); });
    }
  }
  // The longest single call pumped since the last time this was asked (how
  // long the UI thread was held at once); starts again from zero.
  std::chrono::steady_clock::duration takeLongestCall() {
    std::lock_guard lk(mu_);
    return std::exchange(longestCall_, std::chrono::steady_clock::duration{});
  }
  // Calls waiting to run.
  std::size_t queued() const {
    std::lock_guard lk(mu_);
    return queue_.size();
  }
  // The event loop has ended: queued calls are dropped and waiting callers
  // get false; later calls are refused.
  void end() {
    std::lock_guard lk(mu_);
    ended_ = true;
    queue_.clear();
    cv_.notify_all();
  }

  std::vector<std::string> messages() const {
    std::lock_guard lk(mu_);
    return messages_;
  }
  std::vector<std::string> questions() const {
    std::lock_guard lk(mu_);
    return questions_;
  }
  void answerNext(bool yes) {
    std::lock_guard lk(mu_);
    answers_.push_back(yes);
  }
  std::vector<app::SaveDialogRequest> saveRequests() const {
    std::lock_guard lk(mu_);
    return saveRequests_;
  }
  void setSaveAnswer(std::optional<std::string> path) {
    std::lock_guard lk(mu_);
    saveAnswer_ = std::move(path);
  }

 private:
  struct Call {
    std::function<void()> owned;
    const std::function<void()>* borrowed = nullptr;
    bool done = false;
  };
  const std::thread::id uiThread_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<Call>> queue_;
  bool ended_ = false;
  std::vector<std::string> messages_;
  std::vector<std::string> questions_;
  std::deque<bool> answers_;
  std::vector<app::SaveDialogRequest> saveRequests_;
  std::optional<std::string> saveAnswer_;
  std::chrono::steady_clock::duration longestCall_{};
};

}  // namespace tarn::testsupport
