#pragma once
// The settable configuration keys: one value at a time, given as text (the
// console's `config` command, and any front end that edits one setting), read
// back by dotted path. A value is checked by the same rules the load repairs
// with (Rules), so what is stored is what the next load keeps.
#include <optional>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/config/config.hpp"
#include "core/textutil/error.hpp"

namespace tarn::config {

// The 28 settable keys, in the order they are listed. "tools.<tool>",
// "env.<tool>" and "lint.args.<engine>" stand for one entry of that map.
std::span<const std::string_view> SettableKeys();

// Checks the text and stores it under the key; on refusal the record is
// unchanged and the error says
// why: the kind's text ("%s expects a whole number, got %q", "%s expects true
// or false, got %q"), the key's own check, or the load rule the value breaks
// ("%s expects <rule>, got <value>").
Expected<void> SetValue(Config& c, std::string_view key, std::string_view value);

// The configuration's JSON form (the file's text, parsed).
nlohmann::ordered_json ToJsonValue(const Config& c);
// The value at a dotted path of that form (any path, not only the settable
// keys); nothing when a part is missing or would look inside a non-object.
std::optional<nlohmann::ordered_json> GetValue(const Config& c, std::string_view key);

}  // namespace tarn::config
