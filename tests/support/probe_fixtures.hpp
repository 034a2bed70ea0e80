#pragma once
// Test helpers for the detection and compiler-probe tests: a temporary folder
// that removes itself, executable script fixtures, and a check that a process
// has gone.
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "testsupport.hpp"

namespace tarn::tools::testing {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "tarn-detect-XXXXXX").string();
    if (char* p = ::mkdtemp(tmpl.data())) path_ = p;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

 private:
  fs::path path_;
};

// Writes `text` to `p` (parents created) with the given permission bits.
inline fs::path writeFile(const fs::path& p, const std::string& text,
                          fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
  fs::create_directories(p.parent_path());
  {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
  }
  fs::permissions(p, perms, fs::perm_options::replace);
  return p;
}

// A shell script fixture: "#!/bin/sh" followed by `body`, executable.
inline fs::path writeScript(const fs::path& p, const std::string& body) {
  return writeFile(p, "#!/bin/sh\n" + body + "\n", fs::perms::owner_all);
}

using testsupport::readFile;

// True once the process is gone (or only a zombie is left of it). Polls for
// up to `patience`.
inline bool processGone(int pid, std::chrono::seconds patience = std::chrono::seconds(20)) {
  const auto every = std::chrono::milliseconds(50);
  return testsupport::eventually([pid] { return testsupport::processGone(pid); },
                                 static_cast<int>(patience / every), every);
}

}  // namespace tarn::tools::testing
