#pragma once
// The run context of one tarnctl command: output channels, start time, the
// configuration and tool set loaded on first use, and the helpers all
// commands share.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/context/context.hpp"
#include "tarnctl/options.hpp"
#include "tarnctl/report.hpp"

namespace tarn::ctl {

namespace fs = std::filesystem;

class Run {
 public:
  Run(std::string cmdName, const Options& opts);
  ~Run();
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  const std::string& cmdName() const { return cmdName_; }
  bool json() const { return json_; }
  bool quiet() const { return quiet_; }
  std::chrono::steady_clock::time_point started() const { return started_; }

  // Buffered standard output (4096 bytes, written out when full and at flush).
  // Once a write has failed (a reader that has gone, a full disk) the rest is
  // dropped: nothing more can reach the reader in order.
  void out(std::string_view s);
  template <typename... Args>
  void outf(fmt::format_string<Args...> f, Args&&... args) {
    out(fmt::format(f, std::forward<Args>(args)...));
  }
  // Text quoted from files (a diff) to standard output, with what could act
  // on a terminal escaped (terminalText).
  void outText(std::string_view s);
  // Standard error, written at once, through terminalText.
  void err(std::string_view s);
  template <typename... Args>
  void errf(fmt::format_string<Args...> f, Args&&... args) {
    err(fmt::format(f, std::forward<Args>(args)...));
  }
  void flush();
  // The write error for a caller that reports it (a JSON report, a dump
  // stopped by it); afterwards none, so it is reported once. The dispatcher
  // reports one that no command took.
  std::optional<Error> takeOutError();

  // One report line: to stdout, or to stderr under --quiet; through
  // terminalText, so no file name or file content quoted in it acts on a
  // terminal.
  template <typename... Args>
  void logf(fmt::format_string<Args...> f, Args&&... args) {
    logLine(fmt::format(f, std::forward<Args>(args)...));
  }
  void logLine(std::string_view line);
  void logIndented(std::string_view prefix, std::string_view text);

  // Writes one JSON document to stdout; the write error, if any (taken: the
  // caller reports it through encodeOrTool).
  std::optional<Error> emitJSON(const Json& v);
  // The common head of every JSON report, as a fresh object to extend.
  Json envelope(bool ok, int exitCode) const;

  // The core context (program folder, configuration, tool set, child
  // environments), loaded on the first call: a configuration that cannot be
  // read is warned about on standard error and the defaults are used. The
  // same context afterwards. Commands that never ask read no configuration.
  const context::Context& ctx();
  // Shorthands of ctx().
  const tools::Set& tools() { return ctx().Tools(); }
  const config::Config& config() { return ctx().Config(); }
  const fs::path& cfgPath() { return ctx().ConfigPath(); }
  const fs::path& exeDir() { return ctx().ExeDir(); }
  // Replaces the context (config set, toolchains).
  void setCtx(context::Context c) { ctx_ = std::move(c); }

  // The log file of the last compile or simulation run that wrote one.
  std::string loggedTo;

  // The signal that interrupted the command (platform::kSigInt, kSigTerm,
  // kSigHup) once the dispatcher made its jobs end on interrupts; 0 while
  // none came. Its jobs have been ended then, and no further one starts.
  int interruptSignal() const;
  // 128 + that signal: the exit code of an interrupted command (130 for
  // Ctrl-C, 143 for SIGTERM, 129 for a closed terminal).
  int interruptedExit() const;
  // "interrupted by SIGINT".
  std::string interruptedText() const;
  // "tarnctl <cmd>: interrupted by SIGINT" on standard error, once.
  void sayInterrupted();

 private:
  std::string cmdName_;
  bool json_ = false;
  bool quiet_ = false;
  std::chrono::steady_clock::time_point started_;
  std::string buf_;
  std::optional<Error> outErr_;
  bool outErrTaken_ = false;
  bool interruptSaid_ = false;
  std::optional<context::Context> ctx_;
};

// Text as it may reach a terminal: control characters other than line feeds
// and tabs (escape sequences, carriage returns, bells) and bytes that are no
// UTF-8 are escaped as textutil::Printable writes them. Report lines and
// messages go through it; fields that must stay on their row (a file name in
// a list) are passed through textutil::Printable themselves, which escapes
// line feeds too.
std::string terminalText(std::string_view s);

// The folder of the running program; empty when it cannot be determined.
fs::path exeDir();

// "tarnctl <cmd>: <err>" on stderr; 2.
int usageError(Run& r, const Error& e);
int usageError(Run& r, std::string_view msg);

}  // namespace tarn::ctl
