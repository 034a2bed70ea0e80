#pragma once
// The settable configuration keys of "tarnctl config" and their checks.
#include <optional>
#include <span>
#include <string_view>

#include "core/config/config.hpp"
#include "core/textutil/error.hpp"
#include "tarnctl/report.hpp"

namespace tarn::ctl {

// The 28 settable keys, in the order "config keys" lists them.
std::span<const std::string_view> settableKeys();

// Checks and stores one value; the refusal as an error, the record unchanged.
Expected<void> configSet(config::Config& c, std::string_view key, std::string_view value);

// The configuration's JSON form (the file's text, parsed).
Json configJSON(const config::Config& c);
// The value at a dotted path of the configuration's JSON form.
std::optional<Json> configGet(const config::Config& c, std::string_view key);

// True when a status query on the path succeeds and it is not a folder.
bool fileExists(const std::filesystem::path& p);

}  // namespace tarn::ctl
