// The formatter driver: format, re-check, back up and replace files.
#include "core/format/formatter.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>

#include <fmt/format.h>

#include "core/format/diff.hpp"
#include "core/platform/platform.hpp"
#include "core/runner/runner.hpp"
#include "core/textutil/textutil.hpp"

namespace tarn::format {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAlreadyFormatted = "already formatted";

// 0 for an empty text, else the number of LF characters plus one.
int countLines(std::string_view s) {
  if (s.empty()) return 0;
  return static_cast<int>(std::count(s.begin(), s.end(), '\n')) + 1;
}

bool blank(std::string_view s) { return textutil::TrimSpace(s).empty(); }

// The first line that is not blank, trimmed; else the error's text, else
// "no output". A tool's line may quote the file's bytes (a binary file):
// they are shown escaped, so a reason never carries control bytes.
std::string reasonLine(std::string_view text, const std::optional<Error>& err) {
  std::string s(text);
  size_t start = 0;
  while (start <= s.size()) {
    size_t nl = s.find('\n', start);
    std::string_view line(s.data() + start, (nl == std::string::npos ? s.size() : nl) - start);
    auto t = textutil::TrimSpace(line);  // also drops the CR of a CR LF end
    if (!t.empty()) return textutil::Printable(t);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  if (err) return err->text();
  return "no output";
}

// A file the formatter could not read as Verilog. Verible reports a file it
// cannot even split into tokens (a binary file, text in another encoding)
// as a "lexical error", exits 0 and echoes the file back unchanged.
bool hasSyntaxError(std::string_view text) {
  auto l = textutil::ToLowerASCII(text);
  return l.find("syntax error") != std::string::npos || l.find("parse error") != std::string::npos ||
         l.find("lexical error") != std::string::npos;
}

// Restoring a backup: the backup's bytes replace the file whole (it keeps its
// owner and bits, and a failed write leaves it as it was); a file that is
// gone comes back with the backup's owner and bits.
Expected<void> copyFile(const std::string& src, const std::string& dst) {
  auto text = platform::readFile(src);
  if (!text) return fail(text.error());
  if (platform::fileStamp(dst).exists) return platform::replaceFile(dst, *text);
  return platform::replaceFileAs(dst, *text, src);
}

void removeQuietly(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

fs::path folderOf(const std::string& path) { return fs::path(path).parent_path(); }

// The extension as the syntax checker sees it: from the last "." of the last
// path element; nothing when that element has none.
std::string extensionOf(const std::string& path) {
  std::string name = fs::path(path).filename().string();
  auto dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

// How the syntax re-check of formatted text went.
struct SyntaxCheck {
  enum Kind { Parses, DoesNotParse, CannotCheck, Interrupted } kind = Parses;
  std::string text;  // the checker's first line, or why it could not run
};

// Checks that the formatted text still parses, as a file of the source's
// language beside the source.
SyntaxCheck verifySyntax(const std::string& checker, const std::string& source, std::string_view text) {
  fs::path dir = folderOf(source);
  auto tmp = platform::createTempFile(dir, std::string(platform::kWorkFilePrefix) + "fmt-", extensionOf(source),
                                      text);
  // Not the text's fault: the folder takes no new file (read-only, full).
  if (!tmp) return {SyntaxCheck::CannotCheck, "cannot create its temporary file: " + tmp.error().text()};
  auto r = runner::RunCaptured({checker, tmp->string()}, dir.string(), kSyntaxCheckTimeout, {});
  removeQuietly(tmp->string());
  if (r.Interrupted) return {SyntaxCheck::Interrupted, {}};
  if (r.Err || r.ExitCode != 0) return {SyntaxCheck::DoesNotParse, reasonLine(r.Output, r.Err)};
  return {};
}

struct formatterRun {
  std::string output;
  std::optional<Error> err;
  bool startFailed = false;  // the program never ran
  bool toolError = false;    // could not be started, timed out or crashed
  bool interrupted = false;  // stopped (or not started) by an interrupt
};

formatterRun runFormatter(const std::string& path, const std::string& text, const Options& opts) {
  std::vector<std::string> argv{opts.Formatter, "--stdin_name", path,
                                fmt::format("--indentation_spaces={}", opts.Indent == 4 ? 4 : 2)};
  if (opts.ColumnLimit > 0) argv.push_back(fmt::format("--column_limit={}", opts.ColumnLimit));
  if (auto lines = textutil::TrimSpace(opts.Lines); !lines.empty()) {
    argv.push_back("--lines=" + std::string(lines));
  }
  argv.push_back("-");
  auto limit = opts.Timeout > std::chrono::nanoseconds::zero()
                   ? opts.Timeout
                   : std::chrono::nanoseconds(kDefaultTimeout);
  auto r = runner::RunCapturedSplit(argv, folderOf(path).string(), limit, text);

  formatterRun out;
  if (r.Interrupted) {
    out.err = Error(std::string(kInterruptedReason));
    out.interrupted = true;
    return out;
  }
  const bool timedOut = r.Err && r.Err->text().starts_with("timed out after");
  if (r.Err && r.ExitCode != 0) {
    out.err = errorf("formatter failed (exit {}): {}", r.ExitCode, reasonLine(r.Stderr, r.Err));
    out.toolError = timedOut || platform::isCrashExitCode(r.ExitCode);
    return out;
  }
  if (r.Err) {
    // No exit code to speak of: the program could not be started (or could
    // not be waited for). That is a broken tool, not a file without output.
    out.err = r.Err;
    out.startFailed = !timedOut;
    out.toolError = true;
    return out;
  }
  if (hasSyntaxError(r.Stderr)) {
    out.err = errorf("the formatter could not parse the file, it was left untouched: {}",
                     reasonLine(r.Stderr, std::nullopt));
    return out;
  }
  out.output = std::move(r.Stdout);
  return out;
}

}  // namespace

FileResult FormatFile(const std::string& path, int context, const Options& opts) {
  FileResult res;
  res.File = path;
  auto text = platform::readFile(path);
  if (!text) {
    res.Status = StatusFailed;
    res.Reason = "cannot read: " + text.error().text();
    return res;
  }
  res.Original = std::move(*text);
  if (opts.Formatter.empty()) {
    res.Status = StatusFailed;
    res.Reason = kNotFoundReason;
    return res;
  }
  auto run = runFormatter(path, res.Original, opts);
  if (run.err) {
    res.Status = run.startFailed ? StatusFailed : StatusSkipped;
    res.Reason = run.err->text();
    res.ToolError = run.toolError;
    res.Interrupted = run.interrupted;
    return res;
  }
  if (blank(run.output)) {
    res.Status = StatusSkipped;
    res.Reason = kEmptyOutputReason;
    return res;
  }
  res.Formatted = std::move(run.output);
  res.LinesOld = countLines(res.Original);
  res.LinesNew = countLines(res.Formatted);
  if (res.Formatted == res.Original) {
    res.Status = StatusUnchanged;
    res.Reason = kAlreadyFormatted;
    return res;
  }
  res.Status = StatusPreview;
  res.Diff = UnifiedDiff(fs::path(path).filename().string(), res.Original, res.Formatted, context);
  return res;
}

FileResult FormatFileInPlace(const std::string& path, int context, const Options& opts) {
  FileResult res = FormatFile(path, context, opts);
  if (res.Status != StatusPreview) return res;
  auto interrupted = [&res] {
    res.Status = StatusSkipped;
    res.Reason = kInterruptedReason;
    res.Interrupted = true;
    return res;
  };

  // A file that may not be replaced (write-protected, another user's) is
  // refused before anything is checked or backed up.
  if (auto ok = platform::checkReplaceable(path); !ok) {
    res.Status = StatusFailed;
    res.Reason = "writing failed: " + ok.error().text();
    return res;
  }

  if (!opts.SyntaxCheck.empty()) {
    auto check = verifySyntax(opts.SyntaxCheck, path, res.Formatted);
    switch (check.kind) {
      case SyntaxCheck::Parses:
        break;
      case SyntaxCheck::DoesNotParse:
        res.Status = StatusSkipped;
        res.Reason = "the formatted text does not parse, the file was left untouched: " + check.text;
        return res;
      case SyntaxCheck::CannotCheck:
        res.Status = StatusFailed;
        res.Reason = "the formatted text could not be checked, the file was left untouched: " + check.text;
        return res;
      case SyntaxCheck::Interrupted:
        return interrupted();
    }
  }
  if (runner::Interrupted()) return interrupted();

  // The formatter and the re-check take time; an editor may have saved the
  // file meanwhile. Writing now would throw those edits away (and the backup
  // would hold them instead of the text that was formatted), so leave it.
  auto now = platform::readFile(path);
  if (!now) {
    res.Status = StatusFailed;
    res.Reason = "cannot read: " + now.error().text();
    return res;
  }
  if (*now != res.Original) {
    res.Status = StatusSkipped;
    res.Reason = kChangedReason;
    return res;
  }

  if (opts.Backup) {
    std::string bak = path + ".bak";
    // The copy belongs to whoever owns the file, with the file's bits.
    if (auto ok = platform::replaceFileAs(bak, *now, path); !ok) {
      res.Status = StatusFailed;
      res.Reason = "backup failed, the file was left untouched: " + ok.error().text();
      return res;
    }
    res.BackupPath = bak;
  }

  if (auto ok = platform::replaceFile(path, res.Formatted); !ok) {
    res.Status = StatusFailed;
    res.Reason = "writing failed: " + ok.error().text();
    return res;
  }
  res.Status = StatusFormatted;
  return res;
}

std::vector<FileResult> Run(const std::vector<std::string>& paths, bool inPlace, int context,
                            const Options& opts) {
  std::vector<FileResult> out;
  out.reserve(paths.size());
  for (const auto& p : paths) {
    if (runner::Interrupted()) {
      // The user stopped the run: no further file is read or formatted.
      FileResult r;
      r.File = p;
      r.Status = StatusSkipped;
      r.Reason = kNotFormattedReason;
      r.Interrupted = true;
      out.push_back(std::move(r));
      continue;
    }
    out.push_back(inPlace ? FormatFileInPlace(p, context, opts) : FormatFile(p, context, opts));
  }
  return out;
}

Expected<void> RestoreBackup(const std::string& path) {
  std::string bak = path + ".bak";
  std::error_code ec;
  if (!fs::exists(bak, ec)) {
    return failf("no backup found for {} (looked for {})", fs::path(path).filename().string(),
                 fs::path(bak).filename().string());
  }
  return copyFile(bak, path);
}

Expected<void> UndoFormatted(const FileResult& written) {
  const std::string name = fs::path(written.File).filename().string();
  if (written.BackupPath.empty()) return failf("no backup was written for {}", name);
  auto now = platform::readFile(written.File);
  if (!now) return fail(now.error());
  if (*now != written.Formatted) return failf("changed since it was formatted");
  auto old = platform::readFile(written.BackupPath);
  if (!old) return fail(old.error());
  return platform::replaceFile(written.File, *old);
}

Counts Summary(const std::vector<FileResult>& results) {
  Counts c;
  for (const auto& r : results) {
    if (r.Status == StatusFormatted) {
      ++c.Formatted;
    } else if (r.Status == StatusUnchanged) {
      ++c.Unchanged;
    } else if (r.Status == StatusSkipped || r.Status == StatusPreview) {
      ++c.Skipped;
    } else if (r.Status == StatusFailed) {
      ++c.Failed;
    }
  }
  return c;
}

std::string SummaryText(const std::vector<FileResult>& results) {
  Counts c = Summary(results);
  std::string out = fmt::format("{} formatted, {} already formatted, {} skipped, {} failed", c.Formatted,
                                c.Unchanged, c.Skipped, c.Failed);
  if (c.Skipped + c.Failed == 0) return out;
  int lines = 0;
  for (const auto& r : results) {
    if (r.Status != StatusSkipped && r.Status != StatusFailed) continue;
    if (lines == 5) break;
    out += fmt::format("\n  {}: {}", fs::path(r.File).filename().string(), r.Reason);
    ++lines;
  }
  return out;
}

Verdict RunStep(const std::vector<std::string>& paths, bool inPlace, int context, const Options& opts) {
  Verdict v;
  v.Results = Run(paths, inPlace, context, opts);
  for (const auto& fr : v.Results) {
    if (fr.Status == StatusFormatted) {
      ++v.Formatted;
      ++v.WouldChange;
    } else if (fr.Status == StatusPreview) {
      ++v.WouldChange;
    } else if (fr.Status == StatusUnchanged) {
      ++v.Unchanged;
    } else if (fr.Status == StatusSkipped) {
      ++v.Skipped;
    } else if (fr.Status == StatusFailed) {
      ++v.Failed;
    }
    if (fr.ToolError) ++v.ToolErrors;
    if (fr.Interrupted) v.Interrupted = true;
  }
  if (inPlace) {
    v.Summary = fmt::format("{} formatted, {} already formatted, {} skipped, {} failed", v.Formatted, v.Unchanged,
                            v.Skipped, v.Failed);
    v.ExitCode = (v.Failed > 0 || v.Skipped > 0) ? 1 : 0;
  } else {
    v.Summary = fmt::format("{} would change, {} already formatted, {} not formattable, {} failed", v.WouldChange,
                            v.Unchanged, v.Skipped, v.Failed);
    v.ExitCode = (v.WouldChange > 0 || v.Failed > 0) ? 1 : 0;
    if (v.ToolErrors > 0) v.ExitCode = 3;
  }
  return v;
}

}  // namespace tarn::format
