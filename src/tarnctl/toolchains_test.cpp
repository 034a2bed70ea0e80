// The toolchains command on this machine and on a copied Verilator install.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "core/tools/detect.hpp"
#include "core/tools/env.hpp"
#include "core/tools/shell.hpp"
#include "core/tools/verilated_mk.hpp"
#include "ctl_run.hpp"

namespace tarn::ctl {
namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testing::CtlOptions;
using testing::runCtl;
using testing::TempDir;

// These tests run the command against the installed Verilator, as a user
// would. The repair writes only when a recorded tool is unusable; check with
// the side-effect-free preview first, so a machine where a change would be
// made (tests run as root) is reported instead of modified.
void requireInstalledMakeFileUnchanged() {
  tools::Set set = tools::Detect(nullptr, "");
  std::string root = tools::VerilatorRoot(set.Get("verilator").Path);
  ASSERT_FALSE(root.empty());
  auto mk = tools::VerilatedMKToolsFromSet(&set, (fs::temp_directory_path() / "tarnwick-includer.sh").string());
  auto fix = tools::FixVerilatedMK(readFile(fs::path(root) / "include/verilated.mk"), tools::FindPosixShell(""), root, mk);
  ASSERT_TRUE(fix.Changes.empty() && fix.Refused.empty())
      << "the installed verilated.mk would be rewritten; not running the command on it";
}

class Toolchains : public ::testing::Test {
 protected:
  TempDir tmp;
  CtlOptions opts;
  void SetUp() override {
    if (!platform::findExecutable("verilator") || !platform::findExecutable("g++") ||
        !platform::findExecutable("make")) {
      GTEST_SKIP() << "verilator, g++ or make not found";
    }
    opts.exe = testing::isolatedCtl(tmp.path);
    opts.extraEnv = {"APPDATA=" + (tmp.path / "appdata").string(),
                     "XDG_DATA_HOME=" + (tmp.path / "data").string()};
  }
};

TEST_F(Toolchains, DebiansOwnMakeFileNeedsNoChange) {
  requireInstalledMakeFileUnchanged();
  const fs::path mk = "/usr/share/verilator/include/verilated.mk";
  std::string before = readFile(mk);
  auto r = runCtl({"toolchains", "extra", "--json"}, opts);  // positional arguments are ignored
  ASSERT_EQ(r.code, 0) << r.err << r.out;
  auto j = nlohmann::ordered_json::parse(r.out);
  EXPECT_EQ(j["ready"], true);
  EXPECT_EQ(j["configPath"], "");
  EXPECT_FALSE(j.contains("wrote"));
  ASSERT_EQ(j["tools"].size(), 5u);
  EXPECT_EQ(j["tools"][0]["name"], "g++");
  // The make of the system, under its own name: /usr/bin/make is no mingw32-make.
  EXPECT_EQ(j["tools"][1]["name"], platform::kWindows ? "mingw32-make" : "make");
  EXPECT_EQ(j["tools"][3]["name"], "sh");
  EXPECT_NE(j["verilatedMk"].get<std::string>().find(
                ": no change needed (every recorded tool name is usable on this machine)"),
            std::string::npos);
  EXPECT_EQ(readFile(mk), before);
  EXPECT_FALSE(fs::exists(mk.string() + ".orig"));
}

TEST_F(Toolchains, FoldersAreStoredAndTheTextReportBeginsWithTheFile) {
  requireInstalledMakeFileUnchanged();
  auto r = runCtl({"toolchains", "--msys2", "/opt/msys64", "--git", " "}, opts);
  EXPECT_EQ(r.code, 0) << r.err;
  fs::path cfg = opts.exe.parent_path() / "tarnwick.json";
  EXPECT_EQ(r.out.substr(0, 16 + cfg.string().size() + 1), "configuration : " + cfg.string() + "\n");
  EXPECT_NE(r.out.find("MSYS2         : /opt/msys64\nGit           : -\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err,
            "tarnctl toolchains: note: the msys2 and Git folders are recorded for Windows only; here the C++ "
            "compiler, make and sh are taken from PATH\n");
  auto j = nlohmann::json::parse(readFile(cfg));
  EXPECT_EQ(j["toolchains"]["msys2"], "/opt/msys64");
  EXPECT_EQ(j["toolchains"]["git"], "");
}

TEST_F(Toolchains, RefusesToWriteOverAConfigurationThatDoesNotParse) {
  fs::path cfg = opts.exe.parent_path() / "tarnwick.json";
  std::ofstream(cfg) << "{ nope";
  auto r = runCtl({"toolchains", "--git", "/opt/git"}, opts);
  EXPECT_EQ(r.code, 3);
  EXPECT_NE(r.err.find("tarnctl toolchains: cannot write " + cfg.string()), std::string::npos) << r.err;
  // The refusal names the parse error that the load warning gave.
  auto from = r.err.find(" could not be read (");
  ASSERT_NE(from, std::string::npos) << r.err;
  from += 20;
  std::string parseError = r.err.substr(from, r.err.find("); using the defaults", from) - from);
  EXPECT_FALSE(parseError.empty());
  EXPECT_NE(r.err.find(parseError, r.err.find("tarnctl toolchains: cannot write")), std::string::npos) << r.err;
  EXPECT_EQ(readFile(cfg), "{ nope");
  EXPECT_EQ(r.out, "");
}

TEST_F(Toolchains, RepairsACopiedInstallAndKeepsTheBackup) {
  // A private Verilator: the launcher script beside a copy of its root, so
  // the root is found as ../share/verilator of the configured program.
  fs::path prefix = tmp.path / "usr";
  fs::create_directories(prefix / "bin");
  fs::create_directories(prefix / "share");
  fs::copy("/usr/share/verilator", prefix / "share/verilator", fs::copy_options::recursive);
  fs::copy_file(*platform::findExecutable("verilator"), prefix / "bin/verilator");
  fs::path mk = prefix / "share/verilator/include/verilated.mk";
  std::string original = readFile(mk);
  std::string broken = original;
  auto at = broken.find("\nCXX = g++\n");
  ASSERT_NE(at, std::string::npos);
  broken.replace(at, 11, "\nCXX = /no/such/dir/g++\n");
  std::ofstream(mk, std::ios::binary | std::ios::trunc) << broken;
  std::ofstream(opts.exe.parent_path() / "tarnwick.json")
      << "{\"tools\": {\"verilator\": \"" << (prefix / "bin/verilator").string() << "\"}}";

  auto r = runCtl({"toolchains"}, opts);
  ASSERT_EQ(r.code, 0) << r.err << r.out;
  EXPECT_EQ(readFile(mk.string() + ".orig"), broken);
  std::string fixed = readFile(mk);
  EXPECT_EQ(fixed.find("/no/such/dir/g++"), std::string::npos);
  EXPECT_NE(r.out.find(mk.string()), std::string::npos) << r.out;

  // A second run finds nothing left to change and keeps the first backup.
  auto again = runCtl({"toolchains"}, opts);
  EXPECT_EQ(again.code, 0);
  EXPECT_NE(again.out.find("no change needed"), std::string::npos) << again.out;
  EXPECT_EQ(readFile(mk.string() + ".orig"), broken);
}

TEST_F(Toolchains, IncompleteToolChainPrintsTheHint) {
  // Only the program's own folder on PATH: no compiler, make or shell.
  opts.extraEnv.push_back("PATH=" + tmp.path.string());
  auto r = runCtl({"toolchains"}, opts);
  EXPECT_EQ(r.code, 3);
  EXPECT_NE(r.out.find("g++              missing: "), std::string::npos) << r.out;
  // No Windows folders to record here: the hint points at PATH.
  EXPECT_EQ(r.err,
            "tarnctl toolchains: the verilator backend needs a C++ compiler, make and a POSIX shell\n"
            "install them (g++, make and sh on PATH) and run this again:\n"
            "  tarnctl toolchains\n");
}

}  // namespace
}  // namespace tarn::ctl
