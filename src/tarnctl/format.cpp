// The format command: check, diff or rewrite the sources with the formatter.
#include "tarnctl/format.hpp"

#include <cstdint>
#include <limits>
#include <optional>

#include "core/platform/platform.hpp"
#include "core/textutil/textutil.hpp"
#include "core/tools/cmdline.hpp"
#include "tarnctl/cli.hpp"
#include "tarnctl/commands.hpp"
#include "tarnctl/run.hpp"
#include "tarnctl/sources.hpp"
#include "tarnctl/text.hpp"

namespace tarn::ctl {

namespace {

// Context lines around each change in the diffs RunStep builds.
constexpr int kDiffContext = 3;
// Passed to the formatter runs through format::Options::Timeout.
constexpr std::chrono::seconds kFormatTimeout{60};

// A decimal integer at the start of the text: leading blanks skipped, an
// optional sign, the digits; whatever follows is ignored ("4x" is 4). A
// number too large for a width is no number.
std::optional<int> leadingInt(std::string_view s) {
  // The blanks skipped are the same six characters that C's isspace accepts in the C locale.
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '\v' ||
                          s[i] == '\f')) {
    ++i;
  }
  size_t end = i;
  if (end < s.size() && (s[end] == '+' || s[end] == '-')) ++end;
  while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
  // Only the sign and digits are parsed: " -12abc" gives "-12", which becomes -12. "abc" gives an
  // empty slice, which the test shows is refused.
  auto v = textutil::ParseInt64(s.substr(i, end - i));
  // Values that fit in int64 but not in int are refused as well; for example, "3000000000" gives
  // nullopt.
  if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max()) return std::nullopt;
  return static_cast<int>(*v);
}

// The configured value, or the option's when it was given a value.
std::optional<int> intOption(Run& r, const Options& o, std::string_view name, std::int64_t configured) {
  // An empty option string falls back to the configured value. A bad value prints a usage error
  // and returns nullopt, and the caller then returns kExitUsage. No range is checked here, so
  // "--indent 4x" passes 4 on to the formatter.
  std::string v = o.str(name);
  if (v.empty()) return static_cast<int>(configured);
  auto n = leadingInt(v);
  if (!n) {
    usageError(r, fmt::format("{} expects a number, got {}", name, textutil::Quote(v)));
    return std::nullopt;
  }
  return *n;
}

// Uses the same "-" fallback as the env command, giving "<program folder>/tools/verible" for the
// hint.
std::string veribleHint(Run& r) {
  std::string dir = r.exeDir().string();
  if (textutil::TrimSpace(dir).empty()) dir = "-";
  return (std::filesystem::path(dir) / "tools" / "verible").string();
}

std::string relPath(const formatOutcome& out, const std::string& path) { return tools::RelForCmd(out.dir, path); }

// For example, a preview of 4 old and 7 new lines gives "preview (7 lines, was 4)". Only the
// backup's file name is appended, and a reason follows after a colon, as in "unchanged: already
// formatted".
std::string rowStatus(const format::FileResult& fr) {
  std::string s = fr.Status;
  if (fr.Status == format::StatusFormatted || fr.Status == format::StatusPreview) {
    s = fmt::format("{} ({} lines, was {})", fr.Status, fr.LinesNew, fr.LinesOld);
  }
  if (!fr.BackupPath.empty()) s += ", backup " + std::filesystem::path(fr.BackupPath).filename().string();
  if (!fr.Reason.empty()) s += ": " + fr.Reason;
  return s;
}

// The line counts are left out when they are zero. "changed" is true only for formatted or preview
// results.
Json jsonFormatFile(const formatOutcome& out, const format::FileResult& fr) {
  Json j = Json::object();
  j["file"] = relPath(out, fr.File);
  j["abs"] = fr.File;
  j["status"] = fr.Status;
  j["changed"] = fr.Status == format::StatusFormatted || fr.Status == format::StatusPreview;
  if (!fr.Reason.empty()) j["reason"] = fr.Reason;
  if (!fr.BackupPath.empty()) j["backup"] = fr.BackupPath;
  if (fr.LinesOld != 0) j["linesBefore"] = fr.LinesOld;
  if (fr.LinesNew != 0) j["linesAfter"] = fr.LinesNew;
  return j;
}

}  // namespace

