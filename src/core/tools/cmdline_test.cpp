/*
 * Table tests of the command-line helpers, with no tool ever started. Text splitting, joining,
 * display quoting and relative paths come first. The command builders then run against a hand-made
 * Set from allTools, where each tool is found at "/t/<key>", so each expected argument list can be
 * written out literally. without() knocks out one tool to check the matching error text. Later
 * tests cover the guard on files handed to make's shell, file names that begin with '-', an empty
 * working folder, and arguments built from a default configuration.
 */
#include "core/tools/cmdline.hpp"

#include <gtest/gtest.h>

#include "core/config/config.hpp"
#include "core/platform/platform.hpp"
#include "core/tools/env.hpp"

namespace tarn::tools {
namespace {

TEST(ShellFields, Table) {
  struct Case {
    const char* text;
    Args want;
  };
  // Outside quotes a backslash takes the next byte as it is. So in C:\src\a.v each "\s" and "\a"
  // loses its backslash, giving C:srca.v. Windows paths must therefore be quoted or have their
  // backslashes doubled.
  const std::vector<Case> cases = {
      {R"(-I"C:\My Files\inc" -DX=1)", {R"(-IC:\My Files\inc)", "-DX=1"}},
      {R"(C:\src\a.v)", {"C:srca.v"}},
      {R"(C:\\src\\a.v)", {R"(C:\src\a.v)"}},
      {R"("")", {""}},
      {R"(a '' b)", {"a", "", "b"}},
      {" \t \r\n ", {}},
      {"", {}},
      {R"(a\ b)", {"a b"}},
      {"  --timing   --trace\n-Wall\t", {"--timing", "--trace", "-Wall"}},
      {R"("a \"q\" \\ \n")", {R"(a "q" \ \n)"}},  // in double quotes only \" and \\ escape
      {R"('a \" b')", {R"(a \" b)"}},            // single quotes keep everything
      {R"(pre"mid dle"post)", {"premid dlepost"}},
      {R"(x\)", {R"(x\)"}},                      // final backslash kept
      {R"("open quote)", {"open quote"}},        // an open quote ends with the text
      {R"("x\)", {R"(x\)"}},
      {R"(-D"A=1" 'B=2')", {"-DA=1", "B=2"}},
  };
  // The input text is streamed on failure, so a failing case is named by what was split.
  for (const auto& c : cases) EXPECT_EQ(ShellFields(c.text), c.want) << c.text;
}

TEST(ShellJoin, SplitsBackIntoTheSameList) {
  struct Case {
    Args args;
    const char* line;
  };
  // Braces, colons and dashes are not in ShellJoin's quoting set, so "{file}:{line}" stays bare.
  // Only blanks, tabs, line ends, quotes, backslashes or an empty argument force double quotes.
  const std::vector<Case> cases = {
      {{"-g", "{file}:{line}"}, "-g {file}:{line}"},
      {{"my file.v", "a\tb"}, "\"my file.v\" \"a\tb\""},
      {{R"(say "hi")", "it's"}, R"("say \"hi\"" "it's")"},
      {{R"(C:\dir\f.v)", R"(\)"}, R"("C:\\dir\\f.v" "\\")"},
      {{"", "x", ""}, R"("" x "")"},
      {{"two\nlines", "cr\r"}, "\"two\nlines\" \"cr\r\""},
      {{}, ""},
  };
  // Each case checks the exact joined line and also the round trip. In C:\dir\f.v every backslash
  // is doubled inside the quotes, and ShellFields reads each "\\" in double quotes back as one
  // backslash.
  for (const auto& c : cases) {
    EXPECT_EQ(ShellJoin(c.args), c.line);
    EXPECT_EQ(ShellFields(ShellJoin(c.args)), c.args) << c.line;
  }
}

// CommandLine quotes for reading, not for ShellFields. Backslashes are never doubled, and only a
// double quote gets one added. So a\"b c (quoted because of its blank) becomes "a\\"b c".
TEST(CommandLine, QuotesOnlyWhatNeedsIt) {
  struct Case {
    Args args;
    const char* want;
  };
  const std::vector<Case> cases = {
      {{"iverilog", "-o", "/w/my dir/sim.vvp"}, R"(iverilog -o "/w/my dir/sim.vvp")"},
      {{"a", "", "b"}, R"(a "" b)"},
      {{R"(say"hi)"}, R"("say\"hi")"},
      {{R"(C:\x\y)"}, R"(C:\x\y)"},  // backslashes not doubled
      {{R"(a\"b c)"}, R"("a\\"b c")"},
      {{"tab\there"}, "\"tab\there\""},
      {{"it's"}, R"("it's")"},
      {{"$HOME"}, R"("$HOME")"},
      {{"a&b"}, R"("a&b")"},
      {{"a|b"}, R"("a|b")"},
      {{"<in"}, R"("<in")"},
      {{">out"}, R"(">out")"},
      {{"(x)"}, R"x("(x)")x"},
      {{"^"}, R"("^")"},
      {{"-DX=1", "--flag", "a.v"}, "-DX=1 --flag a.v"},
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CommandLine(c.args), c.want) << c.want;
}

// Both paths are normalized lexically before comparing. "/w/./x/../b.v" becomes "/w/b.v" and
// yields "b.v". Comparison is by whole elements, so "/wx" is not inside "/w". A leftover ".." in
// the tail returns the path unchanged, as in base "." with "../a.v".
TEST(RelForCmd, Table) {
  struct Case {
    const char* base;
    const char* path;
    const char* want;
  };
  const std::vector<Case> cases = {
      {"/w", "/w/sub/a.v", "sub/a.v"},
      {"/w/", "/w/a.v", "a.v"},
      {"/w", "/w", "."},
      {"/w", "/w/", "."},
      {"/w", "/w/./x/../b.v", "b.v"},
      {"/w/x/..", "/w/b.v", "b.v"},
      {"/w", "/a.v", "/a.v"},                 // parent folder: unchanged
      {"/w", "/wx/a.v", "/wx/a.v"},           // a longer name is not inside
      {"/w/sub", "/w/other/a.v", "/w/other/a.v"},
      {"/w", "/w/../a.v", "/w/../a.v"},
      {"", "/w/a.v", "/w/a.v"},               // no base
      {"", "rel/a.v", "rel/a.v"},
      {"/w", "rel/a.v", "rel/a.v"},           // one relative, one absolute
      {"rel", "/w/a.v", "/w/a.v"},
      {"src", "src/rtl/a.v", "rtl/a.v"},      // both relative
      {"src", "lib/a.v", "lib/a.v"},
      {"../up", "a.v", "a.v"},
      {"../up", "../up/rtl/a.v", "rtl/a.v"},  // shared ".." steps name the same folder
      {"../up", "../other/a.v", "../other/a.v"},
      {".", "a.v", "a.v"},
      {".", "../a.v", "../a.v"},
  };
  for (const auto& c : cases) EXPECT_EQ(RelForCmd(c.base, c.path), c.want) << c.base << " | " << c.path;
}

TEST(Engines, TableAndToolKeys) {
  // EngineInfos must list the rows in run order, and each row's ToolKey must be what EngineToolKey
  // returns for its Key.
  const auto& infos = EngineInfos();
  std::vector<std::string> keys;
  for (const auto& e : infos) {
    keys.push_back(e.Key);
    EXPECT_EQ(EngineToolKey(e.Key), e.ToolKey);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"verilator", "verible", "slang", "iverilog"}));
  EXPECT_EQ(infos[0].DefaultArgs, "--lint-only -Wall -Wno-fatal --error-limit 100");
  EXPECT_EQ(infos[1].DefaultArgs, "--ruleset=default");
  EXPECT_EQ(infos[2].DefaultArgs, "");
  EXPECT_EQ(infos[3].DefaultArgs, "-g2012 -Wall");
  EXPECT_EQ(EngineToolKey("verible"), "verible_lint");
  // Engine lookup is exact and case-sensitive. A name not in the engine table, even a known tool
  // such as gtkwave, has no tool key.
  EXPECT_EQ(EngineToolKey("Verible"), "");
  EXPECT_EQ(EngineToolKey("gtkwave"), "");
  EXPECT_EQ(BuiltBinaryName(), "simV" + std::string(platform::exeSuffix()));
}

// Every key from ToolKeys is marked found with the path "/t/" plus the key. Expected argv lists
// can then name each program without any search of PATH.
Set allTools() {
  Set s;
  for (auto key : ToolKeys()) {
    Tool t;
    t.Key = std::string(key);
    t.Path = "/t/" + t.Key;
    t.Found = true;
    s.Tools[t.Key] = t;
  }
  return s;
}

// Takes the Set by value, so the caller's copy is untouched. The entry stays in the map with Found
// false and an empty path, which the builders report as not found.
Set without(Set s, const std::string& key) {
  s.Tools[key].Found = false;
  s.Tools[key].Path.clear();
  return s;
}

struct LintCase {
  const char* engine;
  Set set;
  std::string top;
  std::string extra;
  // Exactly one of want and error is meant to be set. The loop picks the branch by whether error
  // is empty.
  Args want;          // empty when an error is expected
  std::string error;  // expected error text
};

TEST(LintCommand, Table) {
  const Set all = allTools();
  Set slangUnsupported = all;
  slangUnsupported.Tools["slang"].Unsupported = true;  // not looked at here
  // Verilator 5 stops at a delay unless a timing choice is made; lint makes
  // the one a compile makes, unless the user made one.
  Set v5 = all;
  // The version string reaches the engine row through the Call built by LintCommand. With
  // Verilator 5 the row appends --timing after the include switch; with the Verilator 4 string
  // nothing is added.
  v5.Tools["verilator"].Version = "Verilator 5.006 2023-01-22 rev (Debian 5.006-3)";
  Set v4 = all;
  v4.Tools["verilator"].Version = "Verilator 4.038 2020-07-11 rev v4.036-114-g0cd4a57ad";
  // The Verilator row's DefaultArgs split into fields, followed by "-I" joined to the working
  // folder "/w". Every v4/v5 expectation starts from this head.
  const Args lintOnly = {"/t/verilator", "--lint-only", "-Wall", "-Wno-fatal", "--error-limit", "100", "-I/w"};
  auto verilatorArgs = [&](Args tail) {
    Args a = lintOnly;
    a.insert(a.end(), tail.begin(), tail.end());
    return a;
  };
  // Relative names that do not begin with '-', so pathArg leaves them as they are and they appear
  // unchanged at the end of each list.
  const Args files = {"a.v", "sub/b.sv"};
  // Whether user text replaces DefaultArgs is each row's choice. Verible and iverilog drop their
  // defaults when extra is given, while Verilator keeps them and appends the extra text. Verible
  // also ignores top and the working folder. For v5, a user's "--no-timing" or "-timing"
  // suppresses the added --timing. Not-found messages name the program (verible-verilog-lint), not
  // the key verible_lint. Unknown engine names are quoted with escapes.
  const std::vector<LintCase> cases = {
      {"slang", all, "", "", {"/t/slang", "-I/w", "--error-limit", "100", "a.v", "sub/b.sv"}, ""},
      {"slang", slangUnsupported, "", "-Weverything",
       {"/t/slang", "-I/w", "--error-limit", "100", "-Weverything", "a.v", "sub/b.sv"}, ""},
      {"verible", all, "top", "", {"/t/verible_lint", "--ruleset=default", "a.v", "sub/b.sv"}, ""},
      {"verible", all, "", "--rules=-line-length",
       {"/t/verible_lint", "--rules=-line-length", "a.v", "sub/b.sv"}, ""},
      {"iverilog", all, "", "",
       {"/t/iverilog", "-t", "null", "-I/w", "-g2012", "-Wall", "a.v", "sub/b.sv"}, ""},
      {"iverilog", all, "", "-g2005 -DSIM",
       {"/t/iverilog", "-t", "null", "-I/w", "-g2005", "-DSIM", "a.v", "sub/b.sv"}, ""},
      {"verilator", all, "", "",
       {"/t/verilator", "--lint-only", "-Wall", "-Wno-fatal", "--error-limit", "100", "-I/w",
        "a.v", "sub/b.sv"}, ""},
      {"verilator", all, "tb", "-Wno-DECLFILENAME",
       {"/t/verilator", "--lint-only", "-Wall", "-Wno-fatal", "--error-limit", "100", "-I/w",
        "--top-module", "tb", "-Wno-DECLFILENAME", "a.v", "sub/b.sv"}, ""},
      {"verilator", v5, "", "", verilatorArgs({"--timing", "a.v", "sub/b.sv"}), ""},
      {"verilator", v5, "tb", "--no-timing", verilatorArgs({"--top-module", "tb", "--no-timing", "a.v", "sub/b.sv"}), ""},
      {"verilator", v5, "", "-Wno-X -timing", verilatorArgs({"-Wno-X", "-timing", "a.v", "sub/b.sv"}), ""},
      {"verilator", v4, "", "", verilatorArgs({"a.v", "sub/b.sv"}), ""},
      {"slang", without(all, "slang"), "", "", {}, "slang not found: set its path in Tools -> Toolchain"},
      {"verible", without(all, "verible_lint"), "", "", {},
       "verible-verilog-lint not found: set its path in Tools -> Toolchain"},
      {"iverilog", without(all, "iverilog"), "", "", {},
       "iverilog not found: set its path in Tools -> Toolchain"},
      {"verilator", without(all, "verilator"), "", "", {},
       "verilator not found: set its path in Tools -> Toolchain"},
      {"Verilator", all, "", "", {}, R"(unknown lint engine "Verilator")"},
      {"my \"eng\"\n", all, "", "", {}, R"(unknown lint engine "my \"eng\"\n")"},
  };
  for (const auto& c : cases) {
    // Each case uses the same files and working folder "/w", so only engine, set, top and extra
    // vary.
    auto got = LintCommand(c.engine, &c.set, files, "/w", c.top, c.extra);
    if (c.error.empty()) {
      ASSERT_TRUE(got.has_value()) << c.engine << ": " << got.error().text();
      EXPECT_EQ(*got, c.want) << c.engine << " extra=" << c.extra;
    } else {
      ASSERT_FALSE(got.has_value()) << c.engine;
      EXPECT_EQ(got.error().text(), c.error);
    }
  }
  // No set at all: no tool is found.
  auto none = LintCommand("slang", nullptr, files, "/w", "", "");
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().text(), "slang not found: set its path in Tools -> Toolchain");
}

// Icarus output is always sim.vvp in the working folder, passed to -o through pathArg. The top
// module is not used by this backend.
TEST(CompileCommand, Icarus) {
  const Set all = allTools();
  auto got = CompileCommand("iverilog", &all, {"a.v"}, "/w", "top", "");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->Output, "/w/sim.vvp");
  EXPECT_EQ(got->Argv, (Args{"/t/iverilog", "-o", "/w/sim.vvp", "-I/w", "-g2012", "-Wall", "a.v"}));

