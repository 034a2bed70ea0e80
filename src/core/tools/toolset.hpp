#pragma once
// The tool set: what detection found of the outside tools, and the questions
// every later step asks of it instead of searching again.
//
// A Set may be absent (no detection yet): the free functions below take a
// pointer and answer for a null Set as for one in which no tool is found.
#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarn::tools {

// The eleven tool keys, in detection order: the keys of the detection table
// (detect.cpp), which is the one list of tools.
const std::vector<std::string_view>& ToolKeys();

// One detected tool.
struct Tool {
  std::string Key;                // tool key
  std::string Name;               // display name
  std::string Path;               // executable found; empty when not found
  std::string Version;            // cleaned first line of the version output
  bool Found = false;
  std::string Err;                // why not found, or why the configured path was not used
  bool Optional = false;          // a missing optional tool is not reported as missing
  bool Unsupported = false;       // found, but cannot run on this system
  std::string UnsupportedReason;
  std::string Note;               // the C++ compiler was replaced, or the version could not be read

  friend bool operator==(const Tool&, const Tool&) = default;
};

// The outcome of one detection.
struct Set {
  std::string ExeDir;                 // program folder detection ran for; empty when unknown
  std::map<std::string, Tool> Tools;  // one entry per tool key

  // The Tool stored under the key; an empty Tool (Key empty) when absent.
  Tool Get(std::string_view key) const;
  bool Found(std::string_view key) const;
  // Found and not marked unsupported.
  bool Usable(std::string_view key) const;
  // Both verilator and make are found.
  bool CanVerilatorSimulate() const;
  // A design can be built: iverilog is found, or verilator with make.
  bool CanBuild() const;
  // A built design can be run: vvp with iverilog, or verilator with make.
  bool CanSimulate() const;
  // Tools that are neither found nor optional (tool-table order, then the rest).
  std::vector<Tool> MissingRequired() const;
  // Keys of the tools marked unsupported, in ascending byte order.
  std::vector<std::string> UnsupportedTools() const;
};

// Null-tolerant forms. Get on a null Set gives a Tool with only Key set.
Tool Get(const Set* s, std::string_view key);
bool Found(const Set* s, std::string_view key);
bool Usable(const Set* s, std::string_view key);
bool CanVerilatorSimulate(const Set* s);
std::vector<Tool> MissingRequired(const Set* s);
std::vector<std::string> UnsupportedTools(const Set* s);

// The JSON form of a tool: keys "key", "name", "path", "version", "found",
// then "error", "optional", "unsupported", "unsupportedReason", "note" only
// when not empty/false.
nlohmann::ordered_json ToJson(const Tool& t);

}  // namespace tarn::tools
