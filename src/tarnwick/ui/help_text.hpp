#pragma once
// The texts of the boxes the Help and Tools menus show themselves: the
// keyboard shortcuts, About, and the tool-chain status.
#include <string>
#include <string_view>

#include "core/tools/toolset.hpp"

namespace tarn::ui {

// Nineteen lines, no line end after the last.
std::string shortcutsText();
// `toolkit` names the widget toolkit and its version ("Qt 6.4.2").
std::string aboutText(std::string_view toolkit, std::string_view backend, std::string_view backendVersion,
                      std::string_view configPath);
// One or two lines per tool in report order, then whether verilator can
// simulate and where tools are looked for.
std::string toolStatusText(const tools::Set& set);

}  // namespace tarn::ui
