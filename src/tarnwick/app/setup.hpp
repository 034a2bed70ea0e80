#pragma once
// What every command-line mode starts from: the program folder, the
// configuration loaded from it and the tools detected with it.
#include "core/context/context.hpp"
#include "tarnwick/app/console.hpp"

namespace tarn::app {

// The core context of the program folder (exeDirOrEmpty). A configuration
// that cannot be read is a warning on standard error and the defaults are
// used. With `detect` false, no tool is looked for.
context::Context loadSetup(Console& con, bool detect = true);

}  // namespace tarn::app
