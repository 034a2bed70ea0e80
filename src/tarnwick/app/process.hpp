#pragma once
// Process-wide flags of the window program. Written once at start-up, before
// any task or the toolkit starts, and only read afterwards.
#include <atomic>

namespace tarn::app {

// "--gui-selftest" stood among the arguments: the window drives itself.
extern std::atomic<bool> guiSelfTest;
// The GUI self-test accepts the format preview and the Settings and
// Toolchains dialogs without showing them.
extern std::atomic<bool> smokeAutoConfirm;

// When the program opened a console window of its own (Windows, started
// without one), waits for Enter or 60 seconds so the output can be read;
// otherwise returns at once.
void holdConsoleIfOwned(bool ownConsole);

}  // namespace tarn::app
