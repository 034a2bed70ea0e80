// The verify command: env, lint, compile, format check and simulation in one
// call, each through the step its own command uses, with one verdict.
#include <chrono>
#include <functional>

#include <fmt/format.h>

#include "core/config/config.hpp"
#include "core/diag/json.hpp"
#include "core/lint/lint.hpp"
#include "core/textutil/textutil.hpp"
#include "tarnctl/build.hpp"
#include "tarnctl/cli.hpp"
#include "tarnctl/commands.hpp"
#include "tarnctl/format.hpp"
#include "tarnctl/lint.hpp"
#include "tarnctl/problems.hpp"
#include "tarnctl/run.hpp"
#include "tarnctl/sources.hpp"
#include "tarnctl/text.hpp"

namespace tarn::ctl {

namespace {

struct stepResult {
  std::string step;
  int exitCode = 0;
  std::string summary;
  std::string duration;
  std::optional<diag::List> problems;  // null for steps without a list
  std::string artifact;
  std::string verdict;
  std::string vcd;
  std::string output;  // the tail of the tool's output when the step failed
  std::vector<std::string> messages;
  // Not run because a step it builds on failed in this run: it adds nothing
  // to the verdict (its exit code stays 0).
  bool skipped = false;

  bool ok() const { return exitCode == 0; }
};

Json stepJSON(const stepResult& s) {
  Json j = Json::object();
  j["step"] = s.step;
  j["ok"] = s.ok();
  j["exitCode"] = s.exitCode;
  j["summary"] = s.summary;
  j["duration"] = s.duration;
  j["problems"] = s.problems ? diag::ProblemsJson(*s.problems) : Json(nullptr);
  if (!s.artifact.empty()) j["artifact"] = s.artifact;
  if (!s.verdict.empty()) j["verdict"] = s.verdict;
  if (!s.vcd.empty()) j["vcd"] = s.vcd;
  if (!s.output.empty()) j["outputTail"] = s.output;
  if (!s.messages.empty()) j["messages"] = s.messages;
  if (s.skipped) j["skipped"] = true;
  return j;
}

stepResult couldNotRun(int code, std::string_view what) {
  stepResult s;
  s.exitCode = code;
  s.summary = fmt::format("the {} step could not run", what);
  return s;
}

stepResult envStep(const tools::Set& set) {
  auto engines = lint::EnginesAvailable(&set, config::LintEnginesInRunOrder());
  bool build = set.CanBuild();
  stepResult s;
  if (!engines.empty() && build) {
    std::string list;
    for (const auto& e : engines) list += (list.empty() ? "" : ", ") + e;
    s.summary = fmt::format("lint engines: {}, build: {}", list, true);
  } else {
    s.exitCode = kExitTool;
    s.summary = "no usable tool chain: run 'tarnctl env' for the missing pieces";
  }
  return s;
}

stepResult lintStep(Run& r, const Options& o, const fs::path& dir) {
  auto [code, oc] = lintOnce(r, o, dir);
  if (code != 0) return couldNotRun(code, "lint");
  stepResult s;
  s.exitCode = oc.exitCode;
  s.summary = diag::Summary(oc.diags);
  if (!oc.message.empty()) s.summary += " - " + oc.message;
  s.problems = oc.diags;
  return s;
}

stepResult compileStep(Run& r, const Options& o, const fs::path& dir) {
  auto [code, oc] = compileOnce(r, o, dir);
  if (code != 0) return couldNotRun(code, "compile");
  stepResult s;
  s.exitCode = oc.exitCode;
  s.summary = oc.summary;
  s.artifact = oc.artifact;
  s.messages = oc.messages;
  s.problems = oc.diags;
  if (s.exitCode != 0) s.output = tail(oc.result.Output, 12);
  return s;
}

stepResult formatStep(Run& r, const Options& o, const fs::path& dir) {
  formatOutcome oc;
  int code = formatOnce(r, o, dir, oc);
  if (code != 0) return couldNotRun(code, "format");
  stepResult s;
  s.exitCode = oc.exitCode;
  s.summary = oc.step.Summary;
  if (oc.exitCode != 0 && oc.step.WouldChange > 0)
    s.summary = fmt::format("{} file(s) are not formatted", oc.step.WouldChange);
  return s;
}

stepResult simStep(Run& r, const Options& o, const fs::path& dir) {
  auto [code, oc] = simOnce(r, o, dir);
  if (code != 0) return couldNotRun(code, "simulation");
  stepResult s;
  s.exitCode = oc.exitCode;
  s.verdict = oc.verdict;
  s.vcd = oc.vcd;
  s.messages = oc.messages;
  // One line: the messages below carry the rest of a note.
  s.summary = oc.verdict;
  if (!oc.messages.empty()) s.summary += ": " + textutil::FirstLine(oc.messages.front());
  if (s.exitCode != 0) s.output = tail(oc.result.Output, 12);
  return s;
}

void printStep(Run& r, const stepResult& s) {
  r.logf("  {} {:<8} {}", s.skipped ? "skip" : s.ok() ? "ok  " : "FAIL", s.step, s.summary);
  if (s.problems) {
    size_t shown = 0;
    for (const auto& d : *s.problems) {
      if (shown == 10) break;
      r.logf("        {} {}:{}:{} {}", diag::String(d.Severity), d.File, d.Line, d.Col, d.Message);
      ++shown;
    }
    if (s.problems->size() > shown) r.logf("        ... {} more", s.problems->size() - shown);
  }
  for (const auto& m : s.messages) r.logIndented("        ", m);
  if (!s.ok()) {
    size_t start = 0;
    const std::string& out = s.output;
    while (start <= out.size() && !out.empty()) {
      auto nl = out.find('\n', start);
      std::string line = out.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
      if (!textutil::TrimSpace(line).empty()) r.logf("        | {}", line);
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
  }
}

}  // namespace

int cmdVerify(Run& r, const Options& o) {
  auto dir = absDir(o);
  if (!dir) return usageError(r, dir.error());
  const tools::Set& set = r.tools();
  // Interrupted while the tools were looked for: no step starts.
  if (r.interruptSignal() != 0) return r.interruptedExit();
  if (!r.json()) r.logf("verify    : {}", dir->string());

  std::vector<stepResult> steps;
  bool failed = false;
  const bool all = o.has("--all");
  auto runStep = [&](std::string_view name, const std::function<stepResult()>& fn) {
    // After an interrupt no step starts, whatever --all says.
    if ((failed && !all) || r.interruptSignal() != 0) return;
    auto t0 = std::chrono::steady_clock::now();
    stepResult s = fn();
    // The step the interrupt came in: its outcome is cut short, whatever it
    // made of it.
    if (r.interruptSignal() != 0) {
      s.exitCode = r.interruptedExit();
      if (s.summary.empty() || s.summary.find("interrupted") == std::string::npos) {
        s.summary = (s.summary.empty() ? std::string() : s.summary + " - ") + r.interruptedText();
      }
    }
    s.step = std::string(name);
    s.duration = textutil::DurationText(
        textutil::RoundDuration(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1)));
    if (!s.ok()) failed = true;
    if (!r.json()) printStep(r, s);
    steps.push_back(std::move(s));
  };

