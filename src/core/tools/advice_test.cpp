/*
 * Checks the advice texts by exact string compare, so any change to their wording must be made in
 * the expected texts here too. Tool advice goes through explainToolFailureWith with code page
 * 1252, so the result does not depend on the machine. The build cases cover each cause alone, both
 * together, link advice taking precedence, and backends that get nothing.
 */
#include "core/tools/advice.hpp"

#include <gtest/gtest.h>

namespace tarn::tools {
namespace {

// Full tool advice for slang on code page 1252; the first line carries the tool name and that
// number.
const std::string kCodePage1252 =
    "slang needs the process code page to be UTF-8 (65001), but this system uses 1252.\n"
    "  fix A: run  tarnwick --fix-slang   (rewrites the manifest inside slang.exe, keeps slang.exe.orig)\n"
    "  fix B: Windows settings > Time & language > Language & region > Administrative language settings >\n"
    "         Change system locale > tick \"Beta: Use Unicode UTF-8 for worldwide language support\" (reboot)\n"
    "  note : the UTF-8 code page from a manifest is only honoured on Windows 10 1903 (build 18362) or newer - "
    "check with winver\n"
    "  until then: Tools > Settings... > clear the slang tick; verilator, verible and iverilog still lint";

// Runtime advice naming vcruntime140, which the VCRUNTIME140_1.dll case also expects since that
// name contains it.
const std::string kRuntime =
    "slang needs the Microsoft Visual C++ runtime (vcruntime140 is missing).\n"
    "  install \"Microsoft Visual C++ Redistributable for Visual Studio 2015-2022\" (x64) and retry";

// Interpreter advice for verilator, shared by the env, perl and bad-interpreter cases.
const std::string kScript =
    "verilator is a script that needs an interpreter which was not found.\n"
    "  msys2 builds of verilator call perl, and verilator_includer needs python3.\n"
    "  install them (pacman -S perl python) or use a self-contained verilator build";

TEST(ExplainToolFailure, Rules) {
  struct Case {
    std::string tool;
    std::string output;
    std::string want;
  };
  // Each case gives tool, raw output and expected advice; an empty want means no rule matched,
  // such as a ucrtbase mention with no failure phrase, a plain syntax error or empty output.
  const std::vector<Case> cases = {
      {"slang", "Assertion failed: GetACP() == 65001", kCodePage1252},
      // Code page first, even when a library is named missing as well.
      {"slang", "setupConsole: 65001\nvcruntime140.dll was not found", kCodePage1252},
      {"slang", "code page 65001 requested", ""},
      {"slang", "getacp() 65001", ""},  // case as written
      {"slang", "The code execution cannot proceed because VCRUNTIME140_1.dll was not found.", kRuntime},
      {"slang", "error: MSVCP140.dll not found",
       "slang needs the Microsoft Visual C++ runtime (msvcp140 is missing).\n"
       "  install \"Microsoft Visual C++ Redistributable for Visual Studio 2015-2022\" (x64) and retry"},
      {"slang", "loaded ucrtbase.dll", ""},
      {"verilator", "/usr/bin/env: 'python3': No such file or directory", kScript},
      {"verilator", "sh: perl: not found", kScript},
      {"verilator", "/bin/verilator: bad interpreter: No such file", kScript},
      {"iverilog", "%1 is not a valid Win32 application.",
       "iverilog cannot be executed (wrong architecture or a truncated download).\n"
       "  check that the file is the 64-bit build and re-extract the archive"},
      {"iverilog", "start /opt/iverilog/bin/iverilog: Exec format error",
       "iverilog cannot be executed (wrong architecture or a truncated download).\n"
       "  check that the file is the 64-bit build and re-extract the archive"},
      {"iverilog", "syntax error", ""},
      {"iverilog", "", ""},
  };
  // Every case uses code page 1252, so kCodePage1252 stays fixed; the output is printed on failure
  // to name the case.
  for (const auto& c : cases) EXPECT_EQ(explainToolFailureWith(c.tool, c.output, 1252), c.want) << c.output;
  // The public form reads the code page itself.
  EXPECT_NE(ExplainToolFailure("slang", "GetACP() 65001").find("but this system uses "), std::string::npos);
}

// Rebuilds the link advice: the GUI form widens only the subject, and dir is inserted after the
// removal command.
std::string linkAdvice(bool gui, const std::string& dir) {
  return std::string(gui ? "the model (the linker asked for WinMain, so it was told to build a Windows GUI program)"
                         : "the model") +
         " has no main() in this link.\n"
         "  likely: <top>__ALL.cpp in the build directory is empty (a build that failed while the file\n"
         "          was being written leaves it behind, and make then treats it as up to date), or the\n"
         "          objects there were built for the GUI subsystem.\n"
         "  fix   : discard the build directory and build again -  rd /s /q " +
         dir +
         "\n"
         "          (rm -rf on Linux and macOS; the directory holds generated content only)";
}

TEST(ExplainLinkFailure, Rules) {
  // Backtick-quoted main; the blank in the directory is passed through unquoted.
  EXPECT_EQ(ExplainLinkFailure("crt0.c: undefined reference to `main'", "build dir"), linkAdvice(false, "build dir"));
  EXPECT_EQ(ExplainLinkFailure("undefined reference to \"main\"", "o"), linkAdvice(false, "o"));
  // The crtexewin object name selects the GUI form even though the symbol is WinMain, not main.
  EXPECT_EQ(ExplainLinkFailure("libmingw32.a(lib64_libmingw32_a-crtexewin.o): undefined reference to `WinMain'", "o"),
            linkAdvice(true, "o"));
  // Other undefined symbols, and a WinMain mention without an undefined reference, give nothing.
  EXPECT_EQ(ExplainLinkFailure("undefined reference to `foo'", "o"), "");
  EXPECT_EQ(ExplainLinkFailure("WinMain missing", "o"), "");
}

// Expected build advice is assembled as heading, then the shell block, then the paths block, then
// the closing line.
const std::string kShellBlock =
    "  - make could not run its recipes: sh.exe / uname.exe were not found.\n"
    "    install msys2 or use the usr\\bin of Git for Windows, then add that directory to PATH\n"
    "    (msys2: C:\\msys64\\usr\\bin, Git: C:\\Program Files\\Git\\usr\\bin)\n";
const std::string kPathsBlock =
    "  - the package's verilated.mk records the AR/CXX/LINK of the machine it was built\n"
    "    on (/usr/bin/g++), which do not exist here and are deliberately not overridable\n"
    "    by environment variables. Run Tools -> Fix verilator Build Paths... (or\n"
    "    tarnwick --fix-verilator): it rewrites those lines to your compiler, keeps\n"
    "    verilated.mk.orig as a backup and reports an unusable compiler cache.\n";
const std::string kHead =
    "this verilator build needs a POSIX shell and a C++ compiler path that exist on this machine:\n";
const std::string kTail =
    "  alternative: use verilator for lint only and simulate with iverilog, which needs no C++ tool chain";

TEST(ExplainBuildFailure, Rules) {
  struct Case {
    std::string backend;
    std::string output;
    std::string want;
  };
  // Cases: both causes; process_begin alone; sh.exe and failed in capitals, matched after
  // lower-casing; a compiler path alone; uname -s in capitals; a capitalised compiler path, which
  // is not matched; an unrelated error; link advice over make (e=2); other backends, including
  // Verilator with a capital letter.
  const std::vector<Case> cases = {
      {"verilator", "make (e=2): The system cannot find the file specified.\n/usr/bin/g++ -c x.cpp",
       kHead + kShellBlock + kPathsBlock + kTail},
      {"verilator", "process_begin: CreateProcess(NULL, sh.exe -c ...) failed.", kHead + kShellBlock + kTail},
      {"verilator", "SH.EXE start FAILED", kHead + kShellBlock + kTail},
      {"verilator", "make: /usr/bin/c++: No such file", kHead + kPathsBlock + kTail},
      {"verilator", "$(shell UNAME -S) gave nothing", kHead + kPathsBlock + kTail},
      {"verilator", "/USR/BIN/G++ missing", ""},
      {"verilator", "error: x.cpp:1: expected ';'", ""},
      {"verilator", "Vtop__ALL.a: undefined reference to `main'\nmake (e=2)", linkAdvice(false, "obj_dir")},
      {"iverilog", "make (e=2)\n/usr/bin/g++", ""},
      {"Verilator", "make (e=2)", ""},
  };
  // Backend and output are printed on failure to name the case.
  for (const auto& c : cases) EXPECT_EQ(ExplainBuildFailure(c.backend, c.output), c.want) << c.backend << ": " << c.output;
}

}  // namespace
}  // namespace tarn::tools
