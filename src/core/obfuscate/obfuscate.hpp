#pragma once
// Obfuscation wrapper: hands out a Verilog source with its identifiers
// replaced, and gets the readable source back later. The renaming is done by
// verible-verilog-obfuscate, which streams the file from its standard input
// to its standard output and keeps a translation map beside the copy; this
// module picks the file names, refuses requests that would leave a copy that
// can no longer be restored, and cleans up after a failed run. Its refusals
// are whole sentences with the advice after a blank line, meant to be shown
// as they are. An output file that exists already is replaced as a whole
// (platform::replaceFile): a write-protected one, or one whose owner could
// not be kept, is refused before the tool runs ("writing failed: ...").
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/textutil/error.hpp"

namespace tarn::obfuscate {

struct Options {
  bool PreserveInterface = false;  // keep module, port and parameter names
};

// Filled by every call, also when it fails.
struct Result {
  std::string In;    // the path given (the source, or the copy for a restore)
  std::string Out;   // the file written: the obfuscated copy or the restored file
  std::string Map;   // the translation map
  std::int64_t Bytes = 0;             // size of Out after success
  std::vector<std::string> Warnings;  // the tool's non-blank error-output lines on success
};

using Outcome = std::pair<Result, std::optional<Error>>;

// ".v", ".sv", ".vh", ".svh" in any case.
bool IsVerilogSource(std::string_view path);

// top.sv -> top_obf.sv (in the source's cleaned folder).
std::string ObfuscatedPath(std::string_view path);
// The path with its extension replaced by ".map" (top_obf.sv -> top_obf.map).
std::string MapPath(std::string_view path);
// top_obf.sv -> top_restored.sv, other.sv -> other_restored.sv.
std::string RestoredPath(std::string_view path);

// Writes the obfuscated copy and its map beside the source. `env`: the whole
// environment of the tool ("NAME=value"); empty inherits ours.
Outcome Obfuscate(const std::string& tool, const std::string& source, const Options& opts,
                  const std::vector<std::string>& env);
// Writes the restored file beside the obfuscated copy, using the copy's map.
Outcome Restore(const std::string& tool, const std::string& obfuscated, const std::vector<std::string>& env);

}  // namespace tarn::obfuscate
