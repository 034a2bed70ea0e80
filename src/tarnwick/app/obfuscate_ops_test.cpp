// Obfuscation and restore from the window with the real Verible obfuscator.
#include <filesystem>

#include <gtest/gtest.h>

#include "app_fixture.hpp"

namespace tarn::app {
namespace {

namespace fs = std::filesystem;
using testing::AppTest;
using testing::fakeTools;
using testsupport::readFile;

const fs::path kCounter = fs::path(TARN_SOURCE_ROOT) / "examples" / "counter" / "counter.v";

class ObfuscateTest : public AppTest {
 protected:
  void SetUp() override {
    if (!testing::machineTools().Found("verible_obfuscate")) GTEST_SKIP() << "no verible";
    fs::copy_file(kCounter, tmp.path / "counter.v");
  }
  void startWith(bool preserve) {
    config::Config cfg = config::Default();
    cfg.Obfuscate.PreserveInterface = preserve;
    start(cfg, testing::machineTools());
  }
};

TEST_F(ObfuscateTest, ObfuscateThenRestoreGivesTheSameBytes) {
  startWith(false);
  win.currentTab = path("counter.v");
  app->ObfuscateCurrentFile();
  // The obfuscator renames at random: a second run beside this one would
  // leave a copy and a map that do not belong together.
  app->ObfuscateCurrentFile();
  app->RestoreObfuscatedFile();
  EXPECT_EQ(ui.messages(), (std::vector<std::string>{
                               "Cannot start a new job: obfuscation (counter.v) is still running.\nWait until it has "
                               "finished.",
                               "Cannot start a new job: obfuscation (counter.v) is still running.\nWait until it has "
                               "finished."}));
  ASSERT_TRUE(settle());
  EXPECT_TRUE(logged("[Obfuscate] counter.v  (keep module/port/parameter names: false)"));
  const obfuscate::Result done = app->lastObfuscate();
  EXPECT_EQ(done.Out, path("counter_obf.v"));
  EXPECT_EQ(done.Map, path("counter_obf.map"));
  // The byte count in the log must equal the size of the copy on disk.
  EXPECT_TRUE(logged("[Obfuscate] wrote " + done.Out + " (" + std::to_string(fs::file_size(done.Out)) + " bytes)"));
  EXPECT_TRUE(logged("[Obfuscate] translation map: " + done.Map + "  - keep it with the copy, restoring needs it"));
  // With the interface not kept, the module name is renamed away.
  EXPECT_EQ(readFile(done.Out).find("module counter"), std::string::npos);

  win.currentTab = done.Out;
  app->RestoreObfuscatedFile();
  ASSERT_TRUE(settle());
  EXPECT_TRUE(logged("[Restore] counter_obf.v"));
  const obfuscate::Result back = app->lastRestore();
  EXPECT_EQ(back.Out, path("counter_restored.v"));
  EXPECT_EQ(readFile(back.Out), readFile(kCounter));
  EXPECT_TRUE(logged("[Restore] wrote " + back.Out + " (" + std::to_string(back.Bytes) + " bytes)"));
  // Both finished jobs have cleared the busy state.
  EXPECT_FALSE(app->wantBusy());
}

TEST_F(ObfuscateTest, ThePreservedInterfaceKeepsTheModuleName) {
  startWith(true);
  win.currentTab = path("counter.v");
  app->ObfuscateCurrentFile();
  ASSERT_TRUE(settle());
  EXPECT_TRUE(logged("[Obfuscate] counter.v  (keep module/port/parameter names: true)"));
  EXPECT_NE(readFile(path("counter_obf.v")).find("module counter"), std::string::npos);
}

// Restoring a file that has no map fails in the wrapper: the log carries only the error's first
// line, the message box the whole text, and no restore result is stored.
TEST_F(ObfuscateTest, AWrapperRefusalIsLoggedByItsFirstLineAndShownWhole) {
  startWith(false);
  // Restoring a file that has no map beside it.
  win.currentTab = path("counter.v");
  app->RestoreObfuscatedFile();
  ASSERT_TRUE(settle());
  ASSERT_EQ(ui.messages().size(), 1u);
  const std::string whole = ui.messages()[0];
  // The error must span several lines, or the first-line log and the whole message could not be
  // told apart.
  EXPECT_NE(whole.find('\n'), std::string::npos) << whole;
  EXPECT_TRUE(logged("[Restore] counter.v: " + whole.substr(0, whole.find('\n'))));
  EXPECT_TRUE(app->lastRestore().Out.empty());
}

TEST_F(AppTest, ObfuscationRefusals) {
  start(config::Default(), fakeTools());
  app->ObfuscateCurrentFile();
  EXPECT_EQ(ui.messages().back(), "No file selected.\n\nOpen a file in the source view or add files to the file list first.");
  app->RestoreObfuscatedFile();
  EXPECT_EQ(ui.messages().back(),
            "No file selected.\n\nOpen the obfuscated copy in the source view first (it is the file named "
            "<name>_obf<ext> that the obfuscation wrote).");
  win.currentTab = path("a.v");
  app->ObfuscateCurrentFile();
  EXPECT_EQ(ui.messages().back(),
            "verible-verilog-obfuscate was not found.\n\nIt comes with the verible release - put verible next to the "
            "program (tools/verible/) and check Tools -> Toolchain Status.");
  EXPECT_FALSE(app->wantBusy());
}

}  // namespace
}  // namespace tarn::app
