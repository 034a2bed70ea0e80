// The real engines, run on the fixture sources: their live output must parse
// exactly like the captured copy, and merging the engines' findings must keep
// one engine's distinct findings apart while folding what two engines share.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "core/diag/parse.hpp"
#include "core/engines/engines.hpp"
#include "core/platform/platform.hpp"
#include "project_tools.hpp"
#include "testsupport.hpp"

namespace tarn::diag {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(TARN_SOURCE_ROOT) / "tests/fixtures/diag";

using testsupport::readFile;

using testsupport::findTool;

struct Engine {
  std::string name;  // the parser's engine name
  std::string program;
  std::vector<std::string> args;  // before the file name
  std::string golden;             // golden/<engine>_<stem>.txt prefix
};

const std::vector<Engine>& engines() {
  static const std::vector<Engine> list{
      {"iverilog", "iverilog", {"-t", "null", "-I.", "-g2012", "-Wall"}, "iverilog"},
      {"verilator", "verilator", {"--lint-only", "-Wall", "-Wno-fatal", "--error-limit", "100", "-I."},
       "verilator"},
      {"verible", "verible-verilog-lint", {"--ruleset=default"}, "verible"},
      {"slang", "slang", {"-I.", "--error-limit", "100", "-Weverything"}, "slang"},
  };
  return list;
}

// A scratch folder holding copies of the fixture sources, removed afterwards.
struct FixtureCopy : testsupport::TempDir {
  FixtureCopy() : TempDir("tarn-diag") {
    for (const auto& e : fs::directory_iterator(kFixtures / "src")) fs::copy(e.path(), path);
  }
};

// Runs the tool in `dir` on one file, both streams in one pipe.
std::string runTool(const fs::path& exe, const Engine& e, const std::string& file,
                    const fs::path& dir) {
  platform::SpawnOptions opts;
  opts.argv.push_back(exe.string());
  opts.argv.insert(opts.argv.end(), e.args.begin(), e.args.end());
  opts.argv.push_back(file);
  opts.dir = dir;
  opts.output = platform::OutputMode::Merged;
  std::vector<std::string> env = platform::currentEnvironment();
  env.push_back("NO_COLOR=1");
  env.push_back("TERM=dumb");
  opts.env = env;
  auto child = platform::spawn(opts);
  EXPECT_TRUE(child.has_value()) << (child ? "" : child.error().text());
  if (!child) return {};
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = read(child->outFd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  platform::closeFd(child->outFd);
  auto rc = platform::waitChild(child->pid);
  EXPECT_TRUE(rc.has_value());
  return out;
}

void expectSameFindings(const List& live, const List& golden, const std::string& what) {
  ASSERT_EQ(live.size(), golden.size()) << what;
  for (std::size_t i = 0; i < live.size(); ++i) {
    SCOPED_TRACE(what + " finding " + std::to_string(i));
    EXPECT_EQ(live[i], golden[i]);
  }
}

class LiveEngine : public ::testing::TestWithParam<std::size_t> {};

// Each engine end to end on every fixture source: what it prints today parses
// to the same findings as the captured output (regenerate.sh refreshes those
// after a tool upgrade).
TEST_P(LiveEngine, LiveOutputParsesLikeTheCapture) {
  const Engine& e = engines()[GetParam()];
  auto exe = findTool(e.program);
  if (!exe) GTEST_SKIP() << e.program << " not found";
  FixtureCopy scratch;
  std::size_t findings = 0;
  for (const auto& entry : fs::directory_iterator(kFixtures / "src")) {
    const std::string file = entry.path().filename().string();
    const std::string stem = entry.path().stem().string();
    std::string out = runTool(*exe, e, file, scratch.path);
    List live = ::tarn::engines::Parse(e.name, out, scratch.path, e.name);
    List golden = ::tarn::engines::Parse(e.name, readFile(kFixtures / "golden" / (e.golden + "_" + stem + ".txt")),
                                         scratch.path, e.name);
    expectSameFindings(live, golden, e.name + " on " + file + ":\n" + out);
    for (const Diagnostic& d : live) {
      if (d.Line > 0) {
        EXPECT_EQ(d.Abs, (scratch.path / file).string());
        EXPECT_EQ(d.File, file);
      }
    }
    findings += live.size();
  }
  EXPECT_GT(findings, 0u) << e.name << " found nothing in the faulty sources";
}

INSTANTIATE_TEST_SUITE_P(Engines, LiveEngine, ::testing::Range<std::size_t>(0, 4),
                         [](const ::testing::TestParamInfo<std::size_t>& p) { return engines()[p.param].name; });

// Runs every engine on one file and merges their findings in engine order.
List mergeAll(const std::string& file, const fs::path& dir) {
  std::vector<List> lists;
  for (const Engine& e : engines()) {
    auto exe = findTool(e.program);
    lists.push_back(::tarn::engines::Parse(e.name, runTool(*exe, e, file, dir), dir, e.name));
  }
  return Merge(std::span<const List>(lists));
}

std::optional<std::string> missingEngine() {
  for (const Engine& e : engines()) {
    if (!findTool(e.program)) return e.program;
  }
  return std::nullopt;
}

TEST(LiveMerge, OneEnginesNeighbouringFindingsStayApart) {
  if (auto m = missingEngine()) GTEST_SKIP() << *m << " not found";
  FixtureCopy scratch;
  // Verilator and slang each report 'a' and 'ab' on the same line; the
  // message about 'a' is contained in the one about 'ab'.
  List got = mergeAll("twins.sv", scratch.path);
  ASSERT_EQ(got.size(), 4u);
  std::vector<std::string> seen;
  for (const Diagnostic& d : got) seen.push_back(d.Location() + " " + d.EngineLabel() + " " + d.Message);
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "twins.sv:2:9 verilator Signal is not driven, nor used: 'a'",
                      "twins.sv:2:9 slang unused variable 'a'",
                      "twins.sv:2:12 verilator Signal is not driven, nor used: 'ab'",
                      "twins.sv:2:12 slang unused variable 'ab'"}));
}

TEST(LiveMerge, SyntaxErrorSeenByThreeEnginesShowsOnce) {
  if (auto m = missingEngine()) GTEST_SKIP() << *m << " not found";
  FixtureCopy scratch;
  List got = mergeAll("broken.v", scratch.path);
  std::vector<std::string> seen;
  for (const Diagnostic& d : got) {
    seen.push_back(std::string(Short(d.Severity)) + " " + d.Location() + " " + d.EngineLabel() + " " +
                   d.Message);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "W broken.v:2:8 slang net 'b' is never driven",
                      "E broken.v:2:9 slang expected ';'",
                      "E broken.v:3 iverilog error: invalid module item.",
                      "E broken.v:3:3 iverilog+verilator+verible syntax error"}));
  EXPECT_EQ(Summary(got), "3 error(s), 1 warning(s), 0 note(s)");
}

}  // namespace
}  // namespace tarn::diag