// Fills out step by step, so even an early return leaves a reportable outcome with dir and mode
// "check". The options are parsed before the formatter is looked up, so a bad --indent exits 2
// even when verible is missing.
int formatOnce(Run& r, const Options& o, const std::filesystem::path& dir, formatOutcome& out) {
  out.dir = dir.string();
  out.mode = "check";
  const auto& cfg = r.config();

  auto indent = intOption(r, o, "--indent", cfg.Format.Indent);
  if (!indent) return kExitUsage;
  auto column = intOption(r, o, "--column", cfg.Format.ColumnLimit);
  if (!column) return kExitUsage;

  const auto& set = r.tools();
  // Interrupted while the tools were looked for: what was found says nothing.
  if (r.interruptSignal() != 0) return r.interruptedExit();
  const auto formatter = set.Get("verible_format");
  // A missing formatter returns 0 with exitCode set to kExitTool, so cmdFormat still prints a
  // report with no files and an empty summary. The mode is read only after this point, so such a
  // report always says "check", even with --in-place.
  if (formatter.Path.empty()) {
    r.errf("tarnctl format: verible-verilog-format was not found\n");
    r.errf("put verible next to this program ({}) or set tools.verible_format\n", veribleHint(r));
    out.exitCode = kExitTool;
    return 0;
  }

  // --in-place wins over --diff. --check is never read, so "--check --diff" runs in diff mode.
  if (o.has("--in-place")) {
    out.mode = "in-place";
  } else if (o.has("--diff")) {
    out.mode = "diff";
  }

  // A selection fault returns its nonzero code here, so no report follows the message.
  auto sel = selectSources(r, o, dir);
  if (sel.Err) {
    r.errf("tarnctl format: {}\n", sel.Err->text());
    out.exitCode = sourceFaultCode(sel);
    return out.exitCode;
  }
  for (const auto& f : sel.Files) out.files.push_back(f.string());

  format::Options fo;
  fo.Formatter = formatter.Path;
  fo.SyntaxCheck = set.Get("verible_syntax").Path;
  fo.Indent = *indent;
  fo.ColumnLimit = *column;
  fo.Backup = cfg.Format.Backup;
  fo.Timeout = kFormatTimeout;

  // Files are written only in in-place mode; check and diff only compute results.
  out.step = format::RunStep(out.files, out.mode == "in-place", kDiffContext, fo);
  // An interrupt replaces the step's own exit code.
  out.exitCode = out.step.Interrupted ? r.interruptedExit() : out.step.ExitCode;
  return 0;
}

int cmdFormat(Run& r, const Options& o) {
  // A folder that cannot be resolved is a usage error (exit 2).
  auto dir = absDir(o);
  if (!dir) return usageError(r, dir.error());
  formatOutcome out;
  // A nonzero code means the message is already on standard error and no report is printed.
  if (int code = formatOnce(r, o, *dir, out); code != 0) return code;

  if (r.json()) {
    // "ok" is true only when the verdict is 0.
    Json j = r.envelope(out.exitCode == 0, out.exitCode);
    j["dir"] = out.dir;
    j["mode"] = out.mode;
    // No results, as when every file is excluded or the formatter is missing, are written as null
    // rather than an empty array.
    if (out.step.Results.empty()) {
      j["files"] = nullptr;
    } else {
      Json files = Json::array();
      for (const auto& fr : out.step.Results) files.push_back(jsonFormatFile(out, fr));
      j["files"] = std::move(files);
    }
    j["formatted"] = out.step.Formatted;
    j["unchanged"] = out.step.Unchanged;
    j["skipped"] = out.step.Skipped;
    j["failed"] = out.step.Failed;
    j["wouldChange"] = out.step.WouldChange;
    j["summary"] = out.step.Summary;
    return encodeOrTool(r.emitJSON(j), out.exitCode);
  }

  // Diffs go to standard output before the log lines, and only for changed files. A missing final
  // newline is added so the next "--- " header starts its own line. JSON mode never reaches here.
  if (out.mode == "diff") {
    for (const auto& fr : out.step.Results) {
      if (fr.Status != format::StatusPreview && fr.Status != format::StatusFormatted) continue;
      r.out("--- " + textutil::Printable(relPath(out, fr.File)) + "\n");
      r.outText(fr.Diff);
      if (fr.Diff.empty() || fr.Diff.back() != '\n') r.out("\n");
    }
  }
  r.logf("directory : {}", out.dir);
  r.logf("mode      : {}", out.mode);
  r.logf("files     : {}", out.files.size());
  for (const auto& fr : out.step.Results)
    r.logf("  {:<32} {}", rowStatus(fr), textutil::Printable(relPath(out, fr.File)));
  r.logf("summary   : {}", out.step.Summary);
  // Only a check prints this line; in diff mode the diffs themselves show the changes, and the
  // test expects no "not formatted" line there.
  if (out.mode == "check" && out.step.WouldChange > 0) {
    r.flush();
    r.errf("tarnctl format: {} file(s) are not formatted\n", out.step.WouldChange);
  }
  // Formatter failures are reported for check and diff runs. In-place runs only count them as
  // skipped or failed in the summary.
  if (out.mode != "in-place" && out.step.ToolErrors > 0) {
    r.flush();
    r.errf("tarnctl format: the formatter could not run on {} file(s)\n", out.step.ToolErrors);
  }
  return out.exitCode;
}

}  // namespace tarn::ctl
