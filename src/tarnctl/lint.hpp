#pragma once
// The lint command: the lint step (options checked, sources collected, the
// engines run through the lint driver, findings sorted and filtered, a
// verdict) that the verify command shares, and the handler that reports it.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/config/config.hpp"
#include "core/diag/diag.hpp"
#include "core/lint/lint.hpp"
#include "core/textutil/error.hpp"
#include "core/tools/toolset.hpp"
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
std::pair<int, lintOutcome> lintOnce(Run& r, const Options& o, const fs::path& dir, const tools::Set& set);

// The findings at or above the level ("error(s)", "warning(s)", "note(s)",
// trimmed, any case), order kept; any other level keeps everything.
diag::List filterSeverity(const diag::List& list, std::string_view level);

int cmdLint(Run& r, const Options& o);

// ---- Module-private, visible for tests ------------------------------------

inline constexpr std::string_view kLintEngines[] = {"iverilog", "verilator", "verible", "slang"};

// Extra argument text per engine: the configured text of each listed engine,
// then each --args value in order. "engine=args" sets one engine's text only
// when the part before the first "=" names one of the four engines; any other
// value (-DWIDTH=8, =x, -Wall) goes, unchanged, to every listed engine.
std::map<std::string, std::string> lintArgs(const config::Config& cfg, const std::vector<std::string>& engines,
                                            const std::vector<std::string>& argValues);

// The per-engine time limit: --timeout (seconds) or the configured one; below
// 1 means 120 seconds. A value too large for a time limit is refused.
Expected<std::chrono::seconds> lintTimeout(const Options& o, std::int64_t configured);

}  // namespace tarn::ctl
