#pragma once
// What the self-test and the window's tool-status view share (the tools are
// listed in detection order, tools::ToolKeys).
#include <string>

#include "core/tools/toolset.hpp"

namespace tarn::app {

// Whether a verilator model can be built and run here, in words.
std::string capableText(bool capable);

}  // namespace tarn::app
