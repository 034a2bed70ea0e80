#pragma once
// The formatter driver: runs verible-verilog-format over one file at a time
// and decides whether the file may be rewritten. A file is only replaced when
// the formatter succeeded, gave non-blank output that differs from the file,
// the optional syntax re-check accepts it, the file has not changed on disk
// meanwhile, and the optional ".bak" copy was made; the new text then takes
// the file's place in one rename. Every outcome is a status with a reason,
// never an error, so a batch goes on past a bad file.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "core/textutil/error.hpp"

namespace tarn::format {

// The status texts of a FileResult.
inline constexpr std::string_view StatusUnchanged = "unchanged";
inline constexpr std::string_view StatusPreview = "preview";
inline constexpr std::string_view StatusFormatted = "formatted";
inline constexpr std::string_view StatusSkipped = "skipped";
inline constexpr std::string_view StatusFailed = "failed";

// Reasons callers may want to recognise.
inline constexpr std::string_view kNotFoundReason =
    "verible-verilog-format was not found (install verible or set its path in Tools -> Edit "
    "Configuration File)";
inline constexpr std::string_view kEmptyOutputReason =
    "the formatter returned empty output; the file was left untouched";
inline constexpr std::string_view kChangedReason = "file changed during formatting";

// Time limit of one formatter run when Options::Timeout is 0 or less.
inline constexpr std::chrono::seconds kDefaultTimeout{60};
// Time limit of the syntax re-check of formatted text.
inline constexpr std::chrono::seconds kSyntaxCheckTimeout{30};

struct Options {
  std::string Formatter;    // verible-verilog-format; empty: not found
  std::string SyntaxCheck;  // verible-verilog-syntax; empty: no re-check before writing
  int Indent = 2;           // 4 gives four spaces, any other value two
  int ColumnLimit = 0;      // passed on only when above 0
  bool Backup = false;      // keep "<file>.bak" with the old text
  std::string Lines;        // line ranges in the formatter's syntax; blank: whole file
  std::chrono::nanoseconds Timeout{0};  // one formatter run; 0 or less: kDefaultTimeout
};

struct FileResult {
  std::string File;        // the path as given
  std::string Status;      // one of the Status* texts
  std::string Reason;      // why skipped or failed; "already formatted" when unchanged
  std::string BackupPath;  // the ".bak" written, else empty
  std::string Diff;        // unified diff Original -> Formatted (preview and formatted)
  std::string Original;    // the file's text; empty when it could not be read
  std::string Formatted;   // the formatter's output; empty when there was none
  int LinesOld = 0;        // line counts, set only when the output was usable
  int LinesNew = 0;
  // The formatter itself could not do its work on this file: it could not be
  // started, ran out of time or crashed. (A file it cannot parse is not a tool
  // problem.) Callers report such runs as a broken tool chain.
  bool ToolError = false;

  bool Changed() const { return Formatted != Original; }
};

// Formats one file without writing anything: "unchanged", "preview",
// "skipped" or "failed".
FileResult FormatFile(const std::string& path, int context, const Options& opts);

// Formats one file and rewrites it for a "preview" outcome: "formatted",
// "unchanged", "skipped" or "failed". Only "formatted" touches the file (and,
// with Backup, a failed write may leave the ".bak" behind).
FileResult FormatFileInPlace(const std::string& path, int context, const Options& opts);

// One result per path in order: in place when `inPlace`, else previews.
std::vector<FileResult> Run(const std::vector<std::string>& paths, bool inPlace, int context,
                            const Options& opts);

// Copies "<path>.bak" back over the file (in place; the backup stays).
Expected<void> RestoreBackup(const std::string& path);

// Undoes one file of an in-place run from what that run reported: the backup
// it wrote (BackupPath) goes back over the file, in one replace, but only
// while the file still holds the text the run wrote (Formatted). A run that
// wrote no backup gives "no backup was written for <name>" (a ".bak" of an
// earlier run holds older text); a file edited since gives "changed since it
// was formatted". Nothing is written in either case.
Expected<void> UndoFormatted(const FileResult& written);

struct Counts {
  int Formatted = 0;
  int Unchanged = 0;  // printed as already formatted
  int Skipped = 0;    // "skipped" and "preview"
  int Failed = 0;
};
Counts Summary(const std::vector<FileResult>& results);
// "%d formatted, %d already formatted, %d skipped, %d failed", then up to
// five "  <base name>: <reason>" lines for skipped and failed files.
std::string SummaryText(const std::vector<FileResult>& results);

// The format step of a whole file list: every file checked (a preview) or
// formatted in place, in order, and the run judged.
struct Verdict {
  std::vector<FileResult> Results;  // one per file, in order
  int Formatted = 0;
  int Unchanged = 0;
  int Skipped = 0;
  int Failed = 0;
  int WouldChange = 0;  // previews and formatted files
  // Files on which the formatter itself could not run (not started, timed
  // out, crashed): a check that could not look at a file has not answered.
  int ToolErrors = 0;
  // In place: "%d formatted, %d already formatted, %d skipped, %d failed";
  // a check: "%d would change, %d already formatted, %d not formattable, %d failed".
  std::string Summary;
  // In place: 1 when a file was skipped or failed, else 0. A check: 1 when a
  // file would change or failed, 3 when the formatter could not run on one
  // (a broken tool chain, not a finding about the sources), else 0.
  int ExitCode = 0;
};
Verdict RunStep(const std::vector<std::string>& paths, bool inPlace, int context, const Options& opts);

}  // namespace tarn::format
