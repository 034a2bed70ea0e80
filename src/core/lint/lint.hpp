#pragma once
// The lint driver: runs several lint engines over a set of HDL files, one
// after another, each as one job of an Executor, and returns per engine what
// was run, what it printed, how it ended and what it found, plus all findings
// merged across the engines. It knows nothing of windows or consoles; a
// skipped or failed engine never stops the run.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/config/config.hpp"
#include "core/context/context.hpp"
#include "core/diag/diag.hpp"
#include "core/hdl/hdl.hpp"
#include "core/runner/runner.hpp"
#include "core/tools/env.hpp"
#include "core/tools/toolset.hpp"

namespace tarn::lint {

using Executor = runner::Executor;

// The input of Run.
struct Options {
  // Engine names in run order ("verilator", "verible", "slang", "iverilog").
  // A name given twice runs twice.
  std::vector<std::string> Engines;
  // Paths to lint, absolute or relative to Dir.
  std::vector<std::string> Files;
  // Working folder: folder of every job, base of relative names and of the
  // findings' display paths.
  std::string Dir;
  // Top module; may be empty (Verilator uses it).
  std::string Top;
  // Extra argument text per engine; a missing entry means none.
  std::map<std::string, std::string> Args;
  // Time limit of each engine's job; 0 means none.
  std::chrono::nanoseconds Timeout{0};
  // Log folder handed to each job; empty: no log files.
  std::string LogDir;
  // Base environment of the jobs ("NAME=value").
  tools::EnvList Env;
  // Entries merged over Env for that engine's job.
  std::map<std::string, tools::EnvList> EnvByEngine;
};

// One engine's outcome. At most one of Skipped and Failed is set.
struct EngineResult {
  std::string Engine;               // the engine name as requested
  std::vector<std::string> Argv;    // what was run; empty when skipped
  std::string Output;               // the job's collected output
  std::int64_t ExitCode = 0;
  std::chrono::nanoseconds Duration{0};  // 0 when skipped
  diag::List Diags;                 // this engine's own findings, output order
  bool Skipped = false;
  std::string SkipReason;
  bool Failed = false;
  std::string FailReason;
  std::string Hint;                 // advice for a failed tool; may be empty
};

// The outcome of one Run.
struct Report {
  std::string Dir;
  std::vector<std::string> Files;
  std::vector<EngineResult> Engines;  // one per requested engine, in order
  diag::List Merged;                  // findings of every engine, merged and sorted
  std::chrono::nanoseconds Duration{0};
  // Engine name -> its skip or fail reason (the last one for a name run twice).
  std::map<std::string, std::string> EngineErr;
};

// The fail reason of the engine an interrupt stopped, and the skip reason of
// the engines after it, which no longer start.
inline constexpr std::string_view kInterruptedReason = "interrupted";
inline constexpr std::string_view kNotRunReason = "not run: the run was interrupted";

// "verilator", "verible", "slang": the engines used when a caller names none.
// iverilog lints only when it is named.
std::vector<std::string> DefaultEngines();

// The given names in their order, keeping every name that is no engine (Run
// reports it) and every engine whose tool is found and not unsupported. An
// empty list when none is left. A null set has no tools.
std::vector<std::string> EnginesAvailable(const tools::Set* set,
                                          const std::vector<std::string>& names);
inline std::vector<std::string> EnginesAvailable(const tools::Set& set,
                                                 const std::vector<std::string>& names) {
  return EnginesAvailable(&set, names);
}

// Runs the engines of `opts` one after another through `exec` (blocking on
// each job). Never fails as a whole: every problem is an engine's skip or
// fail reason. Once the executor is interrupted no further engine starts:
// the one it stopped fails (kInterruptedReason), the rest are skipped
// (kNotRunReason).
Report Run(Executor& exec, const tools::Set* set, const Options& opts);
inline Report Run(Executor& exec, const tools::Set& set, const Options& opts) {
  return Run(exec, &set, opts);
}

// ---- The lint step both front ends run ---------------------------------------

// Extra argument text per engine: the configured text of each listed engine
// (trimmed; blank texts left out), then each value in order. "engine=args"
// sets that engine's text only when the part before the first "=" (trimmed)
// names a lint engine; any other value (-DWIDTH=8, =x, -Wall) goes, as it
// stands, to every listed engine. Empty values are passed over.
std::map<std::string, std::string> ArgsFor(const config::Config& cfg, const std::vector<std::string>& engines,
                                           const std::vector<std::string>& argValues);

// A configured or given limit in seconds as the step's limit: below 1 means
// the default, above runner::kMaxTimeoutSec that longest limit.
std::chrono::seconds TimeoutFor(std::int64_t seconds);

// One lint run over chosen files: what every front end hands in.
struct StepRequest {
  std::vector<std::string> Engines;  // lint engine names (the caller checks them)
  std::vector<std::filesystem::path> Files;
  std::filesystem::path Dir;         // absolute working folder
  std::string Top;                   // empty: guessed from the files
  std::map<std::string, std::string> Args;
  std::chrono::nanoseconds Timeout{0};  // per engine; 0: none
  std::string LogDir;                // empty: no job log files
  std::string Severity;              // level word for the findings kept (diag::AtOrAbove)
};

struct StepOutcome {
  hdl::TopGuess Guess;               // the guess, when Top was empty
  std::string Top;                   // the top module used; empty when none
  // The run: per engine in run order, and every finding (the engines'
  // merged with the unreadable sources), sorted by location, unfiltered.
  Report Run;
  diag::List Diags;                  // Run.Merged with Severity applied
  int Errors = 0;                    // Error findings in Diags
  int Ran = 0;                       // engines neither skipped nor failed
  int ExitCode = 0;                  // 0, 1 (errors found) or 3 (nothing checked, or interrupted)
  std::string Message;               // why ExitCode is not 0; empty when it is
  bool Interrupted = false;          // the executor was interrupted: the findings are incomplete
};

// The code of the finding that names a source file that cannot be read.
inline constexpr std::string_view kUnreadableSourceCode = "unreadable-file";

// The one lint step of every front end: guesses the top module when none is
// given, runs the engines one after another through `exec` with the context's
// tool set and lint environments (base and per engine), adds an Error finding
// for every source that does not exist or cannot be read (an engine may pass
// over it in silence), sorts and filters the findings and judges them. Never
// fails as a whole.
StepOutcome RunStep(Executor& exec, const context::Context& ctx, const StepRequest& req);

// The JSON record of one engine's outcome: "engine", "command", "exitCode",
// "duration" (rounded to the millisecond), "status" ("skipped", "failed",
// "ok"), "reason" (left out when empty), "diagnostics" (its own findings).
nlohmann::ordered_json EngineJson(const EngineResult& e);
// Adds the tally of a report's findings to its JSON record: "summary" (as
// diag::Summary words it), then the counts "errors", "warnings" and "notes".
void AddTallyJson(nlohmann::ordered_json& j, const diag::List& findings);
// The report lines of one engine's outcome: a skipped, failed (followed by
// the non-blank lines of its advice) or finished line.
std::vector<std::string> EngineLines(const EngineResult& e);

// Module-private, visible for tests.
// The line of a tool's output that best says why it failed: the first
// trimmed line mentioning "fatal error", "error" or "not found" (any case),
// else the first non-empty line; at most 200 bytes, then "...".
std::string firstMeaningfulLine(std::string_view output);
// At most n bytes of s (never splitting a UTF-8 sequence), "..." appended
// when cut.
std::string truncate(std::string_view s, std::size_t n);

}  // namespace tarn::lint
