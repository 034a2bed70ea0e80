// The GUI self-test's set-up and script player on the recording window: the
// variables, the steps by tick, the wait for a running job, and the checks
// that need no widgets.
#include "tarnwick/app/smoke.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "app_fixture.hpp"
#include "core/platform/platform.hpp"
#include "tarnwick/app/process.hpp"

namespace tarn::app::testing {
namespace {

using Op = SmokePlayer::Op;

// Only the four words count, whatever their case and the blanks around them; near misses such as
// "y", "2" or "enabled" are false.
TEST(IsTruthy, AcceptsTheFourWordsInAnyCaseWithBlanks) {
  for (const char* yes : {"1", "on", " Yes ", "TRUE", "\ttrue\n"}) EXPECT_TRUE(isTruthy(yes)) << yes;
  for (const char* no : {"", "y", "2", "enabled", "0", "off"}) EXPECT_FALSE(isTruthy(no)) << no;
}

// Each case rewrites the same f.v, so every run starts from its own `before` text. In the first
// case "a\tb\tc\n" becomes "a  b\tc\n": only the first tab turns into two blanks.
TEST(ReplaceTabsWithSpaces, FirstTabOnlyElseACommentLineAndNothingForAMissingFile) {
  testsupport::TempDir tmp("tarn-smoke");
  const struct {
    std::string before;
    std::string after;
  } cases[] = {
      {"a\tb\tc\n", "a  b\tc\n"},
      {"module m;\n", "module m;\n// touched by the self test\n"},
      {"", "// touched by the self test\n"},
  };
  for (const auto& c : cases) {
    const auto p = tmp.path / "f.v";
    testsupport::writeFile(p, c.before);
    replaceTabsWithSpaces(p.string());
    EXPECT_EQ(*platform::readFile(p), c.after) << c.before;
  }
  // A file that cannot be read is left alone, so the call must not create it.
  replaceTabsWithSpaces((tmp.path / "missing.v").string());
  EXPECT_FALSE(std::filesystem::exists(tmp.path / "missing.v"));
}

// Text maps to seconds: " 120 " is trimmed and accepted as the top of the range, "1" is the
// bottom, and anything outside 1..120 or not a whole number ("0", "121", "-3", "x", "2.5") gives
// 2.
TEST(SmokeHoldSeconds, WholeNumbersFromOneTo120ElseTwo) {
  const std::map<std::string, int> cases = {{"5", 5}, {" 120 ", 120}, {"1", 1}, {"0", 2},   {"121", 2},
                                            {"-3", 2}, {"x", 2},      {"", 2},  {"2.5", 2}};
  for (const auto& [text, want] : cases) {
    // The lookup answers every variable name with the same text, so the result does not depend on
    // which name is read.
    EXPECT_EQ(smokeHoldSeconds([&](std::string_view) { return std::optional<std::string>(text); }), want) << text;
  }
  // An unset variable also gives the default of 2.
  EXPECT_EQ(smokeHoldSeconds([](std::string_view) { return std::optional<std::string>(); }), 2);
}

// Adds two things to AppTest's App, window and log helpers: a fake smoke window that records the
// checks and commands it gets, and a map that stands in for the environment.
class SmokeTest : public AppTest {
 protected:
  testsupport::FakeSmokeWindow smokeWin;
  std::map<std::string, std::string> vars;
  // Read when the fixture is built, before SetUp moves into the temp folder, so TearDown can go
  // back there.
  std::filesystem::path oldCwd = std::filesystem::current_path();

