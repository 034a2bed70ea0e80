// The format command: check, diff or rewrite the sources with the formatter.
#include "tarnctl/format.hpp"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "core/platform/platform.hpp"
#include "core/tools/cmdline.hpp"
#include "tarnctl/cli.hpp"
#include "tarnctl/commands.hpp"
#include "tarnctl/run.hpp"
#include "tarnctl/sources.hpp"
#include "tarnctl/text.hpp"

namespace tarn::ctl {

namespace {

constexpr int kDiffContext = 3;
constexpr std::chrono::seconds kFormatTimeout{60};

void warnToStderr(std::string_view s) { std::fwrite(s.data(), 1, s.size(), stderr); }

// A decimal integer at the start of the text: leading blanks skipped, an
// optional sign, the digits; whatever follows is ignored ("4x" is 4).
std::optional<std::int64_t> leadingInt(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '\v' ||
                          s[i] == '\f')) {
    ++i;
  }
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  size_t start = i;
  std::int64_t v = 0;
  constexpr std::int64_t kCap = 1'000'000'000;  // far beyond any width; keeps the sum in range
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    if (v < kCap) v = v * 10 + (s[i] - '0');
    ++i;
  }
  if (i == start) return std::nullopt;
  return neg ? -v : v;
}

// The configured value, or the option's when it was given a value.
std::optional<int> intOption(Run& r, const Options& o, std::string_view name, std::int64_t configured) {
  std::string v = o.str(name);
  if (v.empty()) return static_cast<int>(configured);
  auto n = leadingInt(v);
  if (!n) {
    usageError(r, fmt::format("{} expects a number, got {}", name, goQuote(v)));
    return std::nullopt;
  }
  return static_cast<int>(*n);
}

std::string veribleHint(Run& r) {
  std::string dir = r.exeDir().string();
  if (trimSpace(dir).empty()) dir = "-";
  return (std::filesystem::path(dir) / "tools" / "verible").string();
}

std::string relPath(const formatOutcome& out, const std::string& path) { return tools::RelForCmd(out.dir, path); }

std::string rowStatus(const format::FileResult& fr) {
  std::string s = fr.Status;
  if (fr.Status == format::StatusFormatted || fr.Status == format::StatusPreview) {
    s = fmt::format("{} ({} lines, was {})", fr.Status, fr.LinesNew, fr.LinesOld);
  }
  if (!fr.BackupPath.empty()) s += ", backup " + std::filesystem::path(fr.BackupPath).filename().string();
  if (!fr.Reason.empty()) s += ": " + fr.Reason;
  return s;
}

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

