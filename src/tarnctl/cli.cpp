// The command catalogue, help, version and dispatch.
#include "tarnctl/cli.hpp"

#include <cerrno>
#include <optional>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/engines/engines.hpp"
#include "core/platform/platform.hpp"
#include "core/runner/runner.hpp"
#include "core/textutil/textutil.hpp"
#include "tarnctl/commands.hpp"
#include "tarnctl/report.hpp"
#include "tarnctl/run.hpp"
#include "tarnctl/text.hpp"

namespace tarn::ctl {

// Built once on first call and kept for the program's lifetime. These options are appended after
// each command's own options in both the text help and the JSON catalogue, so no entry in
// commandTable lists them again.
const std::vector<OptionSpec>& commonOptions() {
  static const std::vector<OptionSpec> opts = {
      {"--json", false, "machine readable report on stdout", ""},
      {"--quiet", false, "print only the findings, no header and no summary", ""},
      {"--help", false, "usage of this command", ""},
  };
  return opts;
}

// The static table is built on the first call, and that call also evaluates the engine names and
// list text for the lint entry. The table's order is the order printed by printUsage and listed in
// the JSON catalogue and in commandNames. findCommand returns the first entry with a matching
// name, so names must stay unique. Entries whose handler is followed by an extra false ("sources",
// "vcd") spell out a trailing field that the other entries leave to its default.
const std::vector<Command>& commandTable() {
  static const std::vector<Command> table = {
      {"env", "what is installed, where it is, and what is missing",
       "tarnctl env [--json] [--quiet]",
       false,
       {},
       cmdEnv},
      {"sources", "list the source files a compile or lint would use, plus the top module guess",
       "tarnctl sources [--dir <path>] [--recursive] [--files a,b] [--files-from <file|->] [--exclude <glob>] [--json]",
       false,
       {
        {"--dir", true, "directory to scan (default: the current directory)", "<path>"},
        {"--recursive", false, "include sub directories", ""},
        {"--files", true, "explicit file list instead of a directory scan", "a,b,c"},
        {"--files-from", true, "read the file list from a file, or from stdin with -", "<file|->"},
        {"--exclude", true, "skip files matching a glob, seen relative to --dir (\"backup/*\", \"*_old.sv\"); repeatable", "<glob>"},},
       cmdSources,
       false},
      {"lint", fmt::format("run the lint engines ({}) over the sources", fmt::join(engines::Names(), ", ")),
       "tarnctl lint [--dir <path>] [--recursive] [--files a,b] [--engine <list>] [--args engine=args] [--top <module>] [--timeout <s>] [--severity error|warning|all] [--json] [--quiet]",
       false,
       {
        {"--dir", true, "directory to lint (default: the current directory)", "<path>"},
        {"--recursive", false, "include sub directories", ""},
        {"--files", true, "explicit file list instead of a directory scan", "a,b,c"},
        {"--files-from", true, "read the file list from a file, or from stdin with -", "<file|->"},
        {"--exclude", true, "skip files matching a glob, seen relative to --dir (\"backup/*\", \"*_old.sv\"); repeatable", "<glob>"},
        {"--engine", true, "engines to run: " + engines::ListText() + " (default: the configured set)", "<list>"},
        {"--args", true, "extra arguments for one engine (repeatable); appended to the built-in defaults", "engine=args"},
        {"--top", true, "top module name for verilator (default: guessed)", "<module>"},
        {"--timeout", true, "per engine timeout (default 120)", "<seconds>"},
        {"--severity", true, "keep findings at least this severe: error, warning, note, all (default all)", "<level>"},
        {"--max", true, "how many findings the text report prints (default 50)", "<n>"},
        {"--log", true, "save the raw tool output under this directory", "<dir>"},},
       cmdLint},
      {"compile", "build the design with iverilog or verilator and report the compiler diagnostics",
       "tarnctl compile [--dir <path>] [--recursive] [--files a,b] [--backend iverilog|verilator] [--top <module>] [--args <args>] [--timeout <s>] [--json] [--quiet]",
       false,
       {
        {"--dir", true, "working directory; artifacts are written here (default: current)", "<path>"},
        {"--recursive", false, "include sub directories when collecting the sources", ""},
        {"--files", true, "explicit file list instead of a directory scan", "a,b,c"},
        {"--files-from", true, "read the file list from a file, or from stdin with -", "<file|->"},
        {"--exclude", true, "skip files matching a glob, seen relative to --dir (\"backup/*\", \"*_old.sv\"); repeatable", "<glob>"},
        {"--backend", true, "iverilog or verilator (default: the configured backend)", "<name>"},
        {"--top", true, "top module (verilator; default: guessed)", "<module>"},
        {"--args", true, "extra compiler arguments, overriding the configured ones; a value \"backend=args\" is for that backend only", "<args>"},
        {"--timeout", true, "build timeout (default 600)", "<seconds>"},
        {"--log", true, "save the raw compiler output under this directory", "<dir>"},},
       cmdCompile},
      {"sim", "run the built design and decide whether the simulation passed",
       "tarnctl sim [--dir <path>] [--backend iverilog|verilator] [--plusargs a,b] [--expect-text s] [--reject-text s] [--expect-vcd <file>] [--timeout <s>] [--json]",
       false,
       {
        {"--dir", true, "directory with the built design (default: current)", "<path>"},
        {"--backend", true, "iverilog (runs vvp on sim.vvp) or verilator (runs obj_dir/simV)", "<name>"},
        {"--plusargs", true, "plusargs passed to the testbench, with or without the leading + (repeatable)", "a,b"},
        {"--expect-text", true, "the output must contain this text, else the run failed (repeatable)", "<text>"},
        {"--reject-text", true, "the output must not contain this text (repeatable)", "<text>"},
        {"--expect-vcd", true, "the run must have written this waveform (relative to --dir)", "<file>"},
        {"--timeout", true, "simulation timeout (default 600)", "<seconds>"},
        {"--log", true, "save the raw simulator output under this directory", "<dir>"},},
       cmdSim},
      {"vcd", "inspect a waveform: header, signals, values, statistics, health checks",
       "tarnctl vcd info|signals|dump|stats|check <file.vcd> [options]",
       true,
       {
        {"--scan", false, "info: read the whole file and count the changes", ""},
        {"--filter", true, "signal name or glob (repeatable); signals: selects, dump/stats: selects", "<glob>"},
        {"--signal", true, "signal name or glob to dump (repeatable)", "<glob>"},
        {"--from", true, "window start: a tick count or a value with a unit, e.g. 100ns", "<time>"},
        {"--to", true, "window end (inclusive), same syntax as --from", "<time>"},
        {"--values", true, "transitions: how to spell a value (default vcd, as the file writes it)", "vcd|bin|dec|hex"},
        {"--format", true, "dump output format (default json; jsonl, csv and transitions are streamed; transitions is one line per value change: time value)", "json|jsonl|csv|transitions"},
        {"--max", true, "stop after this many samples (default 200000 for dump)", "<n>"},
        {"--out", true, "write the dump to a file instead of stdout", "<file>"},
        {"--expect", true, "check: this signal must exist (repeatable)", "<glob>"},
        {"--activity", true, "check: this signal must have changed (repeatable)", "<glob>"},
        {"--min-changes", true, "check: required number of changes per --activity signal (default 1)", "<n>"},
        {"--min-time", true, "check: the file must reach this time, e.g. 1000ns", "<time>"},
        {"--sequence", true, "check: the signal must take these values in this order, e.g. tb.q=4'd6->4'd7->4'd8 (repeatable)", "<signal>=<v>-><v>"},
        {"--allow-gaps", false, "check: a --sequence may skip changes that are not the next value (6,9,7,8 matches 6->7->8)", ""},},
       cmdVCD,
       false},
      {"format", "verible-verilog-format: check, diff or rewrite the sources",
       "tarnctl format [--dir <path>] [--recursive] [--files a,b] [--check|--in-place|--diff] [--indent 2|4] [--column <n>] [--json]",
       false,
       {
        {"--dir", true, "directory to format (default: the current directory)", "<path>"},
        {"--recursive", false, "include sub directories", ""},
        {"--files", true, "explicit file list instead of a directory scan", "a,b,c"},
        {"--files-from", true, "read the file list from a file, or from stdin with -", "<file|->"},
        {"--exclude", true, "skip files matching a glob, seen relative to --dir (\"backup/*\", \"*_old.sv\"); repeatable", "<glob>"},
        {"--check", false, "report which files are not formatted; exit 1 when any is (default, writes nothing)", ""},
        {"--in-place", false, "rewrite the files (a .bak copy is kept unless format.backup is off)", ""},
        {"--diff", false, "print a unified diff of the changes to stdout", ""},
        {"--indent", true, "indentation width (default: the configured value)", "2|4"},
        {"--column", true, "column limit (default: the configured value)", "<n>"},},
       cmdFormat},
      {"todo", "scan the sources for TODO/FIXME/XXX/HACK/NOTE markers",
       "tarnctl todo [--dir <path>] [--recursive] [--files a,b] [--keywords a,b] [--whole-text] [--fail-on-match] [--json]",
       false,
       {
        {"--dir", true, "directory to scan (default: the current directory)", "<path>"},
        {"--recursive", false, "include sub directories", ""},
        {"--files", true, "explicit file list instead of a directory scan", "a,b,c"},
        {"--files-from", true, "read the file list from a file, or from stdin with -", "<file|->"},
        {"--exclude", true, "skip files matching a glob, seen relative to --dir (\"backup/*\", \"*_old.sv\"); repeatable", "<glob>"},
        {"--keywords", true, "markers to look for (default: the configured set)", "a,b"},
        {"--case-sensitive", false, "match the keywords exactly", ""},
        {"--comments-only", false, "only markers inside comments (default)", ""},
        {"--whole-text", false, "also report markers outside comments", ""},
        {"--fail-on-match", false, "exit 1 when anything was found", ""},},
       cmdTodo},
      {"obfuscate", "rename every identifier of a source file (verible-verilog-obfuscate) and write the map",
       "tarnctl obfuscate <file> [--preserve-interface|--rename-all] [--json]",
       true,
       {
        {"--preserve-interface", false, "keep module, port and parameter names", ""},
        {"--rename-all", false, "rename every identifier, including the interface", ""},},
       cmdObfuscate},
      {"restore", "turn an obfuscated copy back into the original text, using its .map file",
       "tarnctl restore <file> [--json]",
       true,
       {},
       cmdRestore},
      {"config", "read and write tarnwick.json (show, get, set, keys)",
       "tarnctl config show|keys|get <key>|set <key> <value> [--json]",
       true,
       {},
       cmdConfig},
      {"verify", "one call: environment, lint, compile, format check and simulation",
       "tarnctl verify [--dir <path>] [--top <module>] [--simulate] [--format-check] [--no-compile] [--all] [--json]",
       false,
       {
        {"--dir", true, "the design directory (default: the current directory)", "<path>"},
        {"--recursive", false, "include sub directories when collecting the sources", ""},
        {"--files", true, "explicit file list instead of a directory scan", "a,b,c"},
        {"--files-from", true, "read the file list from a file, or from stdin with -", "<file|->"},
        {"--exclude", true, "skip files matching a glob, seen relative to --dir (\"backup/*\", \"*_old.sv\"); repeatable", "<glob>"},
        {"--backend", true, "iverilog or verilator for the compile step", "<name>"},
        {"--top", true, "top module for the compile and the simulation", "<module>"},
        {"--engine", true, "lint engines to run (default: the configured set)", "<list>"},
        {"--args", true, "extra lint arguments for one engine (repeatable)", "engine=args"},
        {"--timeout", true, "per step timeout (default 600 in compile and sim, 120 in lint)", "<seconds>"},
        {"--severity", true, "lint findings to keep: error, warning, note, all (default all)", "<level>"},
        {"--no-compile", false, "skip the compile step", ""},
        {"--format-check", false, "also check the formatting (never rewrites)", ""},
        {"--simulate", false, "also run the simulation (compiles first if needed)", ""},
        {"--all", false, "keep going after a failing step, to report everything in one run", ""},
        {"--plusargs", true, "plusargs for the simulation step", "a,b"},
        {"--expect-text", true, "the simulation output must contain this text (repeatable)", "<text>"},
        {"--reject-text", true, "the simulation output must not contain this text (repeatable)", "<text>"},
        {"--expect-vcd", true, "the simulation must write this waveform", "<file>"},},
       cmdVerify},
      {"toolchains", "record the msys2 and Git folders the verilator backend needs (Windows)",
       "tarnctl toolchains [--msys2 <dir>] [--git <dir>]",
       true,
       {
        {"--msys2", true, "the msys2 installation root, e.g. C:\\msys64", "<dir>"},
        {"--git", true, "the Git for Windows root, e.g. C:\\Program Files\\Git", "<dir>"},},
       cmdToolchains},
  };
  return table;
}

// This is a linear scan over the static table. The returned pointer stays valid for the whole run
// because the table is never rebuilt. Any name not in the table, the empty string included, yields
// nullptr, and runCLI reports that as a usage error.
const Command* findCommand(std::string_view name) {
  for (const auto& c : commandTable())
    if (c.name == name) return &c;
  return nullptr;
}

// Joins the names in table order with ", ", for example "env, sources, lint, ...". The separator
// is added only before the second and later names, so the result has no leading or trailing comma.
std::string commandNames() {
  std::string out;
  for (const auto& c : commandTable()) {
    if (!out.empty()) out += ", ";
    out += c.name;
  }
  return out;
}

namespace {

// Writes the bytes as they are, so the view need not be NUL-terminated. The fwrite result is
// ignored here; a failed write is noticed later through the flush or ferror check in textWritten
// or writeDoc.
void put(std::FILE* out, std::string_view s) { std::fwrite(s.data(), 1, s.size(), out); }

// The fmt::format_string checks the format against the argument types at compile time. The
// formatted text then goes out through put.
template <typename... Args>
void putf(std::FILE* out, fmt::format_string<Args...> f, Args&&... args) {
  put(out, fmt::format(f, std::forward<Args>(args)...));
}

// The "placeholder" key is set only when arg is non-empty. Plain flags such as --quiet, whose arg
// is "", therefore have no placeholder key at all rather than an empty one.
Json optionJSON(const OptionSpec& o) {
  Json j = Json::object();
  j["name"] = o.name;
  j["takesValue"] = o.value;
  if (!o.arg.empty()) j["placeholder"] = o.arg;
  j["help"] = o.help;
  return j;
}

// The command's own options come first and the common ones follow, the same order printCommandHelp
// prints. The positional flag and the handler are not part of the JSON.
Json commandJSON(const Command& c) {
  Json opts = Json::array();
  for (const auto& o : c.options) opts.push_back(optionJSON(o));
  for (const auto& o : commonOptions()) opts.push_back(optionJSON(o));
  Json j = Json::object();
  j["name"] = c.name;
  j["summary"] = c.summary;
  j["usage"] = c.usage;
  j["options"] = std::move(opts);
  return j;
}

// Every JSON document that help writes starts from these three keys. cmdVersion builds the same
// three keys itself instead of calling this.
Json docHead() {
  Json j = Json::object();
  j["schema"] = kSchema;
  j["tool"] = kProgram;
  j["version"] = kVersion;
  return j;
}

// An encoding failure becomes the error directly and nothing is written. After a successful write,
// stdout is flushed so a buffered write that fails shows up here and not silently at exit.
// encodeOrTool receives the error, if any, together with kExitOK as the success code.
int writeDoc(const Json& doc) {
  auto text = encodeJSON(doc);
  std::optional<Error> err = text ? writeAll(stdout, *text) : std::optional<Error>(text.error());
  // errno is read immediately after the failed fflush, before any other call can overwrite it.
  if (!err && std::fflush(stdout) != 0) err = systemError(errno);
  return encodeOrTool(err, kExitOK);
}

// The command's keys (name, summary, usage, options) are copied into the head object. None of them
// collide with schema, tool or version, so the result is one flat object.
int emitCommandJSON(const Command& c) {
  Json j = docHead();
  Json body = commandJSON(c);
  for (auto& [k, v] : body.items()) j[k] = v;
  return writeDoc(j);
}

// The exitCodes map is filled from the constants. The text in printUsage spells the same codes out
// by hand as 0, 1, 2 and 3, so a change to a constant must also be made there.
int emitCatalogueJSON() {
  Json j = docHead();
  Json common = Json::array();
  for (const auto& o : commonOptions()) common.push_back(optionJSON(o));
  j["commonOptions"] = std::move(common);
  Json codes = Json::object();
  codes["findings"] = kExitFindings;
  codes["ok"] = kExitOK;
  codes["tool"] = kExitTool;
  codes["usage"] = kExitUsage;
  j["exitCodes"] = std::move(codes);
  Json cmds = Json::array();
  for (const auto& c : commandTable()) cmds.push_back(commandJSON(c));
  j["commands"] = std::move(cmds);
  return writeDoc(j);
}

}  // namespace

// Command names are padded to 11 columns. The longest name, "toolchains", and the "help [cmd]"
// entry are both 10 characters, so every summary starts in the same column. The exit codes and
// signal codes in the trailing text are literals and are not read from the constants.
void printUsage(std::FILE* out) {
  putf(out, "{} {} - Tarnwick without the GUI: lint, compile, simulate, waveform,\n", kProgram, kVersion);
  put(out, "format, TODO and obfuscate, for scripts and agents.\n\n");
  put(out, "Usage:\n  tarnctl <command> [options]\n\nCommands:\n");
  for (const auto& c : commandTable()) putf(out, "  {:<11} {}\n", c.name, c.summary);
  put(out, "\nGeneral:\n");
  putf(out, "  {:<11} {}\n", "help [cmd]", "this list, or the options of one command");
  putf(out, "  {:<11} {}\n", "version", "print the version");
  put(out,
      "\nEvery command takes --json (machine readable report on stdout) and --quiet\n"
      "(findings only). Exit codes: 0 = ok, 1 = findings, 2 = wrong command line,\n"
      "3 = the tool chain or an input file is not usable; a run interrupted by\n"
      "SIGINT (Ctrl-C), SIGTERM or SIGHUP ends with 130, 143 or 129.\n"
      "\nExamples:\n"
      "  tarnctl lint --dir rtl --recursive --json\n"
      "  tarnctl compile --dir rtl --files counter.sv,tb_counter.sv --top tb_counter\n"
      "  tarnctl sim --dir rtl --expect-vcd wave.vcd --json\n"
      "  tarnctl vcd dump wave.vcd --signal 'tb.*' --from 100ns --format csv\n"
      "  tarnctl verify --dir rtl --top tb_counter --simulate\n");
}

// The left column is the option name, followed by a space and the placeholder when the option
// takes a value, padded to 28. For example, "--sequence" plus " " plus "<signal>=<v>-><v>" is
// 10+1+17 = 28 characters, exactly filling the column. The common options are printed with their
// name only, since none of them takes a value.
void printCommandHelp(std::FILE* out, const Command& cmd) {
  putf(out, "tarnctl {} - {}\n\n", cmd.name, cmd.summary);
  putf(out, "Usage:\n  {}\n", cmd.usage);
  auto line = [&](const OptionSpec& o) {
    std::string left = o.value ? o.name + " " + o.arg : o.name;
    putf(out, "  {:<28} {}\n", left, o.help);
  };
  // Commands with an empty option list (env, restore, config) skip the Options heading and go
  // straight to the common options.
  if (!cmd.options.empty()) {
    put(out, "\nOptions:\n");
    for (const auto& o : cmd.options) line(o);
  }
  put(out, "\nEvery command also takes:\n");
  for (const auto& o : commonOptions()) putf(out, "  {:<28} {}\n", o.name, o.help);
}

// "-h" and "--help" are skipped, and "--json" switches to JSON output. Every other argument
// overwrites named, so the last one wins: "help lint sim" shows sim. A stray option such as
// "--quiet" is looked up as a command name and ends with kExitUsage.
int cmdHelp(const std::vector<std::string>& args) {
  bool json = false;
  std::optional<std::string> named;
  for (const auto& a : args) {
    if (a == "-h" || a == "--help") continue;
    if (a == "--json") {
      json = true;
      continue;
    }
    named = a;
  }
  if (named) {
    const Command* c = findCommand(*named);
    if (!c) {
      putf(stderr, "tarnctl help: unknown command {}\n", textutil::Quote(*named));
      return kExitUsage;
    }
    if (json) return emitCommandJSON(*c);
    printCommandHelp(stdout, *c);
    return kExitOK;
  }
  if (json) return emitCatalogueJSON();
  printUsage(stdout);
  return kExitOK;
}

// A "--json" anywhere among the arguments selects the JSON document. Every other argument is
// ignored, and no usage error is raised for it.
int cmdVersion(const std::vector<std::string>& args) {
  for (const auto& a : args) {
    if (a == "--json") {
      Json j = Json::object();
      j["tool"] = kProgram;
      j["version"] = kVersion;
      j["schema"] = kSchema;
      return writeDoc(j);
    }
  }
  putf(stdout, "{} {}\n", kProgram, kVersion);
  return kExitOK;
}

namespace {

// The help and version texts go through stdio: a write that failed shows at
// the flush, and is no success ("tarnctl help > /dev/full"). A JSON document
// that could not be written has been reported already (exit code 3).
int textWritten(int code) {
  // errno is cleared first so that a failure which sets no errno is reported as EIO. ferror also
  // catches an earlier failed fwrite, which a successful flush of the remaining buffer would not
  // reveal.
  if (code == kExitTool) return code;
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return code;
  putf(stderr, "tarnctl: cannot write to standard output: {}\n", systemError(errno ? errno : EIO).text());
  return kExitTool;
}

}  // namespace

// The version and help aliases are matched before the table is searched, and they bypass
// parseOptions and Run entirely. "-v" therefore means version here. With no arguments at all, the
// usage is printed to stdout but the exit code is kExitUsage, because nothing was asked for.
int runCLI(const std::vector<std::string>& args) {
  if (args.empty()) {
    printUsage(stdout);
    return textWritten(kExitUsage);
  }
  const std::string& first = args[0];
  // The command word itself is dropped, so handlers and parseOptions see only what follows it.
  std::vector<std::string> rest(args.begin() + 1, args.end());
  if (first == "-V" || first == "-v" || first == "version" || first == "--version")
    return textWritten(cmdVersion(rest));
  if (first == "-h" || first == "help" || first == "--help") return textWritten(cmdHelp(rest));
  const Command* cmd = findCommand(first);
  if (!cmd) {
    putf(stderr, "tarnctl: unknown command {}\nknown commands: {}\n", textutil::Quote(first), commandNames());
    return kExitUsage;
  }
  // Options are parsed against this command's spec. On failure the message names the command and
  // points to its help, and no Run is created.
  auto parsed = parseOptions(*cmd, rest);
  if (!parsed) {
    putf(stderr, "tarnctl {}: {}\nrun 'tarnctl help {}' for the usage\n", cmd->name, parsed.error().text(),
         cmd->name);
    return kExitUsage;
  }
  // --help is checked only after parsing succeeded. A command line that fails to parse ends with
  // the usage error even when --help is present.
  if (parsed->has("--help")) {
    printCommandHelp(stdout, *cmd);
    return textWritten(kExitOK);
  }
  // For commands that take no positional words, the first leftover word is rejected. For example,
  // "tarnctl lint rtl" fails with unexpected argument "rtl", because --dir rtl was intended.
  if (!cmd->takesPositional && !parsed->args.empty()) {
    putf(stderr,
         "tarnctl {}: unexpected argument {} (an option like --dir was probably meant)\n"
         "run 'tarnctl help {}' for the usage\n",
         cmd->name, textutil::Quote(parsed->args.front()), cmd->name);
    return kExitUsage;
  }
  // Only commands flagged startsPrograms install these handlers. Every other command skips both
  // calls.
  if (cmd->startsPrograms) {
    // Before the run context exists: an interrupt during the configuration
    // load already ends the version probes it starts.
    platform::catchInterrupts();
    runner::EndJobsOnInterrupt();
  }
  Run run(cmd->name, *parsed);
  // flush runs before either check below, so the interrupt state and any output error cover
  // everything the command wrote.
  int code = cmd->handler(run, *parsed);
  run.flush();
  // Whatever the command made of it, an interrupted run is no success and
  // ends with the signal's code: the jobs it started were ended, the ones
  // after were never started.
  if (run.interruptSignal() != 0) {
    run.sayInterrupted();
    return run.interruptedExit();
  }
  // A report that did not reach standard output in full is no success, and
  // says so (a JSON report or a dump has already said it).
  if (auto e = run.takeOutError()) {
    run.errf("tarnctl {}: cannot write the report: {}\n", cmd->name, e->text());
    return kExitTool;
  }
  // Otherwise the handler's own code is returned unchanged, such as the findings code when a lint
  // found something.
  return code;
}

}  // namespace tarn::ctl
