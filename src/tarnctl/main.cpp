// The tarnctl program: hands its arguments to the dispatcher.
#include <string>
#include <vector>

#include "tarnctl/cli.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return tarn::ctl::runCLI(args);
}
