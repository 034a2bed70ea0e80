#pragma once
// Small text helpers shared by the tarnctl reports.
#include <string>
#include <string_view>

namespace tarn::ctl {

// "-" for an empty or blank text.
std::string orDash(std::string_view s);
// The last n lines of a text, trailing line feeds dropped.
std::string tail(std::string_view s, size_t n);

}  // namespace tarn::ctl
