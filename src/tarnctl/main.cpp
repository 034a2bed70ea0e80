// The tarnctl program: hands its arguments to the dispatcher.
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "core/platform/platform.hpp"
#include "tarnctl/cli.hpp"

int main(int argc, char** argv) {
  // "tarnctl vcd dump ... | head -1": a reader that has gone is a write error
  // the command reports with its own exit code, not a silent death by SIGPIPE.
  tarn::platform::ignoreBrokenPipe();
  // The readers keep their memory bounded and report what they cannot
  // read; should memory run out all the same (a tight limit), the program
  // says so and ends with "input not usable" instead of an abort.
  try {
    std::vector<std::string> args(argv + 1, argv + argc);
    return tarn::ctl::runCLI(args);
  } catch (const std::bad_alloc&) {
    std::fputs("tarnctl: out of memory\n", stderr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tarnctl: internal error: %s\n", e.what());
  }
  return 3;
}
