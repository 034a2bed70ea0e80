// tarnwick's entry: the command-line modes run first, without any toolkit
// object, and end the process with their exit code; only a start without a
// mode word goes on to the window.
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "core/platform/console.hpp"
#include "tarnwick/app/cli.hpp"
#include "tarnwick/app/process.hpp"
#include "tarnwick/window_entry.hpp"

namespace {

int run(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  for (const auto& a : args) {
    if (a == "--gui-selftest") tarn::app::guiSelfTest = true;
  }
  const auto console = tarn::platform::prepareConsole(tarn::app::cliRequested(args));

  const auto outcome = tarn::app::handleCLI(args);
  switch (outcome.kind) {
    case tarn::app::CliOutcome::Kind::Printed:
      tarn::app::holdConsoleIfOwned(console.ownConsole);
      return 0;
    case tarn::app::CliOutcome::Kind::Mode:
      std::fflush(stdout);
      return outcome.code;
    case tarn::app::CliOutcome::Kind::Window:
      break;
  }
  return tarn::app::runWindow(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
  // Memory that runs out all the same ends the program with a word and a
  // non-zero status, not an abort.
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("tarnwick: out of memory\n", stderr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tarnwick: internal error: %s\n", e.what());
  }
  return 1;
}
