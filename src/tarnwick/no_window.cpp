// The entry's window step in a build without the window library: the
// command-line modes work, the window does not exist yet.
#include <cstdio>

#include "tarnwick/window_entry.hpp"

namespace tarn::app {

int runWindow(int /*argc*/, char** /*argv*/) {
  std::fputs(
      "tarnwick: the window is not built in this version; the command-line modes work (tarnwick --help)\n",
      stderr);
  return 2;
}

}  // namespace tarn::app
