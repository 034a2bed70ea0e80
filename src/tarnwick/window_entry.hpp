#pragma once
// Where the program entry hands over to the window: the toolkit's
// application object, the main window and its message loop. Provided by the
// window library; the entry has run the command-line modes before, so no
// toolkit object exists when this is called.
namespace tarn::app {

// Runs the window program until the main window has closed; returns the
// process exit status.
int runWindow(int argc, char** argv);

}  // namespace tarn::app