  // A non-empty extra text replaces -g2012 -Wall entirely, so this case restates them. The quoted
  // -DNAME="x y" is split by ShellFields into the single argument "-DNAME=x y".
  got = CompileCommand("iverilog", &all, {"a.v", "b.v"}, "/w", "", R"(-g2012 -Wall -DNAME="x y")");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->Argv, (Args{"/t/iverilog", "-o", "/w/sim.vvp", "-I/w", "-g2012", "-Wall",
                             "-DNAME=x y", "a.v", "b.v"}));

  // Only "verilator" as written selects Verilator.
  got = CompileCommand("Verilator", &all, {"a.v"}, "/w", "", "");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->Argv.front(), "/t/iverilog");

  // A null Set counts as nothing found, so the backend's own program is reported missing.
  auto err = CompileCommand("iverilog", nullptr, {"a.v"}, "/w", "", "");
  ASSERT_FALSE(err.has_value());
  EXPECT_EQ(err.error().text(), "iverilog not found: set its path in Tools -> Toolchain");
}

TEST(CompileCommand, Verilator) {
  const Set all = allTools();
  // Output is the model name inside obj_dir below the working folder. SimulateCommand later runs
  // this same path.
  const std::string model = "/w/obj_dir/" + BuiltBinaryName();
  // The build folder is relative: the job runs in the working folder, and
  // Verilator hands the folder to make through a shell.
  Args head = {"/t/verilator", "--binary", "--timing", "-j", "0", "--Mdir", "obj_dir",
               "--trace", "--trace-structs", "-o", "simV", "-I/w"};
  // The MinGW console link flag belongs only to Windows builds.
  Args link = platform::kWindows ? Args{"-LDFLAGS", "-mconsole"} : Args{};

  // The order is: fixed head, then --top-module when top is given, then the Windows link flag,
  // then the user's extra fields, then the files last.
  auto got = CompileCommand("verilator", &all, {"tb.v", "dut.v"}, "/w", "", "--timing --trace");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->Output, model);
  Args want = head;
  want.insert(want.end(), link.begin(), link.end());
  want.insert(want.end(), {"--timing", "--trace", "tb.v", "dut.v"});  // repetition is kept
  EXPECT_EQ(got->Argv, want);

  got = CompileCommand("verilator", &all, {"tb.v"}, "/w", "tb", "");
  ASSERT_TRUE(got.has_value());
  want = head;
  want.insert(want.end(), {"--top-module", "tb"});
  want.insert(want.end(), link.begin(), link.end());
  want.push_back("tb.v");
  EXPECT_EQ(got->Argv, want);

  // An explicit link-flag option suppresses the default one (anywhere).
  got = CompileCommand("verilator", &all, {"tb.v"}, "/w", "", "-LDFLAGS -lm");
  // The user's -LDFLAGS anywhere in extra drops the -LDFLAGS -mconsole pair even on Windows. The
  // extra fields follow the head directly here.
  ASSERT_TRUE(got.has_value());
  want = head;
  want.insert(want.end(), {"-LDFLAGS", "-lm", "tb.v"});
  EXPECT_EQ(got->Argv, want);

  // Make is checked only after Verilator is found. With Verilator present and make knocked out,
  // the long install hint is returned.
  const Set noMakeSet = without(all, "make");
  auto noMake = CompileCommand("verilator", &noMakeSet, {"tb.v"}, "/w", "", "");
  ASSERT_FALSE(noMake.has_value());
  EXPECT_TRUE(noMake.error().text().starts_with(
      "verilator simulation needs GNU make, which was not found; install msys2"));
  // With no set at all, the Verilator check comes first, so its plain not-found message wins over
  // the make message.
  auto noVerilator = CompileCommand("verilator", nullptr, {"tb.v"}, "/w", "", "");
  ASSERT_FALSE(noVerilator.has_value());
  EXPECT_EQ(noVerilator.error().text(), "verilator not found: set its path in Tools -> Toolchain");
}

