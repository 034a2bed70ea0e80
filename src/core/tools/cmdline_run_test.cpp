// Builds and runs the example counter with the real tools, from command lines
// and environments made by this module. Each test skips when one of its
// tools is not installed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/config/config.hpp"
#include "core/platform/platform.hpp"
#include "core/tools/cmdline.hpp"
#include "core/tools/env.hpp"
#include "testsupport.hpp"

namespace tarn::tools {
namespace {

namespace fs = std::filesystem;

struct RunOut {
  int code = -1;
  std::string output;  // both streams
};

Expected<RunOut> run(const Args& argv, const fs::path& dir, const EnvList& env) {
  platform::SpawnOptions opts;
  opts.argv = argv;
  opts.dir = dir;
  opts.env = env;
  opts.output = platform::OutputMode::Merged;
  auto child = platform::spawn(opts);
  if (!child) return fail(child.error());
  RunOut r;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(child->outFd, buf, sizeof buf);
    if (n > 0) {
      r.output.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  platform::closeFd(child->outFd);
  auto code = platform::waitChild(child->pid);
  if (!code) return fail(code.error());
  r.code = *code;
  return r;
}

// A tool set filled by hand from PATH. Returns the first missing program.
std::string fillSet(Set& set, std::initializer_list<std::pair<const char*, const char*>> tools) {
  for (const auto& [key, program] : tools) {
    auto p = platform::findExecutable(program);
    if (!p) return program;
    Tool t;
    t.Key = key;
    t.Path = p->string();
    t.Found = true;
    set.Tools[key] = t;
  }
  return {};
}

// A private copy of the example design, so builds leave nothing in the tree.
class CounterCopy {
 public:
  // `counterName`: the name the design file gets in the copy.
  CounterCopy(const char* sub, std::string counterName)
      : counter_(std::move(counterName)), dir_(tmp_.mkdir(sub)) {
    const fs::path src = fs::path(TARN_SOURCE_ROOT) / "examples" / "counter";
    fs::copy_file(src / "tb_counter.v", dir_ / "tb_counter.v");
    fs::copy_file(src / "counter.v", dir_ / counter_);
  }
  const fs::path& dir() const { return dir_; }
  std::string workdir() const { return dir_.string(); }
  Args files() const {
    return {RelForCmd(workdir(), (dir_ / "tb_counter.v").string()),
            RelForCmd(workdir(), (dir_ / counter_).string())};
  }

 private:
  testsupport::TempDir tmp_{"tarn-tools-run"};
  std::string counter_;
  fs::path dir_;
};

EnvList childEnv(const Set& set) {
  const EnvList colourless = {"NO_COLOR=1", "TERM=dumb"};
  return BuildEnv(Get(&set, "gxx").Path, {}, platform::currentEnvironment(), VerilatorEnv(&set),
                  colourless);
}

TEST(RealTools, IcarusCompilesAndSimulatesTheCounter) {
  Set set;
  if (auto missing = fillSet(set, {{"iverilog", "iverilog"}, {"vvp", "vvp"}}); !missing.empty())
    GTEST_SKIP() << missing << " not found";
  // A blank in the working folder, and a design file whose name would read
  // as an option if it were passed bare.
  CounterCopy c("work dir", "-counter.v");
  ASSERT_FALSE(c.dir().empty());
  EXPECT_EQ(c.files(), (Args{"tb_counter.v", "-counter.v"}));

  auto compile = CompileCommand("iverilog", &set, c.files(), c.workdir(), "", "");
  ASSERT_TRUE(compile.has_value()) << compile.error().text();
  auto built = run(compile->Argv, c.dir(), childEnv(set));
  ASSERT_TRUE(built.has_value()) << built.error().text();
  ASSERT_EQ(built->code, 0) << CommandLine(compile->Argv) << "\n" << built->output;
  ASSERT_TRUE(fileExists(compile->Output));

  auto sim = SimulateCommand("iverilog", &set, c.workdir());
  ASSERT_TRUE(sim.has_value()) << sim.error().text();
  auto ran = run(*sim, c.dir(), childEnv(set));
  ASSERT_TRUE(ran.has_value()) << ran.error().text();
  EXPECT_EQ(ran->code, 0) << ran->output;
  EXPECT_NE(ran->output.find("PASS: counter"), std::string::npos) << ran->output;
  EXPECT_GT(fs::file_size(c.dir() / "counter.vcd"), 0u);
}

TEST(RealTools, VerilatorBuildsAndRunsTheCounterModel) {
  Set set;
  if (auto missing = fillSet(set, {{"verilator", "verilator"}, {"gxx", "g++"}, {"make", "make"}});
      !missing.empty())
    GTEST_SKIP() << missing << " not found";
  // Verilator's own make call cannot take a build folder with a blank.
  CounterCopy c("work", "counter.v");
  ASSERT_FALSE(c.dir().empty());

  // The extra arguments a default configuration gives this backend
  // (Verilator 5 needs --timing for the test bench's delays).
  const std::string extra = config::Default().BackendArgsFor("verilator");
  ASSERT_NE(extra.find("--timing"), std::string::npos);
  auto compile = CompileCommand("verilator", &set, c.files(), c.workdir(), "tb_counter", extra);
  ASSERT_TRUE(compile.has_value()) << compile.error().text();
  auto built = run(compile->Argv, c.dir(), childEnv(set));
  ASSERT_TRUE(built.has_value()) << built.error().text();
  ASSERT_EQ(built->code, 0) << CommandLine(compile->Argv) << "\n" << built->output;
  ASSERT_TRUE(fileExists(compile->Output)) << compile->Output;

  auto sim = SimulateCommand("verilator", &set, c.workdir());
  ASSERT_TRUE(sim.has_value());
  EXPECT_EQ(sim->front(), compile->Output);
  auto ran = run(*sim, c.dir(), childEnv(set));
  ASSERT_TRUE(ran.has_value()) << ran.error().text();
  EXPECT_EQ(ran->code, 0) << ran->output;
  EXPECT_NE(ran->output.find("PASS: counter"), std::string::npos) << ran->output;
  EXPECT_GT(fs::file_size(c.dir() / "counter.vcd"), 0u);
}

}  // namespace
}  // namespace tarn::tools
