#pragma once
// Helpers of the reader's tests: small dump files written to a private folder.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <random>
#include <string_view>

namespace tarn::vcd::testing {

namespace fs = std::filesystem;

// A file with the given bytes in a fresh temporary folder, removed with the
// object.
class TempFile {
 public:
  explicit TempFile(std::string_view content, std::string_view name = "t.vcd") {
    static std::atomic<int> counter{0};
    static const unsigned run = std::random_device{}();
    dir_ = fs::temp_directory_path() /
           ("tarn-vcd-" + std::to_string(run) + "-" + std::to_string(counter++));
    fs::create_directories(dir_);
    path_ = (dir_ / name).string();
    std::ofstream out(path_, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  const std::string& path() const { return path_; }
  const fs::path& dir() const { return dir_; }

 private:
  fs::path dir_;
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
