/*
 * Tests the repair of a verilated.mk whose recorded tool names came from another machine, and the
 * helpers around Verilator builds: value checks, the text rewrite and its refusals, the file
 * rewrite with a one-time backup, the includer shim, evidence that a build folder is stale, and
 * the build-folder lock. Pure text tests run anywhere. Tests that need verilator, make, g++, sh or
 * python3 skip when these are missing. They work on a private copy of the Verilator root, so the
 * installed files are only read. Each test gets its own TempDir, and `t / "x"` yields a string
 * path inside it.
 */
#include "core/tools/verilated_mk.hpp"
#include "testsupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "core/platform/platform.hpp"
#include "core/textutil/textutil.hpp"
#include "core/tools/cxxprobe.hpp"
#include "core/tools/env.hpp"
#include "core/tools/pe.hpp"
#include "core/tools/shell.hpp"

namespace tarn::tools {
namespace {

using testsupport::TempDir;
using testsupport::writeFile;

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// On a failed read this returns "<unreadable>", so an equality check against real content fails
// visibly instead of matching an empty string.
std::string readText(const std::string& p) { return readFileBytes(p).value_or("<unreadable>"); }

// ---- Make form, value tests and the preview -------------------------------------------

TEST(MKToolsPath, MakeForm) {
  // MKToolsPath turns backslashes into forward slashes and wraps a value holding a space or a tab
  // in double quotes; an empty value stays empty.
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", ""},
      {"C:\\msys64\\ucrt64\\bin\\g++.exe", "C:/msys64/ucrt64/bin/g++.exe"},
      {"C:\\Program Files\\mingw\\bin\\g++.exe", "\"C:/Program Files/mingw/bin/g++.exe\""},
      {"/opt/tool\tchain/g++", "\"/opt/tool\tchain/g++\""},
      {"/usr/bin/g++", "/usr/bin/g++"},
  };
  // Streaming c.in names the failing input in the report.
  for (const auto& c : cases) EXPECT_EQ(MKToolsPath(c.in), c.want) << c.in;
  // ForwardSlashPath only swaps separators: it adds no quotes and keeps a trailing separator.
  EXPECT_EQ(ForwardSlashPath("a\\b/c\\"), "a/b/c/");
}

TEST(MkValueUsable, PathsNamesAndMsysRoots) {
  // The cases rely on POSIX absolute paths such as /usr/bin/g++ existing.
  if constexpr (platform::kWindows) GTEST_SKIP() << "uses POSIX tool paths";
  TempDir t;
  writeFile(t / "msys64/ucrt64/bin/g++.exe", "x");
  writeFile(t / "msys64/usr/bin/sh", "x");
  // msysRoot goes two levels up from a shell folder only when its parent is named usr, so
  // msys64/usr/bin gives msys64.
  const std::string shell = t / "msys64/usr/bin";
  EXPECT_EQ(msysRoot(shell), t / "msys64");
  EXPECT_EQ(msysRoot(t / "msys64/bin"), "");  // parent is not usr
  EXPECT_EQ(msysRoot(""), "");

  // A value is usable when it names an existing file or a program on PATH. An MSYS-style path such
  // as /ucrt64/bin/g++.exe counts only when shellDir leads to an MSYS root that has that file,
  // which is why /mingw64 fails even with the shell. A drive-letter path never resolves here.
  struct Case {
    std::string value;
    std::string shellDir;
    bool want;
  } cases[] = {
      {"/usr/bin/g++", "", true},
      {"/opt/buildhost/bin/g++", "", false},
      {"/ucrt64/bin/g++.exe", "", false},
      {"/ucrt64/bin/g++.exe", shell, true},
      {"/mingw64/bin/g++.exe", shell, false},
      {"g++", "", true},
      {"no-such-program-here", "", false},
      {"C:/msys64/ucrt64/bin/g++.exe", "", false},
      {t / "msys64/ucrt64/bin/g++.exe", "", true},
  };
  // The shell folder is streamed too, because the same value can pass or fail depending on it.
  for (const auto& c : cases) EXPECT_EQ(mkValueUsable(c.value, c.shellDir), c.want) << c.value << " | " << c.shellDir;
}

// Rewritten lines end in a plain newline even where the input had CRLF, while untouched lines keep
// their CRLF. AR survives because ar is on PATH. RANLIB and unknown names such as OTHER are left
// as they are.
TEST(FixVerilatedMK, RewritesOnlyWhatCannotWork) {
  if constexpr (platform::kWindows) GTEST_SKIP() << "uses POSIX tool paths";
  TempDir t;
  writeFile(t / "root/bin/verilator_includer", "#!/usr/bin/env python3\n");
  const std::string root = t / "root";
  const std::string text =
      "# header\r\n"
      "CXX = /opt/buildhost/bin/g++\r\n"
      "LINK = /opt/buildhost/bin/g++\n"
      "AR = ar\n"  // on PATH: stays
      "RANLIB = /opt/buildhost/bin/ranlib\n"  // never rewritten
      "OBJCACHE = /opt/buildhost/bin/ccache  \n"
      "VERILATOR_INCLUDER = $(PYTHON3) /home/builder/bin/verilator_includer\n"
      "OTHER = /opt/buildhost/x\n"
      "unchanged line\r\n";
  // Fields in order: CXX (also used for LINK), AR and Includer; the CXX value arrives already
  // quoted for make.
  MKTools tools{"\"/opt/tool chain/g++\"", "/usr/bin/ar", "sh /opt/shim.sh"};
  // The empty second argument is the shell folder, so no MSYS root applies; root has a
  // bin/verilator_includer, yet the recorded includer path is still replaced by the shim.
  MKFix fix = FixVerilatedMK(text, "", root, tools);
  EXPECT_TRUE(fix.Refused.empty());
  // OBJCACHE is not replaced but commented out with a "# removed by tarnwick:" prefix, with its
  // trailing spaces dropped.
  EXPECT_EQ(fix.Text,
            "# header\r\n"
            "CXX = \"/opt/tool chain/g++\"\n"
            "LINK = \"/opt/tool chain/g++\"\n"
            "AR = ar\n"
            "RANLIB = /opt/buildhost/bin/ranlib\n"
            "# removed by tarnwick: OBJCACHE = /opt/buildhost/bin/ccache\n"
            "VERILATOR_INCLUDER = sh /opt/shim.sh\n"
            "OTHER = /opt/buildhost/x\n"
            "unchanged line\r\n");
  // One entry per rewritten line in file order, as "NAME = old  ->  new (reason)"; a disabled
  // OBJCACHE reads "disabled", and the includer has its own reason.
  EXPECT_EQ(fix.Changes,
            (Names{"CXX = /opt/buildhost/bin/g++  ->  \"/opt/tool chain/g++\" (was not usable here)",
                   "LINK = /opt/buildhost/bin/g++  ->  \"/opt/tool chain/g++\" (was not usable here)",
                   "OBJCACHE = /opt/buildhost/bin/ccache  ->  disabled (was not usable here)",
                   "VERILATOR_INCLUDER = $(PYTHON3) /home/builder/bin/verilator_includer  ->  sh /opt/shim.sh (the "
                   "package keeps it next to verilator, not under VERILATOR_ROOT)"}));

  // Nothing to change: the same text, byte for byte, and no lines.
  const std::string fine = "CXX = g++\r\nAR = ar\nOBJCACHE ?= \n";
  // An empty OBJCACHE and bare names on PATH need nothing, so the output equals the input byte for
  // byte, CRLF included.
  MKFix none = FixVerilatedMK(fine, "", root, tools);
  EXPECT_EQ(none.Text, fine);
  EXPECT_TRUE(none.Changes.empty());

  // Without a compiler nothing is offered for CXX and LINK.
  MKFix noCxx = FixVerilatedMK("CXX = /gone/g++\n", "", root, MKTools{});
  // An empty MKTools.CXX offers no replacement, so even a missing compiler path is left alone.
  EXPECT_TRUE(noCxx.Changes.empty());
}

TEST(FixVerilatedMK, RefusesToolPathsMakeWouldMisread) {
  TempDir t;
  const std::string text = "CXX = /gone/g++\nAR = /gone/ar\nVERILATOR_INCLUDER = $(PYTHON3) /gone/inc\n";
  // Each value holds a "$" or a "#", which make would expand or read as a comment start. The
  // includer's "$(HOME)" counts as well.
  MKTools tools{"/opt/c$x/g++", "/opt/a#b/ar", "sh /opt/$(HOME)/shim.sh"};
  MKFix fix = FixVerilatedMK(text, "", t.path.string(), tools);
  EXPECT_TRUE(fix.Changes.empty());
  EXPECT_EQ(fix.Text, text);
  // All three lines are refused, one entry each, while Text stays the input and Changes stays
  // empty.
  ASSERT_EQ(fix.Refused.size(), 3u);
  EXPECT_TRUE(fix.Refused[0].starts_with("CXX = /gone/g++  ->  not rewritten: /opt/c$x/g++ holds a \"$\" or \"#\""))
      << fix.Refused[0];

  // The rewrite refuses as a whole and touches nothing.
  writeFile(t / "include/verilated.mk", text);
  // FixVerilatedMKFile reads root/include/verilated.mk. With any refusal it fails as a whole, with
  // an error starting with the path and "was not changed:", leaves the file as it was and makes no
  // .orig.
  auto r = FixVerilatedMKFile(t.path.string(), "", tools);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text().starts_with((t / "include/verilated.mk") + " was not changed:\n  CXX = ")) << r.error().text();
  EXPECT_EQ(readText(t / "include/verilated.mk"), text);
  EXPECT_FALSE(fs::exists(t / "include/verilated.mk.orig"));
}

