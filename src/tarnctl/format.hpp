#pragma once
// The format step and its outcome, shared by the format command and verify.
#include <filesystem>
#include <string>
#include <vector>

#include "core/format/formatter.hpp"
#include "tarnctl/options.hpp"

namespace tarn::ctl {

class Run;

// What one run of the format step found, in the order it is filled.
struct formatOutcome {
  std::string dir;                           // the absolute folder
  std::string mode = "check";                // "check", "diff" or "in-place"
  std::vector<std::string> files;            // after --exclude, absolute
  format::Verdict step;                      // results, counts and summary of the run
  int exitCode = 0;                          // the verdict: 0, 1 or 3 (also for a missing formatter)
};

// Runs the formatter over the command's files. 0: the step reached a verdict
// (in out.exitCode, also 3 for a missing formatter). 2 or 3: it could not run
// (bad --indent/--column, unreadable file list, no sources); its message is
// on standard error and no report should follow.
int formatOnce(Run& r, const Options& o, const std::filesystem::path& dir, formatOutcome& out);

}  // namespace tarn::ctl
