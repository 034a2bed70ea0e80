/*
 * Turns the arguments after the program name into the window, a printed text or one of six mode
 * runners, and supplies the option readers those runners call. handleCLI looks only at the first
 * argument, matches it exactly against fixed words, and hands every later argument to the chosen
 * runner, whose return value becomes the exit code. The readers scan the whole list from the front
 * and share valueAfterEquals, so both the spaced and the "name=value" form are accepted. The usage
 * text is formatted once, on the first call to usageText.
 */
#include "tarnwick/app/cli.hpp"

#include <cstdio>
#include <filesystem>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "core/config/config.hpp"
#include "core/engines/engines.hpp"
#include "core/platform/platform.hpp"
#include "core/textutil/textutil.hpp"
#include "tarnwick/app/modes.hpp"

namespace tarn::app {

namespace fs = std::filesystem;

namespace {

// The engines and the default time limit are filled in from their tables.
constexpr std::string_view kUsage =
    "tarnwick \u2014 Verilog/SystemVerilog build, lint and waveform GUI\n"
    "\n"
    "Usage:\n"
    "  tarnwick                          start the GUI\n"
    "  tarnwick --selftest [--json]      probe the tool chain and print versions\n"
    "  tarnwick --lint-cli [options]     run lint engines without the GUI\n"
    "  tarnwick --fix-slang [--path exe] repair slang.exe's manifest so that it\n"
    "                                        starts when the system code page is not\n"
    "                                        UTF-8 (writes <exe>.orig as a backup)\n"
    "  tarnwick --cxx-probe [--cxx p]     run the C++ compiler verbosely (version,\n"
    "                                        syntax check, link) with the environment a\n"
    "                                        build uses, and print everything\n"
    "  tarnwick --toolchains [--msys2 d] [--git d]\n"
    "                                        record where msys2 (the C++ compiler and\n"
    "                                        make of the verilator backend) and Git\n"
    "                                        (the shell make's recipes need) are\n"
    "                                        installed, then repair verilated.mk for\n"
    "                                        this machine; without options it just\n"
    "                                        prints what is configured and found\n"
    "  tarnwick --fix-verilator [--root d] point the tool names in verilated.mk at\n"
    "                                        the compiler of this machine (a verilator\n"
    "                                        package built elsewhere records its own);\n"
    "                                        --cxx <path> and --ar <path> override the\n"
    "                                        detected tools\n"
    "\n"
    "Options for --lint-cli:\n"
    "  --dir <path>          working directory (default: current directory)\n"
    "  --files <a,b,c>       source files; default: every .v/.sv/.vh/.svh in --dir\n"
    "  --recursive           include sub-directories when collecting files\n"
    "  --engine <list>       engines to run, comma separated\n"
    "                        ({}; default: all installed)\n"
    "  --args <engine=args>  extra arguments for one engine (repeatable)\n"
    "  --top <module>        top module name (verilator)\n"
    "  --timeout <seconds>   per-engine timeout (default {})\n"
    "  --json                machine readable output\n"
    "  --quiet               only print the diagnosis lines\n"
    "\n"
    "Exit codes: 0 = no errors, 1 = errors found, 2 = every engine failed to run.\n";

// Writes the bytes as given, with no format parsing, and flushes at once so the text reaches
// stdout before a mode prints more or the process exits; write and flush errors are ignored.
void print(std::string_view s) {
  (void)std::fwrite(s.data(), 1, s.size(), stdout);
  (void)std::fflush(stdout);
}

// "name=" at the start of the argument: the rest, else nothing.
bool valueAfterEquals(std::string_view arg, std::string_view name, std::string_view& rest) {
  // The length test comes first so that arg[name.size()] is always in range: "--dir" against
  // "--dir" fails here, and "--directory=a" passes the prefix test but fails because 'e' is not
  // '='.
  if (arg.size() <= name.size() || !arg.starts_with(name) || arg[name.size()] != '=') return false;
  // The rest may be empty: "--dir=" yields "", which hasFlag counts as true and getOpt returns as
  // the value.
  rest = arg.substr(name.size() + 1);
  return true;
}

}  // namespace

bool cliRequested(const std::vector<std::string>& args) {
  for (const auto& a : args) {
    // The empty check guards front(); a lone "-" counts, so this can be true while handleCLI still
    // answers Window.
    if (!a.empty() && a.front() == '-') return true;
  }
  return false;
}

std::string versionLine() { return fmt::format("tarnwick {} (backend: {})\n", appVersion, "iverilog/verilator"); }

std::string_view usageText() {
  // Built once on first use and kept; the two placeholders of kUsage take the engine list and then
  // the default timeout, and fmt::runtime moves the format check to this call.
  static const std::string text = fmt::format(fmt::runtime(kUsage), engines::ListText(),
                                              config::kDefaultLintTimeoutSec);
  return text;
}

CliOutcome handleCLI(const std::vector<std::string>& args) {
  // The length gate rejects before any comparison: two characters is the shortest word ("-V",
  // "-h") and fifteen the longest ("--fix-verilator"), so "-" or "--fix-verilator-x" go straight
  // to Window.
  if (args.empty() || args.front().size() < 2 || args.front().size() > 15) return {};
  const std::string& word = args.front();
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  auto mode = [](int code) { return CliOutcome{CliOutcome::Kind::Mode, code}; };
  if (word == "-V" || word == "--version") {
    print(versionLine());
    return {CliOutcome::Kind::Printed, 0};
  }
  if (word == "-h" || word == "help" || word == "--help") {
    print(usageText());
    return {CliOutcome::Kind::Printed, 0};
  }
  if (word == "--selftest") return mode(runSelfTest(rest));
  if (word == "--lint-cli") return mode(runLintCLI(rest));
  if (word == "--cxx-probe") return mode(runCxxProbeCLI(rest));
  if (word == "--toolchains") return mode(runToolchains(rest));
  if (word == "--fix-verilator") return mode(runFixVerilator(rest));
  if (word == "--fix-slang") return mode(runFixSlang(rest));
  // An unknown word, even one beginning with "-", also yields the default Window outcome.
  return {};
}

std::string exeDirOrEmpty() {
  const fs::path dir = platform::programDir();
  if (dir.empty()) return "";
  // A scratch copy of a fresh build stands for the folder it is run in.
  if (dir.filename().string().starts_with("tolvex-run")) {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    // If the current folder cannot be read or comes back empty, the program's own folder is used
    // instead.
    if (!ec && !cwd.empty()) return cwd.string();
  }
  return dir.string();
}

bool hasFlag(const std::vector<std::string>& args, std::string_view name) {
  for (const auto& a : args) {
    if (a == name) return true;
    std::string_view rest;
    // The first argument in either form ends the scan; only "false" and "0" negate, so "--json="
    // and "--json=no" give true.
    if (valueAfterEquals(a, name, rest)) return !(rest == "false" || rest == "0");
  }
  return false;
}

std::string getOpt(const std::vector<std::string>& args, std::string_view name, std::string_view def) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view rest;
    if (valueAfterEquals(args[i], name, rest)) return std::string(rest);
    // A bare name as the last argument has no value and the scan goes on; in
    // {"x","--dir","b","--dir=c"} the spaced form is met first and gives "b".
    if (args[i] == name && i + 1 < args.size()) return args[i + 1];
  }
  return std::string(def);
}

