#pragma once
// tarnctl's vocabulary: the command catalogue, the dispatcher, help and version.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tarnctl/options.hpp"

namespace tarn::ctl {

class Run;

inline constexpr std::string_view kProgram = "tarnctl";
inline constexpr std::string_view kVersion = "2.2.0";
inline constexpr int kSchema = 1;

enum ExitCode : int { kExitOK = 0, kExitFindings = 1, kExitUsage = 2, kExitTool = 3 };

struct OptionSpec {
  std::string name;  // with the leading "--"
  bool value = false;
  std::string help;
  std::string arg;   // placeholder shown in help; empty for flags
};

using Handler = int (*)(Run&, const Options&);

struct Command {
  std::string name;
  std::string summary;
  std::string usage;
  bool takesPositional = false;
  std::vector<OptionSpec> options;
  Handler handler = nullptr;
  // The command may start outside programs (tools, version probes): Ctrl-C,
  // SIGTERM and SIGHUP are caught while it runs, end those programs and
  // make the command report the interruption. A command that starts none
  // keeps the default actions and ends at once.
  bool startsPrograms = true;
};

const std::vector<OptionSpec>& commonOptions();
const std::vector<Command>& commandTable();
const Command* findCommand(std::string_view name);
std::string commandNames();

void printUsage(std::FILE* out);
void printCommandHelp(std::FILE* out, const Command& cmd);
int cmdHelp(const std::vector<std::string>& args);
int cmdVersion(const std::vector<std::string>& args);

// The whole dispatch over the arguments after the program's name.
int runCLI(const std::vector<std::string>& args);

}  // namespace tarn::ctl
