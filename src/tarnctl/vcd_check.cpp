// tarnctl vcd stats and check: per-signal statistics, and health checks that
// answer a script with a verdict and an exit code.
#include <charconv>
#include <cstdint>
#include <system_error>

#include <fmt/format.h>

#include "core/textutil/textutil.hpp"
#include "tarnctl/run.hpp"
#include "tarnctl/text.hpp"
#include "tarnctl/vcd_cmd.hpp"

namespace tarn::ctl {

namespace {

// Implements the stats and check subcommands of tarnctl vcd. stats runs vcd::Analyze over the
// selected signals and prints per-signal change counts, high and low times, and value ranges.
// check gathers CheckItem results in a fixed order: variables present, changes present, an
// optional --min-time, then one item per --expect, --activity and --sequence option. It then turns
// those items into a pass/fail verdict and exit code. Sequence checks split their option with
// cutSpec and splitValues, trace one signal with vcd::SignalChanges, match the trace with
// vcd::MatchSequence and describe the outcome with sequenceDetail.
std::vector<std::string> patternsOf(const Options& o) {
  auto p = o.list("--signal");
  // --filter is consulted only when no --signal was given; the two lists are never merged.
  if (p.empty()) p = o.list("--filter");
  return p;
}


// One line of the check report. steps is filled only by sequence checks and becomes the JSON steps
// array.
struct CheckItem {
  std::string name;
  bool ok = false;
  std::string detail;
  std::vector<vcd::SequenceStep> steps;
};

constexpr std::string_view kNoMatch = "no variable matches this name or glob";

// "min" or "max" of a statistic, left out when 0: the exact integer of a
// wide vector as a JSON integer (a double would round a 64-bit counter's
// value), else the floating-point value. An integer beyond 64 bits has no
// JSON integer here and keeps its nearest double.
void putBound(Json& j, const char* key, double d, const std::string& exact) {
  // When exact parses fully as an unsigned 64-bit number, it is used and the double is ignored, so
  // 18446744073709551615 is written as that integer. A negative exact text fails the unsigned
  // parse and falls back to d.
  if (!exact.empty()) {
    uint64_t n = 0;
    auto [ptr, ec] = std::from_chars(exact.data(), exact.data() + exact.size(), n);
    if (ec == std::errc() && ptr == exact.data() + exact.size()) {
      if (n != 0) j[key] = n;
      return;
    }
  }
  if (d != 0) j[key] = d;
}

}  // namespace

// ---- stats ----------------------------------------------------------------------------

int vcdStats(Run& r, const Options& o, const std::string& path) {
  auto h = probe(r, path);
  if (!h) return kExitTool;
  // The header is probed first because its timescale is needed by tickText in the report.
  auto an = vcd::Analyze(path, patternsOf(o));
  if (an.error) {
    r.errf("tarnctl vcd stats: {}\n", an.error->text());
    return kExitTool;
  }
  const auto& res = an.result;
  if (r.json()) {
    Json j = r.envelope(true, kExitOK);
    j["file"] = path;
    j["timescale"] = h->Timescale.String();
    j["scannedTicks"] = res.LastTime;
    if (!res.Unmatched.empty()) j["unmatched"] = res.Unmatched;
    Json list = nullptr;
    for (const auto& s : an.stats) {
      Json one = Json::object();
      one["signal"] = s.Signal;
      one["width"] = s.Width;
      one["transitions"] = s.Transitions;
      if (s.First != 0) one["firstChange"] = s.First;
      if (s.Last != 0) one["lastChange"] = s.Last;
      one["scanned"] = s.Scanned;
      one["numeric"] = s.Numeric;
      putBound(one, "min", s.Min, s.MinExact);
      putBound(one, "max", s.Max, s.MaxExact);
      if (s.HighTicks != 0) one["highTicks"] = s.HighTicks;
      if (s.LowTicks != 0) one["lowTicks"] = s.LowTicks;
      if (s.XZ != 0) one["xzChanges"] = s.XZ;
      list.push_back(std::move(one));
    }
    j["signals"] = std::move(list);
    return encodeOrTool(r.emitJSON(j), kExitOK);
  }
  r.logf("{:<40} {:<6} {:<8} {:<10} {:<22} {}", "SIGNAL", "WIDTH", "CHANGES", "X/Z", "TICKS 1/0", "RANGE");
  for (const auto& s : an.stats) {
    // High and low times are reported only for one-bit signals; wider signals show a dash.
    std::string ticks = s.Width == 1 ? tickText(*h, s.HighTicks) + " / " + tickText(*h, s.LowTicks) : "-";
    auto shown = [](double d, const std::string& exact) { return exact.empty() ? textutil::FormatFloatG(d) : exact; };
    // The exact integer text is preferred over the double when present, so wide counters print
    // without rounding.
    std::string range = s.Numeric ? shown(s.Min, s.MinExact) + " .. " + shown(s.Max, s.MaxExact) : "-";
    r.logf("{:<40} {:<6} {:<8} {:<10} {:<22} {}", vcd::Printable(s.Signal), s.Width, s.Transitions, s.XZ, ticks,
           range);
  }
  r.logf("{} signal(s), file ends at {}", an.stats.size(), tickText(*h, res.LastTime));
  for (const auto& p : res.Unmatched) r.errf("tarnctl vcd stats: no signal matches {}\n", textutil::Quote(p));
  // If no signal was analysed at all, the exit is kExitFindings even though the report was
  // printed.
  return textReportDone(r, "stats", an.stats.empty() ? kExitFindings : kExitOK);
}

// ---- Sequence helpers -----------------------------------------------------------------

CutSpec cutSpec(std::string_view s, char sep) {
  CutSpec c;
  auto at = s.find(sep);
  // A separator that is missing, first or last means not found. For example, clk=0->1 splits at
  // the first = into clk and 0->1, while =1 and clk= are rejected.
  if (at == std::string_view::npos || at == 0 || at + 1 == s.size()) return c;
  c.left = std::string(textutil::TrimSpace(s.substr(0, at)));
  c.right = std::string(textutil::TrimSpace(s.substr(at + 1)));
  c.found = true;
  return c;
}

std::vector<std::string> splitValues(std::string_view s) {
  std::string t;
  t.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // Both => and -> become a single >, so 0->1=>2 reads as 0>1>2 and yields 0, 1 and 2.
    if ((s[i] == '=' || s[i] == '-') && i + 1 < s.size() && s[i + 1] == '>') {
      t += '>';
      ++i;
    } else {
      t += s[i];
    }
  }
  std::vector<std::string> out;
  size_t start = 0;
  // The <= gives a text ending in > one more pass for its empty last part, which is then dropped.
  while (start <= t.size()) {
    auto gt = t.find('>', start);
    std::string_view part = textutil::TrimSpace(std::string_view(t).substr(start, gt == std::string::npos ? std::string::npos : gt - start));
    // A part left ending in a dash, as 1 in 1- >2, loses that dash, and empty parts are skipped.
    if (!part.empty() && part.back() == '-') part = textutil::TrimSpace(part.substr(0, part.size() - 1));
    if (!part.empty()) out.emplace_back(part);
    if (gt == std::string::npos) break;
    start = gt + 1;
  }
  return out;
}

