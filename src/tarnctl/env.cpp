// The env command: what is installed, where it is, and what is missing.
#include <fmt/format.h>

#include "core/config/config.hpp"
#include "core/engines/engines.hpp"
#include "core/lint/lint.hpp"
#include "core/platform/platform.hpp"
#include "core/textutil/textutil.hpp"
#include "core/tools/detect.hpp"
#include "core/tools/env.hpp"
#include "core/tools/manifest.hpp"
#include "core/tools/shell.hpp"
#include "tarnctl/cli.hpp"
#include "tarnctl/commands.hpp"
#include "tarnctl/run.hpp"
#include "tarnctl/text.hpp"

namespace tarn::ctl {

namespace {

// Returns the folder's text unchanged, or "-" when it is empty or only blanks, so the "program
// directory" line never shows an empty value.
std::string folderOrDash(const fs::path& dir) {
  std::string s = dir.string();
  return textutil::TrimSpace(s).empty() ? std::string("-") : s;
}

// A blank folder becomes "-" before the parts are appended, so the hint still reads as a path. For
// example, an empty exe folder with {"tools", "iverilog", "bin"} gives "-/tools/iverilog/bin",
// shown through platform::displayPath.
std::string joinFolder(const fs::path& dir, std::initializer_list<std::string_view> parts) {
  fs::path p = textutil::TrimSpace(dir.string()).empty() ? fs::path("-") : dir;
  for (auto part : parts) p /= part;
  return platform::displayPath(p);
}

// The key, name, path, version and found fields are always written, even when empty. The
// unsupported, note and error fields appear only when set, so a reader must treat their absence as
// false or empty.
Json jsonTool(const tools::Tool& t) {
  Json j = Json::object();
  j["key"] = t.Key;
  j["name"] = t.Name;
  j["path"] = t.Path;
  j["version"] = t.Version;
  j["found"] = t.Found;
  if (t.Unsupported) j["unsupported"] = true;
  if (!t.Note.empty()) j["note"] = t.Note;
  if (!t.Err.empty()) j["error"] = t.Err;
  return j;
}

}  // namespace

// Builds one hint per problem in a fixed order: iverilog, then verilator or make, then lint
// engines, then each unsupported tool in ToolKeys order. The result is empty when nothing applies,
// and cmdEnv then writes null for "remedies".
std::vector<std::string> envRemedies(Run& r, const tools::Set& set, const config::Config&) {
  std::vector<std::string> out;
  const fs::path& dir = r.exeDir();
  // Only the "iverilog" key is looked at; the message names vvp with it.
  if (!set.Found("iverilog")) {
    out.push_back("iverilog/vvp missing: put them in " + joinFolder(dir, {"tools", "iverilog", "bin"}) +
                  " or set tools.iverilog with 'tarnctl config set tools.iverilog <path>'");
  }
  // Verilator with make gets no hint. Verilator without make gets the toolchain hint, chosen at
  // compile time by platform::kWindows. No verilator at all gets the "missing" hint. The test with
  // only verilator on PATH expects the non-Windows wording and no "--msys2".
  if (set.Found("verilator") && !set.Found("make")) {
    if constexpr (platform::kWindows) {
      out.push_back(
          "verilator needs a C++ compiler and make for --binary simulation: run 'tarnctl toolchains --msys2 <dir> "
          "--git <dir>'");
    } else {
      // Nothing to record here: the compiler and make are looked for on PATH.
      out.push_back(
          "verilator needs a C++ compiler and make for --binary simulation: put g++ and make on PATH, then run "
          "'tarnctl toolchains'");
    }
  } else if (!set.Found("verilator")) {
    out.push_back("verilator missing: put it in " + joinFolder(dir, {"tools", "verilator", "bin"}) +
                  " or set tools.verilator");
  }
  // Only verible and slang count here. The hint is added only when verilator is found, so with an
  // empty PATH the list holds just the iverilog and verilator lines (two, as the test expects).
  auto styleEngines = lint::EnginesAvailable(&set, {"verible", "slang"});
  if (styleEngines.empty() && set.Found("verilator")) {
    out.push_back("no style or semantic lint engine: install verible and slang, or lint with verilator only");
  }
  // Each unsupported tool adds a line with only the first line of its reason.
  for (auto key : tools::ToolKeys()) {
    auto t = set.Get(key);
    if (t.Unsupported) {
      out.push_back(fmt::format("{}: {} (the engine is disabled automatically, nothing to fix)", key,
                                textutil::FirstLine(t.UnsupportedReason)));
    }
  }
  return out;
}

// Gathers every value first, then writes them either as JSON or as a text table. The exit code is
// kExitOK only when the tools can build and at least one lint engine is available; canSimulate is
// reported but does not affect it. Otherwise it is kExitTool (3 in the tests).
int cmdEnv(Run& r, const Options&) {
  const tools::Set& set = r.tools();
  const config::Config& cfg = r.config();
  const fs::path& exeDir = r.exeDir();
  std::string shell = tools::FindPosixShell(exeDir.string());
  unsigned codePage = tools::SystemActiveCodePage();
  unsigned build = tools::OSBuildNumber();

  // Counts tools that are found or unsupported; it only decides whether the "no tools were found"
  // line is printed.
  int present = 0;
  for (auto key : tools::ToolKeys()) {
    auto t = set.Get(key);
    if (t.Found || t.Unsupported) ++present;
  }
  // Listed in the order of the engine list.
  auto engines = lint::EnginesAvailable(&set, tarn::engines::ListedNames());
  bool canBuild = set.CanBuild();
  bool canSimulate = set.CanSimulate();
  bool ready = canBuild && !engines.empty();
  // The root is asked for only when verilator is found; the empty string drops both the JSON key
  // and the text line.
  std::string verilatorRoot = set.Found("verilator") ? tools::VerilatorRoot(set.Get("verilator").Path) : "";
  auto remedies = envRemedies(r, set, cfg);
  int code = ready ? kExitOK : kExitTool;

  if (r.json()) {
    // The envelope is created first so its keys come first. The fields that are always present
    // follow in a fixed order that the test checks key by key; the optional keys come after them.
    Json j = r.envelope(ready, code);
    j["programDir"] = exeDir.string();
    j["configPath"] = r.cfgPath().string();
    j["backend"] = cfg.Backend;
    j["os"] = platform::osName();
    j["ready"] = ready;
    j["canBuild"] = canBuild;
    j["canSimulate"] = canSimulate;
    Json eng = Json::array();
    for (const auto& e : engines) eng.push_back(e);
    j["lintEngines"] = std::move(eng);
    Json rows = Json::array();
    for (auto key : tools::ToolKeys()) rows.push_back(jsonTool(set.Get(key)));
    j["tools"] = std::move(rows);
    if (remedies.empty()) {
      // No remedies are written as null, not as an empty array.
      j["remedies"] = nullptr;
    } else {
      j["remedies"] = remedies;
    }
    // Zero means the value is unknown, so the key is left out; the Linux test expects no
    // "osBuild".
    if (codePage != 0) j["codePage"] = codePage;
    if (build != 0) j["osBuild"] = build;
    if (!verilatorRoot.empty()) j["verilatorRoot"] = verilatorRoot;
    if (!cfg.Toolchains.MSYS2.empty()) j["msys2"] = cfg.Toolchains.MSYS2;
    if (!cfg.Toolchains.Git.empty()) j["git"] = cfg.Toolchains.Git;
    if (!shell.empty()) j["posixShell"] = shell;
    return encodeOrTool(r.emitJSON(j), code);
  }

  // The 78-dash rule frames the table's header and body.
  const std::string rule(78, '-');
  r.logf("tarnctl {} (backend {})", kVersion, cfg.Backend);
  r.logf("program directory : {}", folderOrDash(exeDir));
  r.logf("configuration     : {}", r.cfgPath().empty() ? std::string("-") : platform::displayPath(r.cfgPath()));
  // Printed only with a known code page; the build number is shown beside it even when it is zero.
  if (codePage > 0) r.logf("code page         : {} (OS build {})", codePage, build);
  r.logf("platform          : {}", platform::osName());
  r.logf("{}", rule);
  // The column widths 12, 7 and 30 must match the row format below; the test looks for this exact
  // padded header.
  r.logf("{:<12} {:<7} {:<30} {}", "TOOL", "STATUS", "VERSION", "PATH");
  r.logf("{}", rule);
  for (auto key : tools::ToolKeys()) {
    auto t = set.Get(key);
    // Unsupported is checked first, so a tool that cannot run on this OS build shows "skip" even
    // when found.
    std::string status = t.Unsupported ? "skip" : (t.Found ? "ok" : "missing");
    std::string version = t.Unsupported ? "cannot run on this OS build" : t.Version;
    // With no path, the error text fills the PATH column. Version and location are shortened in
    // the middle to 30 and 60 characters.
    std::string where = t.Path.empty() ? t.Err : t.Path;
    r.logf("{:<12} {:<7} {:<30} {}", key, status, textutil::TruncateMiddle(version, 30), textutil::TruncateMiddle(where, 60));
  }
  r.logf("{}", rule);
  std::string engineText;
  // Joins the engine names with ", "; an empty list prints "-".
  for (const auto& e : engines) engineText += (engineText.empty() ? "" : ", ") + e;
  r.logf("lint engines      : {}", engineText.empty() ? "-" : engineText);
  r.logf("can compile       : {}", canBuild);
  r.logf("can simulate      : {}", canSimulate);
  if (!verilatorRoot.empty()) r.logf("verilator root    : {}", verilatorRoot);
  // Shown only when not a single tool was found or flagged unsupported.
  if (present == 0) r.logf("no tools were found: put them in {} or add them to PATH", joinFolder(exeDir, {"tools"}));
  for (const auto& rem : remedies) r.logf("todo              : {}", rem);
  r.logf("verdict           : {}",
         ready ? "ready" : "not ready: the steps above are needed before a design can be built");
  return code;
}

}  // namespace tarn::ctl
