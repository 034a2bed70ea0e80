#include "tarnwick/app/process.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

namespace tarn::app {

std::atomic<bool> guiSelfTest{false};
std::atomic<bool> smokeAutoConfirm{false};

void holdConsoleIfOwned(bool ownConsole) {
  if (!ownConsole) return;
  std::fputs("\n-- press Enter to close this window --\n", stdout);
  std::fflush(stdout);
  struct Signal {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
  };
  auto sig = std::make_shared<Signal>();
  // The reader may still wait on the console when the time is up: it is
  // left behind and ends with the process.
  std::thread([sig] {
    char buf[4096];
    while (std::fgets(buf, sizeof buf, stdin) != nullptr) {
      std::string_view got(buf);
      if (got.ends_with('\n')) break;
    }
    std::lock_guard lk(sig->mu);
    sig->done = true;
    sig->cv.notify_all();
  }).detach();
  std::unique_lock lk(sig->mu);
  sig->cv.wait_for(lk, std::chrono::seconds(60), [&] { return sig->done; });
}

}  // namespace tarn::app