std::string baseOf(std::string_view literal) {
  std::string_view l = textutil::TrimSpace(literal);
  auto apo = l.find('\'');
  // Without an apostrophe, any digit makes the literal decimal (42 gives d), and text with no
  // digit gets no base.
  if (apo == std::string_view::npos) {
    for (char c : l)
      if (c >= '0' && c <= '9') return "d";
    return "";
  }
  // The first b, d, h or o after the apostrophe, in either case, is the base: 8'hFF gives h and
  // 4'sb1010 gives b.
  for (char c : l.substr(apo + 1)) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == 'b' || c == 'd' || c == 'h' || c == 'o') return std::string(1, c);
  }
  return "";
}

std::string sequenceDetail(const vcd::Header& h, const std::vector<vcd::WantedValue>& wanted,
                           const std::vector<std::string>& stepTexts, bool gaps, const vcd::SequenceMatch& m) {
  std::string joined = textutil::Join(stepTexts, " -> ");
  // Skipped changes are mentioned only when --allow-gaps was given and at least one was stepped
  // over.
  if (m.OK) {
    if (gaps && m.Skipped > 0) joined += fmt::format(", {} change(s) stepped over", m.Skipped);
    return joined;
  }
  // When no step matched at all, the message names the first wanted value and the total number of
  // changes.
  if (m.Steps.empty() || stepTexts.empty()) {
    return fmt::format("{} never appears in {} change(s)", wanted.empty() ? "" : wanted.front().Text, m.Changes);
  }
  // For a mismatch at a known step, the value seen is also shown in the base the wanted literal
  // used. For example, a wanted 8'hFF and got bits 11111110 show hFE, followed by the file's own
  // text in parentheses.
  if (!m.GotBits.empty() && m.FailIndex >= 0 && static_cast<size_t>(m.FailIndex) < wanted.size()) {
    const std::string& want = wanted[static_cast<size_t>(m.FailIndex)].Text;
    std::string seen = vcd::Printable(m.Got);
    std::string asBase = formatBits(m.GotBits, baseOf(want));
    if (!asBase.empty() && asBase != m.Got) seen = asBase + " (" + seen + ")";
    return fmt::format("expected {} as the change after {}, saw {} at {}", want, stepTexts.back(), seen,
                       tickText(h, m.Time));
  }
  // Otherwise the steps so far matched but the rest never came, and the message gives the file's
  // end at m.Time.
  return fmt::format("{}, then nothing: the file ends at {}", joined, tickText(h, m.Time));
}

