// JSON encodings and the report-writing exit code.
#include "tarnctl/report.hpp"

#include <cerrno>

#include <fmt/format.h>

#include "core/textutil/json.hpp"

namespace tarn::ctl {

// The two encoders differ only in escapeHTML; both indent and end with a line feed.
Expected<std::string> encodeJSON(const Json& v) {
  return textutil::ToJson(v, textutil::JsonOptions{.indented = true, .escapeHTML = false, .trailingNewline = true});
}

Expected<std::string> jsonIndent(const Json& v) {
  return textutil::ToJson(v, textutil::JsonOptions{.indented = true, .escapeHTML = true, .trailingNewline = true});
}

std::optional<Error> writeAll(std::FILE* f, std::string_view s) {
  // Empty input writes nothing and is not an error.
  if (s.empty()) return std::nullopt;
  // A short fwrite count is an error; EIO stands in when errno was left at zero.
  if (std::fwrite(s.data(), 1, s.size(), f) != s.size()) return systemError(errno ? errno : EIO);
  return std::nullopt;
}

int encodeOrTool(const std::optional<Error>& writeErr, int code) {
  if (!writeErr) return code;
  std::string msg = fmt::format("tarnctl: cannot write the report: {}\n", writeErr->text());
  // The write to standard error is not checked; exit code 3 replaces `code` whatever it was.
  std::fwrite(msg.data(), 1, msg.size(), stderr);
  return 3;
}

}  // namespace tarn::ctl
