#pragma once
// The pieces of `tarnctl vcd` shared by its subcommands (info, signals, dump,
// stats, check). cmdVCD itself is declared in commands.hpp.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/textutil/error.hpp"
#include "tarnctl/cli.hpp"
#include "tarnctl/options.hpp"
#include "vcd/vcd.hpp"

namespace tarn::ctl {

class Run;

// The error a change handler returns to end a read early. Its cause is unique
// to it (operation_canceled), so callers recognise it with isStop() and never
// mistake a real failure for it.
const Error& errStop();
bool isStop(const Error& e);

// The subcommands in the order the messages list them.
inline constexpr std::string_view kVcdSubcommands = "info, signals, dump, stats, check";

struct VcdArgs {
  std::string sub;   // lower-cased subcommand
  std::string path;  // absolute path of the waveform file
  int code = 0;      // non-zero: a message was written, end with this code
};
VcdArgs vcdArgs(Run& r, const Options& o);

// The header, or nullopt after "tarnctl vcd: <err>" on standard error (exit 3).
std::optional<vcd::Header> probe(Run& r, const std::string& path);

// The end of a subcommand's text report: standard output is written out, and
// a report that did not reach it in full gives "tarnctl vcd <sub>: cannot
// write the report: <err>" and exit 3 instead of `code`.
int textReportDone(Run& r, std::string_view sub, int code);

// A tick count as a time for people: "1500ns" for 150 ticks of 10ns, or
// "150 ticks" without a known timescale. Never wraps: the product is taken in
// 128 bits.
std::string tickText(const vcd::Header& h, int64_t ticks);

// A time option's value as ticks of the file's timescale ("" gives 0).
Expected<int64_t> parseTick(const vcd::Header& h, std::string_view text, std::string_view option);

struct Selection {
  std::vector<vcd::Var> selected;
  std::vector<std::string> unmatched;
};
// The variables the patterns select, reading no further than the first change
// of a selected variable.
Expected<Selection> selectedVars(const std::string& path, const std::vector<std::string>& patterns);

// A value in the spelling "vcd", "bin", "dec" or "hex" (transitions dump).
std::string transitionValue(std::string_view value, int width, std::string_view spelling);
// Bits in a literal's base: "b" unchanged, "d" decimal, "h" "h"+HEX, "o" octal;
// "" when the bits hold x, z or ? or are no number of at most 64 bits.
std::string formatBits(std::string_view bits, std::string_view base);

// Sequence helpers of check.
struct CutSpec {
  std::string left, right;
  bool found = false;
};
CutSpec cutSpec(std::string_view s, char sep);
std::vector<std::string> splitValues(std::string_view s);
// "b", "d", "h", "o" or "" for a literal as the user wrote it.
std::string baseOf(std::string_view literal);
std::string sequenceDetail(const vcd::Header& h, const std::vector<vcd::WantedValue>& wanted,
                           const std::vector<std::string>& stepTexts, bool gaps, const vcd::SequenceMatch& m);

int vcdInfo(Run& r, const Options& o, const std::string& path);
int vcdSignals(Run& r, const Options& o, const std::string& path);
int vcdDump(Run& r, const Options& o, const std::string& path);
int vcdStats(Run& r, const Options& o, const std::string& path);
int vcdCheck(Run& r, const Options& o, const std::string& path);

}  // namespace tarn::ctl
