#pragma once
// Small text helpers shared by the tarnctl reports.
#include <string>
#include <string_view>

namespace tarn::ctl {

// Names the vcd commands still use for textutil::TrimSpace and
// textutil::Quote; new code calls those directly.
std::string_view trimSpace(std::string_view s);
std::string goQuote(std::string_view s);

// "-" for an empty or blank text.
std::string orDash(std::string_view s);
// The last n lines of a text, trailing line feeds dropped.
std::string tail(std::string_view s, size_t n);

}  // namespace tarn::ctl
