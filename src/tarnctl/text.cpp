// Text helpers of the reports.
#include "tarnctl/text.hpp"

#include <vector>

#include "core/textutil/textutil.hpp"

namespace tarn::ctl {

std::string orDash(std::string_view s) {
  // A text that is not blank is returned untrimmed.
  return textutil::TrimSpace(s).empty() ? std::string("-") : std::string(s);
}

std::string tail(std::string_view s, size_t n) {
  while (!s.empty() && s.back() == '\n') s.remove_suffix(1);
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (true) {
    auto nl = s.find('\n', start);
    lines.push_back(s.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  // With n of 0 the loop copies nothing and the result is empty.
  size_t from = lines.size() > n ? lines.size() - n : 0;
  std::string out;
  for (size_t i = from; i < lines.size(); ++i) {
    if (i > from) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace tarn::ctl
