#pragma once
// The lint command: its options read into the core's lint step (which the
// verify command shares), and the report of its outcome.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/diag/diag.hpp"
#include "core/lint/lint.hpp"
#include "core/textutil/error.hpp"
#include "tarnctl/options.hpp"

namespace tarn::ctl {

namespace fs = std::filesystem;

class Run;

// What the lint step hands to its callers. Fields a failing step did not
// reach stay empty or 0.
struct lintOutcome {
  std::string dir;                          // working directory, absolute
  std::vector<std::string> files;           // linted files, after --exclude
  std::string top;                          // --top, else the guess, else empty
  std::vector<lint::EngineResult> engines;  // one per engine, in run order
  diag::List diags;                         // merged, sorted, --severity applied
  int errors = 0;                           // Error findings in diags
  int exitCode = 0;                         // 0, 1 (errors) or 3 (nothing checked)
  std::string message;                      // why exitCode is not 0; empty when it is
  int ran = 0;                              // engines neither skipped nor failed
};

// The lint step. The step code is 0 when the engines ran (the outcome's
// exitCode tells the result); 2 for a usage error, 2 or 3 when the sources
// could not be collected, 3 when --exclude removed every file - then the
// outcome is incomplete and the caller writes no report.
std::pair<int, lintOutcome> lintOnce(Run& r, const Options& o, const fs::path& dir);

int cmdLint(Run& r, const Options& o);

// ---- Module-private, visible for tests ------------------------------------

// The per-engine time limit: --timeout (seconds) or the configured one; below
// 1 means 120 seconds. A value too large for a time limit is refused.
Expected<std::chrono::seconds> lintTimeout(const Options& o, std::int64_t configured);

}  // namespace tarn::ctl
