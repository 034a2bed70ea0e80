// The run context: output channels, report lines, the JSON envelope.
#include "tarnctl/run.hpp"

#include "core/platform/platform.hpp"
#include "core/runner/runner.hpp"
#include "core/textutil/textutil.hpp"
#include "tarnctl/cli.hpp"

namespace tarn::ctl {

namespace {
constexpr size_t kOutBuffer = 4096;
}  // namespace

// Returns the text unchanged when every byte is printable ASCII, a line feed or a tab; bytes of
// 0x7f and above also fail that check. Otherwise the text is cut at each line feed and tab, each
// piece goes through textutil::Printable, and the separator is put back as is, so rows and
// indentation survive while everything else is escaped.
std::string terminalText(std::string_view s) {
  bool plain = true;
  for (char c : s) plain = plain && ((c >= ' ' && c < 0x7f) || c == '\n' || c == '\t');
  if (plain) return std::string(s);
  std::string out;
  out.reserve(s.size() + 16);
  // Each pass escapes the piece up to the next line feed or tab; when none is left, npos makes the
  // piece run to the end and the loop stops after appending it.
  for (size_t from = 0;;) {
    const size_t at = s.find_first_of("\n\t", from);
    out += textutil::Printable(s.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos) break;
    out += s[at];
    from = at + 1;
  }
  return out;
}

Run::Run(std::string cmdName, const Options& opts)
    : cmdName_(std::move(cmdName)),
      json_(opts.has("--json")),
      quiet_(opts.has("--quiet")),
      started_(std::chrono::steady_clock::now()) {
  buf_.reserve(kOutBuffer);
}

Run::~Run() { flush(); }

void Run::out(std::string_view s) {
  if (outErr_) return;
  // Example: with 4000 bytes buffered, a 200-byte write flushes those 4000 first and is then
  // buffered; a 5000-byte write is flushed past and written directly, so output order is kept.
  if (buf_.size() + s.size() > kOutBuffer) {
    flush();
    // The flush itself may have failed; from then on everything is dropped.
    if (outErr_) return;
    if (s.size() >= kOutBuffer) {
      outErr_ = platform::putStdout(s);
      return;
    }
  }
  buf_.append(s);
}

// The result of the standard error write is discarded; only standard output failures are
// remembered in outErr_.
void Run::err(std::string_view s) { (void)platform::putStderr(terminalText(s)); }

void Run::outText(std::string_view s) { out(terminalText(s)); }

void Run::flush() {
  if (buf_.empty()) return;
  // The buffer is emptied even after an earlier failure, so dropped text is not kept around.
  if (!outErr_) outErr_ = platform::putStdout(buf_);
  buf_.clear();
}

std::optional<Error> Run::takeOutError() {
  // outErr_ stays set after it is taken, so out() keeps dropping text; only the report of the
  // error happens once.
  if (!outErr_ || outErrTaken_) return std::nullopt;
  outErrTaken_ = true;
  return outErr_;
}

void Run::logLine(std::string_view line) {
  std::string s = terminalText(line);
  s += '\n';
  // --quiet moves report lines to standard error rather than suppressing them.
  if (quiet_) {
    (void)platform::putStderr(s);  // escaped above
  } else {
    out(s);
  }
}

// Every piece between line feeds becomes its own prefixed report line, including an empty last
// piece: "a\nb\n" with prefix "  " gives "  a", "  b" and a line of just "  ".
void Run::logIndented(std::string_view prefix, std::string_view text) {
  size_t start = 0;
  while (true) {
    auto nl = text.find('\n', start);
    auto part = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    logf("{}{}", prefix, part);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
}

std::optional<Error> Run::emitJSON(const Json& v) {
  // An encoding failure returns before anything is written. The flush right after out() is what
  // makes a write failure visible to takeOutError.
  auto text = encodeJSON(v);
  if (!text) return text.error();
  out(*text);
  flush();
  return takeOutError();
}

Json Run::envelope(bool ok, int exitCode) const {
  // Elapsed time since the constructor on the monotonic clock, truncated to whole milliseconds.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_);
  Json j = Json::object();
  j["schema"] = kSchema;
  j["tool"] = kProgram;
  j["version"] = kVersion;
  j["command"] = cmdName_;
  j["ok"] = ok;
  j["exitCode"] = exitCode;
  j["durationMs"] = static_cast<int64_t>(ms.count());
  return j;
}

// 0 whenever the runner reports no interrupt, which makes interruptedExit() 128 in that case.
int Run::interruptSignal() const { return runner::Interrupted() ? platform::interruptSignal() : 0; }

int Run::interruptedExit() const { return 128 + interruptSignal(); }

std::string Run::interruptedText() const { return "interrupted by " + platform::interruptName(interruptSignal()); }

void Run::sayInterrupted() {
  // interruptSaid_ keeps the message to one line however many times this is called.
  if (interruptSaid_ || interruptSignal() == 0) return;
  interruptSaid_ = true;
  errf("tarnctl {}: {}\n", cmdName_, interruptedText());
}

int usageError(Run& r, const Error& e) { return usageError(r, e.text()); }

int usageError(Run& r, std::string_view msg) {
  r.errf("tarnctl {}: {}\n", r.cmdName(), msg);
  return kExitUsage;
}

}  // namespace tarn::ctl
