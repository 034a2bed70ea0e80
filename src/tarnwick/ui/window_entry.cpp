// The window program after the command-line modes: the toolkit's
// application object, the main window (which builds the App and detects the
// tools before it is shown) and the message loop.
#include <QApplication>

#include <cstdio>
#include <cstdlib>

#include "core/platform/platform.hpp"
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
  QApplication qt(argc, argv);
  QApplication::setApplicationName("tarnwick");
  auto* form = new ui::TMainForm;
  form->show();
  const int rc = QApplication::exec();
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
