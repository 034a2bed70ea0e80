// Findings as JSON report records.
#include "core/diag/json.hpp"

namespace tarn::diag {

// Builds one finding's JSON record by inserting keys in a fixed sequence into an ordered object;
// ProblemsJson below runs each finding of a list through it in turn.
nlohmann::ordered_json ProblemJson(const Diagnostic& d) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["file"] = d.File;
  j["abs"] = d.Abs;
  j["line"] = d.Line;
  j["column"] = d.Col;
  j["severity"] = String(d.Severity);
  if (!d.Code.empty()) j["code"] = d.Code;
  // EngineLabel can name several engines that reported the same finding, such as
  // "iverilog+verilator+verible".
  j["engines"] = d.EngineLabel();
  j["message"] = d.Message;
  return j;
}

nlohmann::ordered_json ProblemsJson(const List& list) {
  nlohmann::ordered_json arr = nlohmann::ordered_json::array();
  for (const auto& d : list) arr.push_back(ProblemJson(d));
  return arr;
}

}  // namespace tarn::diag