// ---- The rewrite on a copy of the installed Verilator ------------------------------------

// A private copy of the installed Verilator root (never the installed one:
// the tests may run as root).
// The root of the installed Verilator, as it reports it; empty when none.
std::string installedVerilatorRoot() {
  // This asks verilator itself for VERILATOR_ROOT. It returns empty when verilator is not on PATH,
  // when it wrote error output, when the answer is blank, or when the root has no
  // include/verilated.mk.
  auto verilator = platform::findExecutable("verilator");
  if (!verilator) return {};
  CompilerRun run = runLimited({verilator->string(), "--getenv", "VERILATOR_ROOT"}, {}, std::chrono::seconds(30));
  std::string root(textutil::TrimSpace(run.Output));
  if (!run.Err.empty() || root.empty() || !fileExists(root + "/include/verilated.mk")) return {};
  return root;
}

// Returns nullopt, so the caller skips, when there is no installed root, when the copied
// verilated.mk is still a link, or when verilator_bin is neither in the root nor on PATH.
std::optional<std::string> copyVerilatorRoot(const TempDir& t) {
  const std::string root = installedVerilatorRoot();
  if (root.empty()) return std::nullopt;
  const std::string copy = t / "verilator";
  // Links are followed: a linked verilated.mk copied as a link would let the
  // repair write through it into the installation.
  fs::copy(root, copy, fs::copy_options::recursive);
  // Links were already followed by fs::copy; this check is a second guard before the tests
  // overwrite the file.
  if (fs::is_symlink(copy + "/include/verilated.mk")) return std::nullopt;
  // With VERILATOR_ROOT set, the verilator front script runs the binary from
  // the root; a distribution keeps it on PATH instead.
  if (!fileExists(copy + "/verilator_bin")) {
    auto bin = platform::findExecutable("verilator_bin");
    if (!bin) return std::nullopt;
    // The copy runs the distribution's verilator_bin through a link, since only the makefile has
    // to be a private file.
    fs::create_symlink(*bin, copy + "/verilator_bin");
  }
  return copy;
}

