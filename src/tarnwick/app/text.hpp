#pragma once
// Small text helpers of the window program and its modes.
#include <string>
#include <string_view>
#include <vector>

namespace tarn::app {

// Every line of the text (split at LF, a CR before it dropped) that is not
// blank, in order.
std::vector<std::string> nonBlankLines(std::string_view text);

}  // namespace tarn::app