// A folder's name never reaches the shell Verilator runs make in: the build
// folder goes in relative, and a file that make must be handed is refused
// when its path holds shell syntax.
TEST(CompileCommand, VerilatorKeepsPathsAwayFromMakesShell) {
  const Set all = allTools();
  // A working folder holding ';' is still accepted. It reaches Verilator only through -I and the
  // absolute Output path, while --Mdir stays the relative obj_dir. "dut.v" is not a make input, so
  // its folder name is never scanned.
  const std::string odd = "/tmp/w;touch pwned;x";
  auto got = CompileCommand("verilator", &all, {"tb.v", odd + "/dut.v"}, odd, "", "");
  ASSERT_TRUE(got.has_value()) << got.error().text();
  const auto mdir = std::ranges::find(got->Argv, "--Mdir");
  ASSERT_NE(mdir, got->Argv.end());
  EXPECT_EQ(mdir[1], "obj_dir");
  EXPECT_EQ(got->Output, odd + "/obj_dir/" + BuiltBinaryName());

  struct Case {
    Args files;
    std::string extra;
    std::string refused;  // the path named in the error; empty: accepted
  };
  // Only C/C++ sources, objects and libraries are scanned, and options beginning with '-' are
  // skipped. In "--exe main.cpp -CFLAGS -DX=1" only main.cpp is checked, and it passes. The
  // single-quoted extra is unquoted first, then its ".o" path is refused for '$'. In "main.CPP"
  // the extension is lowercased before matching, and the blank is refused.
  for (const Case& c : std::vector<Case>{
           {{"tb.v", "main.cpp", "sub/lib.a"}, "", ""},
           {{"tb.v"}, "--exe main.cpp -CFLAGS -DX=1", ""},
           {{"tb.v", odd + "/main.cpp"}, "", odd + "/main.cpp"},
           {{"tb.v"}, "'/tmp/$(id)/x.o'", "/tmp/$(id)/x.o"},
           {{"tb.v", "a b/main.CPP"}, "", "a b/main.CPP"},
       }) {
    got = CompileCommand("verilator", &all, c.files, "/w", "", c.extra);
    if (c.refused.empty()) {
      EXPECT_TRUE(got.has_value()) << c.extra << ": " << got.error().text();
      continue;
    }
    ASSERT_FALSE(got.has_value()) << c.refused;
    // The error starts with the offending path exactly as given, so the check is on its prefix.
    EXPECT_TRUE(got.error().text().starts_with("verilator cannot build " + c.refused + ": make passes that path "
                                               "to a shell"))
        << got.error().text();
  }
  // Icarus Verilog runs no shell: the same files are its business.
  EXPECT_TRUE(CompileCommand("iverilog", &all, {odd + "/main.cpp"}, "/w", "", ""));
}

