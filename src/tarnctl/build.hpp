#pragma once
// The compile and sim commands: the compile step (sources collected, command
// line built, a Verilator build folder prepared, the compiler run as one job,
// its findings parsed) and the simulate step (the built model run, its output
// and waveform judged), both shared with the verify command; the tool runner
// that records the job's log file in the run context; the JSON report both
// commands write; and the duration text of the reports.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/diag/diag.hpp"
#include "core/runner/runner.hpp"
#include "core/textutil/error.hpp"
#include "core/tools/env.hpp"
#include "core/tools/toolset.hpp"
#include "tarnctl/options.hpp"
#include "tarnctl/report.hpp"

namespace tarn::ctl {

namespace fs = std::filesystem;

class Run;

// ---- Duration text ----------------------------------------------------------

// A duration as the reports write it: "0s"; below one second whole
// milliseconds ("250ms"); else hours, minutes and seconds with the decimals
// that remain ("1.5s", "2m3.004s", "10m0s", "1h2m3s"). Parts below a
// millisecond are dropped; callers round first (roundDuration).
std::string durationText(std::chrono::nanoseconds d);
// The duration rounded to a multiple of `unit`, halves away from zero.
std::chrono::nanoseconds roundDuration(std::chrono::nanoseconds d, std::chrono::nanoseconds unit);

// ---- Time limits --------------------------------------------------------------

inline constexpr int64_t kDefaultToolTimeoutSec = 600;
// The largest limit a job accepts: its nanoseconds, added to the clock, must
// still fit 64 bits. Larger values are refused, never wrapped.
inline constexpr int64_t kMaxTimeoutSec = INT64_MAX / 2 / 1'000'000'000;
// "--timeout" in seconds (default 600; 0 or less: no limit). Errors: the
// number error of the option parser, or "--timeout %d is too large (at most
// %d seconds)".
Expected<int64_t> timeoutSeconds(const Options& o);

// ---- Shared by compile and sim -----------------------------------------------

// The last --backend value, trimmed and lower-cased; else the configured
// backend; else "iverilog". Not checked here.
std::string resolveBackend(Run& r, const Options& o);
// The last --args value, trimmed, when not blank; else the configured extra
// arguments of the backend.
std::string backendArgs(Run& r, const Options& o, std::string_view backend);

// Runs one outside program as a job of a fresh runner and waits for it.
// timeoutSec 0 or less: no limit; logDir empty: no log file. A job that
// cannot be started gives a Result holding the start error, the kind, the
// argument list and the folder. A log file written is stored in r.loggedTo.
runner::Result runTool(Run& r, std::string_view kind, std::string_view label,
                       const std::vector<std::string>& argv, int64_t timeoutSec, const fs::path& dir,
                       const tools::EnvList& env, const std::string& logDir);

// One line on a tool run and the exit code it stands for (0, 1 or 3).
std::pair<std::string, int> summarizeToolRun(const diag::List& diags, const runner::Result& res);
// Notes on how a tool run ended (exit code, start failure, time-out, log file).
std::vector<std::string> toolMessages(const runner::Result& res);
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
  std::string summary;             // from summarizeToolRun; empty when nothing ran
  std::vector<std::string> messages;  // build-folder clean-up, tool notes, advice
};

// The compile step. First: the step code - 0 when the step reached its end
// (the outcome's exitCode tells the result, 3 also when no command line could
// be built), 2 for a usage error, or the source collection's 2 or 3; with a
// non-zero step code the message is written and no report follows.
std::pair<int, compileOutcome> compileOnce(Run& r, const Options& o, const fs::path& dir,
                                           const tools::Set& set);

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
std::pair<int, simOutcome> simOnce(Run& r, const Options& o, const fs::path& dir,
                                   const tools::Set& set);

// Sub-folders of `dir` (not in the skip list) holding a built model
// (obj_dir/simV.exe, obj_dir/simV or sim.vvp), newest model first.
std::vector<std::string> modelDirs(const fs::path& dir);
// Why the expected waveform is missing: the trace/dump-call diagnosis, then
// the waveforms the run did leave.
std::vector<std::string> waveformAdvice(const fs::path& dir, std::string_view output,
                                        const std::vector<std::string>& vcds);

// ---- Reports ----------------------------------------------------------------------

// The JSON reports. The envelope's "command" is the command's name; the tool's
// command line therefore goes under "commandLine".
Json compileReportJSON(Run& r, const compileOutcome& oc);
Json simReportJSON(Run& r, const simOutcome& oc);

// ---- Module-private, visible for tests ------------------------------------------

// What is known of a file before a job runs, to tell afterwards whether the
// job wrote it.
struct fileSnapshot {
  bool exists = false;
  int64_t size = 0;
  int64_t mtimeNs = 0;
  int64_t ctimeNs = 0;
  uint64_t dev = 0;
  uint64_t ino = 0;
  bool operator==(const fileSnapshot&) const = default;
};
fileSnapshot snapshotFile(const fs::path& p);

}  // namespace tarn::ctl
