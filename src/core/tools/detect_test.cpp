/*
 * Tests tool detection piece by piece and as a whole. Fixture tools are small scripts written into
 * a temporary folder that echo a version line. The PATH search, MSYS2 roots, the build number and
 * the compiler check are swapped in through fakeLookup, noLookup and DetectHooks, so each search
 * tier can be taken away in turn. The pure helpers are checked against case tables, and versionOf
 * is checked for output shapes, files that cannot run and the time limit. The last group runs
 * Detect on the real machine, skips each tool that is not installed, and shares one detection
 * result across all its cases.
 */
#include "core/tools/detect.hpp"

#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "core/platform/platform.hpp"
#include "probe_fixtures.hpp"
#include "testsupport.hpp"
#include "core/tools/toolchain_dirs.hpp"

namespace tarn::tools {
namespace {

namespace fs = std::filesystem;
using testing::processGone;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;
using testing::writeScript;

// Fetches the tool-table row for `key`, recording a test failure that names the key when the table
// has no such row.
const toolRow& row(std::string_view key) {
  const toolRow* r = findToolRow(key);
  EXPECT_NE(r, nullptr) << key;
  return *r;
}

// A PATH search over a fixed table of names (entries whose file is gone
// are not found).
LookupFn fakeLookup(std::map<std::string, std::string> table) {
  // The table is captured by value, so the returned function does not depend on the caller's map.
  // A name maps to its path only while that file still exists, which lets a test take a PATH hit
  // away by deleting the file, as SearchOrder does for its last tier.
  return [table](const std::string& name) -> std::optional<std::string> {
    auto it = table.find(name);
    if (it == table.end() || !fs::exists(it->second)) return std::nullopt;
    return it->second;
  };
}

// A PATH search that never finds anything, so only the configured path, the folders beside the
// program and any extra folders can supply a tool.
LookupFn noLookup() {
  return [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
}

// A version-printing tool fixture.
fs::path versionTool(const fs::path& p, const std::string& line) {
  // The line is echoed inside single quotes, so a line that itself contains a single quote would
  // break the script; the fixture's path is returned for later checks.
  return writeScript(p, "echo '" + line + "'");
}

// Each case pairs raw version output with the expected cleaned text, covering prefix removal,
// white-space collapsing, blank leading lines and the cut before " (".
TEST(FirstVersionLine, Cleaning) {
  struct Case {
    std::string out;
    std::string want;
  };
  // The cut needs a digit somewhere before the first " (". The Verilator line has "5.006" there
  // and loses its tail, while the g++ line has only "g++" there and stays whole. Length decides
  // the Icarus cases: with the trailing build tag the text is long and is cut to "12.0", and
  // without it " (stable)" and " (stable) ()" remain.
  const std::vector<Case> cases = {
      {"Icarus Verilog version 12.0 (stable) (s20221226-498-g52d049b51)\n", "12.0"},
      {"GTKWave Analyzer v3.3.118 (w)1999-2023 BSI\n\nmore", "GTKWave Analyzer v3.3.118"},
      {"Icarus Verilog version 12.0 (stable)", "12.0 (stable)"},
      {"Icarus Verilog version 11.0 (stable) ()\n\nCopyright", "11.0 (stable) ()"},
      {"Icarus Verilog runtime version 11.0 (stable) ()\n", "11.0 (stable) ()"},
      {"\r\n   \nVersion 1.2\r\n", "1.2"},
      {"slang version 12.1.0+42710c788\n", "12.1.0+42710c788"},
      // The Verible programs built from source say "Version<TAB>head".
      {"Version\thead\nCommit-Timestamp\t2026-06-09T21:02:54Z\n", "head"},
      {"Verilator 5.006 2023-01-22 rev (Debian 5.006-3)\n", "Verilator 5.006 2023-01-22 rev"},
      // No digit before the first " (": not cut.
      {"g++ (Debian 12.2.0-14+deb12u1) 12.2.0\n", "g++ (Debian 12.2.0-14+deb12u1) 12.2.0"},
      {"  GNU   Make\t4.3  \n", "GNU Make 4.3"},
      // Only one prefix goes.
      {"version version 3", "version 3"},
      {"VERSION 2.0", "2.0"},
      {"", ""},
      {" \n\t\r\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(firstVersionLine(c.out), c.want) << c.out;
}

// Both slang and iverilog carry the code-page assertion, so the cases show that only slang is ever
// marked. A mark needs a build in 1..18361 (18361 marks; 18362 and the unreadable 0 do not)
// together with "65001" plus "GetACP()" or "setupConsole". That text may sit in Version or, as the
// second case shows, in Err, and "65001 only" is not enough.
TEST(MarkUnsupported, OnlySlangOnOldBuilds) {
  const std::string assertion = "Assertion failed: GetACP() == 65001";
  auto makeSet = [&](const std::string& slangVersion, const std::string& slangErr) {
    Set s;
    Tool slang;
    slang.Key = "slang";
    slang.Path = "/x/slang";
    slang.Version = slangVersion;
    slang.Found = true;
    slang.Err = slangErr;
    Tool iv;
    iv.Key = "iverilog";
    iv.Path = "/x/iverilog";
    iv.Version = assertion;
    iv.Found = true;
    s.Tools["slang"] = slang;
    s.Tools["iverilog"] = iv;
    return s;
  };
  struct Case {
    unsigned build;
    std::string version;
    std::string err;
    bool marked;
  };
  const std::vector<Case> cases = {
      {17763, assertion, "", true},
      {17763, "", "setupConsole: code page 65001 not active", true},
      {17763, "65001 only", "", false},
      {18361, assertion, "", true},
      {18362, assertion, "", false},
      {0, assertion, "", false},
  };
  for (const auto& c : cases) {
    Set s = makeSet(c.version, c.err);
    markUnsupported(&s, c.build);
    EXPECT_EQ(s.Tools["slang"].Unsupported, c.marked) << c.build << " " << c.version << c.err;
    EXPECT_FALSE(s.Tools["iverilog"].Unsupported);
    if (c.marked) {
      // The reason names the actual build; for the first case it ends "this is build 17763, which
      // ignores it".
      EXPECT_EQ(s.Tools["slang"].UnsupportedReason,
                "needs Windows 10 1903 (build 18362) or newer for the UTF-8 code page; this is build " +
                    std::to_string(c.build) + ", which ignores it");
    }
  }
  markUnsupported(nullptr, 17763);  // no set: nothing happens
  // This machine: the build number is 0 on Linux, so nothing is ever marked.
  if constexpr (!platform::kWindows) {
    EXPECT_EQ(OSBuildNumber(), 0u);
  }
}

// Checks the forms a configured path can take, all with the single name iverilog and the suffix
// ".exe".
TEST(ExistingWithSuffix, ConfiguredPathForms) {
  TempDir t;
  const auto dir = t.path / "cfg";
  writeFile(dir / "iverilog.exe", "");
  writeFile(t.path / "any-name.bin", "");
  fs::create_directories(t.path / "withdir" / "iverilog");
  const std::vector<std::string_view> names{"iverilog"};

  // A folder: bare name first, then with the suffix.
  EXPECT_EQ(existingWithSuffix(dir.string(), names, ".exe"), (dir / "iverilog.exe").string());
  // Once a bare file also exists it wins, because the bare name is tried before the suffixed one.
  writeFile(dir / "iverilog", "");
  EXPECT_EQ(existingWithSuffix(dir.string(), names, ".exe"), (dir / "iverilog").string());
  // A sub-folder carrying the tool's name counts too.
  EXPECT_EQ(existingWithSuffix((t.path / "withdir").string(), names, ".exe"),
            (t.path / "withdir" / "iverilog").string());
  // Any existing file is the tool.
  EXPECT_EQ(existingWithSuffix((t.path / "any-name.bin").string(), names, ".exe"),
            (t.path / "any-name.bin").string());
  // A path that does not exist gives the empty string rather than an error.
  EXPECT_EQ(existingWithSuffix((t.path / "missing").string(), names, ".exe"), "");
  // withdir's only entry is the iverilog sub-folder, so asking for vvp there finds nothing.
  EXPECT_EQ(existingWithSuffix((t.path / "withdir").string(), {"vvp"}, ".exe"), "");
}

// Plants one iverilog fixture in each tier, each printing its own version, then deletes the winner
// after every probe. The order proven is: configured path, tools/iverilog/bin, tools/ucrt64/bin,
// the program folder's bin, the extra folders, then PATH.
TEST(ProbeWithRow, SearchOrder) {
  TempDir t;
  const fs::path prog = t.path / "prog";
  const fs::path configured = t.path / "cfg" / "iverilog";
  const fs::path toolsSub = prog / "tools" / "iverilog" / "bin" / "iverilog";
  const fs::path toolsShared = prog / "tools" / "ucrt64" / "bin" / "iverilog";
  const fs::path progSub = prog / "bin" / "iverilog";
  const fs::path extra = t.path / "extra" / "iverilog";
  const fs::path onPath = t.path / "pathdir" / "iverilog";
  versionTool(configured, "Icarus Verilog version 1.0 (configured)");
  versionTool(toolsSub, "Icarus Verilog version 2.0 (tools)");
  versionTool(toolsShared, "Icarus Verilog version 3.0 (tools shared)");
  versionTool(progSub, "Icarus Verilog version 4.0 (program)");
  versionTool(extra, "Icarus Verilog version 5.0 (extra)");
  versionTool(onPath, "Icarus Verilog version 6.0 (path)");
  const auto lookup = fakeLookup({{"iverilog", onPath.string()}});
  const std::vector<std::string> extraDirs{extra.parent_path().string()};
  // An empty suffix is passed, so the bare fixture names count as executables in every folder.
  auto probe = [&] { return probeWithRow(configured.string(), prog.string(), "", lookup, row("iverilog"), extraDirs); };

  // Each tier is removed in turn; the next one must answer.
  const std::vector<std::pair<fs::path, std::string>> tiers = {
      {configured, "1.0 (configured)"}, {toolsSub, "2.0 (tools)"},   {toolsShared, "3.0 (tools shared)"},
      {progSub, "4.0 (program)"},       {extra, "5.0 (extra)"},      {onPath, "6.0 (path)"},
  };
  for (const auto& [file, version] : tiers) {
    Tool tool = probe();
    EXPECT_TRUE(tool.Found) << version;
    EXPECT_EQ(tool.Key, "iverilog");
    EXPECT_EQ(tool.Name, "Icarus Verilog (iverilog)");
    EXPECT_EQ(tool.Path, file.string());
    EXPECT_EQ(tool.Version, version);
    // Only a hit on PATH keeps the unusable configured path's error.
    if (file == onPath) {
      EXPECT_EQ(tool.Err, "configured path not usable: " + configured.string());
    } else {
      EXPECT_EQ(tool.Err, "");
    }
    // Removing the winner exposes the next tier on the following pass.
    fs::remove(file);
  }
  // With all six files gone nothing is found, and the unusable configured path is what gets
  // reported.
  Tool none = probe();
  EXPECT_FALSE(none.Found);
  EXPECT_EQ(none.Path, "");
  EXPECT_EQ(none.Err, "configured path not usable: " + configured.string());

  // With no configured path and nothing on PATH, the error is the generic not-found text instead.
  Tool unconfigured = probeWithRow("", prog.string(), "", noLookup(), row("iverilog"), {});
  EXPECT_FALSE(unconfigured.Found);
  EXPECT_EQ(unconfigured.Err, "not found in tools/ , program directory or PATH");
}

// The shared compiler folders (ucrt64/bin and the like) are searched only below tools/. The
// fixture directly below the program folder is therefore missed, while the one under
// tools/clang64/bin is found.
TEST(ProbeWithRow, SharedSubfoldersOnlyBelowTools) {
  TempDir t;
  const fs::path prog = t.path;
  versionTool(prog / "ucrt64" / "bin" / "vvp", "Icarus Verilog runtime version 1.0 (x)");
  EXPECT_FALSE(probeWithRow("", prog.string(), "", noLookup(), row("vvp"), {}).Found);
  versionTool(prog / "tools" / "clang64" / "bin" / "vvp", "Icarus Verilog runtime version 1.0 (x)");
  Tool t2 = probeWithRow("", prog.string(), "", noLookup(), row("vvp"), {});
  EXPECT_TRUE(t2.Found);
  EXPECT_EQ(t2.Path, (prog / "tools" / "clang64" / "bin" / "vvp").string());
}

// With the suffix ".exe", a bare iverilog in a searched folder is ignored and only iverilog.exe is
// taken.
TEST(ProbeWithRow, SuffixRules) {
  TempDir t;
  const fs::path prog = t.path;
  // In a searched folder only name+suffix counts, not the bare name.
  versionTool(prog / "tools" / "iverilog" / "bin" / "iverilog", "Icarus Verilog version 1.0 (x)");
  EXPECT_FALSE(probeWithRow("", prog.string(), ".exe", noLookup(), row("iverilog"), {}).Found);
  versionTool(prog / "tools" / "iverilog" / "bin" / "iverilog.exe", "Icarus Verilog version 1.0 (x)");
  EXPECT_EQ(probeWithRow("", prog.string(), ".exe", noLookup(), row("iverilog"), {}).Path,
            (prog / "tools" / "iverilog" / "bin" / "iverilog.exe").string());
  // On PATH: the bare name, then the name with the suffix, per name in order.
  const fs::path viaPath = t.path / "p" / "gtkwave-bin.exe";
  versionTool(viaPath, "GTKWave Analyzer v3.3.118 (w)1999-2023 BSI");
  // The lookup answers only for "gtkwave-bin.exe", so this hit shows that PATH is asked for the
  // suffixed form of a listed name. The version is cut at " (w)" because "3.3.118" puts a digit
  // before it.
  Tool g = probeWithRow("", "", ".exe", fakeLookup({{"gtkwave-bin.exe", viaPath.string()}}), row("gtkwave"), {});
  EXPECT_TRUE(g.Found);
  EXPECT_EQ(g.Version, "GTKWave Analyzer v3.3.118");
}

TEST(ProbeWithRow, MsysFoldersOnlyForCompilerAndMake) {
  // Other keys get no MSYS2 folders; make gets three per root, roots kept in their given order.
  EXPECT_TRUE(absoluteToolDirs("iverilog", {"/r"}).empty());
  EXPECT_EQ(absoluteToolDirs("make", {"/r", "/s"}),
            (std::vector<std::string>{
                joinPathRules("/r", {"ucrt64", "bin"}, platform::kWindows),
                joinPathRules("/r", {"mingw64", "bin"}, platform::kWindows),
                joinPathRules("/r", {"clang64", "bin"}, platform::kWindows),
                joinPathRules("/s", {"ucrt64", "bin"}, platform::kWindows),
                joinPathRules("/s", {"mingw64", "bin"}, platform::kWindows),
                joinPathRules("/s", {"clang64", "bin"}, platform::kWindows),
            }));

  // g++ only in an MSYS2 root's mingw64/bin: found for gxx; iverilog there is not.
  TempDir t;
  // Both fixtures sit in the same mingw64/bin, yet only the gxx row receives that folder as an
  // extra directory, so iverilog is not found there.
  writeScript(t.path / "msys" / "mingw64" / "bin" / "g++", "echo 'g++ (Rev1) 13.2.0'");
  writeScript(t.path / "msys" / "mingw64" / "bin" / "iverilog", "echo 'Icarus Verilog version 1.0'");
  const std::vector<std::string> roots{(t.path / "msys").string()};
  Tool gxx = probeWithRow("", "", "", noLookup(), row("gxx"), absoluteToolDirs("gxx", roots));
  EXPECT_TRUE(gxx.Found);
  EXPECT_EQ(gxx.Path, (t.path / "msys" / "mingw64" / "bin" / "g++").string());
  EXPECT_EQ(gxx.Version, "g++ (Rev1) 13.2.0");
  EXPECT_FALSE(probeWithRow("", "", "", noLookup(), row("iverilog"), absoluteToolDirs("iverilog", roots)).Found);
}

TEST(VersionOf, OutputShapesAndStartErrors) {
  TempDir t;
  // A blank line, then the version; the exit status does not matter.
  auto blank = writeScript(t.path / "blank", "echo; echo '  Version 1.2'; exit 3");
  // The blank first line is skipped and the "Version " prefix removed, and exit status 3 does not
  // discard the output.
  EXPECT_EQ(versionOf(blank.string(), "--version"), "1.2");
  // The switch reaches the tool; NO_COLOR=1 is set for it.
  auto echoArgs = writeScript(t.path / "args", "echo \"$1 NO_COLOR=$NO_COLOR\"");
  // The script echoes its first argument and the NO_COLOR value it sees, so the result proves both
  // reach the tool.
  EXPECT_EQ(versionOf(echoArgs.string(), "-V"), "-V NO_COLOR=1");
  // No switch: nothing is run.
  auto marker = t.path / "ran";
  auto touch = writeScript(t.path / "touch", "touch '" + marker.string() + "'");
  // The marker file the script would create is absent, proving that an empty switch runs nothing.
  EXPECT_EQ(versionOf(touch.string(), ""), "");
  EXPECT_FALSE(fs::exists(marker));
  // Files that cannot be executed: never run through a shell, no version.
  auto empty = writeFile(t.path / "empty", "", fs::perms::owner_all);
  // An executable empty file, an executable file without a #! line, a script lacking execute
  // permission and a missing file all give the empty string, not an error.
  EXPECT_EQ(versionOf(empty.string(), "--version"), "");
  auto noShebang = writeFile(t.path / "noshebang", "echo 'Version 9.9'\n", fs::perms::owner_all);
  EXPECT_EQ(versionOf(noShebang.string(), "--version"), "");
  auto notExec = writeFile(t.path / "plain", "#!/bin/sh\necho 'Version 9.9'\n");
  EXPECT_EQ(versionOf(notExec.string(), "--version"), "");
  EXPECT_EQ(versionOf((t.path / "missing").string(), "--version"), "");
}

TEST(VersionOf, HangingToolIsKilledWithItsGroup) {
  TempDir t;
  const fs::path pids = t.path / "pids";
  // The tool and a child of it both outlive the limit; the whole group must go.
  const fs::path prog = t.path / "prog";
  writeScript(prog / "tools" / "slang" / "bin" / "slang",
              "echo $$ > '" + pids.string() + "'\n"
              "sleep 300 &\n"
              "echo $! >> '" + pids.string() + "'\n"
              "wait");
  // A timed-out probe still counts as found; it only loses the version, and Err stays empty.
  Tool tool = probeWithRow("", prog.string(), "", noLookup(), row("slang"), {});
  EXPECT_TRUE(tool.Found);
  EXPECT_EQ(tool.Version, "");
  EXPECT_EQ(tool.Err, "");
  std::istringstream in(readFile(pids));
  int pid = 0;
  int count = 0;
  while (in >> pid) {
    ++count;
    EXPECT_TRUE(processGone(pid)) << "process " << pid << " still runs after the version probe";
  }
  // Exactly two pids must be recorded, so the test cannot pass on an empty or partial file.
  EXPECT_EQ(count, 2);
}

// Detection with every outside dependency replaced: configured paths, the
// program folder's layout, the PATH search and the compiler check.
TEST(DetectWith, ConfiguredPathRuleAndOptionalMark) {
  // Covers three configured-path outcomes in one run. iverilog's configured file is missing, but
  // tools/ supplies it with no error. vvp's is missing and PATH supplies it with the unusable-path
  // error kept. verilator's configured entry is a folder whose verilator file is taken.
  TempDir t;
  const fs::path prog = t.path / "prog";
  versionTool(prog / "tools" / "iverilog" / "bin" / "iverilog", "Icarus Verilog version 7.1 (stable) ()");
  const fs::path pathVvp = versionTool(t.path / "path" / "vvp", "Icarus Verilog runtime version 7.1 (stable) ()");
  const fs::path cfgDir = t.path / "cfgdir";
  versionTool(cfgDir / "verilator", "Verilator 9.9 2030-01-01 rev (fixture)");

  config::Config cfg;
  cfg.Tools["iverilog"] = (t.path / "nowhere" / "iverilog").string();
  cfg.Tools["vvp"] = (t.path / "nowhere" / "vvp").string();
  cfg.Tools["verilator"] = cfgDir.string();

  DetectHooks hooks;
  hooks.Lookup = fakeLookup({{"vvp", pathVvp.string()}});
  hooks.MsysRoots = [] { return std::vector<std::string>{}; };
  // Build number 0 keeps markUnsupported from marking anything.
  hooks.BuildNumber = [] { return 0u; };
  // Counts the compiler-check calls so the test can show the check is skipped when no compiler was
  // found.
  int probes = 0;
  hooks.Probe = [&](const std::string&) {
    ++probes;
    return std::string();
  };
  Set s = detectWith(&cfg, prog.string(), hooks);

  EXPECT_EQ(s.ExeDir, prog.string());
  // Every one of the eleven keys is present, whether found or not.
  ASSERT_EQ(s.Tools.size(), 11u);
  for (auto key : ToolKeys()) EXPECT_EQ(s.Tools.count(std::string(key)), 1u) << key;

  const Tool& iv = s.Tools["iverilog"];
  EXPECT_TRUE(iv.Found);
  EXPECT_EQ(iv.Path, (prog / "tools" / "iverilog" / "bin" / "iverilog").string());
  EXPECT_EQ(iv.Version, "7.1 (stable) ()");
  EXPECT_EQ(iv.Err, "");

  const Tool& vvp = s.Tools["vvp"];
  EXPECT_TRUE(vvp.Found);
  EXPECT_EQ(vvp.Path, pathVvp.string());
  EXPECT_EQ(vvp.Err, "configured path not usable: " + (t.path / "nowhere" / "vvp").string());

  const Tool& vl = s.Tools["verilator"];
  EXPECT_TRUE(vl.Found);
  EXPECT_EQ(vl.Path, (cfgDir / "verilator").string());
  EXPECT_EQ(vl.Version, "Verilator 9.9 2030-01-01 rev");

  // A missing tool keeps its row's Optional flag, so a tool can be both absent and optional, while
  // slang's row is not optional.
  const Tool& obf = s.Tools["verible_obfuscate"];
  EXPECT_FALSE(obf.Found);
  EXPECT_TRUE(obf.Optional);
  EXPECT_EQ(obf.Err, "not found in tools/ , program directory or PATH");
  EXPECT_FALSE(s.Tools["slang"].Optional);
  // No compiler found: nothing to probe.
  EXPECT_EQ(probes, 0);
}

// Detection stores the configured tool-chain folders process-wide, and ConfiguredGit reads them
// back. On non-Windows builds the git folder is stored without its usr/bin tail:
// "/opt/fixture-git/usr/bin" becomes "/opt/fixture-git".
TEST(DetectWith, ConfiguredToolchainFoldersAreStored) {
  config::Config cfg;
  cfg.Toolchains.Git = "/opt/fixture-git/usr/bin";
  DetectHooks hooks;
  hooks.Lookup = noLookup();
  (void)detectWith(&cfg, "", hooks);
  if constexpr (!platform::kWindows) {
    EXPECT_EQ(ConfiguredGit(), "/opt/fixture-git");
  }
  // Without a configuration the stored pair stays.
  (void)detectWith(nullptr, "", hooks);
  if constexpr (!platform::kWindows) {
    EXPECT_EQ(ConfiguredGit(), "/opt/fixture-git");
  }
  // Clears the process-wide pair so later tests start with no configured tool-chain folders.
  SetConfiguredToolchains("", "");
}

// Detect as the programs call it, on a program folder whose bundled compiler
// cannot build anything: the compiler beside it that works takes its place.
TEST(Detect, BrokenBundledCompilerIsReplaced) {
  // A real g++ must stand behind the working fixture, so the test is skipped without one.
  auto realGxx = platform::findExecutable("g++");
  if (!realGxx) GTEST_SKIP() << "g++ not found";
  TempDir t;
  const fs::path prog = t.path;
  // The broken compiler answers --version but fails on every other call, so it is found in
  // tools/ucrt64/bin yet fails the compiler check.
  const fs::path broken = prog / "tools" / "ucrt64" / "bin" / "g++";
  writeScript(broken,
              "case \"$1\" in --version) echo 'g++ (broken fixture) 1.0';; "
              "*) echo 'cc1plus: fatal error: fixture compiler cannot compile' >&2; exit 1;; esac");
  const fs::path working = prog / "tools" / "zz" / "bin" / "g++";
  // This g++ forwards every argument to the real compiler, giving detection a working alternative
  // under tools/.
  writeScript(working, "exec '" + realGxx->string() + "' \"$@\"");

  config::Config cfg;
  // Default hooks are used, so the compiler check really runs against both fixtures.
  Set s = Detect(&cfg, prog.string());
  const Tool& gxx = s.Tools["gxx"];
  EXPECT_TRUE(gxx.Found);
  EXPECT_EQ(gxx.Path, working.string());
  // The replacement is reported in Note, while Err stays empty because a usable compiler was
  // found.
  EXPECT_EQ(gxx.Note, "the compiler at " + broken.string() + " cannot build a program here; using " +
                          working.string() + " instead");
  EXPECT_NE(gxx.Version.find("12."), std::string::npos) << gxx.Version;
  EXPECT_EQ(gxx.Err, "");
}

// Detect on this machine finds every installed tool with its version. The
// tests run with the venv (Verible) and scripts/bin (slang) on PATH.
#ifndef _WIN32
// The installed GTKWave prints a display error, not its version, when it has
// no display: the probe reads no version then and says why in the note.
TEST(VersionOf, GtkwaveWithoutDisplayGivesNoteInsteadOfErrorText) {
  auto exe = platform::findExecutable("gtkwave");
  if (!exe) GTEST_SKIP() << "gtkwave not found";
  // Unsetting both display variables for this scope leaves gtkwave no display to reach.
  testsupport::ScopedEnv display("DISPLAY", std::nullopt);
  testsupport::ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
  // The real path is given as the configured path, so no search is involved.
  Tool t = probeWithRow(exe->string(), "", "", noLookup(), row("gtkwave"), {});
  ASSERT_TRUE(t.Found) << t.Err;
  EXPECT_EQ(t.Version, "");
  EXPECT_NE(t.Note.find("needs a display"), std::string::npos) << t.Note;
  // Other tools are probed as ever.
  if (auto iv = platform::findExecutable("iverilog")) {
    EXPECT_NE(probeWithRow(iv->string(), "", "", noLookup(), row("iverilog"), {}).Version, "");
  }
}
#endif

// Detect runs once for the whole suite, with no configuration and no program folder, so nothing
// beside the program is searched. Each parameter pairs a tool key with the executable name looked
// for on PATH.
class DetectMachine : public ::testing::TestWithParam<std::pair<std::string, std::string>> {
 protected:
  // The set lives on the heap across all parameter instances and is freed in TearDownTestSuite.
  static void SetUpTestSuite() { set_ = new Set(Detect(nullptr, "")); }
  static void TearDownTestSuite() {
    delete set_;
    set_ = nullptr;
  }
  static Set* set_;
};
Set* DetectMachine::set_ = nullptr;

TEST_P(DetectMachine, FindsToolWithVersion) {
  const auto& [key, exe] = GetParam();
  // A tool absent from PATH is skipped rather than failed, so the suite passes on machines that
  // have only some tools.
  if (!platform::findExecutable(exe)) GTEST_SKIP() << exe << " not found";
  if (key == "gtkwave" && !platform::getEnv("DISPLAY")) {
    GTEST_SKIP() << "gtkwave's version probe needs a display: DISPLAY is not set (ctest runs under xvfb-run)";
  }
  // operator[] on the shared map would insert an empty Tool for an absent key, which then fails
  // the Found check.
  const Tool& t = set_->Tools[key];
  RecordProperty("path", t.Path);
  RecordProperty("version", t.Version);
  EXPECT_TRUE(t.Found) << key << ": " << t.Err;
  EXPECT_FALSE(t.Path.empty());
  EXPECT_TRUE(platform::isExecutableFile(t.Path)) << t.Path;
  EXPECT_FALSE(t.Version.empty()) << key;
  EXPECT_EQ(t.Err, "");
  EXPECT_FALSE(t.Unsupported);
  EXPECT_EQ(t.Note, "") << key;
  // The known prefixes are gone and the texts are one clean line.
  EXPECT_EQ(t.Version.find('\n'), std::string::npos);
  EXPECT_EQ(t.Version.find('\t'), std::string::npos);
  // rfind(p, 0) is a starts-with test: no version may begin with a prefix that cleaning should
  // have removed.
  for (std::string_view p : {"Icarus", "slang version", "Version"}) {
    EXPECT_NE(t.Version.rfind(p, 0), 0u) << key << ": " << t.Version;
  }
  // For these three tools, prefix removal must leave the version number itself at the front.
  if (key == "iverilog" || key == "vvp" || key == "slang") {
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(t.Version[0]))) << t.Version;
  }
  // Verilator keeps its name but loses any " (" tail.
  if (key == "verilator") {
    EXPECT_EQ(t.Version.rfind("Verilator ", 0), 0u) << t.Version;
    EXPECT_EQ(t.Version.find(" ("), std::string::npos) << t.Version;
  }
  if (key == "gtkwave") {
    EXPECT_EQ(t.Version.rfind("GTKWave Analyzer v", 0), 0u) << t.Version;
  }
}

// The name generator uses the tool key, so each instance is named after its tool.
INSTANTIATE_TEST_SUITE_P(
    Installed, DetectMachine,
    ::testing::Values(std::pair<std::string, std::string>{"iverilog", "iverilog"},
                      std::pair<std::string, std::string>{"vvp", "vvp"},
                      std::pair<std::string, std::string>{"verilator", "verilator"},
                      std::pair<std::string, std::string>{"gtkwave", "gtkwave"},
                      std::pair<std::string, std::string>{"verible_lint", "verible-verilog-lint"},
                      std::pair<std::string, std::string>{"verible_format", "verible-verilog-format"},
                      std::pair<std::string, std::string>{"verible_syntax", "verible-verilog-syntax"},
                      std::pair<std::string, std::string>{"verible_obfuscate", "verible-verilog-obfuscate"},
                      std::pair<std::string, std::string>{"slang", "slang"},
                      std::pair<std::string, std::string>{"gxx", "g++"},
                      std::pair<std::string, std::string>{"make", "make"}),
    [](const auto& p) { return p.param.first; });

}  // namespace
}  // namespace tarn::tools
