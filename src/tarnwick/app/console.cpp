#include "tarnwick/app/console.hpp"

#include <cerrno>

#include "core/textutil/json.hpp"

namespace tarn::app {

void Console::noteError() {
  if (!outErr_) outErr_ = systemError(errno != 0 ? errno : EIO);
}

void Console::out(std::string_view s) {
  if (s.empty()) return;
  errno = 0;
  if (std::fwrite(s.data(), 1, s.size(), out_) != s.size()) noteError();
}

void Console::line(std::string_view s) {
  out(s);
  out("\n");
}

void Console::err(std::string_view s) {
  (void)std::fwrite(s.data(), 1, s.size(), err_);
  (void)std::fflush(err_);
}

std::optional<Error> Console::flush() {
  errno = 0;
  if (std::fflush(out_) != 0 || std::ferror(out_)) noteError();
  return outErr_;
}

bool emitJSON(Console& con, const nlohmann::ordered_json& doc) {
  auto text = textutil::ToJson(doc, textutil::JsonOptions{.indented = true, .trailingNewline = true});
  if (text) {
    con.out(*text);
    // A full disk or a closed pipe often shows only when the buffer goes out.
    auto failed = con.flush();
    if (!failed) return true;
    text = fail(*failed);
  }
  con.errf("encode: {}\n", text.error().text());
  return false;
}

}  // namespace tarn::app
