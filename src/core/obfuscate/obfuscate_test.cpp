/*
 * Tests the path naming, the refusals and the tool runs of the identifier-renaming wrapper. Name
 * derivation is checked against a table of paths. Runs with the real verible tool are skipped when
 * it is not on the path; they check the byte-exact round trip, kept interface names, the
 * protection of an existing map and the file modes. Shell scripts written into a temporary folder
 * act as the tool to force failures, warnings and argument checks on demand. Every test works in
 * its own temporary folder from Dir.
 */
#include "core/obfuscate/obfuscate.hpp"
#include "testsupport.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/platform/platform.hpp"
#include "core/runner/runner.hpp"

namespace tarn::obfuscate {
namespace {

using testsupport::readFile;
using testsupport::writeFile;

namespace fs = std::filesystem;

// A TempDir whose helpers return plain strings and a sorted listing, so a test can compare the
// whole folder before and after a call.
struct Dir : testsupport::TempDir {
  Dir() : TempDir("tarn-obf-test") {}
  std::string file(const std::string& name, const std::string& text) const { return write(name, text).string(); }
  std::string script(const std::string& name, const std::string& body) const {
    return TempDir::script(name, body).string();
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(path)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

// Real, compilable design with ports, a parameter, an internal wire and a
// CR LF line (the round trip must give back every byte).
const std::string kCounter =
    "// counter with enable\n"
    "module counter #(parameter WIDTH = 4) (\n"
    "    input  wire             clk,\n"
    "    input  wire             rst,\n"
    "    output reg  [WIDTH-1:0] count\n"
    ");\r\n"
    "  wire next_enable = ~rst;\n"
    "  always @(posedge clk) begin\n"
    "    if (rst) count <= 0;\n"
    "    else if (next_enable) count <= count + 1'b1;\n"
    "  end\n"
    "endmodule\n";

// Each row holds the input, the renamed copy, the map and the restored path. The map keeps the
// uncleaned folder while the other two clean it. "rtl/top_obf.v" shows the copy suffix stacking
// while the restored name drops it.
TEST(Paths, Names) {
  struct Case {
    std::string in, obf, map, restored;
  };
  const std::vector<Case> cases = {
      {"top.sv", "top_obf.sv", "top.map", "top_restored.sv"},
      {"/a/./b/top.SV", "/a/b/top_obf.SV", "/a/./b/top.map", "/a/b/top_restored.SV"},
      {"rtl/top_obf.v", "rtl/top_obf_obf.v", "rtl/top_obf.map", "rtl/top_restored.v"},
      {"./x.vh", "x_obf.vh", "./x.map", "x_restored.vh"},
      {"a/../y.svh", "y_obf.svh", "a/../y.map", "y_restored.svh"},
      {"noext", "noext_obf", "noext.map", "noext_restored"},
      {"d.x/top_OBF.v", "d.x/top_OBF_obf.v", "d.x/top_OBF.map", "d.x/top_OBF_restored.v"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(ObfuscatedPath(c.in), c.obf);
    EXPECT_EQ(MapPath(c.in), c.map);
    EXPECT_EQ(RestoredPath(c.in), c.restored);
  }
  // The map a renaming run writes is the map of its copy: top.sv's copy top_obf.sv gives
  // top_obf.map.
  EXPECT_EQ(MapPath(ObfuscatedPath("top.sv")), "top_obf.map");
  for (auto p : {"a.v", "a.SV", "b.Vh", "c.svh"}) EXPECT_TRUE(IsVerilogSource(p)) << p;
  // ".v/x" is rejected because only the last element's extension counts.
  for (auto p : {"a", "a.txt", "a.vhd", "a.v.bak", ".v/x"}) EXPECT_FALSE(IsVerilogSource(p)) << p;
}

// Skips each test when the tool is not on the path; `tool` holds its full path.
class RealObfuscator : public ::testing::Test {
 protected:
  void SetUp() override {
    auto p = platform::findExecutable("verible-verilog-obfuscate");
    if (!p) GTEST_SKIP() << "verible-verilog-obfuscate not found";
    tool = p->string();
  }
  std::string tool;
  Dir dir;
};

// The copy must lose every identifier but keep the comment, compile under iverilog when it is
// installed, and decode back to kCounter byte for byte, CR LF included.
TEST_F(RealObfuscator, RoundTripGivesBackEveryByteAndTheCopyCompiles) {
  auto src = dir.file("counter.v", kCounter);
  auto [res, err] = Obfuscate(tool, src, Options{}, {});
  ASSERT_FALSE(err) << err->text();
  EXPECT_EQ(res.In, src);
  EXPECT_EQ(res.Out, (dir.path / "counter_obf.v").string());
  EXPECT_EQ(res.Map, (dir.path / "counter_obf.map").string());
  std::string copy = readFile(res.Out);
  EXPECT_EQ(res.Bytes, static_cast<std::int64_t>(copy.size()));
  EXPECT_TRUE(res.Warnings.empty());
  // The first "counter" must be the one inside the comment, which shows the module name was
  // renamed.
  EXPECT_EQ(copy.find("counter"), copy.find("counter with enable")) << "only the comment keeps the name";
  EXPECT_EQ(copy.find("next_enable"), std::string::npos);
  EXPECT_TRUE(fs::exists(res.Map));

  auto iverilog = platform::findExecutable("iverilog");
  if (iverilog) {
    // With "-t null", iverilog checks the design without writing any output.
    auto c = runner::RunCaptured({iverilog->string(), "-t", "null", res.Out}, dir.path.string(),
                                 std::chrono::seconds(60), {});
    EXPECT_FALSE(c.Err) << c.Output;
  }

  auto [back, berr] = Restore(tool, res.Out, {});
  ASSERT_FALSE(berr) << berr->text();
  EXPECT_EQ(back.In, res.Out);
  EXPECT_EQ(back.Out, (dir.path / "counter_restored.v").string());
  EXPECT_EQ(back.Map, res.Map);
  EXPECT_EQ(readFile(back.Out), kCounter);
  EXPECT_EQ(back.Bytes, static_cast<std::int64_t>(kCounter.size()));
  EXPECT_TRUE(fs::exists(res.Map)) << "the map stays";
  // The skip comes last so the round trip is still checked; it only marks that the compile step
  // was left out.
  if (!iverilog) GTEST_SKIP() << "iverilog not found";
}

TEST_F(RealObfuscator, PreserveInterfaceKeepsModuleAndPortNames) {
  auto src = dir.file("counter.sv", kCounter);
  // With PreserveInterface the module, parameter and port names survive, while the internal wire
  // is still renamed.
  auto [res, err] = Obfuscate(tool, src, Options{.PreserveInterface = true}, {});
  ASSERT_FALSE(err) << err->text();
  std::string copy = readFile(res.Out);
  for (auto name : {"module counter", "WIDTH", "clk", "rst", "count"}) {
    EXPECT_NE(copy.find(name), std::string::npos) << name << "\n" << copy;
  }
  EXPECT_EQ(copy.find("next_enable"), std::string::npos) << copy;
}

// A second run on the same source is refused and leaves both files unchanged. Once the map is
// removed, a stale copy is overwritten.
TEST_F(RealObfuscator, AnExistingMapIsNeverReplaced) {
  auto src = dir.file("top.SV", kCounter);
  auto [first, err1] = Obfuscate(tool, src, Options{}, {});
  ASSERT_FALSE(err1) << err1->text();
  EXPECT_EQ(first.Out, (dir.path / "top_obf.SV").string());
  EXPECT_EQ(first.Map, (dir.path / "top_obf.map").string());
  std::string map = readFile(first.Map), copy = readFile(first.Out);

  auto [second, err2] = Obfuscate(tool, src, Options{}, {});
  ASSERT_TRUE(err2);
  EXPECT_EQ(err2->text(),
            "the translation map top_obf.map already exists.\n\nA copy obfuscated with it could not be restored "
            "any more, so it is not replaced.\nMove or delete that file (and the copy next to it) if you really "
            "want a new one.");
  EXPECT_EQ(readFile(first.Map), map);
  EXPECT_EQ(readFile(first.Out), copy);

  // Without the map an old copy is simply overwritten.
  fs::remove(first.Map);
  writeFile(first.Out, "stale");
  auto [third, err3] = Obfuscate(tool, src, Options{}, {});
  ASSERT_FALSE(err3) << err3->text();
  EXPECT_NE(readFile(third.Out), "stale");
}

// An output that already exists is replaced as a whole, never truncated in
// place: a write-protected one is refused before the tool runs (no map is
// written), and a replaced one keeps its owner, group and mode.
TEST_F(RealObfuscator, ExistingOutputsKeepTheirProtectionOwnerAndMode) {
  auto src = dir.file("top.v", kCounter);
  const std::string out = (dir.path / "top_obf.v").string();
  writeFile(out, "protected");
  ::chmod(out.c_str(), 0444);
  auto [refused, err] = Obfuscate(tool, src, Options{}, {});
  ASSERT_TRUE(err);
  EXPECT_EQ(err->text(), "writing failed: write " + out + ": Permission denied");
  EXPECT_EQ(readFile(out), "protected");
  EXPECT_FALSE(fs::exists(dir.path / "top_obf.map"));

  ::chmod(out.c_str(), 0640);
  // Changing the owner needs root, so the owner and group checks run only as root; the mode check
  // runs every time.
  const bool root = ::geteuid() == 0;
  if (root) {
    // A uid and gid other than root's, so the test can show that the replaced file keeps them.
    ASSERT_EQ(::chown(out.c_str(), 4242, 4343), 0);
  }
  auto [made, err2] = Obfuscate(tool, src, Options{}, {});
  ASSERT_FALSE(err2) << err2->text();
  struct stat st {};
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(st.st_uid, 4242u);
    EXPECT_EQ(st.st_gid, 4343u);
  }

  // The restored copy the same way.
  const std::string restored = (dir.path / "top_restored.v").string();
  writeFile(restored, "protected");
  ::chmod(restored.c_str(), 0444);
  // The map from the second run is still there, so the restore gets as far as the write check and
  // is refused on the read-only file.
  auto [back, err3] = Restore(tool, out, {});
  ASSERT_TRUE(err3);
  EXPECT_EQ(err3->text(), "writing failed: write " + restored + ": Permission denied");
  EXPECT_EQ(readFile(restored), "protected");
  ::chmod(restored.c_str(), 0600);
  auto [back2, err4] = Restore(tool, out, {});
  ASSERT_FALSE(err4) << err4->text();
  EXPECT_EQ(readFile(restored), kCounter);
  // The 0600 mode set before the replace must survive it.
  EXPECT_EQ(fs::status(restored).permissions() & fs::perms::all, fs::perms(0600));
}

// Each refusal text is compared whole, and the folder listing must be unchanged after each case.
// The script would exit 9 if it ran, and no expected message contains its output.
TEST(Refusals, FullSentences) {
  Dir dir;
  auto src = dir.file("a.v", "module a; endmodule\n");
  auto txt = dir.file("a.txt", "x");
  auto tool = dir.script("never-run", "echo ran >&2; exit 9");

  struct Case {
    std::string name;
    bool restore;
    std::string tool, path, want;
  };
  const std::vector<Case> cases = {
      {"no tool", false, "", src,
       "verible-verilog-obfuscate was not found.\n\nPut the verible release next to the program (tools/verible/) "
       "and run Tools -> Toolchain Status."},
      {"no tool (restore)", true, "", src,
       "verible-verilog-obfuscate was not found.\n\nPut the verible release next to the program (tools/verible/) "
       "and run Tools -> Toolchain Status."},
      {"not a source", false, tool, txt, "a.txt does not look like a Verilog source (.v, .sv, .vh, .svh)"},
      {"no extension", false, tool, (dir.path / "Makefile").string(),
       "Makefile does not look like a Verilog source (.v, .sv, .vh, .svh)"},
      {"missing source", false, tool, (dir.path / "gone.v").string(),
       "the file does not exist: " + (dir.path / "gone.v").string()},
      {"a folder is no file", false, tool, dir.path.string() + "/sub.v",
       "the file does not exist: " + dir.path.string() + "/sub.v"},
      {"missing copy", true, tool, (dir.path / "gone_obf.v").string(),
       "the file does not exist: " + (dir.path / "gone_obf.v").string()},
      // The extension is not tested on restore: the missing map is.
      {"missing map", true, tool, txt,
       "the translation map a.map is missing.\n\nIt is written next to the obfuscated copy when it is created "
       "(a.txt),\nso restoring needs that file to be back in the same folder."},
  };
  // A folder named sub.v passes the extension check but counts as a missing file.
  fs::create_directory(dir.path / "sub.v");
  // Taken after sub.v is created, so the listing already includes it.
  auto before = dir.names();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [res, err] = c.restore ? Restore(c.tool, c.path, {}) : Obfuscate(c.tool, c.path, Options{}, {});
    ASSERT_TRUE(err);
    EXPECT_EQ(err->text(), c.want);
    EXPECT_EQ(res.In, c.path);
    // Out is filled even on a refusal, because the paths are derived before any check.
    EXPECT_FALSE(res.Out.empty());
    EXPECT_EQ(res.Bytes, 0);
    EXPECT_EQ(dir.names(), before) << "a refusal writes nothing";
  }
}

// Tool behaviour the real obfuscator does not show on demand.
TEST(StandIn, FailuresCleanUpAndSuccessesReportWarnings) {
  Dir dir;
  auto src = dir.file("m.v", "module m; endmodule\n");
  const std::string map = (dir.path / "m_obf.map").string();
  const std::string out = (dir.path / "m_obf.v").string();

  {
    // Fails after writing part of the copy and the map, with nothing on stderr.
    auto tool = dir.script("quiet-fail", "cat; : > \"${1#--save_map=}\"; exit 3");
    // The script copies its input and empties the map named by --save_map, then exits 3 with no
    // error output. The message is therefore the exit status alone, and both files must be gone.
    auto [res, err] = Obfuscate(tool, src, Options{}, {});
    ASSERT_TRUE(err);
    EXPECT_EQ(err->text(), "quiet-fail failed: exit status 3");
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(map));
    EXPECT_TRUE(res.Warnings.empty());
  }
  {
    // The error output is trimmed as a whole, not line by line: the first line loses its leading
    // spaces but keeps its trailing ones.
    auto tool = dir.script("loud-fail", "echo '  first problem  ' >&2; echo 'second' >&2; exit 1");
    auto [res, err] = Obfuscate(tool, src, Options{}, {});
    ASSERT_TRUE(err);
    EXPECT_EQ(err->text(), "loud-fail failed: exit status 1\n\nfirst problem  \nsecond");
  }
  {
    // A tool path that does not exist fails at start, and the failure is still reported under the
    // tool's file name.
    auto [res, err] = Obfuscate((dir.path / "no-such-tool").string(), src, Options{}, {});
    ASSERT_TRUE(err);
    EXPECT_TRUE(err->text().starts_with("no-such-tool failed: start ")) << err->text();
    EXPECT_FALSE(fs::exists(out));
  }
  {
    // Succeeds with notes; the arguments, the input and the environment arrive.
    auto tool = dir.script("noisy-ok",
                           "printf '  note one \\n\\n' >&2; echo \"args: $*\" >&2; echo \"env: $TARN_PROBE\" >&2; "
                           "tr a-z A-Z; echo map > \"${1#--save_map=}\"");
    // The env given replaces the whole environment, so the current one is copied and TARN_PROBE is
    // added to it.
    std::vector<std::string> env = platform::currentEnvironment();
    env.push_back("TARN_PROBE=yes");
    auto [res, err] = Obfuscate(tool, src, Options{.PreserveInterface = true}, env);
    ASSERT_FALSE(err) << err->text();
    // Blank error-output lines are dropped and the others trimmed. The arguments show --save_map
    // first, then --preserve_interface.
    EXPECT_EQ(res.Warnings, (std::vector<std::string>{"note one", "args: --save_map=" + map + " --preserve_interface",
                                                      "env: yes"}));
    EXPECT_EQ(readFile(out), "MODULE M; ENDMODULE\n");
    // 20 is the byte length of "MODULE M; ENDMODULE\n".
    EXPECT_EQ(res.Bytes, 20);
  }
  {
    // A failed restore removes its output but keeps the map and the copy.
    auto tool = dir.script("bad-decode", "cat; echo 'bad map' >&2; exit 2");
    // Restores m_obf.v from the previous block, with the m_obf.map that its script wrote.
    auto [res, err] = Restore(tool, out, {});
    ASSERT_TRUE(err);
    EXPECT_EQ(err->text(), "bad-decode failed: exit status 2\n\nbad map");
    EXPECT_FALSE(fs::exists(dir.path / "m_restored.v"));
    EXPECT_TRUE(fs::exists(map));
    EXPECT_TRUE(fs::exists(out));
  }
  {
    // The script echoes the decode arguments to its error output and passes its input through
    // unchanged, so the restored file equals the upper-cased copy.
    auto tool = dir.script("args-decode", "echo \"$*\" >&2; cat");
    auto [res, err] = Restore(tool, out, {});
    ASSERT_FALSE(err) << err->text();
    EXPECT_EQ(res.Warnings, (std::vector<std::string>{"--decode --load_map=" + map}));
    EXPECT_EQ(readFile(dir.path / "m_restored.v"), "MODULE M; ENDMODULE\n");
  }
}

}  // namespace
}  // namespace tarn::obfuscate
