#include "tarnwick/app/setup.hpp"

#include "core/tools/detect.hpp"
#include "tarnwick/app/cli.hpp"

namespace tarn::app {

void warnConfig(Console& con, const config::LoadResult& load) {
  if (load.error) con.errf("warning: configuration could not be read ({}); using defaults\n", load.error->text());
}

Setup loadSetup(Console& con, bool detect) {
  Setup s;
  s.exeDir = exeDirOrEmpty();
  s.load = config::Load(s.exeDir);
  warnConfig(con, s.load);
  if (detect) s.tools = tools::Detect(&s.load.config, s.exeDir);
  return s;
}

}  // namespace tarn::app
