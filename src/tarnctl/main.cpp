// The tarnctl program: hands its arguments to the dispatcher.
#include <string>
#include <vector>

#include "core/platform/platform.hpp"
#include "tarnctl/cli.hpp"

int main(int argc, char** argv) {
  // "tarnctl vcd dump ... | head -1": a reader that has gone is a write error
  // the command reports with its own exit code, not a silent death by SIGPIPE.
  tarn::platform::ignoreBrokenPipe();
  std::vector<std::string> args(argv + 1, argv + argc);
  return tarn::ctl::runCLI(args);
}
