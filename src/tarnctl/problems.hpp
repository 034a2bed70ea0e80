#pragma once
// The findings table of the text reports.
#include <cstdint>
#include <string_view>

#include "core/diag/diag.hpp"

namespace tarn::ctl {

class Run;

// The findings table on standard output (also under --quiet); at most `max`
// rows when max >= 1. A table that leaves rows out says so, followed by
// `hint` in parentheses (how this command shows the rest) when not empty.
void printProblems(Run& r, const diag::List& list, int64_t max, std::string_view hint);

}  // namespace tarn::ctl