// A file with bare names (g++, ar, an includer under $(VERILATOR_ROOT)) must come out unchanged:
// exact message, same bytes, no backup, and no issues from VerilatedMakefileIssues.
TEST(FixVerilatedMKFile, DebianVerilatedMkNeedsNoChange) {
  TempDir t;
  auto root = copyVerilatorRoot(t);
  if (!root) GTEST_SKIP() << "verilator not found";
  const std::string mk = *root + "/include/verilated.mk";
  const std::string before = readText(mk);
  auto shim = EnsureIncluderShim(t / "prog");
  ASSERT_TRUE(shim) << shim.error().text();
  // Tools are built as a caller would build them: MKToolsPath applied to each path, and the
  // includer run as "sh" followed by the quoted shim path. findArchiver gets an empty folder hint
  // here and g++'s folder further down.
  MKTools tools{MKToolsPath(platform::findExecutable("g++").value().string()), MKToolsPath(findArchiver("")),
                "sh " + MKToolsPath(*shim)};
  auto r = FixVerilatedMKFile(*root, FindPosixShell(""), tools);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(*r, mk + ": no change needed (every recorded tool name is usable on this machine)");
  EXPECT_EQ(readText(mk), before);
  EXPECT_FALSE(fs::exists(mk + ".orig"));
  EXPECT_TRUE(VerilatedMakefileIssues(*root, FindPosixShell("")).empty());
}

// Replaces Debian's tool names by those of a foreign build machine.
std::string poison(std::string mk) {
  // Each swap replaces only the first match. A failed ASSERT_NE returns from the lambda alone, so
  // poison still returns with the later swaps applied, but the test is marked failed.
  auto swap = [&](std::string_view from, std::string_view to) {
    const std::size_t at = mk.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    mk.replace(at, from.size(), to);
  };
  // The newlines around each pattern make it match a whole line rather than the tail of another
  // variable's line.
  swap("\nCXX = g++\n", "\nCXX = /opt/buildhost/bin/g++\n");
  swap("\nLINK = g++\n", "\nLINK = /opt/buildhost/bin/g++\n");
  swap("\nAR = ar\n", "\nAR = /opt/buildhost/bin/ar\n");
  swap("OBJCACHE ?= \n", "OBJCACHE ?= /opt/buildhost/bin/ccache\n");
  swap("VERILATOR_INCLUDER = $(PYTHON3) $(VERILATOR_ROOT)/bin/verilator_includer",
       "VERILATOR_INCLUDER = $(PYTHON3) /home/builder/verilator/bin/verilator_includer");
  // Five lines are altered, which matches the five issues the repair test expects.
  return mk;
}

CompilerRun buildModel(const std::string& dir, const std::string& root) {
  // The model prints 6 * 7, so a build that really works prints "model says 42".
  writeFile(dir + "/top.v",
            "module top;\n  initial begin\n    $display(\"model says %0d\", 6 * 7);\n    $finish;\n  end\nendmodule\n");
  // VERILATOR_ROOT is added on top of the current environment, so verilator builds against the
  // copy's verilated.mk and not the installed one.
  EnvList env = MergeEnv(platform::currentEnvironment(), EnvList{"VERILATOR_ROOT=" + root});
  return runLimited({platform::findExecutable("verilator")->string(), "--binary", "-Mdir", dir + "/obj_dir",
                     "--top-module", "top", dir + "/top.v"},
                    env, std::chrono::minutes(5));
}

