#include "tarnwick/app/console.hpp"

#include "core/platform/platform.hpp"
#include "core/textutil/json.hpp"

namespace tarn::app {

namespace {
constexpr std::size_t kOutBuffer = 4096;
}  // namespace

void Console::out(std::string_view s) {
  buf_.append(s);
  if (buf_.size() >= kOutBuffer) (void)flush();
}

void Console::line(std::string_view s) {
  out(s);
  out("\n");
}

void Console::err(std::string_view s) {
  // Problems follow what the report said before them.
  (void)flush();
  (void)platform::putStderr(s);
}

std::optional<Error> Console::flush() {
  if (!buf_.empty()) {
    auto failed = platform::putStdout(buf_);
    if (failed && !outErr_) outErr_ = std::move(failed);
    buf_.clear();
  }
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
