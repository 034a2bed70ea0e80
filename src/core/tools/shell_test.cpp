/*
 * Tests for the shell helpers: the strict and loose reading of make assignments, the
 * VERILATOR_INCLUDER check, the list of missing POSIX commands, the shell search of non-Windows
 * systems, and the verilated.mk check set beside the repair FixVerilatedMK on the same text. Each
 * test builds its own folder tree under a TempDir and, where the search depends on it, sets PATH
 * through a ScopedEnv that lasts for its block. Tests that depend on POSIX paths skip themselves
 * on Windows, and the last one skips itself when no installed verilator is found.
 */
#include "core/tools/shell.hpp"
#include "testsupport.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "core/platform/platform.hpp"
#include "core/tools/verilated_mk.hpp"

namespace tarn::tools {
namespace {

using testsupport::TempDir;
using testsupport::writeFile;
using testsupport::setEnvVar;
using testsupport::ScopedEnv;

namespace fs = std::filesystem;

using Names = std::vector<std::string>;

// Each row states the result of both forms: ":=" and "::=", the export and override prefixes, a
// computed name and a rule line are rejected by both, while an unquoted blank in the value is
// rejected only by the strict form. A "#" inside quotes stays in the value; outside quotes it
// starts a comment.
TEST(CutAssignment, Forms) {
  struct Case {
    const char* line;
    bool strictOk;
    const char* name;
    const char* value;
    bool anyOk;
  } cases[] = {
      {"CXX = g++", true, "CXX", "g++", true},
      {"  AR=ar  ", true, "AR", "ar", true},
      {"CXX += /x/g++", true, "CXX", "/x/g++", true},
      {"CXX ?= /usr/bin/g++", true, "CXX", "/usr/bin/g++", true},
      {"CXX?= /y", true, "CXX", "/y", true},
      {"CXX := /usr/bin/g++", false, "", "", false},
      {"CXX ::= /usr/bin/g++", false, "", "", false},
      {"CXX = g++ -O2", false, "CXX", "g++ -O2", true},
      {"CXX = \"C:/Program Files/g++.exe\"", true, "CXX", "C:/Program Files/g++.exe", true},
      {"X = 'a#b' # comment", true, "X", "a#b", true},
      {"X = \"a#b\"", true, "X", "a#b", true},
      {"X = ab # comment", true, "X", "ab", true},
      {"X = \"\"", true, "X", "", true},
      {"# CXX = g++", false, "", "", false},
      {"= value", false, "", "", false},
      {"X =", false, "", "", false},
      {"X = # only a comment", false, "", "", false},
      {"export CXX = g++", false, "", "", false},
      {"override CXX = g++", false, "", "", false},
      {"$(X) = y", false, "", "", false},
      {"a: b=c", false, "", "", false},
      {"", false, "", "", false},
      {"VERILATOR_INCLUDER = $(PYTHON3) $(VERILATOR_ROOT)/bin/verilator_includer", false, "VERILATOR_INCLUDER",
       "$(PYTHON3) $(VERILATOR_ROOT)/bin/verilator_includer", true},
  };
  for (const auto& c : cases) {
    MakeAssignment s = cutAssignment(c.line);
    EXPECT_EQ(s.Ok, c.strictOk) << c.line;
    // Name and value are compared only when the form accepts the line, so the fields of a rejected
    // result are never checked.
    if (c.strictOk) {
      EXPECT_EQ(s.Name, c.name) << c.line;
      EXPECT_EQ(s.Value, c.value) << c.line;
    }
    MakeAssignment a = cutAssignmentAny(c.line);
    EXPECT_EQ(a.Ok, c.anyOk) << c.line;
    if (c.anyOk) {
      EXPECT_EQ(a.Name, c.name) << c.line;
      EXPECT_EQ(a.Value, c.value) << c.line;
    }
  }
}

TEST(MkIncluderUsable, PathFieldsDecide) {
  TempDir t;
  writeFile(t / "root/bin/verilator_includer", "#!/usr/bin/env python3\n");
  const std::string root = t / "root";
  // Usable because root/bin/verilator_includer was written above, so the expanded path exists.
  EXPECT_TRUE(mkIncluderUsable("$(PYTHON3) $(VERILATOR_ROOT)/bin/verilator_includer", root));
  // A fixed absolute path that does not exist makes the value unusable.
  EXPECT_FALSE(mkIncluderUsable("$(PYTHON3) /home/builder/verilator/bin/verilator_includer", root));
  // The same text fails for a root that lacks the includer file.
  EXPECT_FALSE(mkIncluderUsable("$(PYTHON3) $(VERILATOR_ROOT)/bin/verilator_includer", t / "elsewhere"));
  EXPECT_TRUE(mkIncluderUsable("$(PYTHON3) $(INCLUDER)", root));  // nothing to test: usable
  // A missing earlier field does not make the value unusable when a later field names the includer
  // that exists.
  EXPECT_TRUE(mkIncluderUsable("python3 /gone/x " + root + "/bin/verilator_includer", root));
}

// Four commands exist with ".exe" and cat exists without a suffix, so both spellings count as
// present; rm exists only as a folder.
TEST(MissingPosixCommands, NamesSortedInByteOrder) {
  TempDir t;
  for (const char* f : {"sh.exe", "uname.exe", "xargs.exe", "mkdir.exe", "cat"}) writeFile(t / f, "x");
  fs::create_directories(t / "rm");  // a folder is no command
  EXPECT_EQ(MissingPosixCommands(t.path.string()), (Names{"basename", "rm"}));
  EXPECT_TRUE(MissingPosixCommands("").empty());
  // A folder that does not exist lacks all seven commands, listed in byte order.
  EXPECT_EQ(MissingPosixCommands(t / "none"),
            (Names{"basename", "cat", "mkdir", "rm", "sh", "uname", "xargs"}));
  if (!platform::kWindows) {
    // Outside Windows, /usr/bin is expected to hold every required command.
    EXPECT_TRUE(MissingPosixCommands("/usr/bin").empty());
  }
}

TEST(PosixShell, SearchOnThisSystem) {
  if constexpr (platform::kWindows) GTEST_SKIP() << "the search list of Windows needs its installations";
  // Outside Windows the list is fixed, /usr/bin then /bin, whatever program folder is given.
  EXPECT_EQ(posixShellDirs("/opt/tarnwick"), (Names{"/usr/bin", "/bin"}));
  // /usr/bin is the first folder in the list that holds sh.
  EXPECT_EQ(FindPosixShell(""), "/usr/bin");
  {
    // sh on PATH: nothing to add, and the PATH folder is the one examined.
    ScopedEnv path("PATH", "/usr/bin:/bin");
    EXPECT_EQ(POSIXShellDir(""), "");
    ShellStatus st = POSIXShellStatus("");
    EXPECT_EQ(st.Dir, "");
    EXPECT_TRUE(st.Problems.empty()) << st.Problems.front();
  }
  {
    TempDir t;
    writeFile(t / "sh", "#!/bin/sh\n");
    // The mode makes the file executable, so a PATH search treats it as the shell.
    fs::permissions(t / "sh", fs::perms(0755));
    ScopedEnv path("PATH", t.path.string());
    ShellStatus st = POSIXShellStatus("");
    EXPECT_EQ(st.Dir, "");
    ASSERT_EQ(st.Problems.size(), 1u);
    // The shell is found on PATH, so Dir stays empty, but the other six commands are missing; the
    // text names the folder and lists them in byte order, joined by commas.
    EXPECT_TRUE(st.Problems[0].starts_with(t.path.string() + " has no basename, cat, mkdir, rm, uname, xargs; "))
        << st.Problems[0];
  }
  {
    // Not on PATH: the fixed folders are searched and the one found is added.
    ScopedEnv path("PATH", "");
    EXPECT_EQ(POSIXShellDir(""), "/usr/bin");
    ShellStatus st = POSIXShellStatus("");
    EXPECT_EQ(st.Dir, "/usr/bin");
    EXPECT_TRUE(st.Problems.empty());
  }
}

// ---- The check of verilated.mk, and its agreement with the repair -----------------------

std::string makeRoot(const TempDir& t, const std::string& mk) {
  // The includer file is written as well, so the $(VERILATOR_ROOT) form of VERILATOR_INCLUDER
  // counts as usable.
  const std::string root = t / "verilator";
  writeFile(root + "/include/verilated.mk", mk);
  writeFile(root + "/bin/verilator_includer", "#!/usr/bin/env python3\n");
  return root;
}

TEST(VerilatedMakefileIssues, ReportsOnlyToolPathsThatAreNotUsable) {
  if constexpr (platform::kWindows) GTEST_SKIP() << "uses POSIX tool paths";
  TempDir t;
  const std::string mk =
      "CXX = /usr/bin/g++\n"                                // exists here: no issue
      "AR = /opt/buildhost/bin/ar\n"                        // foreign
      "LINK ?= /ucrt64/bin/g++.exe\n"                       // an msys2 path, no shell known
      "RANLIB := /opt/buildhost/bin/ranlib\n"               // colon form: not read
      "OBJCACHE = \"/opt/build host/ccache\"  # cache\n"    // quoted with a blank
      "CXX = g++ -O2\n"                                     // unquoted blank: not read
      "CXX = clang++-unknown\n"                             // a bare name: not examined here
      "AR = C:/msys64/ucrt64/bin/ar.exe\n"                  // a drive path: not examined here
      "VERILATOR_INCLUDER = $(PYTHON3) $(VERILATOR_ROOT)/bin/verilator_includer\n"
      "VERILATOR_INCLUDER = $(PYTHON3) /home/builder/verilator/bin/verilator_includer\r\n";
  const std::string root = makeRoot(t, mk);
  // With no shell folder given, an msys2 path such as /ucrt64/bin/g++.exe cannot be placed in any
  // installation.
  Names issues = VerilatedMakefileIssues(root, "");
  // Issues come in line order. The quoted OBJCACHE value keeps its inner blank, and the last
  // includer line is still read despite its CRLF ending.
  EXPECT_EQ(issues, (Names{
                        "AR = /opt/buildhost/bin/ar (path of the machine that built this package; it does not exist here)",
                        "LINK = /ucrt64/bin/g++.exe (an msys2 path: the build needs an msys2 shell on PATH)",
                        "OBJCACHE = /opt/build host/ccache (path of the machine that built this package; it does not "
                        "exist here)",
                        "VERILATOR_INCLUDER points at $(PYTHON3) /home/builder/verilator/bin/verilator_includer, which "
                        "is not there; it belongs to the computer this package was used on before",
                    }));

  // Every reported name is one the repair rewrites; the repair also rewrites
  // the plain name and the drive path that the check leaves alone.
  MKTools tools{"/usr/bin/g++", "/usr/bin/ar", "sh /opt/shim.sh"};
  MKFix fix = FixVerilatedMK(mk, "", root, tools);
  Names changed;
  // The first word of each change text is the name it assigned.
  for (const auto& c : fix.Changes) changed.push_back(c.substr(0, c.find(' ')));
  // Listed in line order: the four reported lines, plus the bare-name CXX and the drive-path AR
  // that the check skipped. The existing /usr/bin/g++, the ":=" line and the unquoted "g++ -O2"
  // are left alone.
  EXPECT_EQ(changed, (Names{"AR", "LINK", "OBJCACHE", "CXX", "AR", "VERILATOR_INCLUDER"}));

  // An msys2 path is usable once the shell folder lies in an installation
  // that has the file.
  writeFile(t / "msys64/ucrt64/bin/g++.exe", "x");
  // The shell folder msys64/usr/bin lies two levels below the installation that now holds
  // ucrt64/bin/g++.exe.
  writeFile(t / "msys64/usr/bin/sh", "x");
  Names withShell = VerilatedMakefileIssues(root, t / "msys64/usr/bin");
  // Only AR, OBJCACHE and the includer line remain.
  EXPECT_EQ(withShell.size(), 3u);
  for (const auto& i : withShell) EXPECT_FALSE(i.starts_with("LINK")) << i;

  // An empty root or a missing verilated.mk is unreadable, and an unreadable file yields no
  // issues.
  EXPECT_TRUE(VerilatedMakefileIssues("", "").empty());
  EXPECT_TRUE(VerilatedMakefileIssues(t / "nowhere", "").empty());
}

TEST(VerilatedMakefileIssues, DebianVerilatedMkHasNone) {
  auto verilator = platform::findExecutable("verilator");
  if (!verilator) GTEST_SKIP() << "verilator not found";
  const std::string root = "/usr/share/verilator";
  if (!fs::exists(root + "/include/verilated.mk")) GTEST_SKIP() << "verilator not found (no " << root << ")";
  // Checks the file a distribution installs under /usr/share/verilator, using the shell folder
  // this system would use.
  Names issues = VerilatedMakefileIssues(root, FindPosixShell(""));
  EXPECT_TRUE(issues.empty()) << issues.front();
}

}  // namespace
}  // namespace tarn::tools
