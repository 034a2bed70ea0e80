#pragma once
// The lint engines, one row each: the engine's name, the tool that runs it,
// the arguments that stand for an empty extra-argument text, how its command
// line is built and how its output is read. The rows are in run order. Every
// list of engines, every check of an engine name and every per-engine choice
// reads this table, so another engine is one more row.
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/diag/diag.hpp"

namespace tarn::engines {

using Args = std::vector<std::string>;

// Pieces the command-line builders (here and the compile lines) share.
// Appends `more` to `args`.
void AddAll(Args& args, const Args& more);
// "-I<dir>". Without a working folder a bare "-I" would swallow the next
// argument as the include folder, so the switch is left out then.
void AddInclude(Args& args, const std::string& dir);

// What a command-line builder is given; the caller has checked that the tool
// is found and appends the files itself.
struct Call {
  std::string Exe;      // the tool's executable
  std::string Version;  // the tool's version line as detected; may be empty
  std::string Dir;      // working folder; empty: none
  std::string Top;      // top module; empty: none
  Args Extra;           // the user's extra arguments, split
  Args Defaults;        // the row's DefaultArgs, split
};

using CommandFn = Args (*)(const Call&);
using ParseFn = diag::List (*)(std::string_view output, const std::filesystem::path& workDir,
                               std::string_view label);

struct Engine {
  std::string Key;          // engine name, compared exactly
  std::string Name;         // display name
  std::string ToolKey;      // the engine's tool in the detected set
  std::string Description;  // one line
  std::string DefaultArgs;  // what an empty extra-argument field stands for
  bool Default = false;     // runs when no engine is named
  CommandFn Command = nullptr;
  ParseFn Parse = nullptr;
};

// Every engine, in run order.
std::span<const Engine> All();
// The row of an engine name (exact comparison); null when there is none.
const Engine* Find(std::string_view key);
// Every engine name in run order.
std::vector<std::string> Names();
// The engines run when nothing names any, in run order.
std::vector<std::string> DefaultNames();
// The names as messages and reports list them: the engines that run only
// when named first, then the default ones, each in run order (iverilog,
// verilator, verible, slang).
std::vector<std::string> ListedNames();
// ListedNames joined by ", ".
std::string ListText();
// The default engines as a choice: "verilator, verible or slang".
std::string DefaultChoiceText();

// The findings in a tool's output, read by the parser of the engine whose
// name matches `engine` in any case; none for any other name.
diag::List Parse(std::string_view engine, std::string_view output, const std::filesystem::path& workDir,
                 std::string_view label);

// Module-private, visible for tests.
// The major number of a Verilator version line ("Verilator 5.020 2024-01-01"
// gives 5); 0 when it holds none.
int verilatorMajor(std::string_view version);

}  // namespace tarn::engines