// Matching is on the start of each field from ShellFields and is case-sensitive. "--ldflags-extra"
// and "-LDFLAGS=-static" count, while "-ldflags" and "--LDFLAGS" do not. Quotes are removed before
// the test, so "'-LDFLAGS'" counts.
TEST(CompileCommand, LinkFlagsOverride) {
  struct Case {
    const char* extra;
    bool want;
  };
  for (const Case& c : std::vector<Case>{{"-LDFLAGS -lm", true},
                                         {"--trace -LDFLAGS=-static", true},
                                         {"--ldflags", true},
                                         {"--ldflags-extra", true},
                                         {"-ldflags", false},
                                         {"--LDFLAGS", false},
                                         {"-CFLAGS -O2", false},
                                         {"'-LDFLAGS' x", true},
                                         {"", false}})
    EXPECT_EQ(hasLinkFlagsOverride(c.extra), c.want) << c.extra;
}

// A relative file named "-x.v" would be read as an option by every tool.
TEST(CommandLines, FileNamesBeginningWithDashAreNotOptions) {
  const Set all = allTools();
  // Only relative names beginning with '-' get "./". "/abs/-x.v" is absolute, and "sub/-y.v"
  // begins with 's', so both stay. A lone "-" becomes "./-".
  const Args files = {"-evil.v", "/abs/-x.v", "sub/-y.v", "-", "ok.v"};
  const Args want = {"./-evil.v", "/abs/-x.v", "sub/-y.v", "./-", "ok.v"};
  // Files are appended last by every engine and backend, so the final five arguments are always
  // the file list, whatever precedes them.
  auto tail = [&](const Args& argv) { return Args(argv.end() - 5, argv.end()); };
  for (const auto& info : EngineInfos()) {
    auto got = LintCommand(info.Key, &all, files, "/w", "", "");
    ASSERT_TRUE(got.has_value()) << info.Key;
    EXPECT_EQ(tail(*got), want) << info.Key;
  }
  for (const char* backend : {"iverilog", "verilator"}) {
    auto got = CompileCommand(backend, &all, files, "/w", "", "");
    ASSERT_TRUE(got.has_value()) << backend;
    EXPECT_EQ(tail(got->Argv), want) << backend;
  }
  // A working folder or waveform file beginning with '-' likewise.
  auto sim = SimulateCommand("iverilog", &all, "-work");
  ASSERT_TRUE(sim.has_value());
  EXPECT_EQ(*sim, (Args{"/t/vvp", "-n", "./-work/sim.vvp"}));
  auto wave = WaveformCommand(&all, "-dump.vcd");
  ASSERT_TRUE(wave.has_value());
  EXPECT_EQ(*wave, (Args{"/t/gtkwave", "./-dump.vcd"}));
  EXPECT_EQ(pathArg("-a"), "./-a");
  EXPECT_EQ(pathArg("a-b"), "a-b");
  // An empty path has no leading dash and comes back empty.
  EXPECT_EQ(pathArg(""), "");
}

