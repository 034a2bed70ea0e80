#pragma once
// The two report forms of --lint-cli (tarnctl's lint report uses the same keys).
#include <string>

#include <nlohmann/json.hpp>

#include "core/lint/lint.hpp"
#include "tarnwick/app/console.hpp"

namespace tarn::app {

// The JSON document: dir, top, files, summary, the three counts, one record
// per engine and the merged findings. The lists "engines", "diagnostics" and
// "problems" are null when empty.
nlohmann::ordered_json buildJSONReport(const lint::Report& rep, const std::string& top);

// The text table; `quiet` leaves out everything but the finding lines.
void printTextReport(Console& con, const lint::Report& rep, const std::string& top, bool quiet);

}  // namespace tarn::app
