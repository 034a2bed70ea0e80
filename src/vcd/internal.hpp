#pragma once
// Module-private pieces shared by the reader and the value functions.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vcd/vcd.hpp"

namespace tarn::vcd::detail {

// Blank, tab, line feed, vertical tab, form feed, carriage return. One
// comparison for the usual printable character.
constexpr bool isSpace(char c) {
  return static_cast<unsigned char>(c) <= ' ' && (c == ' ' || (c >= '\t' && c <= '\r'));
}

constexpr std::string_view trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && isSpace(s[b])) ++b;
  while (e > b && isSpace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

constexpr char lowerChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

class PartSink;

// Receives the changes of one extraction by the index of the selected
// variable, so callers that keep per-variable state index it by number instead
// of looking up a path for every change.
class Sink {
 public:
  virtual ~Sink() = default;
  // Called once the selection is known, before the body is read; an error
  // ends the extraction there (the result then has its header and selection).
  virtual Expected<> selected(const ExtractResult&) { return {}; }
  // One change of Selected[index] inside the window.
  virtual Expected<> change(int64_t time, std::string_view code, size_t index,
                            std::string_view value) = 0;
  // A sink that never fails says so, and then gets its changes here instead
  // (no error value to build and check for each of millions of changes).
  virtual bool infallible() const { return false; }
  virtual void observe(int64_t /*time*/, size_t /*index*/, std::string_view /*value*/) {}

  // A sink whose result can be gathered in parts, one per byte range of the
  // body read side by side, gives a fresh part here (null: the body is read
  // in one pass) ...
  virtual std::unique_ptr<PartSink> part() { return nullptr; }
  // ... with about this many bytes of its own, so the reader can bound the
  // memory of all parts together ...
  virtual size_t partBytes() const { return 0; }
  // ... and takes the parts back in file order. `time` is the time the
  // ranges before this one ended with (0 before any time line); the part's
  // changes before its own first time line came at that time and count only
  // when `before` says that time was inside the window.
  virtual void fold(PartSink& /*part*/, int64_t /*time*/, bool /*before*/) {}
};

// The changes of one range of the body (see Sink::part). Changes before the
// range's first time line come with time 0, as the time is not known yet;
// timed() says that the first time line has been read and the changes carry
// their times from then on.
class PartSink : public Sink {
 public:
  Expected<> change(int64_t time, std::string_view, size_t index, std::string_view value) final {
    observe(time, index, value);
    return {};
  }
  bool infallible() const final { return true; }
  virtual void timed() = 0;
};

// The number of ranges the body of a dump is read in side by side, from
// TARN_VCD_WORKERS when it holds a whole number (0: one pass, as ever; N: N
// ranges, however small the file), else from the body's size and the CPUs
// the process may run on (its affinity mask). 0 means one pass. The variable
// is for tests and measurements.
size_t bodyWorkers(uint64_t bodyBytes, size_t partBytes);

// Extract with a Sink (null: changes are only counted).
ExtractOutcome extractWith(const std::string& path, const std::vector<std::string>& patterns,
                           int64_t start, int64_t end, Sink* sink);

// Whole-path glob of the signal selections: "*" any run of characters but
// "/", "?" one such character, "[...]" a class ("^" negates, "a-z" ranges),
// "\" quotes the next character (so "[\]]" names a "]"). A malformed
// pattern matches nothing. Unlike textutil::GlobMatch, which the source
// exclusions use and where "\" is an ordinary character, this one escapes.
bool escapedGlobMatch(std::string_view pattern, std::string_view name);

}  // namespace tarn::vcd::detail
