#pragma once
// The core context: what both front ends load once and then only read - the
// program folder, the configuration (with where and how it was loaded) and
// the tool set detected with it - and the recipes of the child environments
// that builds, lint runs, built models and plain tool runs get.
//
// A Context is a value: every member function is const, so one Context may be
// read from any number of threads at once. Changing the configuration or the
// tools gives a new Context (WithConfig, Redetected, Saved); the window's App
// keeps the current one behind a std::shared_ptr<const Context> and hands that
// pointer to its background tasks, which finish with the snapshot they took.
// Nothing here prints: a load error is kept for the front end to word.
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/config.hpp"
#include "core/tools/env.hpp"
#include "core/tools/toolset.hpp"

namespace tarn::context {

namespace fs = std::filesystem;

// The environments of one lint run: the base of every engine's job, and the
// entries merged over it for one engine.
struct LintEnv {
  tools::EnvList Base;
  std::map<std::string, tools::EnvList> ByEngine;
};

class Context {
 public:
  // No program folder, the default configuration, no tool found.
  Context() = default;
  // From parts already at hand (tests, a front end that loaded them itself).
  Context(fs::path exeDir, config::LoadResult loaded, tools::Set set);

  // Loads the configuration from the program folder's candidates
  // (config::Load) and detects the tools with it (tools::Detect, which runs
  // every version probe). A configuration that cannot be read or parsed
  // leaves the defaults, with the error in Loaded(). Detection keeps
  // process-wide state: never run two of these (or Redetected) at once.
  static Context Load(const fs::path& exeDir);
  // Detects the tools for a configuration loaded elsewhere.
  static Context Detect(const fs::path& exeDir, config::LoadResult loaded);

  const fs::path& ExeDir() const { return exeDir_; }
  const config::Config& Config() const { return loaded_.config; }
  // The file the configuration came from (or was last saved to); empty when
  // none was read.
  const fs::path& ConfigPath() const { return loaded_.path; }
  // The whole load outcome: path, read or parse error, parse failure.
  const config::LoadResult& Loaded() const { return loaded_; }
  const tools::Set& Tools() const { return set_; }

  // The same context with another configuration; the tools stay as detected.
  Context WithConfig(config::Config c) const;
  // The same configuration with the tools detected again (folders or tool
  // paths changed). Same caveat as Load.
  Context Redetected() const;
  // After the configuration was written to `path`: that becomes its path,
  // and the load error of an earlier unreadable file no longer applies.
  Context Saved(const fs::path& path) const;

  // Where a save goes: the loaded path, else the program folder's file when
  // it may be written, else the per-user file (config::SavePath).
  fs::path SavePath() const;
  // Writes `c` to `path` (normally SavePath()), unless that is the file that
  // did not parse at load time: the user's text would be lost
  // (config::SaveRefusal). The caller words the error with the path.
  Expected<void> Save(const config::Config& c, const fs::path& path) const;

  // ---- Child environments (entries "NAME=value") ----------------------------
  // Each call reads the program's environment and scans for the MSYS2
  // installations anew, so a variable set since start-up is seen.

  // Tools that build nothing (the obfuscator): the program's environment
  // with NO_COLOR=1, TERM=dumb, the Verilator additions and MAKE.
  tools::EnvList ToolEnv() const;
  // A build or lint job: the program's environment merged with NO_COLOR=1,
  // TERM=dumb, the Verilator additions and then `extra` in order, with the
  // C++ tool chain's folders put in front of PATH.
  tools::EnvList BuildEnv(std::span<const tools::EnvList> extra = {}) const;
  // The same for a build with the given C++ compiler instead of the one
  // detected: its folders go in front of PATH.
  tools::EnvList BuildEnvFor(const std::string& compiler, std::span<const tools::EnvList> extra = {}) const;
  // A compile with the backend: BuildEnv over, in order, "PATH=" + shellDir
  // in front of the program's PATH (only when shellDir is not empty: the
  // POSIX shell Verilator's make needs) and the configuration's env entries
  // of the backend's tool key.
  tools::EnvList CompileEnv(std::string_view backend, std::string_view shellDir = {}) const;
  // What CompileEnv merges over BuildEnv, in that order (the window logs it).
  tools::EnvList CompileEntries(std::string_view backend, std::string_view shellDir = {}) const;
  // A built model: BuildEnv with the model's own folder first in PATH
  // (unchanged when the path has no folder part).
  tools::EnvList ModelEnv(const fs::path& model) const;
  // A lint run of these engines: Base is BuildEnv(); an engine's entries are
  // the configuration's env entries under its tool key, then under its own
  // name where that differs. With a shellDir, verilator's entries end with
  // "PATH=" + shellDir in front of Base's PATH. Engines without entries have
  // none in the map.
  LintEnv LintEnvironment(const std::vector<std::string>& engines, std::string_view shellDir = {}) const;
  // The configuration's env entries under a tool key or engine name (a copy;
  // empty when there are none).
  tools::EnvList EnvEntries(std::string_view key) const;

 private:
  fs::path exeDir_;
  config::LoadResult loaded_;
  tools::Set set_;
};

}  // namespace tarn::context
