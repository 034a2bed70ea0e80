#pragma once
// Small text helpers shared by the tarnctl reports.
#include <string>
#include <string_view>

namespace tarn::ctl {

std::string_view trimSpace(std::string_view s);
// A double-quoted text with backslash escapes, as reports print names.
std::string goQuote(std::string_view s);
// At most n bytes: the head, "..." and the tail of a longer text.
std::string truncateMiddle(std::string_view s, size_t n);
// "-" for an empty or blank text.
std::string orDash(std::string_view s);
// The last n lines of a text, trailing line feeds dropped.
std::string tail(std::string_view s, size_t n);
// Everything before the first line feed.
std::string firstLine(std::string_view s);

}  // namespace tarn::ctl