TEST(FixVerilatedMKFile, RepairedCopyBuildsARealModel) {
  TempDir t;
  auto root = copyVerilatorRoot(t);
  if (!root) GTEST_SKIP() << "verilator not found";
  auto make = platform::findExecutable("make");
  if (!make) GTEST_SKIP() << "make not found";
  const std::string mk = *root + "/include/verilated.mk";
  const std::string debian = readText(mk);
  // The installed file is read now so the end of the test can show that only the copy was written.
  const std::string installedMk = installedVerilatorRoot() + "/include/verilated.mk";
  const std::string installed = readText(installedMk);
  const std::string foreign = poison(debian);
  writeFile(mk, foreign);

  // The check names what the repair will rewrite.
  Names issues = VerilatedMakefileIssues(*root, FindPosixShell(""));
  // One issue per poisoned line, which ties the check to what the repair will rewrite.
  EXPECT_EQ(issues.size(), 5u) << testing::PrintToString(issues);

  // As shipped from the other machine the model does not build.
  CompilerRun broken = buildModel(t / "broken", *root);
  // A non-empty Err marks the failed run; its Output is printed to show why.
  EXPECT_FALSE(broken.Err.empty()) << broken.Output;

  // The space in "prog dir" checks that the quoting from MKToolsPath carries through to make.
  auto shim = EnsureIncluderShim(t / "prog dir");
  ASSERT_TRUE(shim) << shim.error().text();
  const std::string gxx = platform::findExecutable("g++").value().string();
  MKTools tools{MKToolsPath(gxx), MKToolsPath(findArchiver(fs::path(gxx).parent_path().string())),
                "sh " + MKToolsPath(*shim)};
  EXPECT_EQ(tools.Includer, "sh \"" + (t / "prog dir") + "/tarnwick-includer.sh\"");
  auto r = FixVerilatedMKFile(*root, FindPosixShell(""), tools);
  ASSERT_TRUE(r) << r.error().text();
  // The report starts with the file and its backup path, then lists one change per line, here AR
  // first and then CXX.
  EXPECT_TRUE(r->starts_with(mk + " rewritten (backup: " + mk + ".orig)\n  AR = /opt/buildhost/bin/ar  ->  " +
                             tools.AR + " (was not usable here)\n  CXX = /opt/buildhost/bin/g++  ->  "))
      << *r;
  // The last change is the includer's, and the report ends with a note that make still needs a
  // POSIX shell on PATH.
  EXPECT_TRUE(r->ends_with("VERILATOR_ROOT)\n  a POSIX shell (sh, uname) still has to be on PATH for make"))
      << *r;
  // The backup holds the foreign text as it was before the rewrite, and its mode is 0644.
  EXPECT_EQ(readText(mk + ".orig"), foreign);
  EXPECT_EQ(fs::status(mk + ".orig").permissions() & fs::perms::all, fs::perms(0644));
  EXPECT_TRUE(VerilatedMakefileIssues(*root, FindPosixShell("")).empty());
  // No temporary file is left beside the backup.
  for (const auto& e : fs::directory_iterator(*root + "/include")) {
    EXPECT_FALSE(e.path().filename().string().starts_with("verilated.mk.orig.tmp")) << e.path();
  }

  CompilerRun built = buildModel(t / "fixed", *root);
  ASSERT_TRUE(built.Err.empty()) << built.Err << "\n" << built.Output;
  // The includer step ran through the shim.
  EXPECT_NE(built.Output.find("tarnwick-includer.sh"), std::string::npos) << built.Output;
  // Running the built Vtop shows the repaired makefile gave a working program, not just a finished
  // make.
  CompilerRun ran = runLimited({t / "fixed/obj_dir/Vtop"}, {}, std::chrono::seconds(60));
  EXPECT_TRUE(ran.Err.empty()) << ran.Err;
  EXPECT_NE(ran.Output.find("model says 42"), std::string::npos) << ran.Output;

  // A second repair after the file was spoiled again keeps the oldest backup.
  writeFile(mk, poison(debian) + "# second\n");
  ASSERT_TRUE(FixVerilatedMKFile(*root, FindPosixShell(""), tools));
  EXPECT_EQ(readText(mk + ".orig"), foreign);

  // The installation the copy came from is untouched.
  EXPECT_EQ(readText(installedMk), installed) << installedMk;
  EXPECT_FALSE(fs::exists(installedMk + ".orig")) << installedMk;
}