  runStep("env", [&] { return envStep(set); });
  runStep("lint", [&] { return lintStep(r, o, *dir); });
  bool compileFailed = false;
  if (!o.has("--no-compile")) {
    runStep("compile", [&] { return compileStep(r, o, *dir); });
    compileFailed = !steps.empty() && steps.back().step == "compile" && !steps.back().ok();
  }
  if (o.has("--format-check")) runStep("format", [&] { return formatStep(r, o, *dir); });
  if (o.has("--simulate")) {
    runStep("simulate", [&] {
      // Under --all the chain goes on after a failed compile, but what is
      // in the build folder then is not this design: an older model could
      // pass where this one cannot build. The compile's verdict stands.
      if (!compileFailed) return simStep(r, o, *dir);
      stepResult s;
      s.skipped = true;
      s.summary = "not run: the compile step failed";
      return s;
    });
  }

  // 3 (not usable) outranks 2 (a step refused its options), which outranks 1
  // (findings): a step that could not run must never read as a pass.
  int verdict = 0;
  for (int level : {kExitTool, kExitUsage, kExitFindings}) {
    if (std::any_of(steps.begin(), steps.end(), [&](const stepResult& s) { return s.exitCode == level; })) {
      verdict = level;
      break;
    }
  }
  if (verdict == 0 && std::any_of(steps.begin(), steps.end(), [](const stepResult& s) { return !s.ok(); })) {
    verdict = kExitTool;  // any other non-zero step code still fails the run
  }
  const bool interrupted = r.interruptSignal() != 0;
  if (interrupted) verdict = r.interruptedExit();
  const std::string interruptNote = r.interruptedText() + ": the steps after it did not run";

  if (r.json()) {
    Json j = r.envelope(verdict == 0, verdict);
    j["dir"] = dir->string();
    Json list = Json::array();
    diag::List all_problems;
    for (const auto& s : steps) {
      list.push_back(stepJSON(s));
      if (s.problems) all_problems.insert(all_problems.end(), s.problems->begin(), s.problems->end());
    }
    j["steps"] = std::move(list);
    j["problems"] = all_problems.empty() ? Json(nullptr) : diag::ProblemsJson(all_problems);
    if (interrupted) {
      j["messages"] = Json::array({interruptNote});
    } else if (verdict == kExitTool) {
      j["messages"] = Json::array({"a step could not run: that is an environment problem, not a design problem"});
    } else if (verdict == kExitUsage) {
      j["messages"] = Json::array({"a step refused its options: the command line needs a change"});
    }
    return encodeOrTool(r.emitJSON(j), verdict);
  }

  if (interrupted) {
    r.logf("verdict   : {}", interruptNote);
    return verdict;  // the dispatcher says it on standard error
  }
  switch (verdict) {
    case 0:
      r.logf("verdict   : ok");
      break;
    case kExitFindings:
      r.logf("verdict   : findings: the steps above name them");
      r.err("tarnctl verify: the design has problems\n");
      break;
    case kExitUsage:
      r.logf("verdict   : wrong command line: a step refused its options");
      r.err("tarnctl verify: a step could not run with these options\n");
      break;
    default:
      r.logf("verdict   : not usable: the environment or an input file is in the way");
      r.err("tarnctl verify: the tool chain is not usable\n");
      break;
  }
  return verdict;
}

}  // namespace tarn::ctl
