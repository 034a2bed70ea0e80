#pragma once
// Findings in JSON reports: one record per finding, keys in this order:
// "file", "abs", "line", "column", "severity" ("Note", "Warning", "Error",
// "Info"), "code" (left out when empty), "engines" (EngineLabel), "message".
#include <nlohmann/json.hpp>

#include "core/diag/diag.hpp"

namespace tarn::diag {

nlohmann::ordered_json ProblemJson(const Diagnostic& d);
// One record per finding, in order; an empty list is [] (never null).
nlohmann::ordered_json ProblemsJson(const List& list);

}  // namespace tarn::diag
