// The console on Linux: a program gets the standard streams its caller gave
// it, so there is nothing to attach, open or hide.
#ifndef _WIN32

#include "core/platform/console.hpp"

namespace tarn::platform {

ConsoleState prepareConsole(bool /*visible*/) { return {}; }

}  // namespace tarn::platform

#endif
