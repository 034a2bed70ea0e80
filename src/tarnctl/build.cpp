// The compile and sim commands and what they share.
#include "tarnctl/build.hpp"

#include <algorithm>
#include <cstdio>
#include <system_error>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <fmt/format.h>

#include "core/config/config.hpp"
#include "core/diag/parse.hpp"
#include "core/hdl/dumpcalls.hpp"
#include "core/hdl/hdl.hpp"
#include "core/platform/platform.hpp"
#include "core/textutil/textutil.hpp"
#include "core/tools/advice.hpp"
#include "core/tools/cmdline.hpp"
#include "core/tools/cxxprobe.hpp"
#include "core/tools/pe.hpp"
#include "core/tools/shell.hpp"
#include "core/tools/toolchain_dirs.hpp"
#include "core/tools/verilated_mk.hpp"
#include "tarnctl/commands.hpp"
#include "tarnctl/problems.hpp"
#include "tarnctl/run.hpp"
#include "tarnctl/sources.hpp"
#include "tarnctl/text.hpp"

namespace tarn::ctl {

namespace {

using namespace std::chrono_literals;

void warnStderr(std::string_view s) { (void)std::fwrite(s.data(), 1, s.size(), stderr); }

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool contains(std::string_view hay, std::string_view needle) {
  return hay.find(needle) != std::string_view::npos;
}

std::string backendUsage(std::string_view backend) {
  return fmt::format("--backend expects {} or {}, got {}", "iverilog", "verilator", goQuote(backend));
}

bool validBackend(std::string_view b) { return b == "iverilog" || b == "verilator"; }

std::string joinStrings(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

}  // namespace

// ---- Duration text ----------------------------------------------------------

std::chrono::nanoseconds roundDuration(std::chrono::nanoseconds d, std::chrono::nanoseconds unit) {
  if (unit.count() <= 0) return d;
  int64_t n = d.count();
  int64_t u = unit.count();
  int64_t q = n / u;
  int64_t r = n % u;
  // Halves away from zero, without overflowing at the ends of the range.
  if (r < 0) r = -r;
  if (r >= u - r) q += n < 0 ? -1 : 1;
  return std::chrono::nanoseconds(q * u);
}

std::string durationText(std::chrono::nanoseconds d) {
  return textutil::FormatDuration(std::chrono::duration_cast<std::chrono::milliseconds>(d));
}

// ---- Time limits --------------------------------------------------------------

Expected<int64_t> timeoutSeconds(const Options& o) {
  auto v = o.intValue("--timeout", kDefaultToolTimeoutSec);
  if (!v) return std::unexpected(v.error());
  if (*v > kMaxTimeoutSec) return failf("--timeout {} is too large (at most {} seconds)", *v, kMaxTimeoutSec);
  return *v;
}

// ---- Shared by compile and sim -----------------------------------------------

std::string resolveBackend(Run& r, const Options& o) {
  std::string b = lower(trimSpace(o.str("--backend")));
  if (!b.empty()) return b;
  b = r.config().Backend;
  if (!b.empty()) return b;
  return "iverilog";
}

std::string backendArgs(Run& r, const Options& o, std::string_view backend) {
  std::string a(trimSpace(o.str("--args")));
  if (!a.empty()) return a;
  return std::string(trimSpace(r.config().BackendArgsFor(backend)));
}

runner::Result runTool(Run& r, std::string_view kind, std::string_view label,
                       const std::vector<std::string>& argv, int64_t timeoutSec, const fs::path& dir,
                       const tools::EnvList& env, const std::string& logDir) {
  runner::Job job;
  job.Kind = std::string(kind);
  job.Engine = std::string(kind);
  job.Label = std::string(label);
  job.Argv = argv;
  job.Dir = dir.string();
  // A limit past what the clock can add is no limit anyone can wait for;
  // callers refuse such values, this only keeps the sum from wrapping.
  int64_t secs = std::min(timeoutSec, kMaxTimeoutSec);
  job.Timeout = secs > 0 ? std::chrono::nanoseconds(std::chrono::seconds(secs)) : 0ns;
  job.Env = env;
  job.LogDir = logDir;

  runner::Options ro;
  ro.ForwardSignals = true;  // Ctrl-C ends the tool too, not just us
  auto exec = runner::New(ro);
  auto res = exec->RunJob(job);
  if (!res) {
    runner::Result failed;
    failed.Kind = job.Kind;
    failed.Argv = job.Argv;
    failed.Dir = job.Dir;
    failed.Err = res.error();
    return failed;
  }
  if (!res->LogPath.empty()) r.loggedTo = res->LogPath;
  return std::move(*res);
}

std::pair<std::string, int> summarizeToolRun(const diag::List& diags, const runner::Result& res) {
  if (res.TimedOut)
    return {"the tool was stopped after " + durationText(roundDuration(res.Duration, 1s)), 3};
  if (res.Cancelled) return {"the run was cancelled", 3};
  if (res.Err && res.ExitCode == 0) return {"the tool could not be started: " + firstLine(res.Err->text()), 3};
  auto c = diag::Counts(diags);
  std::string text = fmt::format("{} error(s), {} warning(s), {} note(s)", c.errors, c.warnings, c.others);
  if (c.errors > 0) return {text, 1};
  if (res.ExitCode == 0) return {text, 0};
  return {text + "; the tool exited non-zero without a parsed diagnostic", 1};
}

std::vector<std::string> toolMessages(const runner::Result& res) {
  std::vector<std::string> out;
  if (res.Err && res.ExitCode != 0) out.push_back(fmt::format("the tool exited with code {}", res.ExitCode));
  if (res.Err && res.ExitCode == 0) out.push_back("the tool could not be started: " + res.Err->text());
  if (res.TimedOut) out.push_back("stopped after " + durationText(roundDuration(res.Duration, 1s)));
  if (!res.LogPath.empty()) out.push_back("raw output: " + res.LogPath);
  return out;
}

std::string indent(std::string_view text) {
  std::string out;
  size_t start = 0;
  while (true) {
    auto nl = text.find('\n', start);
    if (start > 0) out += '\n';
    out += "  | ";
    out += text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

// ---- Compile --------------------------------------------------------------------

namespace {

// Empty generated sources and folders made on another computer are cleared
// before a Verilator build; each action leaves a note.
void prepareVerilatorBuildDir(const fs::path& buildDir, std::vector<std::string>& messages) {
  auto removed = tools::RemoveEmptyIncluderOutputs(buildDir.string());
  if (!removed.empty())
    messages.push_back("removed an incomplete " + joinStrings(removed, ", ") +
                       " from a previous run so the build starts clean");
  std::string reason = tools::StaleBuildDirReason(buildDir.string());
  if (reason.empty()) return;
  std::error_code ec;
  fs::remove_all(buildDir, ec);
  if (!ec) {
    messages.push_back("removed the build directory obj_dir: " + reason +
                       " - it was produced on another computer, a clean build follows");
  } else {
    messages.push_back("the build directory obj_dir does not belong here (" + reason +
                       ") and could not be removed: " + ec.message());
  }
}

// Why a Verilator build failed, as far as the tool chain can tell.
void explainVerilatorFailure(Run& r, const tools::Set& set, const fs::path& buildDir,
                             const std::string& output, const tools::EnvList& env,
                             std::vector<std::string>& messages) {
  std::string advice = tools::ExplainLinkFailure(output, buildDir.string());
  if (advice.empty()) advice = tools::ExplainBuildFailure("verilator", output);
  if (!advice.empty()) messages.push_back(advice);

  const std::string cxx = set.Get("gxx").Path;
  const std::string root = tools::VerilatorRoot(set.Get("verilator").Path);
  if (auto p = tools::CppToolchainProblemEnv(cxx, env); !p.empty()) messages.push_back("C++ tool chain: " + p);
  if (auto p = tools::VerilatorRuntimeProblem(cxx, root, env); !p.empty())
    messages.push_back("verilator runtime: " + p);
  for (const auto& line :
       tools::ToolchainDllProblems(cxx, tools::BuildPathDirsForExport(cxx, tools::MsysRoots())))
    messages.push_back("tool chain libraries: " + line);
  auto issues = tools::VerilatedMakefileIssues(root, tools::FindPosixShell(r.exeDir().string()));
  if (!issues.empty())
    messages.push_back("verilated.mk: " + joinStrings(issues, "; ") +
                       " - run 'tarnctl toolchains --msys2 <dir> --git <dir>' to repair it");
}

}  // namespace

std::pair<int, compileOutcome> compileOnce(Run& r, const Options& o, const fs::path& dir,
                                           const tools::Set& set) {
  compileOutcome oc;
  oc.backend = resolveBackend(r, o);
  oc.dir = dir.string();
  if (!validBackend(oc.backend)) return {usageError(r, backendUsage(oc.backend)), std::move(oc)};

  auto limit = timeoutSeconds(o);
  if (!limit) return {usageError(r, limit.error()), std::move(oc)};

  auto collected = collectFiles(o, dir, warnStderr);
  if (collected.error) {
    // "compile" also when verify runs this step.
    r.errf("tarnctl compile: {}\n", collected.error->text());
    oc.exitCode = collected.exitCode;
    return {collected.exitCode, std::move(oc)};
  }
  auto files = filterExcluded(collected.files, o.list("--exclude"), dir);
  for (const auto& f : files) oc.files.push_back(f.string());

  oc.top = o.str("--top");
  if (oc.top.empty() && oc.backend == "verilator") {
    auto guess = hdl::GuessTop(files);
    if (guess.Found) {
      oc.top = guess.Name;
      if (!r.quiet()) r.errf("top module: {} ({})\n", guess.Name, guess.Reason);
    }
  }

  std::string extra = backendArgs(r, o, oc.backend);
  auto line = tools::CompileCommand(oc.backend, &set, oc.files, oc.dir, oc.top, extra);
  if (!line) {
    r.errf("tarnctl compile: {}\n", line.error().text());
    oc.exitCode = 3;
    return {0, std::move(oc)};
  }
  oc.argv = line->Argv;
  oc.artifact = line->Output;

  const fs::path buildDir = dir / "obj_dir";
  if (oc.backend == "verilator") prepareVerilatorBuildDir(buildDir, oc.messages);

  tools::EnvList env = r.ctx().CompileEnv(oc.backend);

  oc.result = runTool(r, "compile", "compiling", oc.argv, *limit, dir, env, o.str("--log"));

  oc.diags = diag::Parse(oc.backend, oc.result.Output, dir, "");
  diag::SortByLocation(oc.diags);

  std::tie(oc.summary, oc.exitCode) = summarizeToolRun(oc.diags, oc.result);
  for (auto& m : toolMessages(oc.result)) oc.messages.push_back(std::move(m));

  if (oc.backend == "verilator" && oc.exitCode != 0)
    explainVerilatorFailure(r, set, buildDir, oc.result.Output, env, oc.messages);
  return {0, std::move(oc)};
}

Json compileReportJSON(Run& r, const compileOutcome& oc) {
  Json j = r.envelope(oc.exitCode == 0, oc.exitCode);
  j["backend"] = oc.backend;
  j["dir"] = oc.dir;
  if (!oc.files.empty()) j["files"] = oc.files;
  if (!oc.top.empty()) j["top"] = oc.top;
  j["commandLine"] = tools::CommandLine(oc.argv);
  j["toolExitCode"] = oc.result.ExitCode;
  if (oc.result.TimedOut) j["timedOut"] = true;
  if (!oc.artifact.empty()) j["artifact"] = oc.artifact;
  j["problems"] = problemsFrom(oc.diags);
  j["summary"] = oc.summary;
  if (auto t = tail(oc.result.Output, 40); !t.empty()) j["outputTail"] = t;
  if (!r.loggedTo.empty()) j["logTo"] = r.loggedTo;
  if (!oc.messages.empty()) j["messages"] = oc.messages;
  return j;
}

int cmdCompile(Run& r, const Options& o) {
  auto dir = absDir(o);
  if (!dir) return usageError(r, dir.error());
  const auto& set = r.tools();
  auto [code, oc] = compileOnce(r, o, *dir, set);
  if (code != 0) return code;

  if (r.json()) return encodeOrTool(r.emitJSON(compileReportJSON(r, oc)), oc.exitCode);

  r.logf("backend   : {}", oc.backend);
  r.logf("directory : {}", oc.dir);
  r.logf("files     : {}", oc.files.size());
  if (!oc.top.empty()) r.logf("top       : {}", oc.top);
  r.logf("command   : {}", tools::CommandLine(oc.argv));
  r.logf("exit      : {} in {}", oc.result.ExitCode, durationText(roundDuration(oc.result.Duration, 1ms)));
  if (oc.result.OK() && !oc.artifact.empty()) {
    std::error_code ec;
    auto size = fs::file_size(oc.artifact, ec);
    if (!ec) r.logf("artifact  : {} ({} bytes)", oc.artifact, size);
  }
  printProblems(r, oc.diags, 50);
  r.logf("total     : {}", oc.summary);
  for (const auto& m : oc.messages) r.logIndented("note      : ", m);
  if (oc.result.ExitCode != 0 || oc.result.Err) r.logf("output    :\n{}", indent(tail(oc.result.Output, 30)));
  if (!r.loggedTo.empty()) r.logf("raw output: {}", r.loggedTo);
  return oc.exitCode;
}

// ---- Simulate -------------------------------------------------------------------

fileSnapshot snapshotFile(const fs::path& p) {
  fileSnapshot s;
#ifndef _WIN32
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return s;
  s.exists = true;
  s.size = static_cast<int64_t>(st.st_size);
  s.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  s.ctimeNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
  s.dev = static_cast<uint64_t>(st.st_dev);
  s.ino = static_cast<uint64_t>(st.st_ino);
#else
  // No inode here: the write time (100 ns steps) and the size tell.
  std::error_code ec;
  auto st = fs::status(p, ec);
  if (ec || !fs::exists(st)) return s;
  s.exists = true;
  auto size = fs::file_size(p, ec);
  s.size = ec ? -1 : static_cast<int64_t>(size);
  auto t = fs::last_write_time(p, ec);
  s.mtimeNs = ec ? 0 : static_cast<int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
#endif
  return s;
}

std::vector<std::string> modelDirs(const fs::path& dir) {
  struct found {
    std::string dir;
    int64_t mod = 0;
  };
  std::vector<found> hits;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return {};
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code e2;
    if (!it->is_directory(e2) || e2) continue;
    const fs::path sub = it->path();
    if (hdl::IsSkipDir(sub.filename().string())) continue;
    for (const fs::path& cand : {sub / "obj_dir" / "simV.exe", sub / "obj_dir" / "simV", sub / "sim.vvp"}) {
      std::error_code e3;
      if (!fs::exists(cand, e3) || e3) continue;
      auto t = fs::last_write_time(cand, e3);
      int64_t ns =
          e3 ? 0 : std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
      hits.push_back({sub.string(), ns});
      break;
    }
  }
  std::stable_sort(hits.begin(), hits.end(), [](const found& a, const found& b) { return a.mod > b.mod; });
  std::vector<std::string> out;
  for (auto& h : hits) out.push_back(std::move(h.dir));
  return out;
}

std::vector<std::string> waveformAdvice(const fs::path& dir, std::string_view output,
                                        const std::vector<std::string>& vcds) {
  std::vector<std::string> notes;
  if (contains(lower(output), "ignored, as verilated without")) {
    notes.push_back(
        "the model was built without tracing and verilator ignored the dump calls.\n"
        "  'tarnctl compile' and 'tarnctl verify' always pass --trace, so this model came from a build\n"
        "  made another way - build it again with tarnctl");
  } else {
    auto scan = hdl::DumpCalls(dir);
    if (scan.Files == 0) {
      notes.push_back(dir.string() + " holds no Verilog source that could ask for a dump");
    } else if (!scan.Dumpfile && !scan.Dumpvars) {
      notes.push_back(fmt::format(
          "none of the {} source file(s) here calls $dumpfile or $dumpvars, so nothing asked for a waveform:\n"
          "  a bench has to ask -  initial begin $dumpfile(\"wave.vcd\"); $dumpvars(0, <top module>); end",
          scan.Files));
    } else if (scan.Dumpfile && !scan.Dumpvars) {
      notes.push_back("$dumpfile is called but $dumpvars is not; the file is opened when $dumpvars runs");
    } else if (!scan.Dumpfile && scan.Dumpvars) {
      notes.push_back("$dumpvars is called but no $dumpfile names the file to write");
    } else {
      notes.push_back(
          "the sources do ask for a dump, so check the build: a model compiled without --trace ignores those "
          "calls silently");
    }
  }
  if (vcds.size() == 1) {
    std::string name = fs::path(vcds[0]).filename().string();
    notes.push_back("the run did write a waveform under another name: " + name +
                    "\n  use that name if it is the waveform you meant -  --expect-vcd " + name);
  } else if (vcds.size() > 1) {
    notes.push_back("the run did leave these waveforms: " + joinStrings(vcds, ", ") +
                    "\n  pass the one you meant to --expect-vcd");
  }
  return notes;
}

namespace {

// The note when the model to run is missing or unreadable.
std::string missingModelNote(const std::string& backend, const fs::path& dir, const std::string& model,
                             const std::error_code& ec) {
  std::string note = "there is no " + std::string(backend == "verilator" ? "model" : "sim.vvp") +
                     " to run: " + model + " does not exist";
  if (ec != std::errc::no_such_file_or_directory) return note + ": " + ec.message();
  std::error_code cwdErr;
  std::string cwd = fs::current_path(cwdErr).string();
  if (cwdErr) cwd.clear();
  auto dirs = modelDirs(dir);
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

constexpr std::string_view kOutputMarkers[] = {"$fatal", "fatal error", "error: ", "assertion failed"};

}  // namespace

std::pair<int, simOutcome> simOnce(Run& r, const Options& o, const fs::path& dir, const tools::Set& set) {
  simOutcome oc;
  oc.backend = resolveBackend(r, o);
  oc.dir = dir.string();
  oc.verdict = "passed";

  auto limit = timeoutSeconds(o);
  if (!limit) return {usageError(r, limit.error()), std::move(oc)};
  if (!validBackend(oc.backend)) return {usageError(r, backendUsage(oc.backend)), std::move(oc)};

  auto endEarly = [&oc](std::string note) {
    oc.verdict = "error";
    oc.exitCode = 3;
    oc.messages.push_back(std::move(note));
    return std::pair<int, simOutcome>{0, std::move(oc)};
  };

  auto cmd = tools::SimulateCommand(oc.backend, &set, oc.dir);
  if (!cmd) {
    r.errf("tarnctl sim: {}\n", cmd.error().text());
    return endEarly(cmd.error().text());
  }

  const std::string model = cmd->back();
  {
    std::error_code ec;
    auto st = fs::status(model, ec);
    if (!ec && !fs::exists(st)) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    if (ec) {
      std::string note = missingModelNote(oc.backend, dir, model, ec);
      r.errf("tarnctl sim: {}\n", firstLine(note));
      return endEarly(std::move(note));
    }
  }

  std::vector<std::string> argv = *cmd;
  for (const auto& p : o.list("--plusargs")) argv.push_back(p.starts_with('+') ? p : "+" + p);
  oc.argv = argv;

  // Where the expected waveform is, and what was there before the run: only
  // a file that changed during the run counts as written by it.
  fs::path expectVcd;
  if (std::string v(trimSpace(o.str("--expect-vcd"))); !v.empty()) {
    expectVcd = fs::path(v);
    if (expectVcd.is_relative()) expectVcd = dir / expectVcd;
  }
  const fileSnapshot before = expectVcd.empty() ? fileSnapshot{} : snapshotFile(expectVcd);

  tools::EnvList env = r.ctx().ModelEnv(argv.front());
  oc.result = runTool(r, "simulate", "simulating", argv, *limit, dir, env, o.str("--log"));

  for (const auto& p : hdl::FindVcds(dir)) oc.vcds.push_back(p.string());
  if (!oc.vcds.empty()) oc.vcd = oc.vcds.front();

  const auto& res = oc.result;
  if (res.Err && res.ExitCode == 0 && !res.TimedOut && !res.Cancelled) {
    oc.verdict = "error";
    oc.messages.push_back("the simulator could not be started: " + res.Err->text());
  } else if (res.TimedOut) {
    oc.verdict = "failed";
    oc.messages.push_back(fmt::format("the simulation did not finish within {}s", *limit));
  } else if (res.Cancelled) {
    oc.verdict = "failed";
    oc.messages.push_back("the simulation was cancelled");
  } else if (res.ExitCode != 0) {
    oc.verdict = "failed";
    oc.messages.push_back(fmt::format("the simulator exited with code {}", res.ExitCode));
  }

  const std::string low = lower(res.Output);
  for (auto marker : kOutputMarkers) {
    if (!contains(low, marker)) continue;
    oc.verdict = "failed";
    oc.messages.push_back("the simulator output contains " + std::string(trimSpace(marker)));
    break;
  }

  for (const auto& t : o.list("--expect-text")) {
    if (contains(res.Output, t)) continue;
    oc.verdict = "failed";
    oc.messages.push_back("expected text not found in the output: " + t);
  }
  for (const auto& t : o.list("--reject-text")) {
    if (!contains(res.Output, t)) continue;
    oc.verdict = "failed";
    oc.messages.push_back("the output contains " + t + ", which --reject-text forbids");
  }

  if (!expectVcd.empty()) {
    const fileSnapshot after = snapshotFile(expectVcd);
    const bool stale = after.exists && before.exists && after == before;
    if (!after.exists || stale || after.size == 0) {
      oc.verdict = "failed";
      oc.messages.push_back("the expected waveform was not written: " + expectVcd.string());
      std::vector<std::string> others = oc.vcds;
      if (stale) {
        oc.messages.push_back("the file is left from an earlier run: this run did not change it");
        // It is no waveform "under another name" either.
        std::erase_if(others, [&](const std::string& p) { return platform::samePath(p, expectVcd); });
      } else if (after.exists && after.size == 0) {
        oc.messages.push_back("the file exists but is empty, so the dump started and was cut short");
      }
      for (auto& n : waveformAdvice(dir, res.Output, others)) oc.messages.push_back(std::move(n));
    }
  }

  oc.exitCode = oc.verdict == "error" ? 3 : oc.verdict == "failed" ? 1 : 0;
  return {0, std::move(oc)};
}

Json simReportJSON(Run& r, const simOutcome& oc) {
  Json j = r.envelope(oc.exitCode == 0, oc.exitCode);
  j["backend"] = oc.backend;
  j["dir"] = oc.dir;
  j["commandLine"] = tools::CommandLine(oc.argv);
  j["toolExitCode"] = oc.result.ExitCode;
  if (oc.result.TimedOut) j["timedOut"] = true;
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
  const auto& set = r.tools();
  auto [code, oc] = simOnce(r, o, *dir, set);
  if (code != 0) return code;

  if (r.json()) return encodeOrTool(r.emitJSON(simReportJSON(r, oc)), oc.exitCode);

  r.logf("backend   : {}", oc.backend);
  r.logf("directory : {}", oc.dir);
  r.logf("command   : {}", tools::CommandLine(oc.argv));
  r.logf("exit      : {} in {}", oc.result.ExitCode, durationText(roundDuration(oc.result.Duration, 1ms)));
  if (!oc.vcd.empty()) r.logf("waveform  : {}", oc.vcd);
  for (const auto& m : oc.messages) r.logIndented("note      : ", m);
  if (oc.verdict != "passed") r.logf("output    :\n{}", indent(tail(oc.result.Output, 30)));
  if (!r.loggedTo.empty()) r.logf("raw output: {}", r.loggedTo);
  r.logf("verdict   : {}", oc.verdict);
  if (oc.exitCode == 1) r.err("tarnctl sim: the simulation did not pass\n");
  return oc.exitCode;
}

}  // namespace tarn::ctl
