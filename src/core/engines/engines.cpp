// The lint-engine table.
#include "core/engines/engines.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "core/diag/parse.hpp"
#include "core/textutil/textutil.hpp"

namespace tarn::engines {

// Appends in order, keeping any existing arguments in front.
void AddAll(Args& args, const Args& more) { args.insert(args.end(), more.begin(), more.end()); }

void AddInclude(Args& args, const std::string& dir) {
  if (!dir.empty()) args.push_back("-I" + dir);
}

namespace {

// The user's extra arguments replace the row's defaults outright rather than adding to them; the
// defaults apply only when Extra is empty. Verible and iverilog build their commands this way.
const Args& extraOrDefaults(const Call& c) { return c.Extra.empty() ? c.Defaults : c.Extra; }

// Whole-argument exact comparison against four spellings, switching timing either on or off.
bool choosesTiming(const Args& extra) {
  return std::ranges::any_of(extra, [](const std::string& a) {
    return a == "--timing" || a == "-timing" || a == "--no-timing" || a == "-no-timing";
  });
}

// Argument order is executable, defaults, include folder, top module, the timing switch, then the
// user's extras last.
Args verilatorCommand(const Call& c) {
  // The defaults are fixed switches here: lint only, every warning, never
  // fatal, so that the findings are read instead of stopping the run.
  Args args{c.Exe};
  AddAll(args, c.Defaults);
  AddInclude(args, c.Dir);
  // Passed as two separate arguments, switch then name.
  if (!c.Top.empty()) AddAll(args, {"--top-module", c.Top});
  // Verilator 5 refuses delays without a timing choice, as a compile of the
  // same sources would not; version 4 knows no such switch.
  if (verilatorMajor(c.Version) >= 5 && !choosesTiming(c.Extra)) args.push_back("--timing");
  AddAll(args, c.Extra);
  return args;
}

// Verible is given neither an include folder nor a top module.
Args veribleCommand(const Call& c) {
  Args args{c.Exe};
  AddAll(args, extraOrDefaults(c));
  return args;
}

// Defaults are not read here, and the row's DefaultArgs is empty. The error limit of 100 always
// comes before the user's extras.
Args slangCommand(const Call& c) {
  Args args{c.Exe};
  AddInclude(args, c.Dir);
  AddAll(args, {"--error-limit", "100"});
  AddAll(args, c.Extra);
  return args;
}

Args iverilogCommand(const Call& c) {
  // "-t null" makes iverilog check syntax and binding without writing an output.
  Args args{c.Exe, "-t", "null"};
  AddInclude(args, c.Dir);
  AddAll(args, extraOrDefaults(c));
  return args;
}

// Built on first use: other modules' static data (the configuration rules,
// default records) may ask for it before this file's statics exist.
const std::array<Engine, 4>& table() {
  // Row order is run order, which Names, DefaultNames and ListedNames all follow.
  static const std::array<Engine, 4> rows = {{
    {"verilator", "Verilator", "verilator",
     "Static RTL checks (LATCH, WIDTH, UNUSED, MULTIDRIVEN). Use --lint-only.",
     "--lint-only -Wall -Wno-fatal --error-limit 100", true, verilatorCommand, diag::ParseVerilator},
    {"verible", "Verible", "verible_lint", "Style / syntax lint (naming, line length, tabs, forbidden constructs).",
     "--ruleset=default", true, veribleCommand, diag::ParseVerible},
    {"slang", "slang", "slang", "IEEE 1800 semantic checks. -Weverything enables all warnings (-Wall does not exist).",
     "", true, slangCommand, diag::ParseSlang},
    {"iverilog", "Icarus Verilog", "iverilog", "Syntax and binding check only (-t null, no output produced).",
     "-g2012 -Wall", false, iverilogCommand, diag::ParseIverilog},
  }};
  return rows;
}

// sep goes between names and last goes before the final one. {"a","b","c"} with ", " and " or "
// gives "a, b or c". A single name comes back unchanged, and an empty list gives "".
std::string joinNames(const std::vector<std::string>& names, std::string_view sep, std::string_view last) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += (i + 1 == names.size()) ? last : sep;
    out += names[i];
  }
  return out;
}

}  // namespace

// A view of the function-local static table, valid for the rest of the program.
std::span<const Engine> All() { return table(); }

// Case-sensitive comparison; the first row whose Key matches is returned.
const Engine* Find(std::string_view key) {
  for (const auto& e : table())
    if (e.Key == key) return &e;
  return nullptr;
}

std::vector<std::string> Names() {
  std::vector<std::string> out;
  for (const auto& e : table()) out.push_back(e.Key);
  return out;
}

std::vector<std::string> DefaultNames() {
  std::vector<std::string> out;
  for (const auto& e : table())
    if (e.Default) out.push_back(e.Key);
  return out;
}

// Two passes over the table: engines that run only when named come first, then the defaults. That
// puts iverilog ahead of verilator.
std::vector<std::string> ListedNames() {
  std::vector<std::string> names;
  for (const auto& e : table())
    if (!e.Default) names.push_back(e.Key);
  for (const auto& e : table())
    if (e.Default) names.push_back(e.Key);
  return names;
}

std::string ListText() { return textutil::Join(ListedNames(), ", "); }

std::string DefaultChoiceText() { return joinNames(DefaultNames(), ", ", " or "); }

diag::List Parse(std::string_view engine, std::string_view output, const std::filesystem::path& workDir,
                 std::string_view label) {
  // The name is lowercased but not trimmed, so "Verilator" finds its row while " verilator"
  // matches nothing and gives no findings.
  const Engine* e = Find(textutil::ToLowerASCII(engine));
  if (e == nullptr) return {};
  return e->Parse(output, workDir, label);
}

// Skips to the first digit anywhere in the line and reads that run of digits. "Verilator 5.020"
// stops at the dot and gives 5.
int verilatorMajor(std::string_view version) {
  const auto digit = std::ranges::find_if(version, [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)); });
  int major = 0;
  for (auto it = digit; it != version.end() && std::isdigit(static_cast<unsigned char>(*it)); ++it) {
    // Stops adding digits once the value passes 1000, so the result stays at most 10009. For
    // example "99999" gives 9999.
    if (major > 1000) break;
    major = major * 10 + (*it - '0');
  }
  return major;
}

}  // namespace tarn::engines
