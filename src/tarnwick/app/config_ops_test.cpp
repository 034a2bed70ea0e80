// Configuration save and reload from the window, a whole new configuration
// published, tools detected again, and the two repairs of the tools.
#include <filesystem>

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "installed_verilator.hpp"
#include "small_fs.hpp"

namespace tarn::app {
namespace {

namespace fs = std::filesystem;
using testing::AppTest;
using testing::fakeTools;
using testsupport::readFile;
using testsupport::writeFile;

// The App starts with no configuration file path. The first save picks bin/tarnwick.json under the
// temporary folder. Loading that file back with config::LoadFile shows what the save took: the
// working folder, the file list and the window geometry as they stood.
TEST_F(AppTest, SaveWritesWhereTheConfigurationBelongsAndReloadReadsItBack) {
  start(config::Default(), fakeTools({"iverilog"}));
  EXPECT_EQ(app->cfgPath(), "");
  writeFile(tmp.path / "a.v", "module a; endmodule\n");
  app->AddFile(path("a.v"));
  // The geometry is changed on the fake window, not in the starting configuration, so the saved
  // Width and LeftSplitter can only have come from the window's current state.
  win.geometry.Width = 1300;
  win.geometry.LeftSplitter = 250;

  ASSERT_TRUE(app->SaveConfig());
  const std::string file = path("bin/tarnwick.json");
  EXPECT_EQ(app->cfgPath(), file);
  EXPECT_TRUE(logged("[Config] saved to " + file));
  auto back = config::LoadFile(file);
  ASSERT_FALSE(back.error) << back.error->text();
  EXPECT_EQ(back.config.Workdir, tmp.path.string());
  EXPECT_EQ(back.config.Filelist, std::vector<std::string>{path("a.v")});
  EXPECT_EQ(back.config.Window.Width, 1300);
  EXPECT_EQ(back.config.Window.LeftSplitter, 250);

  // A change made elsewhere is read back, and the tools are detected again.
  back.config.Backend = "verilator";
  // Writing the file directly stands for an edit made outside the App. Backend is the only field
  // changed, so a reload that reports "verilator" proves the file was read again.
  ASSERT_TRUE(back.config.Save(file));
  // detections counts the fixture's tool detections; one reload must add exactly one.
  const int before = detections;
  ASSERT_TRUE(app->ReloadConfig());
  EXPECT_EQ(detections, before + 1);
  EXPECT_EQ(app->Backend(), "verilator");
  EXPECT_EQ(app->cfgPath(), file);
  EXPECT_TRUE(logged("[Config] reloaded from " + file));
  // A successful reload hands the new configuration to the window once (applyConfig), refreshes it
  // once and shows no message box.
  EXPECT_EQ(win.count("applyConfig"), 1);
  EXPECT_EQ(win.count("refreshAll"), 1);
  EXPECT_TRUE(ui.messages().empty());
}

// A file with a JSON syntax error is passed to start as the load result. The save must then refuse
// to write over it, and the reload must fail without detecting tools again. Both times the file
// must keep its text byte for byte.
TEST_F(AppTest, AConfigurationThatDoesNotParseSurvivesSaveAndReload) {
  const std::string file = path("bin/tarnwick.json");
  // The object is cut off after a key, so LoadFile sets parseFailed, which the assertion below
  // requires before the App starts.
  const std::string text = "{ \"backend\": \"verilator\", oops";
  writeFile(file, text);
  config::LoadResult load = config::LoadFile(file);
  ASSERT_TRUE(load.parseFailed);
  start(config::Default(), fakeTools(), load);

  // The refused save shows one message naming the file it will not overwrite, and no "saved to"
  // line is logged.
  EXPECT_FALSE(app->SaveConfig());
  ASSERT_EQ(ui.messages().size(), 1u);
  EXPECT_TRUE(ui.messages()[0].starts_with("Configuration could not be saved:\nnot saving over " + file))
      << ui.messages()[0];
  EXPECT_EQ(readFile(file), text);
  EXPECT_FALSE(logged("[Config] saved to " + file));

  const int before = detections;
  // The reload adds a second message; the unchanged detections count shows tools are not detected
  // when the file cannot be read.
  EXPECT_FALSE(app->ReloadConfig());
  ASSERT_EQ(ui.messages().size(), 2u);
  EXPECT_TRUE(ui.messages()[1].starts_with("Configuration could not be read:\n")) << ui.messages()[1];
  EXPECT_EQ(detections, before);
  EXPECT_EQ(readFile(file), text);
}

// The window's save on a full disk (no free block nor inode): the save is
// reported as failed and the file keeps every setting it had.
TEST_F(AppTest, SaveOnAFullDiskKeepsTheFileWhole) {
  // bin must exist before inSmallFileSystem sets up the small file system over it. Inside the
  // lambda each failed check returns its own code from 1 to 6, so the outer EXPECT_EQ tells which
  // step broke; 0 means every check held.
  const fs::path bin = tmp.path / "bin";
  fs::create_directories(bin);
  const int code = testsupport::inSmallFileSystem(bin, 64 * 1024, 16, [&]() -> int {
    start(config::Default(), fakeTools({"iverilog"}));
    // The first save must succeed and leave a non-empty file; that text is the baseline the failed
    // save is compared with.
    if (!app->SaveConfig()) return 1;
    const std::string file = path("bin/tarnwick.json");
    const std::string before = readFile(file);
    if (before.empty()) return 2;
    // After fillFileSystem, 200 long file names make the next configuration text larger than the
    // first, so writing it needs space the disk no longer has.
    testsupport::fillFileSystem(bin);
    for (int i = 0; i < 200; ++i) app->AddFile(path("rtl/long_module_name_" + std::to_string(i) + ".v"));
    // The second save must fail with exactly one message carrying the write error for this file
    // ("No space left"), and the file must still read back as before.
    if (app->SaveConfig()) return 3;
    if (ui.messages().size() != 1) return 4;
    // The message is printed to standard error so that a run returning code 5 shows the actual
    // text.
    std::fprintf(stderr, "%s\n", ui.messages()[0].c_str());
    if (!ui.messages()[0].starts_with("Configuration could not be saved:\nwrite " + file + ": No space left")) return 5;
    if (readFile(file) != before) return 6;
    // The App is destroyed inside the lambda, before inSmallFileSystem returns.
    app.reset();
    return 0;
  });
  // kNoSmallFs means the small file system could not be provided here, so the test is skipped
  // rather than failed.
  if (code == testsupport::kNoSmallFs) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(code, 0);
}

// A folder or file whose name is not UTF-8 cannot be stored as it is (the
// file would hold U+FFFD, naming nothing): it is left out and logged, and
// the rest is saved.
TEST_F(AppTest, NamesThatAreNotUtf8AreNotRememberedAndTheRestIs) {
  // Both names hold a lone byte 0xE9, which is not valid UTF-8 by itself. Only a.v is saved, and
  // the window keeps the unstorable folder as its working folder.
  start(config::Default(), fakeTools({"iverilog"}));
  const std::string latin1Dir = path("caf\xe9");
  app->AddFile(path("a.v"));
  app->AddFile(path("b\xe9.v"));
  app->SetDir(latin1Dir);
  ASSERT_TRUE(app->SaveConfig());
  // The log writes the byte as the four characters \xe9, so the log line itself stays valid text.
  EXPECT_TRUE(logged("[Config] the file \"" + path("b") + "\\xe9.v\" cannot be remembered: its name is not UTF-8 "
                     "text, which the configuration file holds"));
  EXPECT_TRUE(logged("[Config] the folder \"" + path("caf") + "\\xe9\" cannot be remembered: its name is not "
                     "UTF-8 text, which the configuration file holds"));
  auto back = config::LoadFile(path("bin/tarnwick.json"));
  ASSERT_FALSE(back.error) << back.error->text();
  // The stored working folder is tmp.path, the one in force before SetDir, because the non-UTF-8
  // folder was left out.
  EXPECT_EQ(back.config.Workdir, tmp.path.string());
  EXPECT_EQ(back.config.Filelist, std::vector<std::string>{path("a.v")});
  EXPECT_TRUE(ui.messages().empty());
  EXPECT_EQ(app->dir(), latin1Dir);  // the window goes on working in it
}

// With no configuration file path, a reload falls back to config::Default(). The "verilator"
// backend given at start becomes "iverilog", and the log names the source as (none).
TEST_F(AppTest, ReloadWithoutAnyFileTakesTheDefaults) {
  config::Config cfg = config::Default();
  cfg.Backend = "verilator";
  start(cfg);
  ASSERT_TRUE(app->ReloadConfig());
  EXPECT_EQ(app->Backend(), "iverilog");
  EXPECT_EQ(app->cfgPath(), "");
  EXPECT_TRUE(logged("[Config] reloaded from (none)"));
  // The working folder and the file list are the App's, not the file's.
  EXPECT_EQ(app->dir(), tmp.path.string());
}

// cfg() hands out a pointer to the configuration in force. PublishConfig installs a new one, so
// the old pointer still shows Indent 2 while later cfg() calls show 4 and 30.
TEST_F(AppTest, APublishedConfigurationReplacesTheOldOneWholeAndTasksKeepTheirs) {
  start(config::Default(), fakeTools({"iverilog"}));
  const auto taken = app->cfg();  // what a running task holds
  config::Config next = *taken;
  next.Format.Indent = 4;
  next.Lint.TimeoutSec = 30;
  app->PublishConfig(next);
  EXPECT_EQ(app->cfg()->Format.Indent, 4);
  EXPECT_EQ(app->cfg()->Lint.TimeoutSec, 30);
  EXPECT_EQ(taken->Format.Indent, 2);
  // Publishing does not detect tools again; the tool set still has iverilog.
  EXPECT_TRUE(app->tools()->Found("iverilog"));  // the tools stay

  // New tool-chain folders: detected again from the configuration in force,
  // without reading any file.
  const int before = detections;
  // RedetectTools adds one detection and keeps the published timeout, so it works from the
  // configuration in memory, not from a file.
  app->RedetectTools();
  EXPECT_EQ(detections, before + 1);
  EXPECT_EQ(app->cfg()->Lint.TimeoutSec, 30);
}

// FixSlangManifest is tried twice. Without slang it tells where to put it. With slang found and
// LC_ALL=C it reports the code page is already UTF-8, asks nothing and logs the same.
TEST_F(AppTest, SlangRepairIsNotNeededHere) {
  start(config::Default(), fakeTools());
  app->FixSlangManifest();
  EXPECT_EQ(ui.messages().back(),
            "slang was not found.\n\nPut it in <program dir>/tools/slang/ or add it to PATH, then check Tools -> "
            "Toolchain Status.");
  // The first App is destroyed so the next start builds a fresh one whose tool set has slang.
  app.reset();

  // Whatever the locale: slang has no manifest on this system.
  testsupport::ScopedEnv lang("LC_ALL", "C");
  // LC_ALL is set only until the test ends; the expected answer must not depend on the locale.
  start(config::Default(), fakeTools({"slang"}));
  app->FixSlangManifest();
  EXPECT_TRUE(ui.questions().empty());
  EXPECT_EQ(ui.messages().back(), "This system already uses code page 65001 (UTF-8).\nThe manifest repair is not needed.");
  EXPECT_TRUE(logged("[Slang] system code page is already UTF-8 (65001): slang needs no repair"));
}

TEST_F(AppTest, VerilatorRepairOnTheInstalledVerilatorHasNothingToDoAndWritesNothing) {
  if (!testing::machineTools().Found("verilator")) GTEST_SKIP() << "no verilator";
  const fs::path mk = testsupport::requireInstalledMakeFileUnchanged();
  // An empty path from requireInstalledMakeFileUnchanged ends the test here without further
  // checks.
  if (mk.empty()) return;
  const std::string before = readFile(mk);
  const fs::path shim = fs::path(tools::IncluderShimDir()) / tools::kIncluderShimName;
  // Whether the shim already existed is recorded, so the last check compares against that instead
  // of demanding it is absent.
  const bool shimThere = fs::exists(shim);
  start(config::Default(), testing::machineTools());

  app->FixVerilatorBuildPaths();
  EXPECT_TRUE(ui.questions().empty());
  EXPECT_EQ(ui.messages(), std::vector<std::string>{mk.string() +
                                                    "\n\nNothing to do: every recorded tool name is usable on this "
                                                    "machine."});
  EXPECT_TRUE(logged("[Verilator] " + mk.string() + ": every recorded tool name is usable here"));
  // The quiet repair logs the same line again, hence a count of 2, and adds no message.
  app->repairVerilatorBuildPathsQuiet();
  EXPECT_EQ(loggedCount("[Verilator] " + mk.string() + ": every recorded tool name is usable here"), 2);
  // The offer stays silent when nothing is to change: no question and no second message.
  app->offerVerilatorBuildPathFix();  // says nothing at all
  EXPECT_TRUE(ui.questions().empty());
  EXPECT_EQ(ui.messages().size(), 1u);

  EXPECT_EQ(readFile(mk), before);
  EXPECT_FALSE(fs::exists(mk.string() + ".orig.new"));
  EXPECT_EQ(fs::exists(shim), shimThere) << "the includer script is written only with a rewrite";
}

// In each case the same problem text must come from every path. The plan returns it, the menu
// repair shows it as a message, and the quiet repair logs it as "skipped". The offer adds no
// message and asks nothing.
TEST_F(AppTest, VerilatorRepairPlanningProblems) {
  struct Case {
    std::string name;
    tools::Set set;
    std::string problem;
  };
  // noRoot points verilator at a folder that does not exist, so no include directory can be found
  // next to it.
  tools::Set noRoot = fakeTools({"verilator", "gxx"});
  noRoot.Tools["verilator"].Path = path("nowhere/bin/verilator");
  for (const Case& c : std::vector<Case>{
           {"no verilator", fakeTools({"gxx"}),
            "verilator was not found: put it in <program dir>/tools/verilator/ or add it to PATH"},
           {"no root", noRoot,
            "verilator's include directory was not found next to " + path("nowhere/bin/verilator") +
                ": set VERILATOR_ROOT in the configuration (env) first"},
       }) {
    start(config::Default(), c.set);
    EXPECT_EQ(app->planVerilatorBuildPathFix().second, c.problem) << c.name;
    app->FixVerilatorBuildPaths();
    EXPECT_EQ(ui.messages().back(), c.problem) << c.name;
    app->repairVerilatorBuildPathsQuiet();
    EXPECT_TRUE(logged("[Verilator] build path repair skipped: " + c.problem)) << c.name;
    // The message count is taken just before the offer, so the check shows the offer adds none.
    const auto shown = ui.messages().size();
    app->offerVerilatorBuildPathFix();
    EXPECT_EQ(ui.messages().size(), shown) << c.name;
    EXPECT_TRUE(ui.questions().empty()) << c.name;
    // The App is reset at the end of each case so the next start builds a new one.
    app.reset();
  }
}

// A verilated.mk that names a compiler this machine does not have: the menu
// shows the change, a Cancel keeps the file, a Yes rewrites it once.
TEST_F(AppTest, VerilatorRepairOfACopiedRootAsksThenRewrites) {
  // copyVerilatorRootWithForeignCompiler returns the copied verilated.mk text, empty when there is
  // no installed root to copy.
  const fs::path root = tmp.path / "vl";
  const std::string broken = testsupport::copyVerilatorRootWithForeignCompiler(root);
  if (broken.empty()) GTEST_SKIP() << "no installed verilator root";
  const fs::path mk = root / "include" / "verilated.mk";
  // An empty bin/verilator file gives the tool set a verilator path whose root holds the copied
  // include folder.
  writeFile(root / "bin" / "verilator", "");
  tools::Set set = fakeTools({"verilator", "gxx"});
  set.Tools["verilator"].Path = (root / "bin" / "verilator").string();
  // g++ comes from the machine's detected tools, so the rewrite has a compiler that exists;
  // without one the test is skipped.
  set.Tools["gxx"].Path = testing::machineTools().Get("gxx").Path;
  if (set.Tools["gxx"].Path.empty()) GTEST_SKIP() << "no g++";
  start(config::Default(), set);

  // The plan must report no problem, name the copy's verilated.mk and list at least one change.
  auto [plan, problem] = app->planVerilatorBuildPathFix();
  ASSERT_EQ(problem, "");
  EXPECT_EQ(plan.mkPath, mk.string());
  ASSERT_FALSE(plan.changes.empty());

  // With no answer scripted, the question counts as Cancel. The file stays as copied and
  // "cancelled" is logged.
  app->FixVerilatorBuildPaths();  // no answer scripted: Cancel
  ASSERT_EQ(ui.questions().size(), 1u);
  EXPECT_TRUE(ui.questions()[0].starts_with("Rewrite the tool names in\n\n  " + mk.string() + "\n\n"))
      << ui.questions()[0];
  EXPECT_TRUE(logged("[Verilator] build path repair cancelled"));
  EXPECT_EQ(readFile(mk), broken);

  // The next question is answered Yes. The offer's question starts with the build-failure
  // explanation, the old text is kept in .orig, and the foreign compiler path no longer appears in
  // the file.
  ui.answerNext(true);
  app->offerVerilatorBuildPathFix();
  ASSERT_EQ(ui.questions().size(), 2u);
  EXPECT_TRUE(ui.questions()[1].starts_with(
      "The build failed because verilated.mk records the tool paths of the machine the verilator package was "
      "built on:\n\n  "));
  EXPECT_EQ(ui.messages().back(), "verilated.mk adapted.\n\nRun Compile (F7) again.");
  EXPECT_EQ(readFile(mk.string() + ".orig"), broken);
  EXPECT_EQ(readFile(mk).find("/no/such/dir/g++"), std::string::npos);
  EXPECT_TRUE(logged("[Verilator] " + mk.string() + " rewritten (backup: " + mk.string() + ".orig)"));

  // Done: the quiet repair now finds nothing to change.
  app->repairVerilatorBuildPathsQuiet();
  EXPECT_TRUE(logged("[Verilator] " + mk.string() + ": every recorded tool name is usable here"));
}

}  // namespace
}  // namespace tarn::app
