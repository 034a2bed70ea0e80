/*
 * Tests the helpers that build environment lists for child processes: merging and lookup under
 * both the folding and the exact name rule, PATH prefixes made from compiler and MSYS folders, the
 * MAKE and VERILATOR_ROOT entries, script detection and the existence tests. Cases that touch the
 * filesystem build real folder trees in a TempDir, so the existence checks inside the helpers see
 * actual files. Table tests pass each case through one call and tag any failure with the case's
 * name or input. The helpers setWith and found put together a tool Set whose chosen tools are
 * marked found at a given path. Results that depend on the platform are compared with the forms
 * that take an explicit flag instead of with fixed text.
 */
#include "core/tools/env.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "core/platform/platform.hpp"
#include "testsupport.hpp"

namespace tarn::tools {
namespace {

namespace fs = std::filesystem;

using testsupport::TempDir;

// Built once as a one-character string so that expected PATH values can be put together with + on
// either system.
const std::string sep(1, platform::pathListSeparator());

// One merge case: the lists are merged in order, fold picks the name rule, and want is the exact
// expected list, order and spelling included.
struct MergeCase {
  const char* name;
  std::vector<EnvList> lists;
  bool fold;
  EnvList want;
};

TEST(MergeEnv, FollowsTheNameRuleItIsGiven) {
  // Cases to note: "=C:=C:\\x" and "=D:=D:\\y" both have the empty text before their first '=', so
  // the second takes the first one's slot; under folding "a=9" replaces "A=1" at position 0 and
  // keeps its own spelling.
  const std::vector<MergeCase> cases = {
      {"later replaces in place, folded", {{"Path=C:\\a", "X=1"}, {"PATH=C:\\b"}}, true,
       {"PATH=C:\\b", "X=1"}},
      {"other spelling is another name, exact", {{"Path=C:\\a", "X=1"}, {"PATH=C:\\b"}}, false,
       {"Path=C:\\a", "X=1", "PATH=C:\\b"}},
      {"same spelling replaces, exact", {{"A=1", "B=2"}, {"A=3"}}, false, {"A=3", "B=2"}},
      {"empty entries skipped", {{"", "A=1"}, {""}}, true, {"A=1"}},
      {"entry without '=' is a name, folded", {{"FOO", "foo=1"}}, true, {"foo=1"}},
      {"entry without '=' is a name, exact", {{"FOO", "foo=1"}}, false, {"FOO", "foo=1"}},
      {"entries beginning '=' share the empty name", {{"=C:=C:\\x", "A=1", "=D:=D:\\y"}}, false,
       {"=D:=D:\\y", "A=1"}},
      {"new names appended in list order", {{"A=1"}, {"B=2"}, {"C=3", "a=9"}}, true,
       {"a=9", "B=2", "C=3"}},
      {"value may hold '='", {{"A=x=y"}, {"B="}}, false, {"A=x=y", "B="}},
  };
  for (const auto& c : cases) {
    std::vector<const EnvList*> ptrs;
    // The pointers refer to the lists held in cases, which outlive the merge call.
    for (const auto& l : c.lists) ptrs.push_back(&l);
    EXPECT_EQ(MergeEnvLists(ptrs, c.fold), c.want) << c.name;
  }
}

TEST(MergeEnv, PublicFormsUseThePlatformRule) {
  // The public forms must agree with the explicit flag: folding on Windows, exact elsewhere.
  EXPECT_EQ(EnvNamesFoldCase(), platform::kWindows);
  EnvList a = {"Path=/a", "X=1"};
  EnvList b = {"PATH=/b"};
  EXPECT_EQ(MergeEnv(a, b), MergeEnv(platform::kWindows, a, b));
  EXPECT_EQ(LookupEnv(b, "Path"), LookupEnv(b, "Path", platform::kWindows));
  // Only under the exact rule can the result be written out literally: "Path" and "PATH" are
  // different names, so both survive, in list order.
  if (!platform::kWindows) {
    EXPECT_EQ(MergeEnv(a, b), (EnvList{"Path=/a", "X=1", "PATH=/b"}));
    EXPECT_EQ(EnvKey("Path=/a"), "Path");
  }
}

struct LookupCase {
  EnvList list;
  const char* name;
  bool fold;
  std::optional<std::string> want;
};

// The "A=1", "a=2" case shows that lookup takes the first match, while merging lets a later entry
// win.
TEST(LookupEnv, Table) {
  const std::vector<LookupCase> cases = {
      {{"path=x"}, "PATH", true, "x"},
      {{"path=x"}, "PATH", false, std::nullopt},
      {{"path=x"}, "path", false, "x"},
      {{"PATH"}, "PATH", true, std::nullopt},  // no '=': never matches
      {{"PATH", "PATH=y"}, "PATH", false, "y"},
      {{"A=1", "a=2"}, "a", true, "1"},  // first match wins
      {{"A=1=2"}, "A", false, "1=2"},
      {{"A="}, "A", false, ""},
      {{}, "A", true, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LookupEnv(c.list, c.name, c.fold), c.want) << c.name << " fold=" << c.fold;
}

// An empty old value gives the folder alone, with no trailing separator.
TEST(PrependPath, UsesTheListSeparator) {
  EXPECT_EQ(PrependPath("/a", ""), "/a");
  EXPECT_EQ(PrependPath("/a", "/b"), "/a" + sep + "/b");
}

// The compiler sits in the root's own ucrt64/bin, so that folder is listed first and only once.
// mingw64 has no bin and clang64 is absent, so neither is listed.
TEST(BuildPathDirs, CompilerFolderFirstEachFolderOnce) {
  TempDir t;
  auto ucrt = t.mkdir("msys64/ucrt64/bin");
  auto usr = t.mkdir("msys64/usr/bin");
  t.mkdir("msys64/mingw64");  // no bin: not listed
  auto gxx = t.write("msys64/ucrt64/bin/g++", "");
  std::string root = (t.path / "msys64").string();
  // Three spellings of one root; the result must still hold each folder once.
  auto dirs = BuildPathDirsForExport(gxx.string(), {root, root + "/", root + "/./"});
  ASSERT_EQ(dirs.size(), 2u);
  // samePath is used because the returned spelling may differ from the one mkdir gave back.
  EXPECT_TRUE(platform::samePath(dirs[0], ucrt));
  EXPECT_TRUE(platform::samePath(dirs[1], usr));

  // A compiler whose folder is gone adds nothing; no roots, nothing at all.
  EXPECT_TRUE(BuildPathDirsForExport((t.path / "gone/g++").string(), {}).empty());
  // An empty compiler path and no roots give nothing.
  EXPECT_TRUE(BuildPathDirsForExport("", {}).empty());
}

TEST(BuildEnv, PutsFoldersInFrontOfPath) {
  TempDir t;
  auto a = t.mkdir("r/ucrt64/bin");
  auto b = t.mkdir("r/usr/bin");
  // The compiler lives outside the root, so its folder cdir comes first as a separate entry, ahead
  // of the root's ucrt64/bin and usr/bin.
  auto gxx = t.write("tc/bin/g++", "");
  const std::string root = (t.path / "r").string();
  const std::string cdir = gxx.parent_path().string();

  EnvList base = {"A=1", "PATH=/old"};
  EnvList more = {"B=2"};
  // Nothing to add: the merged list unchanged, no PATH invented.
  EXPECT_EQ(BuildEnv("", {}, EnvList{"A=1"}, more), (EnvList{"A=1", "B=2"}));
  // A base without PATH gets one holding only the compiler's folder.
  EXPECT_EQ(BuildEnv(gxx.string(), {}, EnvList{"A=1"}), (EnvList{"A=1", "PATH=" + cdir}));
  // Folders in their own order ahead of the old value, PATH kept in its place.
  EXPECT_EQ(BuildEnv(gxx.string(), {root}, base, more),
            (EnvList{"A=1",
                     "PATH=" + cdir + sep + a.string() + sep + b.string() + sep + "/old",
                     "B=2"}));

  // Under the folding rule a "Path" entry is replaced in place by "PATH";
  // under the exact rule it is another variable.
  EnvList mixed = {"Path=/old", "X=1"};
  // Folding: the new PATH value takes "/old" from the "Path" entry and replaces it in its place.
  // Exact: "Path" is left as it is, and the appended PATH holds only cdir because the list had no
  // PATH.
  EXPECT_EQ(BuildEnvLists(gxx.string(), {}, {&mixed}, true),
            (EnvList{"PATH=" + cdir + sep + "/old", "X=1"}));
  EXPECT_EQ(BuildEnvLists(gxx.string(), {}, {&mixed}, false),
            (EnvList{"Path=/old", "X=1", "PATH=" + cdir}));
}

// Tools are stored under their Key, so a second tool with the same key replaces the first.
Set setWith(std::initializer_list<Tool> tools) {
  Set s;
  for (const auto& t : tools) s.Tools[t.Key] = t;
  return s;
}

// A tool marked found at a path, with every other field left at its default.
Tool found(const std::string& key, const std::string& path) {
  Tool t;
  t.Key = key;
  t.Path = path;
  t.Found = true;
  return t;
}

// The check goes by file name without regard to case, so "Make.EXE" gives nothing. Backslashes
// become forward slashes, and a path with a space is written without quotes.
TEST(MakeEnv, AnnouncesOnlyAnUnusualMakeName) {
  struct Case {
    const char* path;
    EnvList want;
  };
  const std::vector<Case> cases = {
      {"/usr/bin/make", {}},
      {"/x/Make.EXE", {}},
      {"/x/gmake", {}},
      {"/x/mingw32-make.exe", {"MAKE=/x/mingw32-make.exe"}},
      {"/my tools/mingw32-make", {"MAKE=/my tools/mingw32-make"}},  // no quotes
      {"C:\\msys64\\usr\\bin\\mingw32-make.exe", {"MAKE=C:/msys64/usr/bin/mingw32-make.exe"}},
  };
  for (const auto& c : cases) {
    Set s = setWith({found("make", c.path)});
    EXPECT_EQ(MakeEnv(&s), c.want) << c.path;
  }
  // A Set without make and a null Set both give an empty list.
  Set none = setWith({});
  EXPECT_TRUE(MakeEnv(&none).empty());
  EXPECT_TRUE(MakeEnv(nullptr).empty());
}

// The executable starts with ELF bytes so that it is not taken for a script. With no marker the
// result is empty. include/verilated.mk under v makes ".." the root. A marker under
// share/verilator then wins, because ../share/verilator is the first candidate.
TEST(VerilatorRoot, FindsTheFirstCandidateWithAMarker) {
  TempDir t;
  auto exe = t.write("v/bin/verilator_bin", "\x7f" "ELF");
  EXPECT_EQ(VerilatorRoot(exe.string()), "");
  t.write("v/include/verilated.mk", "");
  EXPECT_EQ(VerilatorRoot(exe.string()), (t.path / "v").string());
  t.write("v/share/verilator/include/verilated_std.sv", "");
  EXPECT_EQ(VerilatorRoot(exe.string()), (t.path / "v/share/verilator").string());
  // A folder named like a marker is no marker.
  TempDir u;
  auto exe2 = u.write("w/bin/verilator_bin", "");
  // A folder named like a marker does not count, because fileExists rejects folders.
  u.mkdir("w/include/verilated.mk");
  EXPECT_EQ(VerilatorRoot(exe2.string()), "");
  EXPECT_EQ(VerilatorRoot(""), "");
}

// The two bytes "#!" are enough; a lone '#', an empty file or a missing file is not a script.
TEST(IsScriptLauncher, Table) {
  TempDir t;
  EXPECT_TRUE(IsScriptLauncher(t.write("s", "#!/bin/sh\n")));
  EXPECT_TRUE(IsScriptLauncher(t.write("s2", "#!")));
  EXPECT_FALSE(IsScriptLauncher(t.write("one", "#")));
  EXPECT_FALSE(IsScriptLauncher(t.write("empty", "")));
  EXPECT_FALSE(IsScriptLauncher(t.write("bin", "\x7f" "ELF")));
  EXPECT_FALSE(IsScriptLauncher(t.path / "missing"));
}

TEST(VerilatorEnv, RootOnlyForABinaryWithoutRootInTheEnvironment) {
  TempDir t;
  auto bin = t.write("v/bin/verilator_bin", "\x7f" "ELF");
  t.write("v/share/verilator/include/verilated.mk", "");
  auto script = t.write("v/bin/verilator", "#!/usr/bin/perl\n");
  const std::string root = (t.path / "v/share/verilator").string();

  // A binary whose root is found beside it, plus a make with an unusual name: both entries, with
  // the root first.
  Set s = setWith({found("verilator", bin.string()), found("make", "/x/mingw32-make")});
  EXPECT_EQ(VerilatorEnv(&s, EnvList{"A=1"}),
            (EnvList{"VERILATOR_ROOT=" + root, "MAKE=/x/mingw32-make"}));
  // A root already in the program environment is not added again; only MAKE remains.
  EXPECT_EQ(VerilatorEnv(&s, EnvList{"VERILATOR_ROOT=/given"}), (EnvList{"MAKE=/x/mingw32-make"}));
  // A blank value counts as none.
  EXPECT_EQ(VerilatorEnv(&s, EnvList{"VERILATOR_ROOT=  "}).front(), "VERILATOR_ROOT=" + root);

  // A script launcher gets no root, and a plain "make" gets no MAKE, so the list is empty.
  Set sc = setWith({found("verilator", script.string()), found("make", "/usr/bin/make")});
  EXPECT_TRUE(VerilatorEnv(&sc, EnvList{}).empty());
  EXPECT_TRUE(VerilatorEnv(nullptr, EnvList{}).empty());

  // Spaces and tabs on both sides are trimmed from the value.
  EXPECT_EQ(VerilatorRootFromEnv({"VERILATOR_ROOT= /r \t"}), "/r");
  // Unicode white space counts as white space, as everywhere else we trim.
  EXPECT_EQ(VerilatorRootFromEnv({"VERILATOR_ROOT=\u00a0/r\u3000"}), "/r");
  // A value holding only a no-break space trims to empty, so it counts as no root and the found
  // root is added.
  EXPECT_EQ(VerilatorEnv(&s, EnvList{"VERILATOR_ROOT=\u00a0"}).front(), "VERILATOR_ROOT=" + root);
  EXPECT_EQ(VerilatorRootFromEnv({"X=1"}), "");
}

// Only the lone binary with no markers and no root in the environment reports a missing root. The
// waiver marker under ".." satisfies the rooted one, and scripts and a null Set never report.
TEST(VerilatorEnvMissingRoot, OnlyForABinaryWithNoRootAnywhere) {
  TempDir t;
  auto lone = t.write("a/bin/verilator_bin", "\x7f" "ELF");
  auto rooted = t.write("b/bin/verilator_bin", "\x7f" "ELF");
  t.write("b/include/verilated_std_waiver.vlt", "");
  auto script = t.write("c/bin/verilator", "#!/usr/bin/perl\n");

  Set s1 = setWith({found("verilator", lone.string())});
  EXPECT_TRUE(VerilatorEnvMissingRoot(&s1, {}));
  EXPECT_FALSE(VerilatorEnvMissingRoot(&s1, {"VERILATOR_ROOT=/r"}));
  Set s2 = setWith({found("verilator", rooted.string())});
  EXPECT_FALSE(VerilatorEnvMissingRoot(&s2, {}));
  Set s3 = setWith({found("verilator", script.string())});
  EXPECT_FALSE(VerilatorEnvMissingRoot(&s3, {}));
  EXPECT_FALSE(VerilatorEnvMissingRoot(nullptr, {}));
}

TEST(Exists, FolderAndFileAreDistinct) {
  TempDir t;
  auto d = t.mkdir("d");
  auto f = t.write("f", "x");
  EXPECT_TRUE(dirExists(d));
  EXPECT_FALSE(fileExists(d));
  EXPECT_TRUE(fileExists(f));
  EXPECT_FALSE(dirExists(f));
  EXPECT_FALSE(dirExists(t.path / "missing"));
  EXPECT_FALSE(fileExists(t.path / "missing"));
  // A path below a regular file gives an error, which counts as missing.
  EXPECT_FALSE(fileExists(f / "below-a-file"));  // ENOTDIR counts as missing
  // An empty path is no file.
  EXPECT_FALSE(fileExists(""));
}

}  // namespace
}  // namespace tarn::tools