TEST(FixVerilatedMKFile, NoRewriteWithoutABackup) {
  if constexpr (platform::kWindows) GTEST_SKIP() << "uses a symbolic-link loop";
  TempDir t;
  const std::string mk = t / "include/verilated.mk";
  const std::string text = "CXX = /opt/buildhost/bin/g++\n";
  writeFile(mk, text);
  // A backup path the file system cannot answer for (a link loop): the file
  // must not be rewritten without its backup.
  fs::create_symlink(mk + ".orig", mk + ".orig");
  auto r = FixVerilatedMKFile(t.path.string(), "", MKTools{"/usr/bin/g++", "", ""});
  ASSERT_FALSE(r);
  // The failure names the backup step, and the makefile keeps its text.
  EXPECT_TRUE(r.error().text().starts_with("create backup " + mk + ".orig: ")) << r.error().text();
  EXPECT_EQ(readText(mk), text);

  // An empty root gets its own message that points to the VERILATOR_ROOT setting.
  auto empty = FixVerilatedMKFile("", "", MKTools{"/usr/bin/g++", "", ""});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().text(), "verilator's include directory was not found; set VERILATOR_ROOT in the configuration");
  // A root without the makefile reports a read error that keeps no_such_file_or_directory, so
  // callers can test the cause.
  auto unread = FixVerilatedMKFile(t / "nowhere", "", MKTools{"/usr/bin/g++", "", ""});
  ASSERT_FALSE(unread);
  EXPECT_TRUE(unread.error().is(std::errc::no_such_file_or_directory));
  EXPECT_TRUE(unread.error().text().starts_with("read " + (t / "nowhere/include/verilated.mk") + ": "));
}

TEST(WriteBackupOnce, WritesOnceAndNeverOverwrites) {
  TempDir t;
  const std::string b = t / "f.orig";
  // The first call creates the backup.
  ASSERT_TRUE(writeBackupOnce(b, "first"));
  EXPECT_EQ(readText(b), "first");
  // A second call still succeeds but keeps the first content, so repeated repairs never overwrite
  // the oldest backup.
  ASSERT_TRUE(writeBackupOnce(b, "second"));
  EXPECT_EQ(readText(b), "first");
  // A missing parent folder is not created; the error starts with "create backup" and the path.
  auto bad = writeBackupOnce(t / "no/such/dir/f.orig", "x");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().text().starts_with("create backup " + (t / "no/such/dir/f.orig") + ": "));
}

// ---- Tools from the set and the includer ------------------------------------------------

TEST(VerilatedMKToolsFromSet, CompilerArchiverAndIncluder) {
  TempDir t;
  const std::string bin = t / "tc/bin";
  // exeSuffix keeps the names right on every platform, since the archiver is looked up next to the
  // compiler.
  writeFile(bin + "/g++" + std::string(platform::exeSuffix()), "x");
  writeFile(bin + "/ar" + std::string(platform::exeSuffix()), "x");
  Set s;
  // Builds a Tool marked Found, which is how the set records a located program.
  auto found = [](std::string key, std::string path) {
    Tool tool;
    tool.Key = std::move(key);
    tool.Path = std::move(path);
    tool.Found = true;
    return tool;
  };
  s.Tools["gxx"] = found("gxx", bin + "/g++" + std::string(platform::exeSuffix()));
  // Only gxx is in the set: AR is found as ar in g++'s folder, and the includer is "sh" plus the
  // shim path, quoted because of the space in "my prog".
  MKTools withShim = VerilatedMKToolsFromSet(&s, t / "my prog/tarnwick-includer.sh");
  EXPECT_EQ(withShim.CXX, bin + "/g++" + std::string(platform::exeSuffix()));
  EXPECT_EQ(withShim.AR, bin + "/ar" + std::string(platform::exeSuffix()));
  EXPECT_EQ(withShim.Includer, "sh \"" + (t / "my prog/tarnwick-includer.sh") + "\"");

  // Without a shim: Verilator's own includer, found from the verilator program.
  writeFile(t / "vl/bin/verilator", "x");
  writeFile(t / "vl/include/verilated.mk", "x");
  writeFile(t / "vl/bin/verilator_includer", "x");
  s.Tools["verilator"] = found("verilator", t / "vl/bin/verilator");
  // With an empty shim path the includer is Verilator's own bin/verilator_includer, found from the
  // verilator program's root; it has no "sh" prefix.
  EXPECT_EQ(VerilatedMKToolsFromSet(&s, "").Includer, t / "vl/bin/verilator_includer");

  // A null set gives an empty MKTools, which the rewrite treats as nothing to offer.
  EXPECT_EQ(VerilatedMKToolsFromSet(nullptr, "x"), MKTools{});
  EXPECT_EQ(FindVerilatorIncluder("", ""), "");
  // Given a root, FindVerilatorIncluder returns root/bin/verilator_includer.
  EXPECT_EQ(FindVerilatorIncluder("verilator", t / "vl"), t / "vl/bin/verilator_includer");
}

TEST(IncluderShim, WrittenWhereHelpersGoAndRewrittenWhenChanged) {
  // The shim lives in the platform's helper-file folder.
  EXPECT_EQ(IncluderShimDir(), platform::helperFileDir().string());
  TempDir t;
  // Missing folders are created, and the file is written as tarnwick-includer.sh with mode 0755.
  auto p = EnsureIncluderShim(t / "data/tarnwick");  // created when missing
  ASSERT_TRUE(p) << p.error().text();
  EXPECT_EQ(*p, t / "data/tarnwick/tarnwick-includer.sh");
  EXPECT_EQ(readText(*p), IncluderShimText());
  EXPECT_EQ(fs::status(*p).permissions() & fs::perms::all, fs::perms(0755));
  // A changed shim is written again on the next call, so its content always equals
  // IncluderShimText.
  writeFile(*p, "tampered");
  ASSERT_TRUE(EnsureIncluderShim(t / "data/tarnwick"));
  EXPECT_EQ(readText(*p), IncluderShimText());
  // An empty folder is refused with "program directory unknown" instead of writing into the
  // working directory.
  auto none = EnsureIncluderShim("");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "program directory unknown");
}

