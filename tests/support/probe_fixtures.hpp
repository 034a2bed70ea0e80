#pragma once
// Test helpers for the detection and compiler-probe tests: the shared
// scratch folder and file helpers, and a patient check that a process has
// gone.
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

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;
using testsupport::writeScript;

// True once the process is gone (or only a zombie is left of it). Polls for
// up to `patience`.
inline bool processGone(int pid, std::chrono::seconds patience = std::chrono::seconds(20)) {
  const auto every = std::chrono::milliseconds(50);
  return testsupport::eventually([pid] { return testsupport::processGone(pid); },
                                 static_cast<int>(patience / every), every);
}

}  // namespace tarn::tools::testing
