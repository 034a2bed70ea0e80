// --toolchains, --fix-verilator and --fix-slang: repairs of the machine's
// tool set-up for the verilator and slang engines, without a window. The
// repairs themselves belong to core/tools; these modes choose the inputs,
// say what they do and return an exit code.
#include <filesystem>

#include <fmt/format.h>

#include "core/platform/platform.hpp"
#include "core/textutil/textutil.hpp"
#include "core/tools/detect.hpp"
#include "core/tools/env.hpp"
#include "core/tools/manifest.hpp"
#include "core/tools/report.hpp"
#include "core/tools/shell.hpp"
#include "core/tools/toolchain_dirs.hpp"
#include "core/tools/verilated_mk.hpp"
#include "tarnwick/app/cli.hpp"
#include "tarnwick/app/modes.hpp"
#include "tarnwick/app/setup.hpp"
#include "tarnwick/app/text.hpp"

namespace tarn::app {

namespace fs = std::filesystem;

namespace {

// The first build that honours the UTF-8 code page of a manifest (Windows 10 1903).
constexpr unsigned kFirstUTF8ManifestBuild = 18362;

// Flushes the console before returning; the flush result is dropped, so a failed flush never
// changes the exit code.
int finish(Console& con, int code) {
  (void)con.flush();
  return code;
}

}  // namespace

// Takes the verilator root from --root or the detected verilator, writes the includer shim, picks
// the compiler and archiver, prints them and has core/tools fix the verilated makefile. Returns 0
// on success, 1 when the fix fails, 2 when verilator or a compiler is missing.
int fixVerilatorBuildPaths(Console& con, const tools::Set& set, const std::string& exeDir,
                           const std::vector<std::string>& args) {
  std::string root = getOpt(args, "--root", "");
  if (root.empty()) {
    if (!set.Found("verilator")) {
      con.err("verilator was not found; put it in <program dir>/tools/verilator/ or pass --root <dir>\n");
      return 2;
    }
    // The root is worked out by tools::VerilatorRoot from the detected executable's path.
    root = tools::VerilatorRoot(set.Get("verilator").Path);
  }

  // Left empty when the shim cannot be written; the repair still goes on and the includer line
  // then prints through orNone.
  std::string shim;
  if (auto written = tools::EnsureIncluderShim(tools::IncluderShimDir()); written) {
    shim = *written;
  } else {
    // Only reported: a missing shim does not stop the repair.
    con.errf("cannot write the includer replacement: {}\n", written.error().text());
  }

  tools::MKTools mk = tools::VerilatedMKToolsFromSet(&set, shim);
  // An explicit --cxx or --ar replaces the detected tool, after passing through MKToolsPath.
  if (std::string cxx = getOpt(args, "--cxx", ""); !cxx.empty()) mk.CXX = tools::MKToolsPath(cxx);
  if (std::string ar = getOpt(args, "--ar", ""); !ar.empty()) mk.AR = tools::MKToolsPath(ar);
  // Checked after the overrides, so a --cxx option alone satisfies it.
  if (mk.CXX.empty()) {
    con.err(platform::kWindows
                ? "no C++ compiler (g++) was found; install msys2's mingw-w64-ucrt-x86_64-gcc or pass --cxx <path>\n"
                : "no C++ compiler (g++) was found; install g++ or pass --cxx <path>\n");
    return 2;
  }

  con.outf("verilator root : {}\n", orNone(root));
  con.outf("CXX / LINK     : {}\n", mk.CXX);
  con.outf("AR             : {}\n", orNone(mk.AR));
  con.outf("includer       : {}\n", orNone(mk.Includer));

  // The fix gets the chosen tools and the POSIX shell found from exeDir; its success value is a
  // line printed as it stands.
  auto fixed = tools::FixVerilatedMKFile(root, tools::FindPosixShell(exeDir), mk);
  if (!fixed) {
    con.errf("failed: {}\n", fixed.error().text());
    return 1;
  }
  con.line(*fixed);
  return 0;
}

// Stores any --msys2 or --git folder in the configuration, detects the tools again with them,
// prints a report, and runs the verilator fix only when the report says all parts are ready.
int runToolchains(const std::vector<std::string>& args) {
  Console con;
  const context::Context loaded = loadSetup(con, false);
  const std::string exeDir = loaded.ExeDir().string();
  config::Config cfg = loaded.Config();
  // Trimmed, so an option of only spaces counts as not given.
  const std::string msys2(textutil::TrimSpace(getOpt(args, "--msys2", "")));
  const std::string git(textutil::TrimSpace(getOpt(args, "--git", "")));

  // The configuration is written only when at least one folder was passed; with neither, the file
  // is left alone.
  if (!msys2.empty() || !git.empty()) {
    if (!msys2.empty()) cfg.Toolchains.MSYS2 = msys2;
    if (!git.empty()) cfg.Toolchains.Git = git;
    const fs::path target = loaded.SavePath();
    // A file that did not parse holds the user's text: writing the defaults
    // with the two folders over it would destroy it, so the save refuses.
    if (auto saved = loaded.Save(cfg, target); !saved) {
      con.errf("cannot write the configuration: {}\n", saved.error().text());
      return 1;
    }
    con.outf("configuration  : {}\n", target.string());
    // if constexpr keeps this note out of the Windows build entirely.
    if constexpr (!platform::kWindows) {
      con.errf("note: {}\n", tools::kFoldersRecordedNote);
    }
  }

  // Detection runs again on the loaded result with the edited cfg in it, so folders saved just
  // above take effect in this same run.
  const context::Context ctx = context::Context::Detect(exeDir, [&] {
    config::LoadResult with = loaded.Loaded();
    with.config = cfg;
    return with;
  }());
  const auto rows = tools::ToolchainReport(cfg.Toolchains.MSYS2, cfg.Toolchains.Git, exeDir);
  con.outf("MSYS2          : {}\n", orNone(cfg.Toolchains.MSYS2));
  con.outf("Git            : {}\n", orNone(cfg.Toolchains.Git));
  con.outf("shell for make : {}\n", orNone(tools::ConfiguredShellDir()));
  con.line(kRule);
  for (const auto& row : rows) {
    // A row without a path is a missing tool; its note says what to do.
    if (row.Path.empty()) {
      con.outf("{:<16} {}\n", row.Name, "missing: " + row.Note);
    } else {
      // Only the first line of the tool's version output is shown, and "-" when there is none.
      std::string version = textutil::FirstLineTrimmed(row.Version);
      // Name padded to 16 and version to 34 characters, so the paths line up in one column.
      con.outf("{:<16} {:<34} {}\n", row.Name, version.empty() ? "-" : version, row.Path);
    }
  }
  // When ready, the run goes on into the verilator fix with the freshly detected set and no
  // options; that fix's code becomes the exit code.
  if (tools::ToolchainReportReady(rows)) return finish(con, fixVerilatorBuildPaths(con, ctx.Tools(), exeDir, {}));

  con.err("\nthe verilator backend needs a C++ compiler, make and a POSIX shell:\n");
  con.err(platform::kWindows ? "set both folders (--msys2, --git) and run this again\n"
                             : "install them (g++, make and sh on PATH) and run this again\n");
  return 2;
}

// The fix alone, with the tools from the saved configuration and the command-line options passed
// through.
int runFixVerilator(const std::vector<std::string>& args) {
  Console con;
  const context::Context ctx = loadSetup(con);
  return finish(con, fixVerilatorBuildPaths(con, ctx.Tools(), ctx.ExeDir().string(), args));
}

// Finds slang from --path or detection, makes the path absolute, refuses on a build too old to
// honour a UTF-8 manifest code page, and otherwise has core/tools patch slang's manifest.
int runFixSlang(const std::vector<std::string>& args) {
  Console con;
  const context::Context loaded = loadSetup(con, false);
  std::string path = getOpt(args, "--path", "");
  if (path.empty()) {
    const context::Context ctx = context::Context::Detect(loaded.ExeDir(), loaded.Loaded());
    if (!ctx.Tools().Found("slang")) {
      con.err("slang was not found; put it in <program dir>/tools/slang/ or pass --path <slang.exe>\n");
      return 2;
    }
    path = ctx.Tools().Get("slang").Path;
  }
  std::error_code ec;
  // When the path cannot be made absolute, it is kept as given.
  if (fs::path abs = fs::absolute(path, ec); !ec) path = abs.string();

  const unsigned build = tools::OSBuildNumber();
  con.outf("code page  : {} (build {})\n", tools::SystemActiveCodePage(), build);
  // Only builds 1 to 18361 are refused; a build number of 0 passes the check and patching goes on,
  // while build 17763 would stop here with code 1.
  if (build >= 1 && build < kFirstUTF8ManifestBuild) {
    con.out("patching   : not attempted\n");
    con.errf(
        "build {} is older than {} (Windows 10 1903), which is the first build that honours the UTF-8 code page "
        "from a manifest.\nRepairing the manifest cannot help here: upgrade the OS, or leave the slang engine "
        "disabled.\n",
        build, kFirstUTF8ManifestBuild);
    return 1;
  }
  con.outf("patching   : {}\n", path);
  auto fixed = tools::FixUTF8Manifest(path);
  if (!fixed) {
    con.errf("failed: {}\n", fixed.error().text());
    return 1;
  }
  con.line(*fixed);
  con.outf("next       : run  {} --version  to confirm slang starts, then re-run --selftest\n", path);
  return finish(con, 0);
}

}  // namespace tarn::app
