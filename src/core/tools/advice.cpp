// Advice texts for failed tools, builds and links.
#include "core/tools/advice.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

#include <fmt/format.h>

#include "core/tools/detect.hpp"
#include "core/tools/manifest.hpp"
#include "core/textutil/textutil.hpp"

namespace tarn::tools {

namespace {

// True when any needle occurs in hay; the match is byte-exact, so callers pass lower-cased text
// when case should not matter, and an empty needle list gives false.
bool hasAny(std::string_view hay, std::initializer_list<std::string_view> needles) {
  return std::any_of(needles.begin(), needles.end(), [&](std::string_view n) { return hay.contains(n); });
}

}  // namespace

// Checks run in a fixed order and the first match wins: code page, runtime library not found,
// script interpreter not found, file not executable; no match gives the empty text.
std::string explainToolFailureWith(std::string_view tool, std::string_view output, unsigned codePage) {
  // Tested on the raw output, before lower-casing, so this check keeps case: the tests expect
  // "getacp() 65001" to give nothing while "GetACP() == 65001" matches.
  if (looksLikeCodePageAssertion(output)) {
    return fmt::format(
        "{} needs the process code page to be UTF-8 (65001), but this system uses {}.\n"
        "  fix A: run  tarnwick --fix-slang   (rewrites the manifest inside slang.exe, keeps slang.exe.orig)\n"
        "  fix B: Windows settings > Time & language > Language & region > Administrative language settings >\n"
        "         Change system locale > tick \"Beta: Use Unicode UTF-8 for worldwide language support\" (reboot)\n"
        "  note : the UTF-8 code page from a manifest is only honoured on Windows 10 1903 (build 18362) or newer"
        " - check with winver\n"
        "  until then: Tools > Settings... > clear the slang tick; verilator, verible and iverilog still lint",
        tool, codePage);
  }
  // Lower-cased once so every later phrase match ignores ASCII case; the phrases below must
  // therefore be written in lower case.
  const std::string low = textutil::ToLowerASCII(output);
  // A runtime name counts only next to one of these failure phrases, so output that merely
  // mentions loading ucrtbase.dll gives nothing.
  if (low.contains("not found") || low.contains("cannot")) {
    // The first listed name found is reported: "vcruntime140_1.dll was not found" contains
    // vcruntime140, so that shorter name is the one shown.
    for (std::string_view lib : {"vcruntime140", "msvcp140", "vcruntime140_1", "ucrtbase"}) {
      if (!low.contains(lib)) continue;
      return fmt::format(
          "{} needs the Microsoft Visual C++ runtime ({} is missing).\n"
          "  install \"Microsoft Visual C++ Redistributable for Visual Studio 2015-2022\" (x64) and retry",
          tool, lib);
    }
  }
  if (hasAny(low, {"bad interpreter", "/usr/bin/env:", "perl: not found", "python3: not found",
                   "required file not found"})) {
    return fmt::format(
        "{} is a script that needs an interpreter which was not found.\n"
        "  msys2 builds of verilator call perl, and verilator_includer needs python3.\n"
        "  install them (pacman -S perl python) or use a self-contained verilator build",
        tool);
  }
  // The second phrase is the system's word on Linux for the same fault.
  if (low.contains("is not a valid win32 application") || low.contains("exec format error")) {
    return fmt::format(
        "{} cannot be executed (wrong architecture or a truncated download).\n"
        "  check that the file is the 64-bit build and re-extract the archive",
        tool);
  }
  return "";
}

std::string ExplainToolFailure(std::string_view tool, std::string_view output) {
  // Same advice, with the active code page read from the system for the first line.
  return explainToolFailureWith(tool, output, SystemActiveCodePage());
}

std::string ExplainLinkFailure(std::string_view output, std::string_view buildDir) {
  const std::string low = textutil::ToLowerASCII(output);
  // Every link advice needs an undefined reference; "WinMain missing" alone gives nothing.
  if (!low.contains("undefined reference")) return "";
  // A mention of winmain or crtexewin marks a GUI-subsystem link and is enough on its own, without
  // an undefined main.
  const bool gui = low.contains("winmain") || low.contains("crtexewin");
  // Otherwise main must be the undefined symbol, quoted with backtick and apostrophe or with
  // double quotes; an undefined foo gives nothing.
  if (!gui && !low.contains("undefined reference to `main'") && !low.contains("undefined reference to \"main\"")) {
    return "";
  }
  // The GUI case only widens the subject of the first line.
  const std::string_view what =
      gui ? "the model (the linker asked for WinMain, so it was told to build a Windows GUI program)" : "the model";
  return fmt::format(
      "{} has no main() in this link.\n"
      "  likely: <top>__ALL.cpp in the build directory is empty (a build that failed while the file\n"
      "          was being written leaves it behind, and make then treats it as up to date), or the\n"
      "          objects there were built for the GUI subsystem.\n"
      "  fix   : discard the build directory and build again -  rd /s /q {}\n"
      "          (rm -rf on Linux and macOS; the directory holds generated content only)",
      what, buildDir);
}

std::string ExplainBuildFailure(std::string_view backend, std::string_view output) {
  // Exact, case-sensitive compare: "Verilator" gets no advice.
  if (backend != "verilator") return "";
  // Link advice takes precedence over the shell and path checks, with obj_dir as the directory to
  // remove.
  if (auto link = ExplainLinkFailure(output, "obj_dir"); !link.empty()) return link;
  const std::string low = textutil::ToLowerASCII(output);
  // The sh.exe rule needs both words somewhere in the output, not necessarily on one line.
  const bool noShell = low.contains("process_begin") || (low.contains("sh.exe") && low.contains("failed")) ||
                       low.contains("make (e=2)");
  // Compiler paths are matched on the raw output, so "/USR/BIN/G++" does not count, while uname -s
  // is matched lower-cased and "UNAME -S" does.
  const bool foreignPaths = hasAny(output, {"/usr/bin/g++", "/usr/bin/c++", "/usr/bin/gcc"}) ||
                            low.contains("uname -s");
  if (!noShell && !foreignPaths) return "";
  std::string out = "this verilator build needs a POSIX shell and a C++ compiler path that exist on this machine:\n";
  // Blocks follow the heading in a fixed order, shell then paths, and each ends in a line end, so
  // the closing line always starts a new line.
  if (noShell) {
    out +=
        "  - make could not run its recipes: sh.exe / uname.exe were not found.\n"
        "    install msys2 or use the usr\\bin of Git for Windows, then add that directory to PATH\n"
        "    (msys2: C:\\msys64\\usr\\bin, Git: C:\\Program Files\\Git\\usr\\bin)\n";
  }
  if (foreignPaths) {
    out +=
        "  - the package's verilated.mk records the AR/CXX/LINK of the machine it was built\n"
        "    on (/usr/bin/g++), which do not exist here and are deliberately not overridable\n"
        "    by environment variables. Run Tools -> Fix verilator Build Paths... (or\n"
        "    tarnwick --fix-verilator): it rewrites those lines to your compiler, keeps\n"
        "    verilated.mk.orig as a backup and reports an unusable compiler cache.\n";
  }
  out += "  alternative: use verilator for lint only and simulate with iverilog, which needs no C++ tool chain";
  return out;
}

}  // namespace tarn::tools
