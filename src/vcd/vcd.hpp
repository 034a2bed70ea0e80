#pragma once
// Streaming reader of value change dump (VCD) files and what the vcd command
// does with their values: bit patterns, per-signal statistics and sequence
// checks.
//
// Every call opens the file, reads it once from the start through a 1 MiB
// buffer and closes it before returning; nothing is kept between calls, so
// dumps of any length are read in one pass with memory bounded by the header,
// the selection and the longest line. Analyze and a counting Extract (no
// handler) read the body of a large regular file in byte ranges side by side,
// one buffer per CPU the process may use (at most 16), and join the ranges in
// file order; a body with anything the ranges cannot settle alone (a comment over
// several lines, an error) is then read again in one pass, so results and
// messages are always those of the single pass.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/textutil/error.hpp"

namespace tarn::vcd {

// ---- Records ----------------------------------------------------------------

// The timescale as magnitude and unit ("s", "ms", "us", "ns", "ps", "fs").
// Magnitude 0 and an empty unit mean that the file's timescale is unknown.
struct Timescale {
  int64_t Magnitude = 0;
  std::string Unit;

  // Magnitude above 0 and a unit of the unit table.
  bool known() const;
  // "1ns", "10ps"; "-" when unknown.
  std::string String() const;
  // A duration as ticks of this timescale: a whole (signed) number is a tick
  // count as it stands; digits followed directly by a unit ("5ns", "2US") are
  // converted, with one tick taken as 1 ns when the timescale is unknown.
  // Results outside 64 bits are errors, never wrapped values.
  Expected<int64_t> Ticks(std::string_view duration) const;

  bool operator==(const Timescale&) const = default;
};

// One declared variable.
struct Var {
  std::string ID;    // identifier code used by the value changes
  std::string Path;  // scope names and the reference joined by "."
  std::string Name;  // the reference as written
  std::string Type;  // wire, reg, integer, real, ... (not checked)
  int Width = 0;     // bits, 1 .. kMaxWidth
  int64_t Msb = 0;   // left index of the range
  int64_t Lsb = 0;   // right index of the range

