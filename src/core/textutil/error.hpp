#pragma once
// The one error type of the code base. Errors are values (std::expected), never
// exceptions across modules. Texts are short English phrases without a final
// full stop, wrapped with context the way "read %s: %w" reads: the wrapped
// error's text ends the new one, and its cause code stays testable.
#include <expected>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>

namespace tarn {

struct Error {
  std::string message;
  // The underlying system error, kept through every wrap so a caller can ask
  // "was it a missing file?" without parsing text.
  std::error_code cause{};

  Error() = default;
  explicit Error(std::string msg, std::error_code c = {}) : message(std::move(msg)), cause(c) {}

  const std::string& text() const { return message; }

  // "<context>: <this text>", cause kept.
  Error wrap(std::string_view context) const {
    return Error(std::string(context) + ": " + message, cause);
  }

  bool is(std::errc e) const { return cause && cause == std::make_error_condition(e); }
};

// Error from an errno-style code: "<system text>" with the code as cause.
inline Error systemError(std::error_code ec) { return Error(ec.message(), ec); }
inline Error systemError(int err) { return systemError(std::error_code(err, std::generic_category())); }

template <typename... Args>
Error errorf(fmt::format_string<Args...> f, Args&&... args) {
  return Error(fmt::format(f, std::forward<Args>(args)...));
}

// Wraps with a formatted context: wrapf(err, "read {}", path) -> "read p: <err>".
template <typename... Args>
Error wrapf(const Error& err, fmt::format_string<Args...> f, Args&&... args) {
  return err.wrap(fmt::format(f, std::forward<Args>(args)...));
}

template <typename T = void>
using Expected = std::expected<T, Error>;

inline std::unexpected<Error> fail(Error e) { return std::unexpected<Error>(std::move(e)); }
template <typename... Args>
std::unexpected<Error> failf(fmt::format_string<Args...> f, Args&&... args) {
  return std::unexpected<Error>(Error(fmt::format(f, std::forward<Args>(args)...)));
}

}  // namespace tarn