TEST(IncluderShim, OutputMatchesVerilatorsIncluderByteForByte) {
  auto sh = platform::findExecutable("sh");
  auto python = platform::findExecutable("python3");
  if (!sh) GTEST_SKIP() << "sh not found";
  if (!python) GTEST_SKIP() << "python3 not found";
  // A fixed package path is used, so on machines without that layout the test skips.
  const std::string real = "/usr/share/verilator/bin/verilator_includer";
  if (!fileExists(real)) GTEST_SKIP() << "verilator not found (no " << real << ")";
  TempDir t;
  auto shim = EnsureIncluderShim(t.path.string());
  ASSERT_TRUE(shim);
  // The arguments cover -D forms with several or no "=", empty names, spaces, backslashes,
  // printf-like and echo-option-like words, shell variables, quotes, a glob and an empty string.
  // Any difference in how sh and Python handle them shows up in the output.
  const std::vector<std::string> args = {
      "-DVL_INCLUDE_OPT=include", "Vtop.cpp", "Vtop___024root__DepSet_h84412442__0.cpp", "-Dx=y=z", "-D=odd",
      "-D", "-Dname", "-Dn=", "file with  spaces.h", "back\\slash\\n.h", "%s%d.h", "-n", "-e", "$HOME",
      "'single'", "\"double\"", "*.cpp", "",
  };
  std::vector<std::string> shimArgv = {sh->string(), *shim};
  std::vector<std::string> realArgv = {python->string(), real};
  shimArgv.insert(shimArgv.end(), args.begin(), args.end());
  realArgv.insert(realArgv.end(), args.begin(), args.end());
  CompilerRun a = runLimited(shimArgv, {}, std::chrono::seconds(30));
  CompilerRun b = runLimited(realArgv, {}, std::chrono::seconds(30));
  ASSERT_TRUE(a.Err.empty()) << a.Err << a.Output;
  ASSERT_TRUE(b.Err.empty()) << b.Err << b.Output;
  // Both scripts must finish without errors and print the same bytes.
  EXPECT_EQ(a.Output, b.Output);
  // "-Dx=y=z" splits at the first "=", so the macro name is x and the value is y=z.
  EXPECT_NE(b.Output.find("#define x y=z\n"), std::string::npos);
}

// ---- Build folders -------------------------------------------------------------------------

TEST(RemoveEmptyIncluderOutputs, OnlyEmptyAllSources) {
  // Only empty regular files whose names end in "__ALL.cpp", matched with case, are removed. Files
  // with content, lower-case "__all", and folders with that suffix are kept.
  TempDir t;
  writeFile(t / "Vtop__ALL.cpp", "");
  writeFile(t / "Vother__ALL.cpp", "#include \"x\"\n");
  writeFile(t / "Vtop__all.cpp", "");
  writeFile(t / "A__ALL.cpp", "");
  fs::create_directories(t / "D__ALL.cpp");
  // The expected names are in name order, so A__ALL.cpp comes before Vtop__ALL.cpp.
  EXPECT_EQ(RemoveEmptyIncluderOutputs(t.path.string()), (Names{"A__ALL.cpp", "Vtop__ALL.cpp"}));
  EXPECT_FALSE(fs::exists(t / "Vtop__ALL.cpp"));
  EXPECT_TRUE(fs::exists(t / "Vother__ALL.cpp"));
  EXPECT_TRUE(fs::exists(t / "Vtop__all.cpp"));
  EXPECT_TRUE(fs::exists(t / "D__ALL.cpp"));
  // A missing folder gives an empty list instead of an error.
  EXPECT_TRUE(RemoveEmptyIncluderOutputs(t / "gone").empty());
}

TEST(HasFileExtension, Cases) {
  struct Case {
    const char* path;
    bool want;
  } cases[] = {
      {"C:/work/x/top.sv", true}, {"/usr/include/stdio.h", true}, {"/a/b.hpp", true},  {"/a/b.verylong", false},
      {"/a/obj_dir", false},       {"/a/.hidden", false},          {"/a/b.", false},     {"/a.b/c", false},
      {"C:\\a\\b.c", true},        {"/a/b.c-x", false},            {"/a/b.tar.gz", true}, {"x.12345", true},
  };
  // An extension is the part after the last dot of the last component. It must be non-empty and
  // made of letters or digits: "c-x" fails, five digits pass, eight letters fail. A leading dot
  // (.hidden) or a dot in a folder name does not count.
  for (const auto& c : cases) EXPECT_EQ(hasFileExtension(c.path), c.want) << c.path;
}