  bool operator==(const Var&) const = default;
};

// Widths above this many bits are refused as "bad $var width".
inline constexpr int64_t kMaxWidth = int64_t{1} << 24;

// The definitions section of one file.
struct Header {
  std::string Date;
  std::string Version;
  std::string TimescaleText;
  vcd::Timescale Timescale;
  std::vector<std::string> Comments;
  std::vector<Var> Vars;
};

// What one Extract gathered. On an error it holds what was gathered so far.
struct ExtractResult {
  // Absent when the file could not be opened or its header not read.
  std::optional<vcd::Header> Header;
  // Variables the patterns selected, in declaration order, each once.
  std::vector<Var> Selected;
  // Patterns that selected nothing, in the order given.
  std::vector<std::string> Unmatched;
  // Value changes of the file read (a code some selected variable declares,
  // inside the window): one per change line. A change of an identifier code
  // that several selected variables share is handed over once per variable
  // but counted once, as the file holds it once.
  int64_t Changes = 0;
  // Time of the last time line read, inside the window or not; 0 when none.
  int64_t LastTime = 0;
};

// Called once per value change handed over: time in ticks, identifier code as
// written, Path of the selected variable, value exactly as written ("1",
// "b1010", "r2.5"). The views are valid only during the call. Returning an
// error ends the read; Extract then returns that very error (text and cause
// unchanged), so a caller can stop early with an error of its own.
using ChangeFunc = std::function<Expected<>(int64_t time, std::string_view code,
                                            std::string_view path, std::string_view value)>;

struct ExtractOutcome {
  ExtractResult result;
  std::optional<Error> error;  // none: the whole file was read
};

// ---- Reader -------------------------------------------------------------------

// Reads the definitions section up to and including "$enddefinitions".
Expected<Header> Probe(const std::string& path);

// Reads the header, selects variables by the patterns (an empty list selects
// every variable; an empty pattern selects nothing and is not reported; a
// pattern with "*" or "?" is a glob over the whole dotted path, else it must
// equal the path), then streams the body and hands every change of a selected
// variable whose time t satisfies start <= t and (end == 0 or t <= end) to the
// handler (which may be empty: the changes are then only counted).
ExtractOutcome Extract(const std::string& path, const std::vector<std::string>& patterns,
                       int64_t start, int64_t end, const ChangeFunc& handler);

// The number a value text stands for: "0"/"1", "b..." (binary, "_" skipped),
// "r..." (a finite real). Anything else, x/z bits and values whose number is
// not finite among them, is not numeric.
std::optional<double> ParseValue(std::string_view value);

// ---- Values, statistics and sequences ------------------------------------------

// One value change of one signal.
struct Change {
  int64_t Time = 0;
  std::string Value;
  bool operator==(const Change&) const = default;
};

// One expected value of a sequence: the literal as the user wrote it and its
// bit pattern from ParseLiteral.
struct WantedValue {
  std::string Text;
  std::string Pattern;
};

// One matched value of a sequence.
struct SequenceStep {
  std::string Want;  // the wanted value's Text
  std::string Got;   // the change's value as written
  int64_t Time = 0;
  bool operator==(const SequenceStep&) const = default;
};

struct SequenceMatch {
  bool OK = false;
  std::vector<SequenceStep> Steps;
  int FailIndex = -1;   // first wanted value not met; -1 when none failed
  int64_t Time = 0;     // strict failure: time of the breaking change; else last change's time
  std::string Got;      // strict failure: the breaking change's value as written
  std::string GotBits;  // strict failure: its bit string
  int Skipped = 0;      // gap mode: changes passed over between matched values
  int Changes = 0;      // number of changes given
};

// Statistics of one variable over a whole file.
struct Stats {
  std::string Signal;
  int Width = 0;
  int64_t Transitions = 0;  // changes handed over, initial and repeated values included
  int64_t First = 0;
  int64_t Last = 0;
  int64_t Scanned = 0;  // the file's LastTime
  bool Numeric = false;
  double Min = 0;
  double Max = 0;
  // Integer vectors wider than 53 bits, whose values a double cannot hold
  // exactly (a 64-bit counter): the smallest and largest value with all its
  // decimal digits; Min and Max then hold the nearest doubles. Empty for
  // narrower variables and for a bound that a real value set.
  std::string MinExact;
  std::string MaxExact;
  int64_t HighTicks = 0;  // 1-bit variables only
  int64_t LowTicks = 0;   // 1-bit variables only
  int64_t XZ = 0;
};

// A value as written in the file as a lower-case bit string of exactly `width`
// bits (shorter values are filled on the left: with x or z for a lone x or z,
// else with 0).
Expected<std::string> ValueBits(std::string_view value, int width);

// A literal as a user writes it ("4'b10x?", "8'hff", "255", "x") as a bit
// pattern of exactly `width` bits in which "?" stands for any bit.
Expected<std::string> ParseLiteral(std::string_view literal, int width);

// Same length and, place by place, "?" in the pattern or the same character
// without regard to case.
bool BitsMatch(std::string_view pattern, std::string_view bits);

struct AnalyzeOutcome {
  ExtractResult result;
  std::vector<Stats> stats;    // one per selected variable; empty on an error
  std::optional<Error> error;
};

// Per-signal statistics over the whole file for the selected variables.
AnalyzeOutcome Analyze(const std::string& path, const std::vector<std::string>& patterns);

struct SignalTrace {
  vcd::Var Var;
  std::vector<Change> Changes;  // a change equal (as written) to the one before is dropped
};

// The changes of the one variable that `pattern` selects, inside the window.
Expected<SignalTrace> SignalChanges(const std::string& path, const std::string& pattern,
                                    int64_t start, int64_t end);

struct SequenceOutcome {
  SequenceMatch match;
  std::optional<Error> error;
};

// Whether the changes take the wanted values in order (anywhere from the first
// match on; in strict mode with no other change between matched values).
SequenceOutcome MatchSequence(const std::vector<Change>& changes,
                              const std::vector<WantedValue>& wanted, int width, bool allowGaps);

// "%q" as messages write it (textutil::Quote, the one quoting rule).
std::string Quote(std::string_view s);

// Text of the file shown as it stands in a message or a text report (a
// keyword, a path, a value): only control characters and bytes that are not
// UTF-8 are escaped as Quote escapes them, no quotes added, so a binary or
// hostile file cannot garble the terminal or move its cursor.
std::string Printable(std::string_view s);

}  // namespace tarn::vcd
