#pragma once
// JSON documents and report plumbing shared by every command.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/textutil/error.hpp"

namespace tarn::ctl {

// Reports keep their keys in the order the code inserts them.
using Json = nlohmann::ordered_json;

// Two blanks of indentation, "<", ">" and "&" as they are, a final line feed.
Expected<std::string> encodeJSON(const Json& v);
// Two blanks of indentation with "<", ">" and "&" escaped, a final line feed
// (reports written to files).
Expected<std::string> jsonIndent(const Json& v);

// Writes all bytes; the error when the stream refused them.
std::optional<Error> writeAll(std::FILE* f, std::string_view s);

// The exit code when the report was written, else 3 with
// "tarnctl: cannot write the report: <err>" on standard error.
int encodeOrTool(const std::optional<Error>& writeErr, int code);

}  // namespace tarn::ctl