std::vector<std::string> multiOpt(const std::vector<std::string>& args, std::string_view name) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view rest;
    if (valueAfterEquals(args[i], name, rest)) {
      out.emplace_back(rest);
    } else if (args[i] == name && i + 1 < args.size()) {
      out.push_back(args[i + 1]);
      // Skipping the consumed value keeps it from being read as the option again:
      // {"--args","--args","c"} gives the one value "--args" and leaves "c" as a stray argument.
      ++i;
    }
  }
  return out;
}

std::int64_t atoiOr(std::string_view text, std::int64_t def) {
  // Only the untrimmed empty text gives def; white space alone trims to no digits, the loop never
  // runs, and 0 comes back.
  if (text.empty()) return def;
  const std::string_view digits = textutil::TrimSpace(text);
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return def;
    const int d = c - '0';
    // Checked before multiplying so v never overflows: for "9223372036854775808" the last step has
    // v = 922337203685477580 and d = 8, and (kMax - 8) / 10 = 922337203685477579 is smaller, so
    // def is returned; with d = 7 the bound equals v and the maximum is accepted.
    if (v > (kMax - d) / 10) return def;  // would not fit 64 bits
    v = v * 10 + d;
  }
  return v;
}

std::string orNone(std::string_view s) { return s.empty() ? std::string("(none)") : std::string(s); }

}  // namespace tarn::app
