// The window program after the command-line modes: the toolkit's
// application object, the main window (which builds the App and detects the
// tools before it is shown) and the message loop.
#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include "core/platform/platform.hpp"
#include "core/runner/runner.hpp"
#include "tarnwick/app/process.hpp"
#include "tarnwick/app/smoke.hpp"
#include "tarnwick/ui/main_form.hpp"
#include "tarnwick/window_entry.hpp"

namespace tarn::app {

namespace {

// Without a display Qt ends the process with an abort; a user (or a script
// that meant a mode) gets a plain word instead.
bool displayAvailable() {
  if (platform::kWindows) return true;
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    if (auto v = platform::getEnv(name); v && !v->empty()) return true;
  }
  return false;
}

}  // namespace

int runWindow(int argc, char** argv) {
  if (!displayAvailable()) {
    std::fputs(
        "tarnwick: no display to open the window on (DISPLAY is not set); the command-line modes work without one "
        "(tarnwick --help)\n",
        stderr);
    return 2;
  }
  // SIGTERM, SIGHUP and SIGINT close the window as a confirmed close does.
  // They are caught before the window is made (detection runs the tools),
  // and a job or probe of ours ends the moment one comes, even while the
  // UI thread is busy; the window closes at its next look.
  platform::catchInterrupts();
  runner::EndJobsOnInterrupt();
  QApplication qt(argc, argv);
  QApplication::setApplicationName("tarnwick");
  auto* form = new ui::TMainForm;
  form->show();
  QTimer interrupts;
  interrupts.setInterval(100);
  QObject::connect(&interrupts, &QTimer::timeout, [&] {
    const int sig = platform::interruptSignal();
    if (sig == 0) return;
    interrupts.stop();
    form->closeOnInterrupt(sig);
    QCoreApplication::exit(128 + sig);
  });
  interrupts.start();
  int rc = QApplication::exec();
  interrupts.stop();
  if (form->interruptedBy() != 0) {
    rc = 128 + form->interruptedBy();
  } else if (guiSelfTest) {
    rc = smokeExitStatus(rc);
  }
  // Tasks that outlive their grace time still hold the App: it must not be
  // destroyed under them, so the process ends here without destructors.
  if (!form->finishProgram()) {
    std::fflush(nullptr);
    std::_Exit(rc);
  }
  delete form;
  return rc;
}

}  // namespace tarn::app
