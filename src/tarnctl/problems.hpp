#pragma once
// Findings in reports: the JSON "problem" records and the text table.
#include <vector>

#include "core/diag/diag.hpp"
#include "tarnctl/report.hpp"

namespace tarn::ctl {

class Run;

// "Note", "Warning", "Error", or "Info" for anything else.
std::string_view severityWord(diag::Severity s);

// The JSON record of one finding.
Json problemJSON(const diag::Diagnostic& d);
// One record per finding, in order; an empty list is [] (never null).
Json problemsFrom(const diag::List& list);
// The findings table on standard output (also under --quiet); at most `max`
// rows when max >= 1.
void printProblems(Run& r, const diag::List& list, int64_t max);

}  // namespace tarn::ctl
