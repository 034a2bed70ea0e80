/*
 * Builds the context every command-line mode starts from: the configuration read from the program
 * folder, with a warning on standard error when it fails, then the tool detection unless that is
 * turned off.
 */
#include "tarnwick/app/setup.hpp"

#include "tarnwick/app/cli.hpp"

namespace tarn::app {

context::Context loadSetup(Console& con, bool detect) {
  const std::string exeDir = exeDirOrEmpty();
  config::LoadResult load = config::Load(exeDir);
  if (load.error) con.errf("warning: configuration could not be read ({}); using defaults\n", load.error->text());
  if (!detect) return context::Context(exeDir, std::move(load), tools::Set{});
  return context::Context::Detect(exeDir, std::move(load));
}

}  // namespace tarn::app