// Without a working folder a bare "-I" would take the next argument as its
// folder; the switch is left out instead.
TEST(CommandLines, NoWorkingFolderNoIncludeSwitch) {
  const Set all = allTools();
  auto lint = LintCommand("iverilog", &all, {"a.v"}, "", "", "");
  ASSERT_TRUE(lint.has_value());
  EXPECT_EQ(*lint, (Args{"/t/iverilog", "-t", "null", "-g2012", "-Wall", "a.v"}));
  auto comp = CompileCommand("iverilog", &all, {"a.v"}, "", "", "");
  ASSERT_TRUE(comp.has_value());
  // With an empty working folder, joinPath yields a bare "sim.vvp", so the output lands in
  // whatever folder the job runs in.
  EXPECT_EQ(comp->Argv, (Args{"/t/iverilog", "-o", "sim.vvp", "-g2012", "-Wall", "a.v"}));
}

TEST(SimulateCommand, Table) {
  const Set all = allTools();
  // The Verilator branch builds the model path directly and consults no Set, so even a null set
  // succeeds.
  auto v = SimulateCommand("verilator", nullptr, "/w");  // nothing checked
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(*v, (Args{"/w/obj_dir/" + BuiltBinaryName()}));
  auto i = SimulateCommand("iverilog", &all, "/w");
  ASSERT_TRUE(i.has_value());
  EXPECT_EQ(*i, (Args{"/t/vvp", "-n", "/w/sim.vvp"}));
  const Set noVvp = without(all, "vvp");
  // Any backend name other than "verilator" takes the vvp branch, so "anything" fails on the
  // missing vvp.
  auto e = SimulateCommand("anything", &noVvp, "/w");
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error().text(), "vvp not found: set its path in Tools -> Toolchain");
}

