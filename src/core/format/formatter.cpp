#include "core/format/formatter.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <fmt/format.h>

#include "core/format/diff.hpp"
#include "core/platform/platform.hpp"
#include "core/runner/runner.hpp"
#include "core/textutil/textutil.hpp"

namespace tarn::format {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAlreadyFormatted = "already formatted";

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// 0 for an empty text, else the number of LF characters plus one.
int countLines(std::string_view s) {
  if (s.empty()) return 0;
  return static_cast<int>(std::count(s.begin(), s.end(), '\n')) + 1;
}

bool blank(std::string_view s) { return textutil::TrimSpace(s).empty(); }

// The first line that is not blank, trimmed; else the error's text, else
// "no output".
std::string firstLine(std::string_view text, const std::optional<Error>& err) {
  std::string s(text);
  size_t start = 0;
  while (start <= s.size()) {
    size_t nl = s.find('\n', start);
    std::string_view line(s.data() + start, (nl == std::string::npos ? s.size() : nl) - start);
    auto t = textutil::TrimSpace(line);  // also drops the CR of a CR LF end
    if (!t.empty()) return std::string(t);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  if (err) return err->text();
  return "no output";
}

bool hasSyntaxError(std::string_view text) {
  auto l = lower(text);
  return l.find("syntax error") != std::string::npos || l.find("parse error") != std::string::npos;
}

// An exit code that means the process was ended by a fault or a signal rather
// than by exiting: 128+n for signal n from the runner on POSIX systems, an
// NTSTATUS failure code on Windows.
bool crashCode(std::int64_t code) {
#ifdef _WIN32
  return (static_cast<std::uint64_t>(code) & 0xC0000000u) == 0xC0000000u;
#else
  return code > 128 && code <= 128 + 64;
#endif
}

// The permission bits of a file (the nine owner, group and other bits).
std::optional<fs::perms> permBits(const fs::path& p) {
  std::error_code ec;
  auto st = fs::status(p, ec);
  if (ec || !fs::exists(st)) return std::nullopt;
  return st.permissions() & fs::perms::all;
}

// Writes `text` to `path`, creating it with `mode` or truncating it.
Expected<void> writeFileMode(const std::string& path, std::string_view text, fs::perms mode) {
#ifdef _WIN32
  (void)mode;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return fail(wrapf(systemError(errno), "open {}", path));
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  int e = errno;
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    e = errno;
  }
  if (!ok) return fail(wrapf(systemError(e), "write {}", path));
  return {};
#else
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return fail(wrapf(systemError(errno), "open {}", path));
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return fail(wrapf(systemError(e), "write {}", path));
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  if (::close(fd) != 0) return fail(wrapf(systemError(errno), "close {}", path));
  return {};
#endif
}

// Backup copy: the source's bytes with its permission bits (0644 when they
// cannot be read); the destination is created or truncated.
Expected<void> copyFile(const std::string& src, const std::string& dst) {
  auto text = platform::readFile(src);
  if (!text) return fail(text.error());
  auto mode = permBits(src).value_or(fs::perms(0644));
  return writeFileMode(dst, *text, mode);
}

// A new file "<dir>/<prefix><random decimal><suffix>", created exclusively
// with permission bits 0600, holding `text`. Removed again on any error.
Expected<std::string> writeTemp(const fs::path& dir, std::string_view prefix, std::string_view suffix,
                                std::string_view text) {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  for (int attempt = 0; attempt < 10000; ++attempt) {
    std::string name = fmt::format("{}{}{}", prefix, rng() % 4294967296ull, suffix);
    std::string path = (dir.empty() ? fs::path(name) : dir / name).string();
#ifdef _WIN32
    std::FILE* f = std::fopen(path.c_str(), "wbx");
    if (!f) {
      if (errno == EEXIST) continue;
      return fail(wrapf(systemError(errno), "open {}", path));
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    int e = errno;
    if (std::fclose(f) != 0 && ok) {
      ok = false;
      e = errno;
    }
    if (!ok) {
      std::remove(path.c_str());
      return fail(wrapf(systemError(e), "write {}", path));
    }
    return path;
#else
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return fail(wrapf(systemError(errno), "open {}", path));
    }
    std::string_view rest = text;
    while (!rest.empty()) {
      ssize_t n = ::write(fd, rest.data(), rest.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        int e = errno;
        ::close(fd);
        ::unlink(path.c_str());
        return fail(wrapf(systemError(e), "write {}", path));
      }
      rest.remove_prefix(static_cast<size_t>(n));
    }
    if (::close(fd) != 0) {
      int e = errno;
      ::unlink(path.c_str());
      return fail(wrapf(systemError(e), "close {}", path));
    }
    return path;
#endif
  }
  return fail(Error(fmt::format("open {}{}*{}: too many name clashes", (dir / "").string(), prefix, suffix),
                    std::make_error_code(std::errc::file_exists)));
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

// Replaces `target` with `text` through a temporary file beside it, which
// takes the target's permission bits and is renamed over it.
Expected<void> writeAtomic(const std::string& target, std::string_view text) {
  auto tmp = writeTemp(folderOf(target), ".tarnwick-w-", "", text);
  if (!tmp) return fail(tmp.error());
  if (auto mode = permBits(target)) {
    std::error_code ec;
    fs::permissions(*tmp, *mode, fs::perm_options::replace, ec);  // best effort
  }
  std::error_code ec;
  fs::rename(*tmp, target, ec);
  if (ec) {
    removeQuietly(*tmp);
    return fail(wrapf(systemError(ec), "rename {} {}", *tmp, target));
  }
  return {};
}

// Checks that the formatted text still parses, as a file of the source's
// language beside the source.
Expected<void> verifySyntax(const std::string& checker, const std::string& source, std::string_view text) {
  fs::path dir = folderOf(source);
  auto tmp = writeTemp(dir, ".tarnwick-fmt-", extensionOf(source), text);
  if (!tmp) return fail(tmp.error());
  auto r = runner::RunCaptured({checker, *tmp}, dir.string(), kSyntaxCheckTimeout, {});
  removeQuietly(*tmp);
  if (r.Err || r.ExitCode != 0) return fail(Error(firstLine(r.Output, r.Err)));
  return {};
}

struct formatterRun {
  std::string output;
  std::optional<Error> err;
  bool startFailed = false;  // the program never ran
  bool toolError = false;    // could not be started, timed out or crashed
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
  const bool timedOut = r.Err && r.Err->text().starts_with("timed out after");
  if (r.Err && r.ExitCode != 0) {
    out.err = errorf("formatter failed (exit {}): {}", r.ExitCode, firstLine(r.Stderr, r.Err));
    out.toolError = timedOut || crashCode(r.ExitCode);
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
                     firstLine(r.Stderr, std::nullopt));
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

  if (!opts.SyntaxCheck.empty()) {
    if (auto ok = verifySyntax(opts.SyntaxCheck, path, res.Formatted); !ok) {
      res.Status = StatusSkipped;
      res.Reason = "the formatted text does not parse, the file was left untouched: " + ok.error().text();
      return res;
    }
  }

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
    auto mode = permBits(path).value_or(fs::perms(0644));
    if (auto ok = writeFileMode(bak, *now, mode); !ok) {
      res.Status = StatusFailed;
      res.Reason = "backup failed, the file was left untouched: " + ok.error().text();
      return res;
    }
    res.BackupPath = bak;
  }

  if (auto ok = writeAtomic(path, res.Formatted); !ok) {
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

}  // namespace tarn::format
