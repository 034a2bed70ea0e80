/*
 * Tests for the tool-chain folder helpers. The *Rules forms are called with an explicit Windows or
 * POSIX flag, so both rule sets are checked on any host. The MSYS2 scan runs against a fake,
 * case-insensitive set of folders, while the shell-folder lookup and the configured pair use real
 * files under a TempDir. SetConfiguredToolchains changes process-wide state, and the last test
 * sets the pair back to empty when it finishes.
 */
#include "core/tools/toolchain_dirs.hpp"

#include <algorithm>
#include <cctype>
#include <set>

#include <gtest/gtest.h>

#include "core/platform/platform.hpp"
#include "probe_fixtures.hpp"

namespace tarn::tools {
namespace {

using testing::TempDir;
using testing::writeFile;

const std::vector<std::string_view> kMsys = {"ucrt64", "mingw64", "clang64", "usr", "bin"};
const std::vector<std::string_view> kGit = {"usr", "bin", "cmd", "mingw64"};

struct WalkCase {
  std::string in;
  bool git;
  std::string want;
};

// Each case uses the MSYS2 list with limit 5 or the Git list with limit 4, the same limits as
// NormalizeMSYS2Root and NormalizeGitRoot.
TEST(ToolchainDirs, WindowsRootNormalisation) {
  const std::vector<WalkCase> cases = {
      {R"(C:\msys64\ucrt64\bin)", false, R"(C:\msys64)"},
      {R"(  "C:\msys64\ucrt64\bin\\"  )", false, R"(C:\msys64)"},
      {"C:/msys64/UCRT64/BIN/", false, R"(C:\msys64)"},
      {R"(C:\Program Files\Git\usr\bin)", true, R"(C:\Program Files\Git)"},
      {R"(C:\Program Files\Git\cmd)", true, R"(C:\Program Files\Git)"},
      {R"(C:\Program Files\Git\mingw64\bin)", true, R"(C:\Program Files\Git)"},
      // The limit counts steps up.
      {R"(C:\x\bin\bin\bin\bin\bin\bin)", false, R"(C:\x\bin)"},
      {R"(C:\x\bin\bin\bin\bin\bin\bin)", true, R"(C:\x\bin\bin)"},
      // Never above a drive letter or the root; names only, no file system.
      {R"(C:\bin)", false, "C:"},
      {R"(C:\)", false, "C:."},
      {"bin", false, "bin"},
      {R"(\)", false, R"(\)"},
      {R"(\usr\bin)", false, R"(\usr)"},
      {"///", false, ""},
      {R"(  " "  )", false, ""},
      {"", true, ""},
      {R"(D:\work\..\msys64\.\usr\bin)", false, R"(D:\msys64)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalizeByWalkingUpRules(c.in, c.git ? 4 : 5, c.git ? kGit : kMsys, true), c.want)
        << c.in << (c.git ? " (git)" : " (msys2)");
  }
}

TEST(ToolchainDirs, LinuxRootNormalisation) {
  const std::vector<WalkCase> cases = {
      {"/opt/msys64/ucrt64/bin/", false, "/opt/msys64"},
      {"  \"/opt/git/usr/bin\" ", true, "/opt/git"},
      {"/usr/bin", false, "/usr"},
      {"/", false, "/"},
      {"bin", false, "bin"},
      {"///", false, ""},
      // A backslash is an ordinary character in a Linux file name.
      {R"(/data/a\b)", false, R"(/data/a\b)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalizeByWalkingUpRules(c.in, c.git ? 4 : 5, c.git ? kGit : kMsys, false), c.want) << c.in;
  }
  if constexpr (!platform::kWindows) {
    EXPECT_EQ(NormalizeMSYS2Root("/opt/msys64/mingw64/bin"), "/opt/msys64");
    EXPECT_EQ(NormalizeGitRoot("/opt/git/cmd"), "/opt/git");
  }
}

TEST(ToolchainDirs, CompilerEnvDirs) {
  EXPECT_EQ(compilerEnvDirsRules(R"(C:\msys64)", true),
            (std::vector<std::string>{R"(C:\msys64\ucrt64\bin)", R"(C:\msys64\mingw64\bin)",
                                      R"(C:\msys64\clang64\bin)", R"(C:\msys64\bin)"}));
  // The trailing separator of the root disappears through cleaning.
  EXPECT_EQ(compilerEnvDirsRules("/opt/m/", false),
            (std::vector<std::string>{"/opt/m/ucrt64/bin", "/opt/m/mingw64/bin", "/opt/m/clang64/bin", "/opt/m/bin"}));
  EXPECT_TRUE(compilerEnvDirs("").empty());
}

// A Windows file system of folders, compared without regard to case.
std::function<bool(const std::string&)> fakeDirs(std::initializer_list<std::string> dirs) {
  // Lower-cases both the stored folders and each query, so lookups ignore case like a Windows file
  // system.
  auto low = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  std::set<std::string> have;
  for (const auto& d : dirs) have.insert(low(d));
  return [have, low](const std::string& d) { return have.count(low(d)) > 0; };
}

TEST(ToolchainDirs, MsysRootsScan) {
  // Several installations: byte order, upper-case U before lower-case m and t.
  auto fs1 = fakeDirs({R"(C:\msys64\usr\bin)", R"(C:\tools\msys64\usr\bin)", R"(D:\msys64\ucrt64\bin)",
                       R"(C:\Users\me\msys64\usr\bin)", R"(C:\msys32)"});
  // C:\msys32 exists but has neither usr\bin nor ucrt64\bin, so it is not listed.
  EXPECT_EQ(msysRootsScan("", R"(C:\Users\me)", "", fs1),
            (std::vector<std::string>{R"(C:\Users\me\msys64)", R"(C:\msys64)", R"(C:\tools\msys64)",
                                      R"(D:\msys64)"}));

  // A usable configured root hides every other installation.
  auto fs2 = fakeDirs({R"(C:\msys64\usr\bin)", R"(E:\m\ucrt64\bin)"});
  EXPECT_EQ(msysRootsScan(R"(E:\m)", "", "", fs2), std::vector<std::string>{R"(E:\m)"});
  // A configured folder that is no root is ignored and the machine scanned.
  EXPECT_EQ(msysRootsScan(R"(E:\other)", "", "", fs2), std::vector<std::string>{R"(C:\msys64)"});

  // The drive scan's spelling wins over the same folder reached through ProgramFiles.
  auto fs3 = fakeDirs({R"(C:\Program Files\msys64\usr\bin)"});
  EXPECT_EQ(msysRootsScan("", "", R"(c:\program files)", fs3),
            std::vector<std::string>{R"(C:\Program Files\msys64)"});
  // A and B are never tried.
  auto fs4 = fakeDirs({R"(A:\msys64\usr\bin)", R"(B:\msys64\usr\bin)"});
  EXPECT_TRUE(msysRootsScan("", "", "", fs4).empty());
}

TEST(ToolchainDirs, NoMsysRootsOnLinux) {
  if constexpr (platform::kWindows) GTEST_SKIP() << "Linux form only";
  EXPECT_TRUE(MsysRoots().empty());
  // The cached form is empty too, since it stores what MsysRoots returns.
  EXPECT_TRUE(cachedMsysRoots().empty());
}

TEST(ToolchainDirs, ShellFolders) {
  TempDir t;
  ASSERT_FALSE(t.path.empty());
  const std::string sh = "sh" + std::string(platform::exeSuffix());
  const auto git = t.path / "git";
  const auto msys = t.path / "msys";
  writeFile(git / "usr" / "bin" / sh, "");
  writeFile(git / "bin" / sh, "");
  writeFile(msys / "bin" / sh, "");
  // dironly has a folder named sh where the file should be, so it must yield no shell folder.
  std::filesystem::create_directories(t.path / "dironly" / "usr" / "bin" / sh);  // a folder named sh

  EXPECT_EQ(shellDirOf(git.string()), (git / "usr" / "bin").string());
  EXPECT_EQ(shellDirOf(msys.string()), (msys / "bin").string());
  EXPECT_EQ(shellDirOf((t.path / "dironly").string()), "");
  EXPECT_EQ(shellDirOf(""), "");

  // The Git folder is given as its usr\bin and stored as the root two levels up.
  SetConfiguredToolchains(msys.string(), (git / "usr" / "bin").string());
  EXPECT_EQ(ConfiguredGit(), git.string());
  EXPECT_EQ(ConfiguredMSYS2(), msys.string());
  EXPECT_EQ(ConfiguredShellDir(), (git / "usr" / "bin").string());  // Git first
  SetConfiguredToolchains(msys.string(), "");
  // The msys tree has only bin/sh, so its bin folder is chosen.
  EXPECT_EQ(ConfiguredShellDir(), (msys / "bin").string());
  // Clearing the pair leaves no shell folder and returns the process-wide state to its starting
  // value.
  SetConfiguredToolchains("", "");
  EXPECT_EQ(ConfiguredShellDir(), "");
}

}  // namespace
}  // namespace tarn::tools