// From a configuration to an argument list, the way the programs use it: the
// backend and its trimmed extra text, or an engine's trimmed extra text.
TEST(CommandLines, FromConfiguration) {
  const Set all = allTools();
  struct Case {
    const char* name;
    void (*edit)(config::Config&);
    const char* engine;  // null: the configured backend's compile command
    Args want;
  };
  // Starts with a blank so it can be joined into the single Verilator string below, and is empty
  // off Windows.
  const std::string link = platform::kWindows ? " -LDFLAGS -mconsole" : "";
  const std::vector<Case> cases = {
      {"defaults: iverilog", [](config::Config&) {}, nullptr,
       {"/t/iverilog", "-o", "/w/sim.vvp", "-I/w", "-g2012", "-Wall", "a.v"}},
      {"user text for iverilog", [](config::Config& c) { c.BackendArgs["iverilog"] = "  -g2005 -DX=1 \n"; },
       nullptr, {"/t/iverilog", "-o", "/w/sim.vvp", "-I/w", "-g2005", "-DX=1", "a.v"}},
      {"empty text for iverilog means the default switches",
       [](config::Config& c) { c.BackendArgs["iverilog"] = " "; }, nullptr,
       {"/t/iverilog", "-o", "/w/sim.vvp", "-I/w", "-g2012", "-Wall", "a.v"}},
      {"defaults: verilator", [](config::Config& c) { c.Backend = "verilator"; }, nullptr,
       ShellFields("/t/verilator --binary --timing -j 0 --Mdir obj_dir --trace --trace-structs "
                   "-o simV -I/w" + link + " --timing --trace a.v")},
      {"lint defaults: verible", [](config::Config&) {}, "verible",
       {"/t/verible_lint", "--ruleset=default", "a.v"}},
      {"lint text: verible",
       [](config::Config& c) { c.Lint.Args["verible"] = "\t--rules=-no-tabs\n"; }, "verible",
       {"/t/verible_lint", "--rules=-no-tabs", "a.v"}},
      {"lint text: slang", [](config::Config& c) { c.Lint.Args["slang"] = " -Weverything "; }, "slang",
       {"/t/slang", "-I/w", "--error-limit", "100", "-Weverything", "a.v"}},
  };
  for (const auto& c : cases) {
    // Each case edits a fresh copy of the defaults, so one case's changes never reach the next.
    config::Config cfg = config::Default();
    c.edit(cfg);
    Args got;
    if (c.engine) {
      // A non-null engine goes through LintCommand with that engine's configured text; otherwise
      // the configured backend's compile command is built.
      auto r = LintCommand(c.engine, &all, {"a.v"}, "/w", "", cfg.LintArgsFor(c.engine));
      ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().text();
      got = *r;
    } else {
      auto r = CompileCommand(cfg.Backend, &all, {"a.v"}, "/w", "",
                              cfg.BackendArgsFor(cfg.Backend));
      ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().text();
      got = r->Argv;
    }
    EXPECT_EQ(got, c.want) << c.name;
  }
}

