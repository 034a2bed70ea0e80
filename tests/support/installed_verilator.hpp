#pragma once
// Tests that run a repair against the Verilator installed on this machine,
// as a user would, first check with the side-effect-free preview that the
// repair would change nothing: a machine where it would (tests run as root)
// is reported instead of modified.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/tools/detect.hpp"
#include "core/tools/env.hpp"
#include "core/tools/shell.hpp"
#include "core/tools/verilated_mk.hpp"
#include "testsupport.hpp"

namespace tarn::testsupport {

// The installed Verilator's verilated.mk; fails the test when the repair
// would rewrite it.
inline std::filesystem::path requireInstalledMakeFileUnchanged() {
  namespace fs = std::filesystem;
  tools::Set set = tools::Detect(nullptr, "");
  const std::string root = tools::VerilatorRoot(set.Get("verilator").Path);
  EXPECT_FALSE(root.empty());
  if (root.empty()) return {};
  const fs::path mk = fs::path(root) / "include" / "verilated.mk";
  auto tools = tools::VerilatedMKToolsFromSet(&set, (fs::temp_directory_path() / "tarnwick-includer.sh").string());
  auto fix = tools::FixVerilatedMK(readFile(mk), tools::FindPosixShell(""), root, tools);
  EXPECT_TRUE(fix.Changes.empty() && fix.Refused.empty())
      << "the installed verilated.mk would be rewritten; not running the repair on it";
  return fix.Changes.empty() && fix.Refused.empty() ? mk : fs::path();
}

// A copy of the installed Verilator's include folder below `root` whose
// verilated.mk names a compiler no machine has; that make file's text, or
// the empty text when there is no installed root (or "CXX = g++" is not in
// it), in which case the caller skips.
inline std::string copyVerilatorRootWithForeignCompiler(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  const fs::path installed = "/usr/share/verilator";
  if (!fs::exists(installed / "include" / "verilated.mk")) return "";
  fs::create_directories(root);
  fs::copy(installed / "include", root / "include", fs::copy_options::recursive);
  const fs::path mk = root / "include" / "verilated.mk";
  std::string broken = readFile(mk);
  const auto at = broken.find("\nCXX = g++\n");
  if (at == std::string::npos) return "";
  broken.replace(at, 11, "\nCXX = /no/such/dir/g++\n");
  writeFile(mk, broken);
  return broken;
}

}  // namespace tarn::testsupport