TEST(AbsolutePathsIn, DrivePathsThenPosixPathsAtTheirStart) {
  struct Case {
    const char* text;
    Names want;
  } cases[] = {
      {"obj_dir/Vtop.o: C:/work/x/top.sv C:\\work\\x\\inc.vh\n", {"C:\\work\\x\\top.sv", "C:\\work\\x\\inc.vh"}},
      // The tail of a drive path or of a relative path is no POSIX path.
      {"Vtop.o: rtl/core/top.sv ../ip/fifo.v C:/work/x/top.sv", {"C:\\work\\x\\top.sv"}},
      {"a.o: /usr/include/stdio.h \\\n /opt/x/y.h", {"/usr/include/stdio.h", "/opt/x/y.h"}},
      {"/start/of/text.v", {"/start/of/text.v"}},
      {"X=/after/equals.h '/in/single.h' \"/in/double.h\"", {"/after/equals.h", "/in/single.h", "/in/double.h"}},
      {"/a/b.h /a/b.h C:/d/e.v C:/d/e.v", {"C:\\d\\e.v", "/a/b.h"}},
      {"C:/work/x/obj_dir /no/extension", {}},
      {"/single.h", {}},  // one element only
  };
  // Drive paths come first, rewritten with backslashes, then POSIX paths. A POSIX path is taken
  // only at the start of the text or after whitespace, "=" or a quote, and only if it has an
  // extension and more than one element. Each path is listed once.
  for (const auto& c : cases) EXPECT_EQ(absolutePathsIn(c.text), c.want) << c.text;
}

TEST(StaleBuildDirReason, Evidence) {
  TempDir t;
  const std::string d = t / "obj_dir";
  fs::create_directories(d);
  // An empty folder and a missing folder both give "", meaning no evidence.
  EXPECT_EQ(StaleBuildDirReason(d), "");
  EXPECT_EQ(StaleBuildDirReason(t / "gone"), "");

  // Paths that exist, and relative paths, never make a folder stale.
  writeFile(d + "/Vtop__ver.d", "obj_dir/Vtop.cpp: rtl/core/top.sv /usr/include/stdio.h " + (t / "obj_dir/Vtop__ver.d") + "\n");
  writeFile(d + "/a.tmp", "");  // empty: skipped
  EXPECT_EQ(StaleBuildDirReason(d), "");

  // A missing drive path is named with backslashes.
  writeFile(d + "/Vtop__ALL.d", "Vtop__ALL.o: C:/work/x/top.sv C:/work/x/obj_dir\n");
  // C:/work/x/obj_dir has no extension, so only top.sv is reported, with backslashes.
  EXPECT_EQ(StaleBuildDirReason(d), "its Vtop__ALL.d names C:\\work\\x\\top.sv, which does not exist on this computer");
  fs::remove(d + "/Vtop__ALL.d");

  // Size limits: 4 MiB is read, one byte more is not.
  std::string big = "x: /gone/machine/top.sv ";
  // 4194304 bytes is 4 × 1024 × 1024. resize pads the text with spaces to exactly that size, which
  // is still read.
  big.resize(4194304, ' ');
  writeFile(d + "/big.d", big);
  EXPECT_EQ(StaleBuildDirReason(d), "its big.d names /gone/machine/top.sv, which does not exist on this computer");
  // At 4194305 bytes the whole file is skipped, so its missing path is no longer evidence.
  big.push_back(' ');
  writeFile(d + "/big.d", big);
  EXPECT_EQ(StaleBuildDirReason(d), "");

  // Upper-case extensions count; folders do not.
  fs::create_directories(d + "/sub.d");
  writeFile(d + "/B.TMP", "=/gone/b.v");
  EXPECT_EQ(StaleBuildDirReason(d), "its B.TMP names /gone/b.v, which does not exist on this computer");
}

// ---- The build folder lock ---------------------------------------------------

TEST(LockBuildDir, FreeFolderIsTakenAtOnceAndMadeWhenMissing) {
  TempDir t;
  const std::string d = t / "proj/obj_dir";
  int waits = 0;
  // The callback counts how often LockBuildDir reports that it has to wait.
  auto lock = LockBuildDir(d, std::chrono::seconds(5), [&] { ++waits; });
  ASSERT_TRUE(lock) << lock.error().text();
  EXPECT_TRUE(lock->Lock.held());
  EXPECT_EQ(lock->Waited, std::chrono::nanoseconds(0));
  EXPECT_EQ(waits, 0);
  // The lock is a regular file named kBuildLockName inside the folder, and the platform treats it
  // as a work file.
  EXPECT_TRUE(fs::is_regular_file(fs::path(d) / std::string(kBuildLockName)));
  EXPECT_TRUE(platform::isWorkFile(fs::path(d) / std::string(kBuildLockName)));

  writeFile(t / "file", "not a folder");
  // A path below a regular file cannot be created, so the error comes from the mkdir step.
  auto blocked = LockBuildDir(t / "file/obj_dir", std::chrono::seconds(1), {});
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().text().starts_with("mkdir ")) << blocked.error().text();
}

