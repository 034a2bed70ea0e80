// The detected tool set and its questions.
#include "core/tools/toolset.hpp"

#include <algorithm>

namespace tarn::tools {

// Returns a copy of the stored Tool; an absent key gives a default Tool with an empty Key, while
// the null-Set form below keeps the key.
Tool Set::Get(std::string_view key) const {
  auto it = Tools.find(std::string(key));
  if (it == Tools.end()) return Tool{};
  return it->second;
}

bool Set::Found(std::string_view key) const {
  auto it = Tools.find(std::string(key));
  return it != Tools.end() && it->second.Found;
}

// A found tool marked Unsupported answers true to Found but false here; an absent key answers
// false to both.
bool Set::Usable(std::string_view key) const {
  auto it = Tools.find(std::string(key));
  return it != Tools.end() && it->second.Found && !it->second.Unsupported;
}

bool Set::CanVerilatorSimulate() const { return Found("verilator") && Found("make"); }

// Walks ToolKeys first so the result follows detection order, then the map's other entries in
// ascending key order. The find skips keys already visited, so no tool is listed twice, and a key
// with no map entry is never reported.
std::vector<Tool> Set::MissingRequired() const {
  std::vector<Tool> out;
  auto missing = [](const Tool& t) { return !t.Found && !t.Optional; };
  const auto& keys = ToolKeys();
  for (auto key : keys) {
    auto it = Tools.find(std::string(key));
    if (it != Tools.end() && missing(it->second)) out.push_back(it->second);
  }
  for (const auto& [key, tool] : Tools) {
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
    if (missing(tool)) out.push_back(tool);
  }
  return out;
}

// iverilog alone is enough to build, without vvp; Found ignores Unsupported, so an unsupported
// iverilog still counts.
bool Set::CanBuild() const { return Found("iverilog") || CanVerilatorSimulate(); }

bool Set::CanSimulate() const { return (Found("vvp") && Found("iverilog")) || CanVerilatorSimulate(); }

std::vector<std::string> Set::UnsupportedTools() const {
  std::vector<std::string> out;
  for (const auto& [key, tool] : Tools)
    if (tool.Unsupported) out.push_back(key);
  std::sort(out.begin(), out.end());
  return out;
}

// A null Set gives a Tool with Key filled in and Found false, so a caller can still name the tool
// it lacks.
Tool Get(const Set* s, std::string_view key) {
  if (!s) {
    Tool t;
    t.Key = std::string(key);
    return t;
  }
  return s->Get(key);
}

bool Found(const Set* s, std::string_view key) { return s && s->Found(key); }
bool Usable(const Set* s, std::string_view key) { return s && s->Usable(key); }
bool CanVerilatorSimulate(const Set* s) { return s && s->CanVerilatorSimulate(); }

std::vector<Tool> MissingRequired(const Set* s) {
  if (!s) return {};
  return s->MissingRequired();
}

std::vector<std::string> UnsupportedTools(const Set* s) {
  if (!s) return {};
  return s->UnsupportedTools();
}

// ordered_json keeps insertion order, so the five fixed keys always come first in this order; a
// found tool with nothing extra dumps exactly five fields.
nlohmann::ordered_json ToJson(const Tool& t) {
  nlohmann::ordered_json j;
  j["key"] = t.Key;
  j["name"] = t.Name;
  j["path"] = t.Path;
  j["version"] = t.Version;
  j["found"] = t.Found;
  if (!t.Err.empty()) j["error"] = t.Err;
  if (t.Optional) j["optional"] = true;
  if (t.Unsupported) j["unsupported"] = true;
  if (!t.UnsupportedReason.empty()) j["unsupportedReason"] = t.UnsupportedReason;
  if (!t.Note.empty()) j["note"] = t.Note;
  return j;
}

}  // namespace tarn::tools