  // guiSmokeSetup takes the current folder as the working folder, and relative
  // TARNWICK_SMOKE_FILES entries resolve against it, so the tests run from the temp folder.
  void SetUp() override { std::filesystem::current_path(tmp.path); }
  void TearDown() override {
    std::filesystem::current_path(oldCwd);
    // Set up as a global by guiSmokeSetup; it is cleared so that auto-confirm does not carry into
    // later tests.
    smokeAutoConfirm = false;
    AppTest::TearDown();
  }
  // The lookup reads `vars` each time it is called, so entries changed after setUp are still seen.
  EnvLookup env() {
    return [this](std::string_view name) -> std::optional<std::string> {
      auto it = vars.find(std::string(name));
      if (it == vars.end()) return std::nullopt;
      return it->second;
    };
  }
  // Starts the App, then runs the self-test set-up against the fake window and the map; gives null
  // when no action is set.
  std::unique_ptr<SmokePlayer> setUp(config::Config cfg = config::Default(), tools::Set set = fakeTools()) {
    start(std::move(cfg), std::move(set));
    return guiSmokeSetup(*app, smokeWin, env());
  }
  // The next case on a new App (no task runs in these cases).
  void restart() {
    // Each loop case calls setUp again, which starts a new App, so the old one and the window's
    // records are cleared first.
    app.reset();
    seen_ = 0;
    win.appended.clear();
    win.opened.clear();
  }
  // Each step() raises the tick by one, so stepTo(p, 5) plays ticks 1 through 5 and plays none a
  // second time.
  void stepTo(SmokePlayer& p, int tick) {
    while (p.tick() < tick) p.step();
  }
};

// With no action the player is null, but the file list, auto-confirm and working folder are still
// applied.
TEST_F(SmokeTest, WithoutAnActionTheFileListIsSetAndNoScriptPlays) {
  testsupport::writeFile(tmp.path / "a.v", "module a; endmodule\n");
  testsupport::writeFile(tmp.path / "sub" / "b.v", "module b; endmodule\n");
  // Items are trimmed and the blank one is dropped. The missing file and the folder "sub" are
  // skipped with a log line, and the rest become absolute against the current folder.
  vars["TARNWICK_SMOKE_FILES"] = " a.v , ,missing.v, sub/b.v, sub ";
  vars["TARNWICK_SMOKE_AUTOCONFIRM"] = " Yes";
  auto cfg = config::Default();
  // The config's own file list and working folder are replaced: the test expects tmp.path and the
  // two files, not old.v or sub.
  cfg.Filelist = {(tmp.path / "old.v").string()};
  cfg.Workdir = (tmp.path / "sub").string();
  std::filesystem::create_directories(tmp.path / "sub");
  auto player = setUp(cfg);
  EXPECT_EQ(player, nullptr);
  EXPECT_TRUE(smokeAutoConfirm);
  EXPECT_EQ(app->dir(), tmp.path.string());
  EXPECT_EQ(app->filelist(),
            (std::vector<std::string>{(tmp.path / "a.v").string(), (tmp.path / "sub/b.v").string()}));
  EXPECT_TRUE(logged("[Smoke] skipping missing file " + (tmp.path / "missing.v").string()));
  EXPECT_TRUE(logged("[Smoke] skipping missing file " + (tmp.path / "sub").string()));
}

// A set jump value that is not a positive whole number ("0", "-2", "word") gives tick 5, and " 7 "
// gives 7. Touch accepts only a positive number such as "3". Only "verilator" (trimmed, any case)
// moves compile and simulate from 8/16 to 10/26.
TEST_F(SmokeTest, JumpAndTouchTicksAndTheBackendsBuildTicks) {
  const struct {
    const char* jump;  // nullptr: unset
    const char* touch;
    const char* backend;
    int jumpTick, touchTick, compileTick, simulateTick;
  } cases[] = {
      {nullptr, nullptr, nullptr, 0, 0, 8, 16},   {"0", "0", "iverilog", 5, 0, 8, 16},
      {"-2", "word", " Verilator ", 5, 0, 10, 26}, {"word", "3", "verilator", 5, 3, 10, 26},
      {" 7 ", "-1", "other", 7, 0, 8, 16},         {"", "", "", 0, 0, 8, 16},
  };
  for (const auto& c : cases) {
    vars.clear();
    // Trimmed and lower-cased to "flow", whose script puts Compile alone at the compile tick and
    // Simulate alone at the simulate tick.
    vars["TARNWICK_SMOKE_ACTION"] = " FLOW ";
    if (c.jump) vars["TARNWICK_SMOKE_JUMP"] = c.jump;
    if (c.touch) vars["TARNWICK_SMOKE_TOUCH"] = c.touch;
    if (c.backend) vars["TARNWICK_SMOKE_BACKEND"] = c.backend;
    auto player = setUp();
    ASSERT_NE(player, nullptr);
    const auto& s = player->settings();
    EXPECT_EQ(s.action, "flow");
    EXPECT_EQ(s.jumpTick, c.jumpTick) << (c.jump ? c.jump : "unset");
    EXPECT_EQ(s.touchTick, c.touchTick) << (c.touch ? c.touch : "unset");
    EXPECT_EQ(s.compileTick, c.compileTick) << (c.backend ? c.backend : "unset");
    EXPECT_EQ(s.simulateTick, c.simulateTick);
    EXPECT_EQ(player->stepsAt(s.compileTick), std::vector<Op>{Op::Compile});
    EXPECT_EQ(player->stepsAt(s.simulateTick), std::vector<Op>{Op::Simulate});
    // setUp starts a new App each time, so the previous one is dropped first.
    restart();
  }
}

// The "all" script's first three steps meet a claimed compile and queue up in order instead of
// raising the one-job box.
TEST_F(SmokeTest, AllWaitsForTheRunningJobAndKeepsTheStepOrder) {
  vars["TARNWICK_SMOKE_ACTION"] = "all";
  auto player = setUp();
  ASSERT_NE(player, nullptr);
  // A build that has not handed its job to the runner yet is a job too.
  auto claim = app->claimKind("compile", "compile (verilator)", true);
  // Several ticks pass while the job is held, yet the wait is logged once.
  stepTo(*player, 5);
  EXPECT_EQ(player->waiting(), 3u);  // lint, TODO scan, format, in that order
  EXPECT_EQ(loggedCount("[Smoke] waiting for compile (verilator)"), 1);
  EXPECT_TRUE(ui.messages().empty()) << "no one-job box while waiting";
  claim.reset();
  // Once the claim is gone, the next tick plays every queued step in its original order.
  player->step();
  EXPECT_EQ(player->waiting(), 0u);
  // The three ran in order and refused on their own terms (no files).
  const auto msgs = ui.messages();
  ASSERT_GE(msgs.size(), 3u);
  EXPECT_EQ(msgs[0], "Nothing to lint: the file list is empty.");
  EXPECT_EQ(msgs[1], "No Verilog sources found to scan.");
  EXPECT_TRUE(msgs[2].starts_with("No file selected.")) << msgs[2];
}

// A simulation waits for the compile of its own toolchain; with fake iverilog and vvp, the held
// compile claim blocks it for three ticks.
TEST_F(SmokeTest, ASimulationWaitsForTheCompileItFollows) {
  vars["TARNWICK_SMOKE_ACTION"] = "simulate";
  auto player = setUp(config::Default(), fakeTools({"iverilog", "vvp"}));
  auto claim = app->claimKind("compile", "compile (iverilog)", true);
  stepTo(*player, 3);
  EXPECT_EQ(loggedCount("[Smoke] waiting for compile (iverilog)"), 1);
  EXPECT_TRUE(ui.messages().empty());
  claim.reset();
  player->step();
  ASSERT_EQ(ui.messages().size(), 1u);
  // After the wait it runs and refuses because no compile produced sim.vvp; that refusal is the
  // only message.
  EXPECT_TRUE(ui.messages()[0].starts_with("Nothing to simulate: sim.vvp does not exist.")) << ui.messages()[0];
}

// An unknown action still gives a player, so the jump and touch ticks play.
TEST_F(SmokeTest, JumpsToTheFirstFindingAndTouchesTheScriptFile) {
  testsupport::writeFile(tmp.path / "t.v", "module t;\n\tassign a = b;\n\tassign c = d;\nendmodule\n");
  vars["TARNWICK_SMOKE_ACTION"] = "none-such";
  vars["TARNWICK_SMOKE_FILES"] = "t.v";
  vars["TARNWICK_SMOKE_JUMP"] = "2";
  vars["TARNWICK_SMOKE_TOUCH"] = "3";
  auto player = setUp();
  lint::Report rep;
  diag::Diagnostic d;
  d.File = "t.v";
  d.Abs = (tmp.path / "t.v").string();
  d.Line = 2;
  d.Col = 9;
  rep.Merged = {d};
  app->storeReport(rep);
  stepTo(*player, 3);
  EXPECT_TRUE(logged("[Smoke] jumping to t.v:2:9"));
  ASSERT_EQ(win.opened.size(), 1u);
  EXPECT_EQ(win.opened[0].path, d.Abs);
  EXPECT_EQ(win.opened[0].line, 2);
  EXPECT_EQ(win.opened[0].col, 9);
  EXPECT_TRUE(logged("[Smoke] simulating an external edit of " + d.Abs));
  EXPECT_EQ(*platform::readFile(d.Abs), "module t;\n  assign a = b;\n\tassign c = d;\nendmodule\n");
}

TEST_F(SmokeTest, ObfuscateRoundTripComparesTheSourceWithTheRestoredCopy) {
  const struct {
    std::string original, restored;
    bool identical;
  } cases[] = {{"module m;\nendmodule\n", "module m;\nendmodule\n", true},
               {"module m;\nendmodule\n", "module m2;\nendmodule\n", false},
               {"", "", false}};
  for (const auto& c : cases) {
    vars["TARNWICK_SMOKE_ACTION"] = "obfuscate";
    auto player = setUp();
    testsupport::writeFile(tmp.path / "m.v", c.original);
    testsupport::writeFile(tmp.path / "m_restored.v", c.restored);
    obfuscate::Result o;
    o.In = (tmp.path / "m.v").string();
    app->storeObfuscate(o);
    obfuscate::Result r;
    r.Out = (tmp.path / "m_restored.v").string();
    app->storeRestore(r);
    ::testing::internal::CaptureStdout();
    stepTo(*player, 9);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string verdict = c.identical ? "true" : "false";
    EXPECT_NE(out.find("GUI_SMOKE_OBFUSCATE identical=" + verdict + "\n"), std::string::npos) << out;
    EXPECT_TRUE(logged("[Smoke] obfuscate round trip: original=" + o.In + " restored=" + r.Out +
                       " identical=" + verdict));
    restart();
  }
}

// Each window script sends its checks and commands to the fake in order; running `ticks + 3` ticks
// leaves time for every step that is due.
TEST_F(SmokeTest, WindowScriptsCallTheirChecksAtTheirTicks) {
  const struct {
    const char* action;
    int ticks;
    std::vector<std::string> calls;
  } cases[] = {
      {"browser", 5, {"smokeBrowserMode:0", "smokeBrowserMode:1", "smokeBrowserMode:2"}},
      {"panels", 3, {"smokeLayoutReport", "toggleBrowser", "toggleBrowser"}},
      {"highlight", 6, {"smokeHighlightReport", "toggleHighlight", "smokeHighlightReport"}},
      {"settings", 2, {"showSettings"}},
      {"toolchains", 2, {"showToolchains"}},
  };
  for (const auto& c : cases) {
    // Clears the calls recorded by the previous case and sets the check box the settings check
    // lays out.
    smokeWin = {};
    smokeWin.preserveBox = SmokeBox{10, 20, 100, 18, 500, 400};
    vars["TARNWICK_SMOKE_ACTION"] = c.action;
    auto player = setUp();
    ::testing::internal::CaptureStdout();
    stepTo(*player, c.ticks + 3);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(smokeWin.calls, c.calls) << c.action;
    if (std::string(c.action) == "panels") {
      EXPECT_TRUE(logged("[Smoke] collapsed: browser=90 source=500"));
      EXPECT_TRUE(logged("[Smoke] restored: browser=300 source=500"));
    }
    if (std::string(c.action) == "settings") {
      // Worked from the box: left 10 plus width 100 gives 110, and top 20 plus height 18 gives 38.
      // Both fit in the 500x400 client, so inside=true.
      EXPECT_TRUE(logged("[Smoke] settings layout: obfuscate checkbox left=10..110 top=20..38"));
      EXPECT_TRUE(logged("[Smoke] settings layout: dialog client 500x400, checkbox inside=true"));
    }
    if (std::string(c.action) == "toolchains") {
      // The toolchains step reports on standard output and in the log, where it records that the
      // dialog was applied.
      EXPECT_NE(out.find("GUI_SMOKE_OK: toolchains dialog\n"), std::string::npos) << out;
      EXPECT_FALSE(lineStarting("[Smoke] toolchains dialog applied=true ready=").empty());
      EXPECT_NE(lineStarting("[Smoke] toolchains dialog").find("msys2=(none) git=(none)"), std::string::npos);
    }
    restart();
  }
}

}  // namespace
}  // namespace tarn::app::testing
