#pragma once
// Output of the command-line modes: reports on standard output, problems on
// standard error, and the write error of standard output kept for the end,
// so a report that did not reach its file or pipe is not taken for success.
#include <string>
#include <optional>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "core/textutil/error.hpp"

namespace tarn::app {

class Console {
 public:
  Console() = default;
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
  ~Console() { (void)flush(); }

  void out(std::string_view s);
  template <typename... Args>
  void outf(fmt::format_string<Args...> f, Args&&... args) {
    out(fmt::format(f, std::forward<Args>(args)...));
  }
  // The text followed by a line feed.
  void line(std::string_view s);

  // Standard error, written at once.
  void err(std::string_view s);
  template <typename... Args>
  void errf(fmt::format_string<Args...> f, Args&&... args) {
    err(fmt::format(f, std::forward<Args>(args)...));
  }

  // Writes out what standard output still buffers; the first write error
  // since the start, if any (a full disk often shows only here).
  std::optional<Error> flush();

 private:
  std::string buf_;  // standard output, written out at 4096 bytes and at flush
  std::optional<Error> outErr_;
};

// Writes one JSON document to standard output, indented by two blanks, with
// a final line feed. True when it reached its file or pipe; otherwise
// "encode: <error>" goes to standard error.
bool emitJSON(Console& con, const nlohmann::ordered_json& doc);

}  // namespace tarn::app
