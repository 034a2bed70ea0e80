// The configuration file kept in step with the window (save, reload, a whole
// new configuration from a dialog, tools detected again) and the two repairs
// of the outside tools driven from the window: slang's code-page manifest and
// the tool names recorded in Verilator's verilated.mk. The repairs belong to
// core/tools; here it is decided when they run, the user is asked, and the
// outcome is reported.
#include <filesystem>

#include <fmt/format.h>

#include "core/config/config.hpp"
#include "core/platform/platform.hpp"
#include "core/textutil/textutil.hpp"
#include "core/tools/env.hpp"
#include "core/tools/manifest.hpp"
#include "core/tools/shell.hpp"
#include "core/tools/verilated_mk.hpp"
#include "tarnwick/app/app.hpp"
#include "tarnwick/app/cli.hpp"
#include "tarnwick/app/process.hpp"
#include "tarnwick/app/text.hpp"

namespace tarn::app {

namespace fs = std::filesystem;

namespace {

constexpr unsigned kUTF8CodePage = 65001;

}  // namespace

// ---- Configuration ----------------------------------------------------------------

bool App::SaveConfig() {
  assertUi();
  editCfg([&](config::Config& c) {
    rememberInputs(c);
    if (form_ != nullptr) form_->saveGeometry(c.Window);
  });
  const auto current = ctx();
  const fs::path target = current->SavePath();
  // The self-test drives the Settings and Toolchains dialogs as a user
  // would; the values hold in memory, the user's file stays as it was.
  if (guiSelfTest) {
    logf("Smoke", "self test: {} is not written", target.string());
    return false;
  }
  // Refuses to write over a file that did not parse: the defaults would
  // replace the user's own text.
  if (auto saved = current->Save(current->Config(), target); !saved) {
    showMessage("Configuration could not be saved:\n" + saved.error().text());
    return false;
  }
  replaceContext(current->Saved(target));
  logf("Config", "saved to {}", target.string());
  return true;
}

bool App::ReloadConfig() {
  assertUi();
  config::LoadResult loaded = config::Load(exeDir_);
  if (loaded.error) {
    showMessage("Configuration could not be read:\n" + loaded.error->text());
    return false;
  }
  const std::string from = loaded.path.string();
  // Detection probes every tool; the window waits, as for any explicit
  // command that changes the tools.
  replaceContext(detect_(exeDir_, std::move(loaded)));
  logUnsupportedTools();
  if (form_ != nullptr) {
    form_->applyConfig();
    form_->refreshAll();
  }
  logf("Config", "reloaded from {}", orNone(from));
  return true;
}

void App::PublishConfig(config::Config next) {
  editCfg([&](config::Config& c) { c = std::move(next); });
}

void App::RedetectTools() {
  assertUi();
  const auto current = ctx();
  config::LoadResult with = current->Loaded();
  replaceContext(detect_(exeDir_, std::move(with)));
  logUnsupportedTools();
  if (form_ != nullptr) {
    form_->applyConfig();
    form_->refreshAll();
  }
}

// ---- slang's manifest ---------------------------------------------------------------

void App::FixSlangManifest() {
  assertUi();
  const tools::Tool slang = tools()->Get("slang");
  if (!slang.Found) {
    showMessage(
        "slang was not found.\n\nPut it in <program dir>/tools/slang/ or add it to PATH, then check Tools -> "
        "Toolchain Status.");
    return;
  }
  // Only a Windows executable carries a manifest; elsewhere slang reads
  // UTF-8 whatever the locale says, so there is nothing to repair.
  const unsigned codePage = platform::kWindows ? tools::SystemActiveCodePage() : kUTF8CodePage;
  if (codePage == kUTF8CodePage) {
    log("Slang", "system code page is already UTF-8 (65001): slang needs no repair");
    showMessage("This system already uses code page 65001 (UTF-8).\nThe manifest repair is not needed.");
    return;
  }
  const bool yes = ui_->confirm(fmt::format(
      "Rewrite the manifest inside\n\n  {}\n\nso that slang.exe asks for the UTF-8 code page (65001)?\nThis "
      "system uses code page {}, which slang refuses to run with.\n\nA backup is written to\n  {}.orig\n(only if "
      "that file does not exist yet).",
      slang.Path, codePage, slang.Path));
  if (!yes) {
    log("Slang", "manifest repair cancelled");
    return;
  }
  auto report = tools::FixUTF8Manifest(slang.Path);
  if (!report) {
    logf("Slang", "manifest repair failed: {}", report.error().text());
    showMessage("Could not repair slang.exe:\n\n" + report.error().text());
    return;
  }
  for (const auto& line : nonBlankLines(*report)) log("Slang", line);
  ReloadConfig();
  showMessage("slang.exe updated.\n\n" + *report +
              "\n\nRun lint again (F4). If slang still refuses to start, this Windows build ignores the manifest "
              "code page (needs Windows 10 1903 / build 18362 or newer).");
}

// ---- verilated.mk -----------------------------------------------------------------

std::pair<buildPathPlan, std::string> App::planVerilatorBuildPathFix() {
  const auto set = tools();
  const tools::Tool verilator = set->Get("verilator");
  if (!verilator.Found) {
    return {{}, "verilator was not found: put it in <program dir>/tools/verilator/ or add it to PATH"};
  }
  buildPathPlan plan;
  plan.root = tools::VerilatorRoot(verilator.Path);
  if (plan.root.empty()) {
    return {{},
            "verilator's include directory was not found next to " + verilator.Path +
                ": set VERILATOR_ROOT in the configuration (env) first"};
  }
  plan.mkPath = (fs::path(plan.root) / "include" / "verilated.mk").string();
  // The plan writes nothing: the includer script goes beside the program
  // only when a rewrite is made that names it.
  plan.shimPath = (fs::path(tools::IncluderShimDir()) / tools::kIncluderShimName).string();
  plan.mkTools = tools::VerilatedMKToolsFromSet(set.get(), plan.shimPath);
  if (plan.mkTools.CXX.empty()) {
    return {{},
            platform::kWindows
                ? "no C++ compiler (g++) was detected: install msys2's mingw-w64-ucrt-x86_64-gcc"
                : "no C++ compiler (g++) was detected: install g++ and make"};
  }
  auto text = platform::readFile(plan.mkPath);
  if (!text) return {{}, "cannot read " + plan.mkPath + ": " + text.error().text()};
  plan.shellDir = tools::FindPosixShell(exeDir_);
  tools::MKFix fix = tools::FixVerilatedMK(*text, plan.shellDir, plan.root, plan.mkTools);
  plan.changes = std::move(fix.Changes);
  // A value make would misread is shown with the changes; the rewrite then
  // refuses and says why.
  for (auto& r : fix.Refused) plan.changes.push_back(std::move(r));
  return {std::move(plan), ""};
}

Expected<void> App::applyVerilatorBuildPathFix(const buildPathPlan& plan) {
  tools::MKTools mk = plan.mkTools;
  if (auto shim = tools::EnsureIncluderShim(fs::path(plan.shimPath).parent_path().string()); !shim) {
    logf("Verilator", "cannot write the includer replacement: {}", shim.error().text());
    // Without the script, Verilator's own includer is the one to record.
    mk = tools::VerilatedMKToolsFromSet(tools().get(), "");
  }
  auto report = tools::FixVerilatedMKFile(plan.root, plan.shellDir, mk);
  if (!report) {
    logf("Verilator", "build path repair failed: {}", report.error().text());
    return fail(report.error());
  }
  for (const auto& line : nonBlankLines(*report)) log("Verilator", line);
  return {};
}

void App::FixVerilatorBuildPaths() {
  assertUi();
  auto [plan, problem] = planVerilatorBuildPathFix();
  if (!problem.empty()) {
    showMessage(problem);
    return;
  }
  if (plan.changes.empty()) {
    logf("Verilator", "{}: every recorded tool name is usable here", plan.mkPath);
    showMessage(plan.mkPath + "\n\nNothing to do: every recorded tool name is usable on this machine.");
    return;
  }
  const bool yes = ui_->confirm("Rewrite the tool names in\n\n  " + plan.mkPath + "\n\n" +
                                textutil::Join(plan.changes, "\n") + "\n\nA verbatim backup is written to\n  " +
                                plan.mkPath + ".orig\n(only if that file does not exist yet).");
  if (!yes) {
    log("Verilator", "build path repair cancelled");
    return;
  }
  applyAndTell(plan);
}

void App::applyAndTell(const buildPathPlan& plan) {
  if (auto done = applyVerilatorBuildPathFix(plan); !done) {
    showMessage("Could not adapt verilated.mk:\n\n" + done.error().text());
    return;
  }
  showMessage("verilated.mk adapted.\n\nRun Compile (F7) again.");
}

void App::repairVerilatorBuildPathsQuiet() {
  assertUi();
  auto [plan, problem] = planVerilatorBuildPathFix();
  if (!problem.empty()) {
    logf("Verilator", "build path repair skipped: {}", problem);
    return;
  }
  if (plan.changes.empty()) {
    logf("Verilator", "{}: every recorded tool name is usable here", plan.mkPath);
    return;
  }
  // The outcome is in the log lines of the rewrite.
  (void)applyVerilatorBuildPathFix(plan);
}

void App::offerVerilatorBuildPathFix() {
  assertUi();
  if (guiSelfTest) return;
  auto [plan, problem] = planVerilatorBuildPathFix();
  if (!problem.empty() || plan.changes.empty()) return;
  const bool yes = ui_->confirm(
      "The build failed because verilated.mk records the tool paths of the machine the verilator package was "
      "built on:\n\n  " +
      textutil::Join(plan.changes, "\n  ") + "\n\nRewrite them for this machine now?\n(backup: " + plan.mkPath +
      ".orig)");
  if (!yes) {
    log("Verilator", "build path repair declined");
    return;
  }
  applyAndTell(plan);
}

}  // namespace tarn::app
