#pragma once
// Names the self-test and the window's tool-status view share.
#include <string>

#include "core/tools/toolset.hpp"

namespace tarn::app {

// The eleven tool keys in report order (the order detection uses).
inline constexpr const auto& selftestOrder = tools::kToolKeys;

// Whether a verilator model can be built and run here, in words.
std::string capableText(bool capable);

}  // namespace tarn::app
