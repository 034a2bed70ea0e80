#pragma once
// The findings table of the text reports.
#include <cstdint>

#include "core/diag/diag.hpp"

namespace tarn::ctl {

class Run;

// The findings table on standard output (also under --quiet); at most `max`
// rows when max >= 1.
void printProblems(Run& r, const diag::List& list, int64_t max);

}  // namespace tarn::ctl
