/*
 * Checks the hdl functions against real files. Each TempTree test gets its own scratch folder,
 * writes the files a case needs, calls the function and compares the result, mostly as paths
 * relative to that folder. Tables cover the extension test, the skip-folder test and the
 * top-module guess; the guess cases run as parameterized tests named by GuessCase::name. The
 * collection tests build symlinks, a named pipe and an unreadable folder with POSIX calls.
 * TearDown gives the locked folder its permissions back so the scratch folder can be removed.
 */
#include "core/hdl/hdl.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport.hpp"

namespace tarn::hdl {
namespace {

// A scratch folder removed after each test.
class TempTree : public ::testing::Test {
 protected:
  // This runs before the members are destroyed, so the folder is writable again by the time it is
  // removed. The error_code overload keeps tests that never made "locked" from throwing here.
  void TearDown() override {
    std::error_code ec;
    fs::permissions(root_ / "locked", fs::perms::owner_all, ec);
  }
  fs::path write(const fs::path& rel, std::string_view text = "") { return testsupport::writeFile(root_ / rel, text); }
  // Relative forms of collected paths, for compact expectations.
  std::vector<std::string> rel(const std::vector<fs::path>& paths, const fs::path& base) {
    std::vector<std::string> out;
    // generic_string gives "/" on every platform, so root_/sub/deep.svh reads "sub/deep.svh" in
    // the expectations.
    for (const auto& p : paths) out.push_back(p.lexically_relative(base).generic_string());
    return out;
  }
  // tmp_ is declared before root_, so it is built first and root_ can copy its path from it.
  testsupport::TempDir tmp_{"tarn-hdl"};
  fs::path root_ = tmp_.path;
};

using Strings = std::vector<std::string>;

// "my.v/file" and "my.v\file" are false because their last element is "file". "c:\x\b.Sv" is true
// because a backslash also ends the element.
TEST(IsSourceFile, Table) {
  const std::pair<const char*, bool> cases[] = {
      {"top.v", true},       {"Top.SV", true},        {"pkg.svh", true},
      {"defs.VH", true},     {".v", true},            {"dir/a.sv", true},
      {"a.v.bak", false},    {"v", false},            {"a.", false},
      {"a.vhd", false},      {"my.v/file", false},    {"my.v\\file", false},
      {"c:\\x\\b.Sv", true}, {"", false},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(IsSourceFile(path), want) << path;
}

TEST(IsSkipDir, IgnoresCase) {
  EXPECT_TRUE(IsSkipDir(".Git"));
  EXPECT_TRUE(IsSkipDir("OBJ_DIR"));
  EXPECT_TRUE(IsSkipDir("venv"));
  EXPECT_FALSE(IsSkipDir("rtl"));
  EXPECT_FALSE(IsSkipDir("git"));
}

using Collect = TempTree;

// Nine files are written under obj_dir, and only five of them survive. notes.txt and a.v.bak fail
// the extension test. sub/.Git, sub/OBJ_DIR and node_modules are skipped by name. folder.v is a
// folder, linkdir is a link to a folder and is not followed, and the fifo pipe.v is left out.
// filelink.v, a link to a file, is listed under the link's own path.
TEST_F(Collect, RecursiveSkipsFoldersButNeverTheRoot) {
  // The root itself is called obj_dir: it is entered all the same.
  const fs::path top = root_ / "obj_dir";
  write("obj_dir/a.v");
  write("obj_dir/B.v");
  write("obj_dir/b.SV");
  write("obj_dir/notes.txt");
  write("obj_dir/a.v.bak");
  write("obj_dir/sub/deep.svh");
  write("obj_dir/sub/.Git/hidden.v");
  write("obj_dir/sub/OBJ_DIR/gen.v");
  write("obj_dir/node_modules/x.sv");
  fs::create_directories(top / "folder.v");  // a folder is never a source
  write("elsewhere/linked.v");
  fs::create_directory_symlink(root_ / "elsewhere", top / "linkdir");
  fs::create_symlink(root_ / "elsewhere/linked.v", top / "filelink.v");
  // The named pipe carries a source extension. Asserting that mkfifo succeeds keeps a failed setup
  // from passing as an exclusion.
  ASSERT_EQ(::mkfifo((top / "pipe.v").c_str(), 0600), 0);

  auto got = CollectSourceFiles(top, true);
  ASSERT_TRUE(got.has_value()) << got.error().text();
  // Byte order: upper case before lower case.
  EXPECT_EQ(rel(*got, top), (Strings{"B.v", "a.v", "b.SV", "filelink.v", "sub/deep.svh"}));
  for (const auto& p : *got) EXPECT_EQ(p, p.lexically_normal());
}

// sub/inner.v is not reached in flat mode. On a case-sensitive file system A.sv and a.sv stay two
// entries under the platform's path rule.
TEST_F(Collect, FlatIgnoresSubFoldersAndKeepsCaseVariants) {
  write("a.sv");
  write("A.sv");  // a second file on a case-sensitive file system
  write("z.vh");
  write("readme.md");
  write("sub/inner.v");
  auto got = CollectSourceFiles(root_, false);
  ASSERT_TRUE(got.has_value()) << got.error().text();
  EXPECT_EQ(rel(*got, root_), (Strings{"A.sv", "a.sv", "z.vh"}));
}

// Another run's temporaries beside the sources (a formatter's re-check copy
// keeps the source's extension) are never sources, flat or recursive.
TEST_F(Collect, WorkFilesOfOtherRunsAreNeverSources) {
  write("a.v");
  write(".tarnwick-fmt-4711.v");
  write(".tarnwick-w-12");
  write("sub/.tarnwick-fmt-1.sv");
  write("sub/b.sv");
  // Both modes drop the work files. Only the recursive run reaches sub/b.sv, and it drops
  // sub/.tarnwick-fmt-1.sv there as well.
  for (bool recursive : {false, true}) {
    auto got = CollectSourceFiles(root_, recursive);
    ASSERT_TRUE(got.has_value()) << got.error().text();
    EXPECT_EQ(rel(*got, root_), recursive ? (Strings{"a.v", "sub/b.sv"}) : (Strings{"a.v"})) << recursive;
  }
}

TEST_F(Collect, PathsAreJoinedClean) {
  write("x.v");
  // The "." and the trailing separator must not show in the result, which must equal root_/"x.v".
  auto got = CollectSourceFiles(root_ / "." / "", false);
  ASSERT_TRUE(got.has_value());
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0], root_ / "x.v");
}

TEST_F(Collect, MissingFolder) {
  const fs::path missing = root_ / "nope";
  auto flat = CollectSourceFiles(missing, false);
  ASSERT_FALSE(flat.has_value());
  EXPECT_TRUE(flat.error().is(std::errc::no_such_file_or_directory)) << flat.error().text();
  EXPECT_NE(flat.error().text().find(missing.string()), std::string::npos);

  // Recursive mode passes over even an unreadable start folder, so it gives an empty list and no
  // error.
  auto deep = CollectSourceFiles(missing, true);
  ASSERT_TRUE(deep.has_value());
  EXPECT_TRUE(deep->empty());
}

TEST_F(Collect, UnreadableSubFolderIsPassedOver) {
  // root ignores permission bits and could list the locked folder, so the test would prove
  // nothing.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not apply to root";
  write("ok.v");
  write("locked/hidden.v");
  fs::permissions(root_ / "locked", fs::perms::none);
  auto got = CollectSourceFiles(root_, true);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(rel(*got, root_), (Strings{"ok.v"}));
}

// Module lines are found despite leading spaces, double spaces and a "$" in the name. One inside a
// block comment counts, since comments are not stripped, but one after "//" does not. A parameter
// list spread over two lines and the tab before f1 still count as instantiations. Begin, IF,
// casez_ and the if statement do not.
TEST(ModuleScan, DeclarationsAndInstantiations) {
  const std::string text =
      "module top #(parameter N = 2) (input clk);\n"
      "  counter #(.W(8),\n"
      "            .D(2)) u0 (.clk(clk));\n"
      "  fifo\tf1(.clk(clk));\n"
      "  ALU u1 (.a(a));\n"
      "  Begin x (\n"
      "  IF y (\n"
      "  casez_ z (\n"
      "  if (a) b = c;\n"
      "  counter u2 (.clk(clk)); counter u3 (.clk(clk));\n"
      "endmodule\n"
      "/*\n"
      "module old_top;\n"
      "*/\n"
      "// module commented;\n"
      "  module  second$x;\n";
  EXPECT_EQ(Modules(text), (Strings{"top", "old_top", "second$x"}));
  // A second instantiation on the same line is not at a line start.
  EXPECT_EQ(Instantiated(text), (Strings{"counter", "fifo", "ALU", "counter"}));
}

struct GuessCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // name, text
  TopGuess want;
};

