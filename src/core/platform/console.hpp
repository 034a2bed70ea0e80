#pragma once
// The console of a windowed program that also serves as a command-line tool.
// On Windows such a program starts without a console: it attaches to the
// caller's console or opens one of its own, shown for a command line the
// user typed and hidden otherwise, and switches it to UTF-8. Elsewhere the
// standard streams are whatever the caller gave, and nothing is done.
namespace tarn::platform {

struct ConsoleState {
  // The program opened a console window of its own and shows it: output
  // would vanish with the window unless the program waits before it ends.
  bool ownConsole = false;
};

// Prepares standard input, output and error. `visible`: a console is wanted
// on screen (an option was typed); it is still hidden when standard output
// goes to a file or pipe. Never fails: every step that fails is passed over.
ConsoleState prepareConsole(bool visible);

}  // namespace tarn::platform
