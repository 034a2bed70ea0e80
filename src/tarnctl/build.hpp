#pragma once
// The compile and sim commands: their options read into the core's compile
// and simulate steps (shared with the verify command), the steps' outcomes
// worded as report notes, and the JSON report both commands write.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/build/build.hpp"
#include "core/diag/diag.hpp"
#include "core/hdl/waveform.hpp"
#include "core/runner/runner.hpp"
#include "core/textutil/error.hpp"
#include "tarnctl/options.hpp"
#include "tarnctl/report.hpp"

namespace tarn::ctl {

namespace fs = std::filesystem;

class Run;

// ---- Time limits --------------------------------------------------------------

inline constexpr int64_t kDefaultToolTimeoutSec = 600;
// "--timeout" in seconds (default 600; 0 or less: no limit). Errors: the
// number error of the option parser, or "--timeout %d is too large (at most
// %d seconds)" above runner::kMaxTimeoutSec.
Expected<int64_t> timeoutSeconds(const Options& o);

// ---- Shared by compile and sim -----------------------------------------------

// The last --backend value, trimmed and lower-cased; else the configured
// backend; else "iverilog". Not checked here.
std::string resolveBackend(Run& r, const Options& o);
// The last --args value meant for the backend (config::ArgsValueFor: one
// keyed "name=" for another engine or backend is not), trimmed, when not
// blank; else the configured extra arguments of the backend.
std::string backendArgs(Run& r, const Options& o, std::string_view backend);

// Every line behind "  | " (an empty text gives "  | ").
std::string indent(std::string_view text);

// ---- Compile --------------------------------------------------------------------

struct compileOutcome {
  std::string backend;             // as resolveBackend chose it
  std::string dir;                 // absolute working folder
  std::vector<std::string> files;  // sources after --exclude
  std::string top;                 // --top, else the verilator guess, else empty
  std::vector<std::string> argv;   // compiler command line; empty when none was built
  runner::Result result;           // the compiler job; empty when the step ended before it
  diag::List diags;                // findings in the output, sorted by location
  std::string artifact;            // sim.vvp or the Verilator model
  int exitCode = 0;                // 0 built, 1 findings / failed build, 3 not usable
  std::string summary;             // from SummarizeToolRun; empty when nothing ran
  std::vector<std::string> messages;  // build-folder clean-up, tool notes, advice
};

// The compile step. First: the step code - 0 when the step reached its end
// (the outcome's exitCode tells the result, 3 also when no command line could
// be built), 2 for a usage error, or 3 (or the file list's 2) when there is
// no source to build; with a non-zero step code the message is written and
// no report follows.
std::pair<int, compileOutcome> compileOnce(Run& r, const Options& o, const fs::path& dir);

// ---- Simulate -------------------------------------------------------------------

struct simOutcome {
  std::string backend;
  std::string dir;
  std::vector<std::string> argv;  // what ran, plusargs included; empty when nothing ran
  runner::Result result;
  std::string verdict = "passed";     // "passed", "failed" or "error"
  std::vector<std::string> messages;  // notes in the order they arose
  std::string vcd;                    // newest waveform in the folder after the run
  std::vector<std::string> vcds;      // every waveform there, newest first
  int exitCode = 0;                   // 0 passed, 1 failed, 3 error
};

// The simulate step: step code 0 when it reached a verdict (also "error"),
// 2 for a usage error (written; no report follows).
std::pair<int, simOutcome> simOnce(Run& r, const Options& o, const fs::path& dir);

// Why the expected waveform is missing, worded: the trace/dump-call
// diagnosis, then the waveforms the run did leave.
std::vector<std::string> waveformAdvice(const fs::path& dir, std::string_view output,
                                        const std::vector<std::string>& vcds);

// ---- Reports ----------------------------------------------------------------------

// The JSON reports. The envelope's "command" is the command's name; the tool's
// command line therefore goes under "commandLine".
Json compileReportJSON(Run& r, const compileOutcome& oc);
Json simReportJSON(Run& r, const simOutcome& oc);

}  // namespace tarn::ctl
