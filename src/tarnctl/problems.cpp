// The findings table of the text reports.
#include "tarnctl/problems.hpp"

#include <fmt/format.h>

#include "core/textutil/textutil.hpp"
#include "tarnctl/run.hpp"

namespace tarn::ctl {

void printProblems(Run& r, const diag::List& list, int64_t max, std::string_view hint) {
  if (list.empty()) return;
  size_t rows = list.size();
  if (max >= 1 && static_cast<uint64_t>(max) < list.size()) rows = static_cast<size_t>(max);
  r.outf("{:<7} {:<38} {:<16} {:<18} {}\n", "SEV", "LOCATION", "CODE", "ENGINES", "MESSAGE");
  // The place and the message quote file names and source text: escaped, so
  // each finding stays one row and nothing in it acts on a terminal.
  using textutil::Printable;
  for (size_t i = 0; i < rows; ++i) {
    const auto& d = list[i];
    r.outf("{:<7} {:<38} {:<16} {:<18} {}\n", diag::Short(d.Severity),
           textutil::TruncateMiddle(Printable(d.Location()), 38), textutil::TruncateMiddle(Printable(d.Code), 16),
           textutil::TruncateMiddle(d.EngineLabel(), 18), Printable(d.Message));
  }
  if (rows < list.size()) {
    r.outf("... {} more finding(s) omitted{}\n", list.size() - rows,
           hint.empty() ? std::string() : fmt::format(" ({})", hint));
  }
}

}  // namespace tarn::ctl
