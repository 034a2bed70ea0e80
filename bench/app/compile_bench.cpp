// How long the UI thread stalls per Compile from the window: the Compile
// call itself, every UI tick while the build runs, and every piece of work a
// task hands to the UI thread (the completion's repair offer), each timed on
// its own; the longest is the stall a user feels. Beside it, what the
// Verilator preparation (build folder, shell, make-file check, compiler and
// run-time probes) costs when done in one go, as it would on the UI thread.
//
//   tarn_compile_bench [rounds]
// Needs iverilog, verilator, g++ and make on PATH; builds a scratch copy of
// examples/counter in the system's temporary folder.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <fmt/format.h>

#include "core/platform/platform.hpp"
#include "core/tools/cxxprobe.hpp"
#include "core/tools/detect.hpp"
#include "core/tools/env.hpp"
#include "core/tools/shell.hpp"
#include "core/tools/verilated_mk.hpp"
#include "fake_ui.hpp"
#include "null_window.hpp"
#include "tarnwick/app/app.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

using tarn::bench::NullWindow;

struct Stall {
  double call = 0;   // the Compile call
  double tick = 0;   // the longest tick
  double handed = 0; // the longest piece of work a task handed over
  double total = 0;  // the whole build, for scale
};

Stall compileOnce(const fs::path& proj, const tarn::tools::Set& set, const std::string& backend,
                  const std::vector<std::string>& files) {
  tarn::config::Config cfg = tarn::config::Default();
  cfg.Workdir = proj.string();
  cfg.Backend = backend;
  cfg.SaveLogs = false;
  cfg.Filelist.emplace();
  for (const auto& f : files) cfg.Filelist->push_back((proj / f).string());
  tarn::config::LoadResult load;
  load.config = cfg;
  NullWindow win;
  // This thread is the UI thread, pumping what tasks hand over.
  tarn::testsupport::FakeUi ui;
  tarn::app::AppDeps deps;
  deps.form = &win;
  deps.ui = &ui;
  deps.exeDir = proj.string();
  deps.load = [&](const std::string& exeDir) { return tarn::context::Context(exeDir, load, set); };
  auto app = tarn::app::newApp(std::move(deps));

  Stall s;
  const auto start = Clock::now();
  app->Compile();
  s.call = ms(Clock::now() - start);
  // The window's timer: a tick every 100 ms until the build has ended.
  while (!app->waitTasks(std::chrono::milliseconds(0))) {
    ui.pump();
    const auto t0 = Clock::now();
    app->uiTick();
    s.tick = std::max(s.tick, ms(Clock::now() - t0));
    ui.pump();
    s.handed = std::max(s.handed, ms(ui.takeLongestCall()));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  s.total = ms(Clock::now() - start);
  for (const auto& m : ui.messages()) fmt::print("message: {}\n", m);
  return s;
}

// The Verilator preparation in one go, as it would run on the UI thread.
double preparationInOneGo(const fs::path& proj, const tarn::tools::Set& set) {
  using namespace tarn::tools;
  const auto t0 = Clock::now();
  (void)PrepareVerilatorBuildDir((proj / "obj_dir").string());
  const std::string gxx = set.Get("gxx").Path;
  const std::string root = VerilatorRoot(set.Get("verilator").Path);
  (void)POSIXShellStatus("");
  (void)VerilatedMakefileIssues(root, FindPosixShell(""));
  const EnvList env = MergeEnv(tarn::platform::currentEnvironment(), EnvList{"NO_COLOR=1", "TERM=dumb"});
  (void)CppToolchainProblemEnv(gxx, env);
  (void)VerilatorRuntimeProblem(gxx, root, env);
  return ms(Clock::now() - t0);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const fs::path proj = fs::temp_directory_path() / "tarn-compile-bench";
  fs::remove_all(proj);
  fs::create_directories(proj);
  for (const char* f : {"counter.v", "tb_counter.v"}) {
    fs::copy_file(fs::path(TARN_SOURCE_ROOT) / "examples" / "counter" / f, proj / f);
  }
  // A build that fails: its end offers the verilated.mk repair on the UI
  // thread, which plans it there.
  {
    std::ofstream(proj / "broken.v") << "module broken(input a;\nendmodule\n";
  }
  const tarn::tools::Set set = tarn::tools::Detect(nullptr, "");
  struct Scenario {
    std::string name;
    std::string backend;
    std::vector<std::string> files;
  };
  for (const Scenario& sc : std::vector<Scenario>{
           {"iverilog", "iverilog", {"counter.v", "tb_counter.v"}},
           {"verilator", "verilator", {"counter.v", "tb_counter.v"}},
           {"verilator, failing", "verilator", {"broken.v"}},
       }) {
    std::vector<Stall> all;
    for (int r = 0; r < rounds; ++r) all.push_back(compileOnce(proj, set, sc.backend, sc.files));
    auto worst = [&](double Stall::*f) {
      double m = 0;
      for (const auto& s : all) m = std::max(m, s.*f);
      return m;
    };
    fmt::print("{:<18} over {} compiles: Compile call {:.1f} ms, longest tick {:.1f} ms, longest hand-over {:.1f} ms "
               "(worst of each); a whole compile {:.0f} ms\n",
               sc.name, rounds, worst(&Stall::call), worst(&Stall::tick), worst(&Stall::handed), worst(&Stall::total));
  }
  std::vector<double> prep;
  for (int r = 0; r < rounds; ++r) prep.push_back(preparationInOneGo(proj, set));
  std::ranges::sort(prep);
  fmt::print("verilator preparation in one go (what the UI thread would wait for): {:.0f} ms (median of {})\n",
             prep[prep.size() / 2], rounds);
  return 0;
}