// ctest lists each case by its name, not by a byte dump of the struct.
void PrintTo(const GuessCase& c, std::ostream* os) { *os << c.name; }

class GuessTopTable : public TempTree, public ::testing::WithParamInterface<GuessCase> {};

TEST_P(GuessTopTable, Guess) {
  const GuessCase& c = GetParam();
  // The paths reach GuessTop in table order, and that order decides which candidate is "first".
  std::vector<fs::path> paths;
  for (const auto& [name, text] : c.files) paths.push_back(write(name, text));
  EXPECT_EQ(GuessTop(paths), c.want);
}

const std::string kFirst = "all modules are instantiated; using the first module found";
const std::string kByName = "module name looks like a testbench/top";
const std::string kByFile = "defined in a file whose name looks like a testbench/top";
const std::string kOnly = "the only module nothing else instantiates";
const std::string kSeveral = "first of several uninstantiated modules";

INSTANTIATE_TEST_SUITE_P(
    Cases, GuessTopTable,
    ::testing::Values(
        GuessCase{"testbenchByName",
                  {{"alu.v", "module alu;\nendmodule\n"},
                   {"tb_alu.v", "module tb_alu;\n  alu u0 ();\nendmodule\n"},
                   {"ctrl.v", "module ctrl;\nendmodule\n"}},
                  {"tb_alu", true, kByName, {"tb_alu", "ctrl"}}},
        GuessCase{"topInsideName",
                  {{"a.v", "module a;\nendmodule\nmodule stop_watch;\nendmodule\n"}},
                  {"stop_watch", true, kByName, {"a", "stop_watch"}}},
        GuessCase{"byFileName",
                  {{"b.v", "module b;\nendmodule\n"},
                   {"cpu_test.sv", "module cpu;\nendmodule\n"}},
                  {"cpu", true, kByFile, {"b", "cpu"}}},
        GuessCase{"firstOfSeveral",
                  {{"x.v", "module a;\nendmodule\nmodule b;\nendmodule\n"}},
                  {"a", true, kSeveral, {"a", "b"}}},
        GuessCase{"onlyOne",
                  {{"x.v", "module a;\nendmodule\nmodule b;\n  a ua ();\nendmodule\n"}},
                  {"b", true, kOnly, {"b"}}},
        GuessCase{"allInstantiated",
                  {{"x.v", "module p;\n  q uq ();\nendmodule\nmodule q;\n  p up ();\nendmodule\n"}},
                  {"p", true, kFirst, {}}},
        GuessCase{"instantiationCaseCounts",
                  {{"x.v", "module alu;\nendmodule\nmodule m;\n  ALU u0 (.a(1));\n  Begin x (\n"
                           "endmodule\nmodule n;\n  m um ();\nendmodule\n"}},
                  {"alu", true, kSeveral, {"alu", "n"}}},
        GuessCase{"blockCommentDeclares",
                  {{"x.v", "/*\nmodule old_top;\n*/\n// module older_top;\nmodule core;\nendmodule\n"}},
                  {"old_top", true, kByName, {"old_top", "core"}}},
        GuessCase{"duplicateDeclarationListedTwice",
                  {{"one.v", "module dup;\nendmodule\n"}, {"two.v", "module dup;\nendmodule\n"}},
                  {"dup", true, kSeveral, {"dup", "dup"}}},
        GuessCase{"noModules", {{"x.v", "// nothing here\n"}}, {}},
        GuessCase{"noFiles", {}, {}}),
    [](const ::testing::TestParamInfo<GuessCase>& p) { return std::string(p.param.name); });