// ---- check ----------------------------------------------------------------------------

int vcdCheck(Run& r, const Options& o, const std::string& path) {
  // 1. Header.
  auto h = probe(r, path);
  if (!h) return kExitTool;
  std::vector<CheckItem> items;
  // Each check appends one item in call order, which is also the order of the report.
  auto add = [&](std::string name, bool ok, std::string detail, std::vector<vcd::SequenceStep> steps = {}) {
    items.push_back(CheckItem{std::move(name), ok, std::move(detail), std::move(steps)});
  };
  const size_t variables = h->Vars.size();
  // 2.
  add("has variables", variables > 0, fmt::format("{} variable(s) declared", variables));
  // 3. One full pass.
  auto full = vcd::Extract(path, {}, 0, 0, nullptr);
  if (full.error) {
    r.errf("tarnctl vcd check: {}\n", full.error->text());
    return kExitTool;
  }
  // The full pass with no patterns supplies the total change count and last time used by the
  // checks below.
  const int64_t lastTime = full.result.LastTime, changes = full.result.Changes;
  // 4.
  add("has changes", changes > 0, fmt::format("{} value change(s) in the file", changes));
  // 5.
  auto minTime = parseTick(*h, o.str("--min-time"), "--min-time");
  // A malformed option returns a usage error at once, and the checks gathered so far are not
  // printed.
  if (!minTime) return usageError(r, minTime.error());
  // A zero or absent --min-time adds no item.
  if (*minTime > 0)
    add("reached --min-time", lastTime >= *minTime,
        fmt::format("last time {}, required {}", tickText(*h, lastTime), tickText(*h, *minTime)));
  // 6.
  for (const auto& g : o.list("--expect")) {
    // Each --expect glob is its own item, which passes when at least one variable matches. The
    // detail names only the first match.
    std::string name = "signal " + g;
    auto sel = selectedVars(path, {g});
    if (!sel) {
      add(name, false, sel.error().text());
    } else if (!sel->selected.empty()) {
      add(name, true,
          fmt::format("{} variable(s): {}", sel->selected.size(), vcd::Printable(sel->selected.front().Path)));
    } else {
      add(name, false, std::string(kNoMatch));
    }
  }
  // 7.
  auto minChanges = o.intValue("--min-changes", 1);
  // The default of 1 applies to every --activity glob.
  if (!minChanges) return usageError(r, minChanges.error());
  // 8.
  for (const auto& g : o.list("--activity")) {
    std::string name = "activity " + g;
    auto an = vcd::Analyze(path, {g});
    if (an.error) {
      add(name, false, an.error->text());
    } else if (!an.result.Selected.empty()) {
      // Transitions are summed over all variables the glob matches, so with --min-changes 3, two
      // signals changing twice each (4) pass.
      int64_t sum = 0;
      for (const auto& s : an.stats) sum += s.Transitions;
      add(name, sum >= *minChanges, fmt::format("{} change(s), required {}", sum, *minChanges));
    } else {
      add(name, false, std::string(kNoMatch));
    }
  }
  // 9.
  const bool gaps = o.has("--allow-gaps");
  for (const auto& s : o.list("--sequence")) {
    auto cut = cutSpec(s, '=');
    // A malformed --sequence is a usage error, while a signal that cannot be traced only fails
    // that item.
    if (!cut.found) return usageError(r, fmt::format("--sequence expects <signal>=<value>-><value>, got {}", textutil::Quote(s)));
    auto values = splitValues(cut.right);
    if (values.empty()) return usageError(r, fmt::format("--sequence {} names no value", s));
    std::string name = "sequence " + std::string(textutil::TrimSpace(s));
    auto trace = vcd::SignalChanges(path, cut.left, 0, 0);
    if (!trace) {
      add(name, false, trace.error().text());
      continue;
    }
    const vcd::Var& var = trace->Var;
    if (var.Type == "real") {
      add(name, false,
          fmt::format("{} holds real values, which have no bit pattern to compare", vcd::Printable(var.Path)));
      continue;
    }
    std::vector<vcd::WantedValue> wanted;
    for (const auto& v : values) {
      auto pat = vcd::ParseLiteral(v, var.Width);
      // Each literal is parsed with the traced variable's width, and one bad literal aborts the
      // whole command as a usage error.
      if (!pat) return usageError(r, fmt::format("--sequence {}: {}", s, pat.error().text()));
      wanted.push_back(vcd::WantedValue{v, std::move(*pat)});
    }
    if (trace->Changes.empty()) {
      add(name, false, fmt::format("{} has no value change at all in the file", vcd::Printable(var.Path)));
      continue;
    }
    auto mo = vcd::MatchSequence(trace->Changes, wanted, var.Width, gaps);
    if (mo.error) {
      add(name, false, mo.error->text());
      continue;
    }
    std::vector<std::string> stepTexts;
    // Each matched step is shown as value@time, such as 1@20ns, and sequenceDetail joins these
    // texts with arrows.
    for (const auto& st : mo.match.Steps) stepTexts.push_back(fmt::format("{}@{}", st.Want, tickText(*h, st.Time)));
    add(name, mo.match.OK, sequenceDetail(*h, wanted, stepTexts, gaps, mo.match), mo.match.Steps);
  }
  // 10. Verdict.
  int passed = 0, failed = 0;
  for (const auto& it : items) (it.ok ? passed : failed)++;
  const bool ok = failed == 0;
  // Any failed item makes the exit kExitFindings, while a file that cannot be read has already
  // exited with kExitTool.
  const int code = ok ? kExitOK : kExitFindings;
  if (r.json()) {
    Json j = r.envelope(ok, code);
    j["file"] = path;
    j["timescale"] = h->Timescale.String();
    j["variables"] = variables;
    j["lastTime"] = lastTime;
    j["changes"] = changes;
    Json list = Json::array();
    for (const auto& it : items) {
      Json one = Json::object();
      one["name"] = it.name;
      one["ok"] = it.ok;
      one["detail"] = it.detail;
      if (!it.steps.empty()) {
        Json steps = Json::array();
        for (const auto& st : it.steps) {
          Json s = Json::object();
          s["want"] = st.Want;
          s["got"] = st.Got;
          s["time"] = st.Time;
          steps.push_back(std::move(s));
        }
        one["steps"] = std::move(steps);
      }
      list.push_back(std::move(one));
    }
    j["checks"] = std::move(list);
    j["passed"] = passed;
    j["failed"] = failed;
    return encodeOrTool(r.emitJSON(j), code);
  }
  r.logf("file      : {}", path);
  r.logf("timescale : {}", h->Timescale.String());
  r.logf("variables : {}, changes: {}, last time: {}", variables, changes, tickText(*h, lastTime));
  for (const auto& it : items) r.logf("  {} {:<28} {}", it.ok ? "ok  " : "FAIL", it.name, it.detail);
  r.logf("checks    : {} passed, {} failed", passed, failed);
  if (!ok) r.errf("tarnctl vcd check: {} check(s) failed\n", failed);
  return textReportDone(r, "check", code);
}

}  // namespace tarn::ctl
