#pragma once
// Helpers of the reader's tests: small dump files written to a private folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "testsupport.hpp"

namespace tarn::vcd::testing {

namespace fs = std::filesystem;

// A file with the given bytes in a fresh temporary folder, removed with the
// object.
class TempFile {
 public:
  explicit TempFile(std::string_view content, std::string_view name = "t.vcd")
      : path_(dir_.write(std::string(name), content).string()) {}
  const std::string& path() const { return path_; }
  const fs::path& dir() const { return dir_.path; }

 private:
  testsupport::TempDir dir_{"tarn-vcd"};
  std::string path_;
};

// A minimal header with a 1-bit "top.a" (code "!") and a 4-bit "top.bus"
// (code "#") at timescale 1ns.
inline constexpr std::string_view kSmallHeader =
    "$timescale 1ns $end\n"
    "$scope module top $end\n"
    "$var wire 1 ! a $end\n"
    "$var wire 4 # bus [3:0] $end\n"
    "$upscope $end\n"
    "$enddefinitions $end\n";

}  // namespace tarn::vcd::testing