int formatOnce(Run& r, const Options& o, const std::filesystem::path& dir, const tools::Set& set,
               formatOutcome& out) {
  out.dir = dir.string();
  out.mode = "check";
  const auto& cfg = r.config();

  auto indent = intOption(r, o, "--indent", cfg.Format.Indent);
  if (!indent) return kExitUsage;
  auto column = intOption(r, o, "--column", cfg.Format.ColumnLimit);
  if (!column) return kExitUsage;

  const auto formatter = set.Get("verible_format");
  if (formatter.Path.empty()) {
    r.errf("tarnctl format: verible-verilog-format was not found\n");
    r.errf("put verible next to this program ({}) or set tools.verible_format\n", veribleHint(r));
    out.exitCode = kExitTool;
    return 0;
  }

  if (o.has("--in-place")) {
    out.mode = "in-place";
  } else if (o.has("--diff")) {
    out.mode = "diff";
  }

  auto collected = collectFiles(o, dir, warnToStderr);
  if (collected.error) {
    r.errf("tarnctl format: {}\n", collected.error->text());
    out.exitCode = collected.exitCode;
    return collected.exitCode;
  }
  for (const auto& f : filterExcluded(collected.files, o.list("--exclude"), dir)) out.files.push_back(f.string());

  format::Options fo;
  fo.Formatter = formatter.Path;
  fo.SyntaxCheck = set.Get("verible_syntax").Path;
  fo.Indent = *indent;
  fo.ColumnLimit = *column;
  fo.Backup = cfg.Format.Backup;
  fo.Timeout = kFormatTimeout;

  const bool inPlace = out.mode == "in-place";
  for (const auto& f : out.files) {
    out.results.push_back(inPlace ? format::FormatFileInPlace(f, kDiffContext, fo)
                                  : format::FormatFile(f, kDiffContext, fo));
  }

  for (const auto& fr : out.results) {
    if (fr.Status == format::StatusFormatted) {
      ++out.formatted;
      ++out.wouldChange;
    } else if (fr.Status == format::StatusPreview) {
      ++out.wouldChange;
    } else if (fr.Status == format::StatusUnchanged) {
      ++out.unchanged;
    } else if (fr.Status == format::StatusSkipped) {
      ++out.skipped;
    } else if (fr.Status == format::StatusFailed) {
      ++out.failed;
    }
    if (fr.ToolError) ++out.toolErrors;
  }

  if (inPlace) {
    out.summary = fmt::format("{} formatted, {} already formatted, {} skipped, {} failed", out.formatted,
                              out.unchanged, out.skipped, out.failed);
    out.exitCode = (out.failed > 0 || out.skipped > 0) ? kExitFindings : kExitOK;
  } else {
    out.summary = fmt::format("{} would change, {} already formatted, {} not formattable, {} failed",
                              out.wouldChange, out.unchanged, out.skipped, out.failed);
    out.exitCode = (out.wouldChange > 0 || out.failed > 0) ? kExitFindings : kExitOK;
    // A check that could not look at a file has not answered the question:
    // that is a broken tool chain, not a finding about the sources.
    if (out.toolErrors > 0) out.exitCode = kExitTool;
  }
  return 0;
}

int cmdFormat(Run& r, const Options& o) {
  auto dir = absDir(o);
  if (!dir) return usageError(r, dir.error());
  const auto& set = r.tools();
  formatOutcome out;
  if (int code = formatOnce(r, o, *dir, set, out); code != 0) return code;

  if (r.json()) {
    Json j = r.envelope(out.exitCode == 0, out.exitCode);
    j["dir"] = out.dir;
    j["mode"] = out.mode;
    if (out.results.empty()) {
      j["files"] = nullptr;
    } else {
      Json files = Json::array();
      for (const auto& fr : out.results) files.push_back(jsonFormatFile(out, fr));
      j["files"] = std::move(files);
    }
    j["formatted"] = out.formatted;
    j["unchanged"] = out.unchanged;
    j["skipped"] = out.skipped;
    j["failed"] = out.failed;
    j["wouldChange"] = out.wouldChange;
    j["summary"] = out.summary;
    return encodeOrTool(r.emitJSON(j), out.exitCode);
  }

  if (out.mode == "diff") {
    for (const auto& fr : out.results) {
      if (fr.Status != format::StatusPreview && fr.Status != format::StatusFormatted) continue;
      r.out("--- " + relPath(out, fr.File) + "\n");
      r.out(fr.Diff);
      if (fr.Diff.empty() || fr.Diff.back() != '\n') r.out("\n");
    }
  }
  r.logf("directory : {}", out.dir);
  r.logf("mode      : {}", out.mode);
  r.logf("files     : {}", out.files.size());
  for (const auto& fr : out.results) r.logf("  {:<32} {}", rowStatus(fr), relPath(out, fr.File));
  r.logf("summary   : {}", out.summary);
  if (out.mode == "check" && out.wouldChange > 0) {
    r.flush();
    r.errf("tarnctl format: {} file(s) are not formatted\n", out.wouldChange);
  }
  if (out.mode != "in-place" && out.toolErrors > 0) {
    r.flush();
    r.errf("tarnctl format: the formatter could not run on {} file(s)\n", out.toolErrors);
  }
  return out.exitCode;
}

}  // namespace tarn::ctl
