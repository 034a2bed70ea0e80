#pragma once
// The compile and simulate steps both front ends run: a typed request in,
// the outcome as data out. A step decides (which command, which environment,
// what the run means); it prints nothing, and each front end words the
// outcome in its own report or log.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/context/context.hpp"
#include "core/diag/diag.hpp"
#include "core/hdl/hdl.hpp"
#include "core/hdl/waveform.hpp"
#include "core/platform/platform.hpp"
#include "core/runner/runner.hpp"
#include "core/textutil/error.hpp"
#include "core/tools/diagnose.hpp"
#include "core/tools/env.hpp"
#include "core/tools/shell.hpp"
#include "core/tools/verilated_mk.hpp"

namespace tarn::build {

namespace fs = std::filesystem;

struct CompileOutcome;

// What a caller hands a step beside its request; every member may be empty.
struct Hooks {
  // The runner the step's job runs on (the window's one runner, whose
  // callbacks stream the output into its log); null: a runner of the
  // step's own, made for this one job.
  runner::Executor* Exec = nullptr;
  // The caller's cancel mark. The step looks at it before each stage and
  // while it waits for a build folder, and starts no job once it is set;
  // a job already started is the executor's to end.
  std::function<bool()> Cancelled;
  // Compile, Verilator: runs once when another build holds the build folder
  // and this one begins to wait for it (tools::LockBuildDir).
  std::function<void()> OnBuildDirWait;
  // Compile: runs as the build becomes ready, on the caller's thread, with
  // the outcome so far: at Prepared the build folder is taken and cleared
  // and the environment made; at Checked (only with CheckToolchainFirst)
  // the tool chain has been looked at. The job starts after it.
  enum class Stage { Prepared, Checked };
  std::function<void(Stage, const CompileOutcome&)> OnProgress;
};

// The job of a step: Kind and Engine `kind`, the label, the time limit in
// seconds (0 or less: none; values past runner::kMaxTimeoutSec count as
// that), the folder, the environment and the log folder (empty: no log
// file). The steps run it on hooks.Exec, else on a runner of their own; after
// runner::EndJobsOnInterrupt an interrupt ends its process tree
// (Result.Interrupted).
runner::Job ToolJob(std::string_view kind, std::string_view label, const std::vector<std::string>& argv,
                    std::int64_t timeoutSec, const fs::path& dir, const tools::EnvList& env,
                    const std::string& logDir);

// One line on a tool run and the exit code it stands for, first match
// winning: interrupted ("the run was interrupted", 3), timed out ("the tool
// was stopped after %s", 3), cancelled (3),
// never started ("the tool could not be started: " + first line, 3), else
// "%d error(s), %d warning(s), %d note(s)" with 1 for Error findings, 0 for
// exit code 0, and 1 otherwise, with "; failed: %d warning(s) are fatal"
// appended when warnings were parsed (and "; -Wno-fatal lets them pass" for
// Verilator's), else "; the tool exited non-zero without a parsed
// diagnostic".
std::pair<std::string, int> SummarizeToolRun(const diag::List& diags, const runner::Result& res);
// Notes on how a tool run ended, each when it applies: the exit code of a
// failed run, the start error, the time-out, the log file.
std::vector<std::string> ToolMessages(const runner::Result& res);

// ---- Compile ------------------------------------------------------------------

struct CompileRequest {
  std::string Backend;             // "iverilog" or "verilator" (the caller checks it)
  fs::path Dir;                    // absolute working folder; the build outputs go there
  // At least one source (the caller checks it); a relative path is relative
  // to Dir and goes on the command line as it is.
  std::vector<fs::path> Files;
  std::string Top;                 // empty: guessed for verilator, none for iverilog
  std::string ExtraArgs;           // the backend's extra argument text
  std::int64_t TimeoutSec = 0;     // 0 or less: no limit (also of the wait for the build folder)
  std::string LogDir;              // empty: no log file
  // The job's label and engine; empty: "compiling", and "compile" as engine.
  std::string JobLabel;
  std::string JobEngine;
  // Verilator: put the POSIX shell beside the program in front of the
  // build's PATH when none is on it (tools::POSIXShellStatus; Shell says
  // what was found).
  bool PosixShell = false;
  // Verilator: look at the tool chain before the build (the window logs what
  // it finds beside the build's output), not only after a failed one.
  bool CheckToolchainFirst = false;
};

struct CompileOutcome {
  hdl::TopGuess Guess;                 // verilator's guess when Top was empty
  std::string Top;                     // the top module used; empty when none
  std::optional<Error> CommandError;   // no command line (tool or make not found); nothing ran
  std::vector<std::string> Argv;       // the compiler's command line
  std::string Artifact;                // sim.vvp or the Verilator model
  // Verilator: the build folder could not be taken (its time limit passed
  // while another build held it, the run was interrupted, or it cannot be
  // made); nothing ran. ExitCode 3, Summary the error's text.
  std::optional<Error> BuildDirError;
  std::chrono::nanoseconds BuildDirWaited{0};  // how long another build held it
  tools::BuildDirCleanup Cleanup;      // what was cleared in obj_dir first (verilator)
  tools::ShellStatus Shell;            // with PosixShell: the shell folder put on PATH, its problems
  tools::EnvList Env;                  // the compiler's environment
  // The caller's cancel mark stopped the step before its job started
  // (while it waited for the build folder, too); nothing ran. ExitCode 3.
  bool Cancelled = false;
  std::optional<Error> StartError;     // the job could not be started (a runner's refusal)
  runner::Result Result;               // the compiler job; empty when nothing ran
  diag::List Diags;                    // findings in its output, sorted by location
  int ExitCode = 0;                    // 0 built, 1 findings or a failed build, 3 not usable
  std::string Summary;                 // SummarizeToolRun; empty when nothing ran
  std::vector<std::string> Notes;      // ToolMessages of the run
  // The run was clean (ExitCode 0) but the artifact is missing or empty.
  bool ArtifactMissing = false;
  // A Verilator build that failed, or left no artifact, explained: the link
  // or build advice and what the tool chain says about itself (also before
  // the build with CheckToolchainFirst).
  std::string Advice;
  std::optional<tools::VerilatorToolchainFindings> Toolchain;
};

// The build folder of a Verilator build below the working folder.
fs::path VerilatorBuildDir(const fs::path& dir);

// The compile's command line (tools::CompileCommand), with the top module
// guessed for verilator when the request names none. What Compile starts
// with; a front end that must refuse or show the command before any work
// calls it first.
struct CompilePlan {
  hdl::TopGuess Guess;  // verilator's guess when Top was empty
  std::string Top;      // the top module used; empty when none
  std::vector<std::string> Argv;
  std::string Artifact;  // sim.vvp or the Verilator model
};
Expected<CompilePlan> PlanCompile(const context::Context& ctx, const CompileRequest& req);

// Builds the design: the plan, a Verilator build folder taken for this
// build alone (tools::LockBuildDir, held until the compiler has ended; the
// wait counts against the time limit) and cleared of leftovers, the compile
// environment of the context (with the backend's configured entries), one
// compiler job, its findings parsed and judged.
CompileOutcome Compile(const context::Context& ctx, const CompileRequest& req, const Hooks& hooks = {});

// ---- Simulate -----------------------------------------------------------------

struct SimRequest {
  std::string Backend;                    // "iverilog" or "verilator" (the caller checks it)
  fs::path Dir;                           // absolute working folder holding the build
  std::vector<std::string> Plusargs;      // appended to the command line, each with a leading "+"
  fs::path ExpectVcd;                     // a waveform the run must write (absolute); empty: none
  std::vector<std::string> ExpectText;    // texts the output must hold
  std::vector<std::string> RejectText;    // texts it must not hold
  std::int64_t TimeoutSec = 0;            // 0 or less: no limit
  std::string LogDir;                     // empty: no log file
  // The job's label and engine; empty: "simulating", and "simulate" as engine.
  std::string JobLabel;
  std::string JobEngine;
};

// One reason for a verdict other than "passed", in the order they arose.
struct SimFinding {
  enum Kind {
    NotStarted,           // Text: the start error
    TimedOut,             // Number: the limit in seconds
    Cancelled,
    ExitCode,             // Number: the simulator's exit code
    OutputMarker,         // Text: the marker found ("$fatal", "fatal error", "error:", "assertion failed")
    ExpectedTextMissing,  // Text
    RejectedTextFound,    // Text
    WaveformNotWritten,   // Text: the expected file
    WaveformStale,        // the file is the one an earlier run left
    WaveformEmpty,        // it exists but holds nothing
    WaveformCause,        // Cause and SourceFiles: why, as the sources tell
    OtherWaveforms,       // Paths: the waveforms the run did leave
    Interrupted,          // the process was interrupted: nothing else was judged
  };
  Kind What = NotStarted;
  std::string Text;
  std::int64_t Number = 0;
  hdl::WaveformDiagnosis Cause;
  std::vector<std::string> Paths;
};

struct SimOutcome {
  std::optional<Error> CommandError;   // no command could be built; nothing ran
  std::string Model;                   // the program the command runs
  std::error_code ModelError;          // the model is missing (no_such_file_or_directory) or unreadable
  std::vector<std::string> Argv;       // what ran, plusargs included; empty when nothing ran
  // The caller's cancel mark stopped the step before its job started.
  bool Cancelled = false;
  std::optional<Error> StartError;     // the job could not be started (a runner's refusal)
  runner::Result Result;
  std::string Verdict = "passed";      // "passed", "failed", "error" or "interrupted"
  std::vector<SimFinding> Findings;
  std::string Vcd;                     // newest waveform in the folder after the run
  std::vector<std::string> Vcds;       // every waveform there, newest first
  int ExitCode = 0;                    // 0 passed, 1 failed, 3 error or interrupted
};

// The simulation's command line and its model, as Simulate checks them
// first: CommandError, Model, ModelError and Argv (plusargs included) of the
// outcome; Verdict "error" and ExitCode 3 when it cannot run.
SimOutcome PlanSimulate(const context::Context& ctx, const SimRequest& req);

// Runs the built model (tools::SimulateCommand) in the model environment of
// the context and judges it: the run's end, markers and texts in the output,
// and the expected waveform, which only counts when this run wrote it. A run
// ended by an interrupt is judged no further: its verdict is "interrupted".
SimOutcome Simulate(const context::Context& ctx, const SimRequest& req, const Hooks& hooks = {});

}  // namespace tarn::build
