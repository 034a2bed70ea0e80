#pragma once
// tarnwick's command line: the version and help words, the dispatch of the
// six modes that run without a window, and the option readers and text
// helpers those modes share.
//
// Option syntax of the modes: a value follows its name as the next argument
// or after "=" ("--dir x" or "--dir=x"); the first occurrence of a
// single-valued option decides; unknown options and stray arguments are
// ignored. All comparisons are exact and case-sensitive.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarn::app {

// The program's version text.
inline constexpr std::string_view appVersion = "v2.2.0";

// A line of 78 "-", the rule of every mode's report.
inline constexpr std::string_view kRule =
    "------------------------------------------------------------------------------";

// True when any argument after the program name begins with "-".
bool cliRequested(const std::vector<std::string>& args);

// What the first argument asks for.
struct CliOutcome {
  enum class Kind {
    Window,   // no mode word: the window starts
    Printed,  // the version line or the usage text was printed
    Mode,     // a mode ran; `code` is the process exit code
  };
  Kind kind = Kind::Window;
  int code = 0;
};
// Looks at the first of `args` (the arguments after the program name) and
// prints the version or usage text, or runs the mode it names with the
// arguments after it.
CliOutcome handleCLI(const std::vector<std::string>& args);

// "tarnwick v2.2.0 (backend: iverilog/verilator)\n".
std::string versionLine();
// The usage text, every line ended by a line feed.
std::string_view usageText();

// The folder the program runs from, which the configuration and the tools
// are looked for beside: the executable's folder, except for a program
// started from a folder whose name begins with "tolvex-run" (a scratch copy
// made to try a build), which stands for the current folder.
std::string exeDirOrEmpty();

// ---- Option readers ---------------------------------------------------------

// The first argument equal to `name` gives true; the first "name=rest" gives
// false for the rest "false" or "0" and true otherwise; whichever comes first
// decides. Values of other options count too.
bool hasFlag(const std::vector<std::string>& args, std::string_view name);
// The first "name=rest" gives the rest; the first `name` with an argument
// after it gives that argument, whatever it looks like. Else `def`.
std::string getOpt(const std::vector<std::string>& args, std::string_view name,
                   std::string_view def);
// Every value in order, by the rules of getOpt.
std::vector<std::string> multiOpt(const std::vector<std::string>& args, std::string_view name);
// White space at both ends ignored, the rest read as decimal digits. The
// empty text, any other character (a sign included) and a value that does
// not fit 64 bits give `def`; white space alone gives 0.
std::int64_t atoiOr(std::string_view text, std::int64_t def);

// ---- Text helpers -------------------------------------------------------------

// The text, or "(none)" when it is empty.
std::string orNone(std::string_view s);

}  // namespace tarn::app
