// Compile, simulate and waveform from the window, with the real runner and
// the real tools on scratch copies of examples/counter.
#include <signal.h>

#include <cerrno>
#include <filesystem>

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "core/platform/platform.hpp"
#include "core/tools/cmdline.hpp"
#include "core/tools/detect.hpp"
#include "core/tools/verilated_mk.hpp"

namespace tarn::app {
namespace {

namespace fs = std::filesystem;
using testing::AppTest;
using testing::fakeTools;
using testsupport::readFile;
using testsupport::writeFile;

const fs::path kCounter = fs::path(TARN_SOURCE_ROOT) / "examples" / "counter";

TEST(BuildHelpers, ArtifactSizeAndLastLines) {
  testsupport::TempDir tmp;
  writeFile(tmp.path / "empty", "");
  writeFile(tmp.path / "five", "12345");
  struct Case {
    std::string name;
    std::string path;
    std::string want;  // the size, or the error text
  };
  for (const Case& c : std::vector<Case>{
           {"a file", tmp / "five", "5"},
           {"empty", tmp / "empty", tmp / "empty" + " does not exist"},
           {"a folder", tmp.path.string(), tmp.path.string() + " does not exist"},
       }) {
    auto got = artifactSize(c.path);
    EXPECT_EQ(got ? std::to_string(*got) : got.error().text(), c.want) << c.name;
  }
  EXPECT_FALSE(artifactSize(tmp / "missing"));

  EXPECT_EQ(lastLines("a\r\n\n b  \t\r\n\nc\n", 2), (std::vector<std::string>{" b", "c"}));
  EXPECT_EQ(lastLines("one\ntwo", 12), (std::vector<std::string>{"one", "two"}));
  EXPECT_TRUE(lastLines(" \n\t\n", 12).empty());
}

class BuildTest : public AppTest {
 protected:
  // A scratch copy of the counter example as the working folder, both
  // files in the file list.
  std::string project() {
    const fs::path proj = tmp.path / "proj";
    fs::create_directories(proj);
    for (const char* f : {"counter.v", "tb_counter.v"}) fs::copy_file(kCounter / f, proj / f);
    return proj.string();
  }
  void startIn(const std::string& proj, config::Config cfg, tools::Set set) {
    cfg.Workdir = proj;
    cfg.SaveLogs = false;
    start(cfg, std::move(set));
    app->AddFile((fs::path(proj) / "counter.v").string());
    app->AddFile((fs::path(proj) / "tb_counter.v").string());
  }
  bool has(const std::string& tool) { return testing::machineTools().Found(tool); }
};

TEST_F(BuildTest, RefusalsBeforeAnythingRuns) {
  struct Case {
    std::string backend;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {"iverilog", "Nothing to simulate: sim.vvp does not exist.\nRun Compile (F7) first."},
           {"verilator",
            "Nothing to simulate: obj_dir/simV does not exist.\nRun Compile (F7) first: verilator --binary builds "
            "obj_dir/simV."},
       }) {
    config::Config cfg = config::Default();
    cfg.Backend = c.backend;
    start(cfg, fakeTools({"vvp"}));
    app->Compile();
    EXPECT_EQ(ui.messages().back(), "The file list is empty.\nDouble-click files in the browser to add them.");
    app->Simulate();
    EXPECT_EQ(ui.messages().back(), c.message) << c.backend;
    app->Waveform();
    EXPECT_EQ(ui.messages().back(), "No waveform file found in " + tmp.path.string() +
                                        ".\nThe testbench must call $dumpfile/$dumpvars to write one;\nverilator "
                                        "additionally needs --trace (the GUI adds it).");
    EXPECT_TRUE(logged("[Waveform] no .vcd/.fst file found in " + tmp.path.string() +
                       " (the testbench must call $dumpfile/$dumpvars)"));
    // GTKWave is not among these tools: the command cannot be made.
    app->OpenVCD(path("x.vcd"));
    EXPECT_EQ(ui.messages().back(), "gtkwave not found: install it or set its path in Tools -> Toolchain");
    EXPECT_FALSE(app->wantBusy());
    EXPECT_FALSE(app->runner().Busy());
    app.reset();
  }
}

TEST_F(BuildTest, IcarusCompileSimulateAndWaveform) {
  if (!has("iverilog") || !has("vvp")) GTEST_SKIP() << "no iverilog";
  const std::string proj = project();
  // GTKWave stands in as a script that notes its arguments.
  const fs::path record = tmp.path / "gtkwave-args";
  const fs::path viewer = tmp.path / "gtkwave";
  writeFile(viewer, "#!/bin/sh\nif [ \"$1\" = --version ]; then echo 'GTKWave Analyzer v3.3.116'; exit 0; fi\n"
                    "printf '%s\\n' \"$PWD\" \"$@\" > " + record.string() + ".tmp && mv " + record.string() +
                    ".tmp " + record.string() + "\n");
  fs::permissions(viewer, fs::perms(0755));
  config::Config cfg = config::Default();
  cfg.Tools["gtkwave"] = viewer.string();
  tools::Set set = tools::Detect(&cfg, "");
  ASSERT_TRUE(set.Found("gtkwave"));
  startIn(proj, cfg, set);

  app->Compile();
  ASSERT_TRUE(settle());
  const std::string vvp = (fs::path(proj) / "sim.vvp").string();
  const std::string artifact = lineStarting("[Compile] artifact: ");
  EXPECT_TRUE(artifact.starts_with("[Compile] artifact: " + vvp + " (")) << artifact;
  EXPECT_TRUE(artifact.ends_with(std::to_string(fs::file_size(vvp)) + " bytes)")) << artifact;
  EXPECT_EQ(lineStarting("[Compile] note: verilator"), "");
  EXPECT_FALSE(fs::exists(fs::path(proj) / tools::kVerilatorBuildDir));
  EXPECT_FALSE(lineStarting("[compile] finished in ").empty());
  EXPECT_FALSE(app->wantBusy());

  app->Simulate();
  // The working folder changes while the model runs: its waveform is looked
  // for where it ran all the same.
  app->SetDir(tmp.path.string());
  ASSERT_TRUE(settle());
  EXPECT_TRUE(logged("[simulate:iverilog] PASS: counter"));
  EXPECT_TRUE(logged("[Waveform] detected counter.vcd"));
  const std::string vcd = (fs::path(proj) / "counter.vcd").string();
  EXPECT_EQ(app->lastVCD(), vcd);
  app->SetDir(proj);

  app->Waveform();
  EXPECT_TRUE(logged("[Waveform] " + viewer.string() + " " + vcd));
  ASSERT_TRUE(testsupport::eventually([&] { return fs::exists(record); }));
  EXPECT_EQ(readFile(record), proj + "\n" + vcd + "\n");
  EXPECT_GT(app->lastViewerPid(), 0);
  EXPECT_TRUE(ui.messages().empty());

  // The waveform went away: Waveform looks for another one.
  fs::remove(vcd);
  writeFile(fs::path(proj) / "other.vcd", "$enddefinitions $end\n");
  app->Waveform();
  EXPECT_TRUE(logged("[Waveform] detected other.vcd"));
}

// tools.iverilog names a stand-in that answers its version probe and
// otherwise exits 0 having written nothing.
TEST_F(BuildTest, ACompilerThatSucceedsWithoutItsOutputIsCaught) {
  const std::string proj = project();
  const fs::path fake = tmp.path / "iverilog";
  auto stub = [&](const std::string& body) {
    writeFile(fake, "#!/bin/sh\nif [ \"$1\" = -V ]; then echo 'Icarus Verilog version 12.0 (stable)'; exit 0; fi\n" +
                        body + "exit 0\n");
    fs::permissions(fake, fs::perms(0755));
  };
  stub("");
  config::Config cfg = config::Default();
  cfg.Tools["iverilog"] = fake.string();
  tools::Set set = tools::Detect(&cfg, "");
  ASSERT_EQ(set.Get("iverilog").Path, fake.string());
  startIn(proj, cfg, set);
  const std::string notCreated =
      "[Compile] the compile reported success but " + (fs::path(proj) / "sim.vvp").string() + " was not created";

  app->Compile();
  ASSERT_TRUE(settle());
  EXPECT_TRUE(logged(notCreated));
  EXPECT_FALSE(logged("[Compile] the tool's last lines:")) << "it printed nothing";

  // With output, its last lines follow.
  stub("echo 'compiling...'\necho\necho 'all done   '\n");
  app->Compile();
  ASSERT_TRUE(settle());
  const auto lines = allLog();
  auto at = std::ranges::find(std::ranges::find(lines, notCreated) + 1, lines.end(), notCreated);
  ASSERT_NE(at, lines.end());
  ASSERT_GE(lines.end() - at, 4);
  EXPECT_EQ(at[1], "[Compile] the tool's last lines:");
  EXPECT_EQ(at[2], "[Compile]   compiling...");
  EXPECT_EQ(at[3], "[Compile]   all done");
}

TEST_F(BuildTest, VerilatorBuildThenSimulationWhileAnAutomaticLintWaits) {
  if (!has("verilator") || !has("gxx") || !has("make")) GTEST_SKIP() << "no verilator tool chain";
  const std::string proj = project();
  config::Config cfg = config::Default();
  cfg.Backend = "verilator";
  cfg.Lint.Engines = {"verilator"};
  startIn(proj, cfg, testing::machineTools());

  app->Compile();
  EXPECT_TRUE(app->wantBusy());
  // A second click, while the build prepares or runs.
  app->Compile();
  EXPECT_EQ(ui.messages(), std::vector<std::string>{"Cannot start a new job: compile (verilator) is still "
                                                    "running.\nPress Cancel (Esc) to stop it first."});
  // A file changes meanwhile: its re-lint waits for the build.
  app->autoLint({(fs::path(proj) / "counter.v").string()});
  EXPECT_TRUE(logged("[Change] re-linting 1 changed file(s)"));
  EXPECT_TRUE(logged("[Change] the re-lint waits until compile (verilator) has finished"));
  EXPECT_FALSE(app->report());

  ASSERT_TRUE(settle());
  EXPECT_TRUE(logged("[Compile] note: verilator builds a C++ model; the first build takes a while and needs g++/make. "
                     "Waveforms need $dumpfile/$dumpvars in the testbench, --trace is added automatically."));
  const std::string model = (fs::path(proj) / tools::kVerilatorBuildDir / "simV").string();
  EXPECT_TRUE(lineStarting("[Compile] artifact: " + model + " (").ends_with(" bytes)")) << model;
  EXPECT_TRUE(logged("[Compile] run Simulate (F8) to execute the model"));
  EXPECT_FALSE(app->report()) << "no lint beside the build";

  // The next tick, with nothing running, starts the waiting lint once.
  app->uiTick();
  EXPECT_TRUE(logged("[Lint] changed files: 1 file(s) with verilator"));
  app->uiTick();
  EXPECT_EQ(loggedCount("[Lint] changed files: 1 file(s) with verilator"), 1);
  ASSERT_TRUE(settle());
  ASSERT_TRUE(app->report());
  EXPECT_FALSE(app->report()->Engines.at(0).Failed) << app->report()->Engines.at(0).FailReason;

  app->Simulate();
  ASSERT_TRUE(settle());
  EXPECT_TRUE(logged("[simulate:verilator] PASS: counter"));
  EXPECT_TRUE(logged("[Waveform] detected counter.vcd"));
  EXPECT_TRUE(ui.messages().size() == 1u) << ui.messages().back();
}

TEST_F(BuildTest, AForeignBuildFolderGoesAndACancelledBuildLeavesNoProcess) {
  if (!has("verilator") || !has("gxx") || !has("make")) GTEST_SKIP() << "no verilator tool chain";
  const std::string proj = project();
  const fs::path objDir = fs::path(proj) / tools::kVerilatorBuildDir;
  writeFile(objDir / "Vtb_counter__ALL.d", "Vtb_counter__ALL.o: /no/such/machine/include/verilated.h\n");
  config::Config cfg = config::Default();
  cfg.Backend = "verilator";
  startIn(proj, cfg, testing::machineTools());

  app->Compile();
  // The preparation probes the compiler first: seconds, more on a busy
  // machine or under the sanitizers.
  std::shared_ptr<runner::Running> job;
  ASSERT_TRUE(testsupport::eventually(
      [&] {
        job = app->runner().Current();
        return job && job->Pid() > 0;
      },
      2400));
  const int pid = job->Pid();
  app->Cancel();
  ASSERT_TRUE(settle());
  EXPECT_TRUE(logged("[Compile] removed the build directory obj_dir: its Vtb_counter__ALL.d names "
                     "/no/such/machine/include/verilated.h, which does not exist on this computer"));
  EXPECT_TRUE(logged("[Compile]            it was produced on another computer; a clean build follows"));
  EXPECT_TRUE(logged("[Cancel] stopping compile (verilator)"));
  EXPECT_FALSE(lineStarting("[compile] cancelled after ").empty());
  EXPECT_TRUE(lineStarting("[Compile] artifact: ").empty());
  errno = 0;
  EXPECT_EQ(::kill(-pid, 0), -1) << "a process of the build's group is left";
  EXPECT_EQ(errno, ESRCH);
  EXPECT_FALSE(app->wantBusy());
  EXPECT_EQ(app->statusNoteText(), "");
  // This machine's verilated.mk needs no repair: nothing was offered.
  EXPECT_TRUE(ui.questions().empty());
}

TEST_F(BuildTest, ACancelWhileTheBuildPreparesStartsNoBuild) {
  if (!has("verilator") || !has("gxx")) GTEST_SKIP() << "no verilator tool chain";
  const std::string proj = project();
  config::Config cfg = config::Default();
  cfg.Backend = "verilator";
  startIn(proj, cfg, testing::machineTools());
  app->Compile();
  // The preparation probes the compiler for a second or more; no runner job
  // exists yet, and Cancel stops the compile all the same.
  ASSERT_FALSE(app->runner().Current());
  app->Cancel();
  ASSERT_TRUE(settle());
  EXPECT_TRUE(logged("[Cancel] stopping compile (verilator)"));
  EXPECT_TRUE(logged("[Compile] cancelled before the build started"));
  EXPECT_TRUE(lineStarting("[compile] ").empty()) << "no job ran";
  EXPECT_FALSE(app->wantBusy());
  EXPECT_EQ(app->statusNoteText(), "");
  EXPECT_TRUE(app->ensureIdle());
}

// Verilator starts make on its build folder through a shell: a working
// folder named like a command must not run it.
TEST_F(BuildTest, AFolderNamedLikeACommandRunsNothing) {
  if (!has("verilator") || !has("gxx") || !has("make")) GTEST_SKIP() << "no verilator tool chain";
  const fs::path odd = tmp.path / "w;touch pwned;x";
  fs::create_directories(odd);
  for (const char* f : {"counter.v", "tb_counter.v"}) fs::copy_file(kCounter / f, odd / f);
  config::Config cfg = config::Default();
  cfg.Backend = "verilator";
  startIn(odd.string(), cfg, testing::machineTools());
  app->Compile();
  ASSERT_TRUE(settle());
  const std::string command = lineStarting("[Compile] " + testing::machineTools().Get("verilator").Path);
  EXPECT_NE(command.find(" --Mdir obj_dir "), std::string::npos) << command;
  // make refuses a build folder whose path holds a blank: the build fails,
  // and nothing else ran.
  EXPECT_TRUE(lineStarting("[Compile] artifact: ").empty());
  for (const auto& e : fs::recursive_directory_iterator(tmp.path)) {
    EXPECT_FALSE(e.path().filename().string().starts_with("pwned")) << e.path();
  }
}

// Another build (a tarnctl run, a second window) holds the build folder:
// the window's build waits for it, says so, and its Cancel ends the wait.
TEST_F(BuildTest, ABuildFolderInUseIsWaitedForAndTheWaitCancelled) {
  if (!has("verilator")) GTEST_SKIP() << "no verilator";
  const std::string proj = project();
  auto held = tools::LockBuildDir((fs::path(proj) / tools::kVerilatorBuildDir).string(), std::chrono::seconds(5), {});
  ASSERT_TRUE(held) << held.error().text();
  config::Config cfg = config::Default();
  cfg.Backend = "verilator";
  startIn(proj, cfg, testing::machineTools());
  app->Compile();
  ASSERT_TRUE(testsupport::eventually([&] {
    ui.pump();
    return logged("[Compile] the build folder obj_dir is in use by another build; waiting for it");
  }));
  app->Cancel();
  ASSERT_TRUE(settle());
  EXPECT_TRUE(logged("[Compile] cancelled before the build started"));
  EXPECT_TRUE(lineStarting("[compile] ").empty()) << "no job ran";
  EXPECT_FALSE(app->wantBusy());
  EXPECT_TRUE(app->ensureIdle());
}

// The real GTKWave needs a display: only under xvfb-run (or a desktop).
TEST_F(BuildTest, RealGtkwaveOpensTheWaveform) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
  if (!has("gtkwave")) GTEST_SKIP() << "no gtkwave";
  const std::string proj = project();
  writeFile(fs::path(proj) / "counter.vcd",
            "$timescale 1ns $end\n$scope module t $end\n$var wire 1 ! clk $end\n$upscope $end\n"
            "$enddefinitions $end\n#0\n0!\n#5\n1!\n");
  startIn(proj, config::Default(), testing::machineTools());
  app->Waveform();
  EXPECT_TRUE(ui.messages().empty()) << ui.messages().back();
  const int pid = app->lastViewerPid();
  ASSERT_GT(pid, 0);
  // Still running a moment later: it opened the file instead of failing.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(testsupport::processGone(pid));
  ASSERT_EQ(::kill(-pid, SIGTERM), 0);
  EXPECT_TRUE(testsupport::eventually([&] { return testsupport::processGone(pid); }));
}

}  // namespace
}  // namespace tarn::app
