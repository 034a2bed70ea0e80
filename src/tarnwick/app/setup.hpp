#pragma once
// What every command-line mode starts from: the program folder, the
// configuration loaded from it and the tools detected with it.
#include <string>

#include "core/config/config.hpp"
#include "core/tools/toolset.hpp"
#include "tarnwick/app/console.hpp"

namespace tarn::app {

struct Setup {
  std::string exeDir;      // program folder; empty when unknown
  config::LoadResult load;  // the configuration in force, the file it came from, a load error
  tools::Set tools;         // detected with load.config

  const config::Config& cfg() const { return load.config; }
};

// The program folder and the configuration; a load error is a warning on
// standard error and the defaults are used. With `detect`, the tools too.
Setup loadSetup(Console& con, bool detect = true);

// The warning a mode prints for a configuration that could not be read.
void warnConfig(Console& con, const config::LoadResult& load);

}  // namespace tarn::app
