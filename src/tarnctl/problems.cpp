#include "tarnctl/problems.hpp"

#include <fmt/format.h>

#include "tarnctl/run.hpp"
#include "tarnctl/text.hpp"

namespace tarn::ctl {

std::string_view severityWord(diag::Severity s) {
  switch (s) {
    case diag::Severity::Note: return "Note";
    case diag::Severity::Warning: return "Warning";
    case diag::Severity::Error: return "Error";
    default: return "Info";
  }
}

namespace {

std::string_view severityLetter(diag::Severity s) {
  switch (s) {
    case diag::Severity::Note: return "N";
    case diag::Severity::Warning: return "W";
    case diag::Severity::Error: return "E";
    default: return "I";
  }
}

}  // namespace

Json problemJSON(const diag::Diagnostic& d) {
  Json j = Json::object();
  j["file"] = d.File;
  j["abs"] = d.Abs;
  j["line"] = d.Line;
  j["column"] = d.Col;
  j["severity"] = severityWord(d.Severity);
  if (!d.Code.empty()) j["code"] = d.Code;
  j["engines"] = d.EngineLabel();
  j["message"] = d.Message;
  return j;
}

Json problemsFrom(const diag::List& list) {
  Json arr = Json::array();
  for (const auto& d : list) arr.push_back(problemJSON(d));
  return arr;
}

void printProblems(Run& r, const diag::List& list, int64_t max) {
  if (list.empty()) return;
  size_t rows = list.size();
  if (max >= 1 && static_cast<uint64_t>(max) < list.size()) rows = static_cast<size_t>(max);
  r.outf("{:<7} {:<38} {:<16} {:<18} {}\n", "SEV", "LOCATION", "CODE", "ENGINES", "MESSAGE");
  for (size_t i = 0; i < rows; ++i) {
    const auto& d = list[i];
    r.outf("{:<7} {:<38} {:<16} {:<18} {}\n", severityLetter(d.Severity), truncateMiddle(d.Location(), 38),
           truncateMiddle(d.Code, 16), truncateMiddle(d.EngineLabel(), 18), d.Message);
  }
  if (rows < list.size()) {
    r.outf("... {} more finding(s) omitted (--max N raises the limit)\n", list.size() - rows);
  }
}

}  // namespace tarn::ctl