// A tool's configured env entries merged over the program's environment.
TEST(CommandLines, ConfiguredEnvironmentEntries) {
  config::Config cfg = config::Default();
  // An empty entry is included to show it is dropped from the merged list.
  cfg.Env = config::ListMap{{"verilator", {"FOO=1", "PATH=/x", ""}}};
  const EnvList base = {"PATH=/usr/bin", "A=1"};
  ASSERT_NE(cfg.EnvFor("verilator"), nullptr);
  // As expected here, a configured PATH replaces the base PATH in its place. New names follow the
  // base entries in the order given, and the colour-off entries come last.
  EXPECT_EQ(MergeEnv(base, *cfg.EnvFor("verilator"), EnvList{"NO_COLOR=1", "TERM=dumb"}),
            (EnvList{"PATH=/x", "A=1", "FOO=1", "NO_COLOR=1", "TERM=dumb"}));
  EXPECT_EQ(cfg.EnvFor("slang"), nullptr);
}

TEST(WaveformCommand, Table) {
  const Set all = allTools();
  auto w = WaveformCommand(&all, "/w/dump.vcd");
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(*w, (Args{"/t/gtkwave", "/w/dump.vcd"}));
  auto e = WaveformCommand(nullptr, "/w/dump.vcd");
  ASSERT_FALSE(e.has_value());
  // This message differs from the shared not-found text: it also suggests installing the viewer.
  EXPECT_EQ(e.error().text(), "gtkwave not found: install it or set its path in Tools -> Toolchain");
}

}  // namespace
}  // namespace tarn::tools
