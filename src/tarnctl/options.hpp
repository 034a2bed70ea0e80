#pragma once
// The parsed command line of one tarnctl command: every value given for every
// option, in order, and the positional arguments.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/textutil/error.hpp"

namespace tarn::ctl {

struct Command;

struct Options {
  // Every value given per option name ("--dir"); a flag stores "1" per use.
  std::map<std::string, std::vector<std::string>, std::less<>> values;
  std::vector<std::string> args;
  const Command* cmd = nullptr;

  bool has(std::string_view name) const;
  // The last value given; "" when the option was not given. Not trimmed.
  std::string str(std::string_view name) const;
  // Every value of every occurrence, split at ",", trimmed, empty items dropped.
  std::vector<std::string> list(std::string_view name) const;
  // The last value, trimmed, as a signed decimal 64-bit integer; `def` when
  // not given or blank.
  Expected<int64_t> intValue(std::string_view name, int64_t def) const;
};

// Parses the arguments after the command word against the command's options
// followed by the common ones (--json, --quiet, --help).
Expected<Options> parseOptions(const Command& cmd, const std::vector<std::string>& args);

}  // namespace tarn::ctl