TEST(GuessTopFixture, SmallProject) {
  const fs::path project = fs::path(TARN_SOURCE_ROOT) / "tests/fixtures/hdl/project";
  auto files = CollectSourceFiles(project, true);
  ASSERT_TRUE(files.has_value()) << files.error().text();
  Strings names;
  for (const auto& f : *files) names.push_back(f.lexically_relative(project).generic_string());
  EXPECT_EQ(names, (Strings{"rtl/alu.v", "rtl/cpu.sv", "rtl/ctrl.v", "rtl/defs.vh", "tb/tb_cpu.sv"}));

  // A missing file and a folder are put first. GuessTop passes over both and gives the same
  // answer.
  auto withMissing = *files;
  withMissing.insert(withMissing.begin(), project / "rtl/missing.v");  // passed over
  withMissing.insert(withMissing.begin(), project / "rtl");             // a folder: passed over too
  EXPECT_EQ(GuessTop(withMissing), (TopGuess{"tb_cpu", true, kByName, {"tb_cpu"}}));

  // Without the testbench, cpu is the one module nothing instantiates.
  std::erase_if(*files, [](const fs::path& p) { return p.filename() == "tb_cpu.sv"; });
  EXPECT_EQ(GuessTop(*files), (TopGuess{"cpu", true, kOnly, {"cpu"}}));
}

using Waves = TempTree;

TEST_F(Waves, NewestFirstAndOnlyWaveformFiles) {
  using namespace std::chrono_literals;
  const auto now = fs::file_time_type::clock::now();
  // All times come from one clock reading, so the expected order depends only on these ages:
  // w.lxt2 (10s), x.ghw (20s), dump.VCD (30s), y.fst (40s).
  const std::pair<const char*, std::chrono::seconds> files[] = {
      {"dump.VCD", 30s}, {"w.lxt2", 10s}, {"x.ghw", 20s}, {"y.fst", 40s},
      {"dump.vcd.gz", 0s}, {"trace.txt", 0s}};
  for (const auto& [name, age] : files) {
    write(name);
    fs::last_write_time(root_ / name, now - age);
  }
  // Four things are left out: a folder named a.vcd, a waveform one level down, and dump.vcd.gz and
  // trace.txt, whose last extensions are not waveform extensions.
  fs::create_directories(root_ / "a.vcd");
  write("sub/inner.vcd");
  EXPECT_EQ(FindVcds(root_), (std::vector<fs::path>{root_ / "w.lxt2", root_ / "x.ghw",
                                                    root_ / "dump.VCD", root_ / "y.fst"}));
}

TEST_F(Waves, MissingFolderGivesNothing) {
  EXPECT_TRUE(FindVcds(root_ / "nope").empty());
}

}  // namespace
}  // namespace tarn::hdl
