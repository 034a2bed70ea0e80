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

}  // namespace tarn::testsupport
