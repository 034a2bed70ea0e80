// The compile and sim commands: options in, the core steps run, the outcome
// worded and reported.
#include "tarnctl/build.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "core/config/config.hpp"
#include "core/diag/json.hpp"
#include "core/platform/platform.hpp"
#include "core/runner/runner.hpp"
#include "core/textutil/textutil.hpp"
#include "core/tools/cmdline.hpp"
#include "tarnctl/cli.hpp"
#include "tarnctl/commands.hpp"
#include "tarnctl/problems.hpp"
#include "tarnctl/run.hpp"
#include "tarnctl/sources.hpp"
#include "tarnctl/text.hpp"

namespace tarn::ctl {

namespace {

using namespace std::chrono_literals;

// Builds the usage error for an unknown backend: it names both accepted values and quotes the
// value that was rejected, so an empty or padded value still shows up in the message.
std::string backendUsage(std::string_view backend) {
  return fmt::format("--backend expects {} or {}, got {}", "iverilog", "verilator", textutil::Quote(backend));
}

// Durations are rounded to whole milliseconds before formatting, so tool run times print without
// sub-millisecond digits.
std::string msText(std::chrono::nanoseconds d) { return textutil::DurationText(textutil::RoundDuration(d, 1ms)); }

// The notes on clearing obj_dir before a Verilator build.
void cleanupNotes(const tools::BuildDirCleanup& c, std::vector<std::string>& messages) {
  // All partial outputs removed before the build go into one note, joined with ", ".
  if (!c.RemovedOutputs.empty())
    messages.push_back("removed an incomplete " + textutil::Join(c.RemovedOutputs, ", ") +
                       " from a previous run so the build starts clean");
  // An empty StaleReason means obj_dir was not judged foreign, so there is nothing more to report.
  if (c.StaleReason.empty()) return;
  if (c.Removed) {
    messages.push_back("removed the build directory obj_dir: " + c.StaleReason +
                       " - it was produced on another computer, a clean build follows");
  } else {
    // RemoveError may be absent; then the note simply ends after the colon.
    messages.push_back("the build directory obj_dir does not belong here (" + c.StaleReason +
                       ") and could not be removed: " + (c.RemoveError ? c.RemoveError->text() : std::string()));
  }
}

// Why a Verilator build failed, as far as the tool chain can tell.
void verilatorNotes(const build::CompileOutcome& s, std::vector<std::string>& messages) {
  // Compile's own advice comes first; the tool-chain checks are added only when the outcome
  // carries a Toolchain report.
  if (!s.Advice.empty()) messages.push_back(s.Advice);
  if (!s.Toolchain) return;
  const auto& t = *s.Toolchain;
  if (!t.CxxProblem.empty()) messages.push_back("C++ tool chain: " + t.CxxProblem);
  if (!t.RuntimeProblem.empty()) messages.push_back("verilator runtime: " + t.RuntimeProblem);
  // Each library problem becomes its own note, while makefile issues are joined with "; " into a
  // single note with the repair command.
  for (const auto& line : t.DllProblems) messages.push_back("tool chain libraries: " + line);
  if (!t.MakefileIssues.empty())
    messages.push_back("verilated.mk: " + textutil::Join(t.MakefileIssues, "; ") +
                       " - run 'tarnctl toolchains --msys2 <dir> --git <dir>' to repair it");
}

}  // namespace

// ---- Time limits --------------------------------------------------------------

Expected<int64_t> timeoutSeconds(const Options& o) {
  // A missing --timeout takes kDefaultToolTimeoutSec, and a parse error is passed on unchanged.
  // Only the upper bound runner::kMaxTimeoutSec is checked here.
  auto v = o.intValue("--timeout", kDefaultToolTimeoutSec);
  if (!v) return std::unexpected(v.error());
  if (*v > runner::kMaxTimeoutSec)
    return failf("--timeout {} is too large (at most {} seconds)", *v, runner::kMaxTimeoutSec);
  return *v;
}

// ---- Shared by compile and sim -----------------------------------------------

std::string resolveBackend(Run& r, const Options& o) {
  // The order is the --backend option, trimmed and lowercased, then the config's Backend as
  // stored, then "iverilog". Callers check the result with config::IsBackend, so any unknown name
  // from either source becomes a usage error there.
  std::string b = textutil::ToLowerASCII(textutil::TrimSpace(o.str("--backend")));
  if (!b.empty()) return b;
  b = r.config().Backend;
  if (!b.empty()) return b;
  return "iverilog";
}

// Every --args value is scanned in order, and config::ArgsValueFor keeps only those meant for this
// backend. A later match replaces an earlier one. If the kept value trims to empty, it does not
// clear the arguments: the config's per-backend arguments are used instead.
std::string backendArgs(Run& r, const Options& o, std::string_view backend) {
  // The last value meant for this backend counts; one keyed for another
  // engine or backend is not.
  std::optional<std::string> last;
  if (auto it = o.values.find("--args"); it != o.values.end()) {
    for (const auto& v : it->second) {
      if (auto a = config::ArgsValueFor(v, backend)) last = std::move(a);
    }
  }
  if (last) {
    std::string a(textutil::TrimSpace(*last));
    if (!a.empty()) return a;
  }
  return std::string(textutil::TrimSpace(r.config().BackendArgsFor(backend)));
}

// Prefixes every line of text with "  | " so tool output stands apart in the text report. For
// example, "a\nb" becomes "  | a\n  | b". A trailing newline yields a final bare "  | " line, and
// empty text yields just "  | ".
std::string indent(std::string_view text) {
  std::string out;
  size_t start = 0;
  while (true) {
    auto nl = text.find('\n', start);
    // The newline goes before each line after the first, so the result never ends with an extra
    // separator.
    if (start > 0) out += '\n';
    out += "  | ";
    out += text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

// ---- Compile --------------------------------------------------------------------

std::pair<int, compileOutcome> compileOnce(Run& r, const Options& o, const fs::path& dir) {
  // The first value of the pair is nonzero only when the command must stop with that code and
  // print no report: an interrupt, a usage error, a source fault or all sources excluded. Zero
  // means oc holds a report, and oc.exitCode carries the outcome. The checks run in a fixed order:
  // interrupt, then backend name, then timeout.
  compileOutcome oc;
  oc.backend = resolveBackend(r, o);
  oc.dir = dir.string();
  // Interrupted while the tools were looked for: what was found says nothing.
  if (r.interruptSignal() != 0) return {r.interruptedExit(), std::move(oc)};
  if (!config::IsBackend(oc.backend)) return {usageError(r, backendUsage(oc.backend)), std::move(oc)};

  auto limit = timeoutSeconds(o);
  if (!limit) return {usageError(r, limit.error()), std::move(oc)};

  auto sel = selectSources(r, o, dir);
  // "compile" also when verify runs this step.
  if (sel.Err) {
    r.errf("tarnctl compile: {}\n", sel.Err->text());
    // The exit code for a bad source selection comes from sourceFaultCode and is returned both as
    // the stop code and in oc.
    oc.exitCode = sourceFaultCode(sel);
    return {oc.exitCode, std::move(oc)};
  }
  // A compiler started without a source builds nothing worth a report.
  if (sel.AllExcluded()) {
    r.errf("tarnctl compile: {}\n", kAllExcluded);
    oc.exitCode = kExitTool;
    return {kExitTool, std::move(oc)};
  }
  // The chosen files are kept as strings for the report, separately from the paths handed to the
  // compiler.
  for (const auto& f : sel.Files) oc.files.push_back(f.string());

  build::CompileRequest req;
  req.Backend = oc.backend;
  req.Dir = dir;
  req.Files = sel.Files;
  req.Top = o.str("--top");
  req.ExtraArgs = backendArgs(r, o, oc.backend);
  req.TimeoutSec = *limit;
  req.LogDir = o.str("--log");
  // The build folder path is worked out before Compile so that the wait hook and the later wait
  // note can both name it.
  const fs::path buildDir = build::VerilatorBuildDir(dir);
  build::Hooks hooks;
  // The hook captures r and buildDir by reference, so it is only valid while compileOnce is
  // running. A limit of zero or less prints no bound in the message.
  hooks.OnBuildDirWait = [&r, &buildDir, limitSec = *limit] {
    // Said even under --quiet: it explains a run that seems to hang.
    r.errf("tarnctl compile: the build folder {} is in use by another build; waiting for it{}\n",
           buildDir.string(), limitSec > 0 ? fmt::format(" (at most {}s)", limitSec) : std::string());
  };
  build::CompileOutcome s = build::Compile(r.ctx(), req, hooks);

  // The guessed top module and the reason for the guess go to standard error, unless --quiet is
  // set.
  if (s.Guess.Found && !r.quiet()) r.errf("top module: {} ({})\n", s.Guess.Name, s.Guess.Reason);
  oc.top = s.Top;
  // A command error still returns 0 so the caller prints a report. Argv, result and summary are
  // not copied in this case, so the report shows an empty command line and summary.
  if (s.CommandError) {
    r.errf("tarnctl compile: {}\n", s.CommandError->text());
    oc.exitCode = s.ExitCode;
    return {0, std::move(oc)};
  }
  if (s.BuildDirError) {
    // Nothing was built: the folder stayed taken, or the run was interrupted
    // before the build began (the dispatcher says that on standard error).
    oc.argv = std::move(s.Argv);
    oc.artifact = std::move(s.Artifact);
    // An interrupt is reported with the Run's own wording and exit code rather than the
    // BuildDirError text.
    if (runner::IsInterrupted(*s.BuildDirError)) {
      oc.exitCode = r.interruptedExit();
      oc.summary = "the run was " + r.interruptedText();
    } else {
      r.errf("tarnctl compile: {}\n", s.BuildDirError->text());
      oc.exitCode = s.ExitCode;
      oc.summary = std::move(s.Summary);
    }
    return {0, std::move(oc)};
  }
  // The log path is stored on the Run, and both report writers read it from there.
  if (!s.Result.LogPath.empty()) r.loggedTo = s.Result.LogPath;
  oc.argv = std::move(s.Argv);
  oc.artifact = std::move(s.Artifact);
  oc.result = std::move(s.Result);
  oc.diags = std::move(s.Diags);
  oc.exitCode = s.ExitCode;
  oc.summary = std::move(s.Summary);
  // The wait is rounded to whole seconds; a build that never waited adds no note.
  if (s.BuildDirWaited > 0ns) {
    oc.messages.push_back("waited " + textutil::DurationText(textutil::RoundDuration(s.BuildDirWaited, 1s)) +
                          " for another build in " + buildDir.string() + " to finish");
  }
  // Notes are kept in a fixed order: the wait, the obj_dir cleanup, Compile's own notes, and then
  // the tool-chain diagnosis only if the build failed.
  cleanupNotes(s.Cleanup, oc.messages);
  for (auto& m : s.Notes) oc.messages.push_back(std::move(m));
  // A clean run that left no model is the report's "artifact" line to tell.
  if (s.ExitCode != 0) verilatorNotes(s, oc.messages);
  // An interrupted tool run overrides the exit code and summary set above, whatever the tool
  // returned.
  if (oc.result.Interrupted) {
    oc.exitCode = r.interruptedExit();
    oc.summary = "the run was " + r.interruptedText();
  }
  return {0, std::move(oc)};
}

Json compileReportJSON(Run& r, const compileOutcome& oc) {
  // The envelope is marked successful only for exit code 0. Optional keys such as files, top,
  // artifact, logTo and messages appear only when they are non-empty. toolExitCode is always
  // written, even when oc.result was never filled.
  Json j = r.envelope(oc.exitCode == 0, oc.exitCode);
  j["backend"] = oc.backend;
  j["dir"] = oc.dir;
  if (!oc.files.empty()) j["files"] = oc.files;
  if (!oc.top.empty()) j["top"] = oc.top;
  j["commandLine"] = tools::CommandLine(oc.argv);
  j["toolExitCode"] = oc.result.ExitCode;
  if (oc.result.TimedOut) j["timedOut"] = true;
  if (!oc.artifact.empty()) j["artifact"] = oc.artifact;
  j["problems"] = diag::ProblemsJson(oc.diags);
  j["summary"] = oc.summary;
  // The JSON report keeps the last 40 lines of output, while the text report shows 30.
  if (auto t = tail(oc.result.Output, 40); !t.empty()) j["outputTail"] = t;
  if (!r.loggedTo.empty()) j["logTo"] = r.loggedTo;
  if (!oc.messages.empty()) j["messages"] = oc.messages;
  return j;
}

int cmdCompile(Run& r, const Options& o) {
  auto dir = absDir(o);
  // A --dir that cannot be resolved is a usage error, reported before any compile step runs.
  if (!dir) return usageError(r, dir.error());
  auto [code, oc] = compileOnce(r, o, *dir);
  // A nonzero code from compileOnce ends the command at once, with no report in either format.
  if (code != 0) return code;

  // With --json, the JSON report replaces all of the text lines below.
  if (r.json()) return encodeOrTool(r.emitJSON(compileReportJSON(r, oc)), oc.exitCode);

  r.logf("backend   : {}", oc.backend);
  r.logf("directory : {}", oc.dir);
  r.logf("files     : {}", oc.files.size());
  if (!oc.top.empty()) r.logf("top       : {}", oc.top);
  r.logf("command   : {}", tools::CommandLine(oc.argv));
  r.logf("exit      : {} in {}", oc.result.ExitCode, msText(oc.result.Duration));
  // The artifact size is shown only after a successful tool run; if the size cannot be read, the
  // line is skipped without an error.
  if (oc.result.OK() && !oc.artifact.empty()) {
    std::error_code ec;
    auto size = fs::file_size(oc.artifact, ec);
    if (!ec) r.logf("artifact  : {} ({} bytes)", oc.artifact, size);
  }
  // compile has no --max: its JSON report holds every finding.
  printProblems(r, oc.diags, 50, "--json lists them all");
  r.logf("total     : {}", oc.summary);
  for (const auto& m : oc.messages) r.logIndented("note      : ", m);
  // The output tail appears when the tool exited nonzero or could not be run at all.
  if (oc.result.ExitCode != 0 || oc.result.Err) r.logf("output    :\n{}", indent(tail(oc.result.Output, 30)));
  if (!r.loggedTo.empty()) r.logf("raw output: {}", r.loggedTo);
  return oc.exitCode;
}

// ---- Simulate -------------------------------------------------------------------

namespace {

// Maps the waveform diagnosis to one note, which may span several lines; continuation lines start
// with two spaces so they line up under logIndented. A Cause value outside the listed cases yields
// no note.
std::vector<std::string> causeNotes(const hdl::WaveformDiagnosis& d, const fs::path& dir) {
  switch (d.Cause) {
    case hdl::WaveformCause::UntracedModel:
      return {"the model was built without tracing and verilator ignored the dump calls.\n"
              "  'tarnctl compile' and 'tarnctl verify' always pass --trace, so this model came from a build\n"
              "  made another way - build it again with tarnctl"};
    case hdl::WaveformCause::NoSources:
      return {dir.string() + " holds no Verilog source that could ask for a dump"};
    case hdl::WaveformCause::NoDumpCalls:
      return {fmt::format(
          "none of the {} source file(s) here calls $dumpfile or $dumpvars, so nothing asked for a waveform:\n"
          "  a bench has to ask -  initial begin $dumpfile(\"wave.vcd\"); $dumpvars(0, <top module>); end",
          d.SourceFiles)};
    case hdl::WaveformCause::DumpfileOnly:
      return {"$dumpfile is called but $dumpvars is not; the file is opened when $dumpvars runs"};
    case hdl::WaveformCause::DumpvarsOnly:
      return {"$dumpvars is called but no $dumpfile names the file to write"};
    case hdl::WaveformCause::DumpCallsFound:
      return {"the sources do ask for a dump, so check the build: a model compiled without --trace ignores those "
              "calls silently"};
  }
  return {};
}

// With a single waveform, only its file name is suggested; for example, "out/run.vcd" gives
// "--expect-vcd run.vcd". With several, every path is listed exactly as given. With none, there is
// no note.
std::vector<std::string> otherWaveformNotes(const std::vector<std::string>& vcds) {
  if (vcds.size() == 1) {
    std::string name = fs::path(vcds[0]).filename().string();
    return {"the run did write a waveform under another name: " + name +
            "\n  use that name if it is the waveform you meant -  --expect-vcd " + name};
  }
  if (vcds.size() > 1) {
    return {"the run did leave these waveforms: " + textutil::Join(vcds, ", ") +
            "\n  pass the one you meant to --expect-vcd"};
  }
  return {};
}

// The note when the model to run is missing or unreadable.
std::string missingModelNote(const std::string& backend, const fs::path& dir, const std::string& model,
                             const std::error_code& ec) {
  // The noun depends on the backend: verilator runs a "model", and any other backend runs
  // "sim.vvp".
  std::string note = "there is no " + std::string(backend == "verilator" ? "model" : "sim.vvp") +
                     " to run: " + model + " does not exist";
  // Any error other than a missing file gets the system's message and no hint, since building
  // again would not help.
  if (ec != std::errc::no_such_file_or_directory) return note + ": " + ec.message();
  std::error_code cwdErr;
  std::string cwd = fs::current_path(cwdErr).string();
  // If the working directory cannot be read, an empty cwd is handed to RelForCmd.
  if (cwdErr) cwd.clear();
  auto dirs = hdl::ModelDirs(dir);
  // Only the first folder that hdl::ModelDirs finds is suggested. With none found, the hint gives
  // the compile command for the same --dir instead.
  if (!dirs.empty()) {
    std::string rel = tools::RelForCmd(cwd, dirs.front());
    note += "\n  a model was built in " + rel + " - if that is the design, point sim at it:\n" +
            "  tarnctl sim --dir " + rel + " --backend " + backend;
  } else {
    note += "\n  sim only runs what a compile step already built - build it first, with the same --dir:\n"
            "  tarnctl compile --dir " +
            tools::RelForCmd(cwd, dir.string()) + " --backend " + backend + " --top <module>";
  }
  return note;
}

void findingNotes(const build::SimFinding& f, const fs::path& dir, std::vector<std::string>& out) {
  using K = build::SimFinding;
  switch (f.What) {
    // Each finding kind maps to a fixed sentence. The waveform cause and other-waveform findings
    // expand through the helpers above and may add several notes.
    case K::NotStarted: out.push_back("the simulator could not be started: " + f.Text); break;
    case K::TimedOut: out.push_back(fmt::format("the simulation did not finish within {}s", f.Number)); break;
    case K::Cancelled: out.push_back("the simulation was cancelled"); break;
    case K::ExitCode: out.push_back(fmt::format("the simulator exited with code {}", f.Number)); break;
    case K::OutputMarker: out.push_back("the simulator output contains " + f.Text); break;
    case K::ExpectedTextMissing: out.push_back("expected text not found in the output: " + f.Text); break;
    case K::RejectedTextFound: out.push_back("the output contains " + f.Text + ", which --reject-text forbids"); break;
    case K::WaveformNotWritten: out.push_back("the expected waveform was not written: " + f.Text); break;
    case K::WaveformStale: out.push_back("the file is left from an earlier run: this run did not change it"); break;
    case K::WaveformEmpty:
      out.push_back("the file exists but is empty, so the dump started and was cut short");
      break;
    case K::WaveformCause:
      for (auto& n : causeNotes(f.Cause, dir)) out.push_back(std::move(n));
      break;
    case K::OtherWaveforms:
      for (auto& n : otherWaveformNotes(f.Paths)) out.push_back(std::move(n));
      break;
    case K::Interrupted:
      out.push_back("the simulation was interrupted and stopped");
      break;
  }
}

}  // namespace

// Combines the cause of a missing waveform, which hdl::DiagnoseMissingWaveform reads from dir and
// the run output, with notes on any other waveforms found. The cause note always comes first.
std::vector<std::string> waveformAdvice(const fs::path& dir, std::string_view output,
                                        const std::vector<std::string>& vcds) {
  auto notes = causeNotes(hdl::DiagnoseMissingWaveform(dir, output), dir);
  for (auto& n : otherWaveformNotes(vcds)) notes.push_back(std::move(n));
  return notes;
}

// Returns the pair the same way compileOnce does. Here, though, --timeout is checked before the
// backend name, so a bad timeout is reported first.
std::pair<int, simOutcome> simOnce(Run& r, const Options& o, const fs::path& dir) {
  simOutcome oc;
  oc.backend = resolveBackend(r, o);
  oc.dir = dir.string();
  if (r.interruptSignal() != 0) return {r.interruptedExit(), std::move(oc)};

  auto limit = timeoutSeconds(o);
  if (!limit) return {usageError(r, limit.error()), std::move(oc)};
  if (!config::IsBackend(oc.backend)) return {usageError(r, backendUsage(oc.backend)), std::move(oc)};

  build::SimRequest req;
  req.Backend = oc.backend;
  req.Dir = dir;
  req.Plusargs = o.list("--plusargs");
  // A relative --expect-vcd is resolved against the design directory, not the working directory;
  // for example, "wave.vcd" with dir /p becomes /p/wave.vcd.
  if (std::string v(textutil::TrimSpace(o.str("--expect-vcd"))); !v.empty()) {
    req.ExpectVcd = fs::path(v);
    if (req.ExpectVcd.is_relative()) req.ExpectVcd = dir / req.ExpectVcd;
  }
  req.ExpectText = o.list("--expect-text");
  req.RejectText = o.list("--reject-text");
  req.TimeoutSec = *limit;
  req.LogDir = o.str("--log");
  build::SimOutcome s = build::Simulate(r.ctx(), req);

  oc.verdict = s.Verdict;
  oc.exitCode = s.ExitCode;
  // The command error goes both to standard error and into the report's messages. Returning 0
  // still lets the caller print a report, using the exit code from Simulate.
  if (s.CommandError) {
    r.errf("tarnctl sim: {}\n", s.CommandError->text());
    oc.messages.push_back(s.CommandError->text());
    return {0, std::move(oc)};
  }
  if (s.ModelError) {
    std::string note = missingModelNote(oc.backend, dir, s.Model, s.ModelError);
    // Only the first line of the note goes to standard error; the full note with its hint goes
    // into the report messages.
    r.errf("tarnctl sim: {}\n", textutil::FirstLine(note));
    oc.messages.push_back(std::move(note));
    return {0, std::move(oc)};
  }
  if (!s.Result.LogPath.empty()) r.loggedTo = s.Result.LogPath;
  oc.argv = std::move(s.Argv);
  oc.result = std::move(s.Result);
  oc.vcd = std::move(s.Vcd);
  oc.vcds = std::move(s.Vcds);
  for (const auto& f : s.Findings) {
    // Interrupted findings use the Run's wording for the signal instead of findingNotes' fixed
    // text.
    if (f.What == build::SimFinding::Interrupted) {
      oc.messages.push_back("the simulation was " + r.interruptedText() + " and stopped");
    } else {
      findingNotes(f, dir, oc.messages);
    }
  }
  // The verdict string "interrupted" replaces Simulate's exit code with the Run's interrupted exit
  // code.
  if (oc.verdict == "interrupted") oc.exitCode = r.interruptedExit();
  return {0, std::move(oc)};
}

Json simReportJSON(Run& r, const simOutcome& oc) {
  Json j = r.envelope(oc.exitCode == 0, oc.exitCode);
  j["backend"] = oc.backend;
  j["dir"] = oc.dir;
  j["commandLine"] = tools::CommandLine(oc.argv);
  j["toolExitCode"] = oc.result.ExitCode;
  if (oc.result.TimedOut) j["timedOut"] = true;
  // Simulation collects no compiler findings, so problems is written as null rather than left out.
  // summary and verdict carry the same string, and up to 60 output lines are kept.
  j["problems"] = nullptr;
  j["summary"] = oc.verdict;
  if (auto t = tail(oc.result.Output, 60); !t.empty()) j["outputTail"] = t;
  if (!r.loggedTo.empty()) j["logTo"] = r.loggedTo;
  j["verdict"] = oc.verdict;
  if (!oc.vcd.empty()) j["vcd"] = oc.vcd;
  if (!oc.vcds.empty()) j["vcds"] = oc.vcds;
  if (!oc.messages.empty()) j["messages"] = oc.messages;
  return j;
}

int cmdSim(Run& r, const Options& o) {
  auto dir = absDir(o);
  if (!dir) return usageError(r, dir.error());
  auto [code, oc] = simOnce(r, o, *dir);
  if (code != 0) return code;

  if (r.json()) return encodeOrTool(r.emitJSON(simReportJSON(r, oc)), oc.exitCode);

  r.logf("backend   : {}", oc.backend);
  r.logf("directory : {}", oc.dir);
  r.logf("command   : {}", tools::CommandLine(oc.argv));
  r.logf("exit      : {} in {}", oc.result.ExitCode, msText(oc.result.Duration));
  if (!oc.vcd.empty()) r.logf("waveform  : {}", oc.vcd);
  for (const auto& m : oc.messages) r.logIndented("note      : ", m);
  // The output tail is shown for every verdict other than "passed", including when the run was
  // interrupted.
  if (oc.verdict != "passed") r.logf("output    :\n{}", indent(tail(oc.result.Output, 30)));
  if (!r.loggedTo.empty()) r.logf("raw output: {}", r.loggedTo);
  r.logf("verdict   : {}", oc.verdict);
  // Exit code 1 means the simulation ran but failed, and this extra line goes to standard error
  // even when the report is printed as text.
  if (oc.exitCode == 1) r.err("tarnctl sim: the simulation did not pass\n");
  return oc.exitCode;
}

}  // namespace tarn::ctl