// A second build waits while the first holds the folder, says so once, and
// goes on when it is let go; its time limit still applies.
TEST(LockBuildDir, WaitsForTheHolderWithinItsLimit) {
  TempDir t;
  const std::string d = t / "obj_dir";
  // A zero limit is not a zero wait: the later call with seconds(0) waits about 300 ms and still
  // succeeds.
  auto first = LockBuildDir(d, std::chrono::seconds(0), {});
  ASSERT_TRUE(first);

  int waits = 0;
  // With the folder held, a one-second limit ends in timed_out and the message names the folder
  // and the limit. The wait callback runs once, not once per retry.
  auto late = LockBuildDir(d, std::chrono::seconds(1), [&] { ++waits; });
  ASSERT_FALSE(late);
  EXPECT_TRUE(late.error().is(std::errc::timed_out));
  EXPECT_EQ(late.error().text(), "the build folder " + d + " was in use by another build for 1s");
  EXPECT_EQ(waits, 1);

  waits = 0;
  std::thread holder([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Assigning an empty FileLock releases the first lock, which lets the waiting call go on.
    first->Lock = platform::FileLock();
  });
  auto second = LockBuildDir(d, std::chrono::seconds(0), [&] { ++waits; });
  holder.join();
  ASSERT_TRUE(second) << second.error().text();
  EXPECT_TRUE(second->Lock.held());
  EXPECT_EQ(waits, 1);
  // Waited records the time spent before the lock was taken.
  EXPECT_GT(second->Waited, std::chrono::nanoseconds(0));

  // A Cancel (the window's) ends the wait too.
  std::atomic<bool> cancel{false};
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancel = true;
  });
  // The fourth argument is a cancel check. It ends a wait that has no time limit with
  // operation_canceled.
  auto third = LockBuildDir(d, std::chrono::seconds(0), {}, [&] { return cancel.load(); });
  canceller.join();
  ASSERT_FALSE(third);
  EXPECT_TRUE(third.error().is(std::errc::operation_canceled)) << third.error().text();
}

// Emptying a folder made on another computer keeps its lock: a build waiting
// for it holds that very file open.
TEST(PrepareVerilatorBuildDir, StaleFolderIsEmptiedButForItsLock) {
  TempDir t;
  const std::string d = t / "obj_dir";
  auto lock = LockBuildDir(d, std::chrono::seconds(0), {});
  ASSERT_TRUE(lock);
  writeFile(d + "/Vtop__ALL.d", "Vtop__ALL.o: /gone/machine/top.sv\n");
  writeFile(d + "/sub/Vtop.o", "x");
  // The folder is stale because of the missing /gone path. Every entry, subfolders included, is
  // removed except the lock file, and no removal error is reported.
  BuildDirCleanup c = PrepareVerilatorBuildDir(d);
  EXPECT_EQ(c.StaleReason, "its Vtop__ALL.d names /gone/machine/top.sv, which does not exist on this computer");
  EXPECT_TRUE(c.Removed);
  EXPECT_FALSE(c.RemoveError);
  Names left;
  for (const auto& e : fs::directory_iterator(d)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, Names{std::string(kBuildLockName)});
  // Still the one lock: nobody else gets in.
  auto other = platform::tryLockFile(fs::path(d) / std::string(kBuildLockName));
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->held());
  // The lock file alone is no evidence.
  EXPECT_EQ(StaleBuildDirReason(d), "");
}

TEST(StaleBuildDirReason, RealVerilatorBuildFolderIsKept) {
  TempDir t;
  auto root = copyVerilatorRoot(t);
  if (!root) GTEST_SKIP() << "verilator not found";
  if (!platform::findExecutable("make")) GTEST_SKIP() << "make not found";
  // Sources named by a relative path, as the programs pass them.
  writeFile(t / "proj/rtl/core/top.v", "module top;\n  initial $finish;\nendmodule\n");
  EnvList env = MergeEnv(platform::currentEnvironment(), EnvList{"VERILATOR_ROOT=" + *root});
  std::error_code ec;
  const fs::path old = fs::current_path();
  // The working folder is changed so the source path stays relative, then set back before any
  // assertion, so a failure cannot leave it changed.
  fs::current_path(t / "proj");
  CompilerRun run = runLimited({platform::findExecutable("verilator")->string(), "--binary", "--top-module", "top",
                                "rtl/core/top.v"},
                               env, std::chrono::minutes(5));
  fs::current_path(old);
  ASSERT_TRUE(run.Err.empty()) << run.Err << run.Output;
  // A fresh, real build folder is kept, and it has no empty __ALL.cpp files to remove.
  EXPECT_EQ(StaleBuildDirReason(t / "proj/obj_dir"), "");
  EXPECT_TRUE(RemoveEmptyIncluderOutputs(t / "proj/obj_dir").empty());

  // The same folder after the Verilator installation it names is gone.
  fs::remove_all(*root);
  EXPECT_TRUE(StaleBuildDirReason(t / "proj/obj_dir").find(", which does not exist on this computer") !=
              std::string::npos);
}

}  // namespace
}  // namespace tarn::tools
