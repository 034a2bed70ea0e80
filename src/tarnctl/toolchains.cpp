// The toolchains command: record the tool-chain folders, report the tool
// chain Verilator's builds use, and repair verilated.mk when it is complete.
#include <fmt/format.h>

#include "core/platform/platform.hpp"
#include "core/textutil/textutil.hpp"
#include "core/tools/detect.hpp"
#include "core/tools/env.hpp"
#include "core/tools/report.hpp"
#include "core/tools/shell.hpp"
#include "core/tools/toolchain_dirs.hpp"
#include "core/tools/verilated_mk.hpp"
#include "tarnctl/cli.hpp"
#include "tarnctl/commands.hpp"
#include "tarnctl/run.hpp"
#include "tarnctl/text.hpp"

namespace tarn::ctl {

namespace {

// Saves the MSYS2 and Git folders given on the command line into the configuration, reports the
// tool chain Verilator's builds use, and passes verilated.mk to the repair step only when that
// report says the chain is ready. After a save, cmdToolchains re-detects the tools, so both the
// report and the repair see the recorded folders. rowJSON turns one report row into a JSON object
// for the --json output. The exit code stays kExitTool unless the repair step succeeds, so an
// incomplete chain fails even though the full report is still printed.
Json rowJSON(const tools::ToolchainRow& row) {
  Json j = Json::object();
  j["name"] = row.Name;
  j["path"] = row.Path;
  j["version"] = textutil::FirstLine(row.Version);
  if (!row.Note.empty()) j["note"] = row.Note;
  return j;
}

}  // namespace

int cmdToolchains(Run& r, const Options& o) {
  // This is a pointer rather than a reference because, after the folders are saved, it is pointed
  // at the re-detected set.
  const tools::Set* set = &r.tools();
  config::Config cfg = r.config();
  const std::string exeDir = r.exeDir().string();
  std::string msys2(textutil::TrimSpace(o.str("--msys2")));
  std::string git(textutil::TrimSpace(o.str("--git")));
  std::string wrote;

  // Both flags are trimmed first, so a flag given only as spaces counts as absent and leaves the
  // stored folder as it was.
  if (!msys2.empty() || !git.empty()) {
    // Stored as given; on Linux these folders have no effect on the searches,
    // but they are kept so a shared configuration file stays whole.
    if (!msys2.empty()) cfg.Toolchains.MSYS2 = msys2;
    if (!git.empty()) cfg.Toolchains.Git = git;
    fs::path target = r.ctx().SavePath();
    // Never writes the defaults over a file that exists but did not parse.
    if (auto saved = r.ctx().Save(cfg, target); !saved) {
      r.errf("tarnctl toolchains: cannot write {}: {}\n", platform::displayPath(target), saved.error().text());
      return kExitTool;
    }
    // Only non-Windows builds print this note, because there the recorded folders play no part in
    // finding the tools.
    if constexpr (!platform::kWindows) {
      r.errf("tarnctl toolchains: note: {}\n", tools::kFoldersRecordedNote);
    }
    // The report keeps naming the file the configuration was read from.
    r.setCtx(r.ctx().WithConfig(cfg).Redetected());
    // The pointer is taken again after setCtx, so the repair below reads the tools detected with
    // the saved folders.
    set = &r.tools();
    wrote = target.string();
  }

  auto rows = tools::ToolchainReport(cfg.Toolchains.MSYS2, cfg.Toolchains.Git, exeDir);
  bool ready = tools::ToolchainReportReady(rows);
  // This starts as a failure. Only a completed verilated.mk repair sets kExitOK, so a ready chain
  // whose repair fails still exits with kExitTool.
  int code = kExitTool;
  std::string repairReport;
  if (ready) {
    std::string root = tools::VerilatorRoot(tools::Get(set, "verilator").Path);
    if (root.empty()) {
      // An empty or blank executable folder is shown as a dash in the hint.
      std::string dir = textutil::TrimSpace(exeDir).empty() ? "-" : exeDir;
      r.errf("tarnctl toolchains: verilator was not found; put it in {}/tools/verilator or set tools.verilator\n", dir);
    } else if (auto shim = tools::EnsureIncluderShim(tools::IncluderShimDir()); !shim) {
      r.errf("tarnctl toolchains: cannot write the includer replacement: {}\n", shim.error().text());
    } else {
      // The shim path returned by EnsureIncluderShim goes into the make-file tool set. An empty
      // CXX in that set means no compiler was found.
      auto mk = tools::VerilatedMKToolsFromSet(set, *shim);
      if (mk.CXX.empty()) {
        r.errf(
            "tarnctl toolchains: no C++ compiler (g++) was found; install msys2's mingw-w64-ucrt-x86_64-gcc or set its "
            "folder above\n");
      } else if (auto fixed = tools::FixVerilatedMKFile(root, tools::FindPosixShell(exeDir), mk); !fixed) {
        r.errf("tarnctl toolchains: {}\n", fixed.error().text());
      } else {
        repairReport = *fixed;
        code = kExitOK;
      }
    }
  }

  std::string shell = tools::FindPosixShell(exeDir);
  if (r.json()) {
    Json j = r.envelope(code == kExitOK, code);
    j["configPath"] = r.cfgPath().string();
    if (!wrote.empty()) j["wrote"] = wrote;
    if (!cfg.Toolchains.MSYS2.empty()) j["msys2"] = cfg.Toolchains.MSYS2;
    if (!cfg.Toolchains.Git.empty()) j["git"] = cfg.Toolchains.Git;
    if (!shell.empty()) j["posixShell"] = shell;
    j["ready"] = ready;
    Json list = Json::array();
    for (const auto& row : rows) list.push_back(rowJSON(row));
    j["tools"] = std::move(list);
    if (!repairReport.empty()) j["verilatedMk"] = repairReport;
    return encodeOrTool(r.emitJSON(j), code);
  }

  if (!wrote.empty()) r.logf("configuration : {}", platform::displayPath(wrote));
  r.logf("MSYS2         : {}", orDash(cfg.Toolchains.MSYS2));
  r.logf("Git           : {}", orDash(cfg.Toolchains.Git));
  r.logf("shell for make: {}", shell.empty() ? std::string("-") : shell);
  r.logf("{}", std::string(60, '-'));
  for (const auto& row : rows) {
    // A row with no path is a missing tool. Its note says why, and no version is shown for it.
    if (row.Path.empty()) {
      r.logf("{:<16} missing: {}", row.Name, row.Note);
    } else {
      // Only the first line of the version text is shown, cut to 30 by TruncateMiddle. A blank
      // version prints as a dash.
      std::string version = textutil::TrimSpace(row.Version).empty() ? "-" : textutil::TruncateMiddle(textutil::FirstLine(row.Version), 30);
      r.logf("{:<16} {:<30} {}", row.Name, version, row.Path);
    }
  }
  if (!repairReport.empty()) r.logf("{}", repairReport);
  // The hint goes to the error stream and depends on the platform: on Windows it asks for the two
  // folders, elsewhere for tools on PATH.
  if (!ready) {
    r.err("tarnctl toolchains: the verilator backend needs a C++ compiler, make and a POSIX shell\n");
    if constexpr (platform::kWindows) {
      r.err(
          "record both folders and run this again:\n"
          "  tarnctl toolchains --msys2 C:\\msys64 --git \"C:\\Program Files\\Git\"\n");
    } else {
      // No installation folders to record here: the programs come from PATH.
      r.err(
          "install them (g++, make and sh on PATH) and run this again:\n"
          "  tarnctl toolchains\n");
    }
  }
  return code;
}

}  // namespace tarn::ctl
