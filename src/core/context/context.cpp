// The core context: configuration, tool set and the child-environment recipes.
#include "core/context/context.hpp"

#include <utility>

#include "core/platform/platform.hpp"
#include "core/tools/cmdline.hpp"
#include "core/tools/detect.hpp"
#include "core/tools/toolchain_dirs.hpp"

namespace tarn::context {

// Stores the three parts as given and runs no detection, so a context built here reports exactly
// the tools in `set`; the tests pass an empty Set so that no tool is found.
Context::Context(fs::path exeDir, config::LoadResult loaded, tools::Set set)
    : exeDir_(std::move(exeDir)), loaded_(std::move(loaded)), set_(std::move(set)) {}

// The configuration is read first because detection is handed that configuration and must see the
// user's tool paths and folders.
Context Context::Load(const fs::path& exeDir) { return Detect(exeDir, config::Load(exeDir)); }

Context Context::Detect(const fs::path& exeDir, config::LoadResult loaded) {
  // Detect reads `loaded.config` through a pointer before the LoadResult is moved into the new
  // Context on the next line, so the Set matches the stored configuration.
  tools::Set set = tools::Detect(&loaded.config, exeDir.string());
  return Context(exeDir, std::move(loaded), std::move(set));
}

Context Context::WithConfig(config::Config c) const {
  // Only the configuration is replaced: the load path, the load error and the detected Set are
  // copied over unchanged, so the tools can differ from the new configuration until Redetected is
  // called.
  Context out = *this;
  out.loaded_.config = std::move(c);
  return out;
}

// Passes a copy of the whole load outcome, so path and error survive and only the tool set is new.
Context Context::Redetected() const { return Detect(exeDir_, loaded_); }

Context Context::Saved(const fs::path& path) const {
  Context out = *this;
  out.loaded_.path = path;
  // Save asks config::SaveRefusal about `loaded_`, so a stale parse failure left here could go on
  // refusing the path that now holds a good file.
  out.loaded_.error.reset();
  out.loaded_.parseFailed = false;
  return out;
}

fs::path Context::SavePath() const { return config::SavePath(exeDir_, loaded_.path); }

Expected<void> Context::Save(const config::Config& c, const fs::path& path) const {
  // A refusal is returned as it is and `c.Save` never runs, so a file that did not parse is never
  // touched.
  if (auto refusal = config::SaveRefusal(loaded_, path); !refusal) return refusal;
  return c.Save(path);
}

tools::EnvList Context::ToolEnv() const {
  return tools::MergeEnv(platform::currentEnvironment(), tools::EnvList{"NO_COLOR=1", "TERM=dumb"},
                         tools::VerilatorEnv(&set_), tools::MakeEnv(&set_));
}

tools::EnvList Context::BuildEnv(std::span<const tools::EnvList> extra) const {
  return BuildEnvFor(tools::Get(&set_, "gxx").Path, extra);
}

tools::EnvList Context::BuildEnvFor(const std::string& compiler, std::span<const tools::EnvList> extra) const {
  // `lists` keeps pointers to these locals and to `extra`; they stay alive until BuildEnvLists
  // returns below, so nothing dangles.
  const tools::EnvList base = platform::currentEnvironment();
  const tools::EnvList fixed{"NO_COLOR=1", "TERM=dumb"};
  const tools::EnvList verilator = tools::VerilatorEnv(&set_);
  std::vector<const tools::EnvList*> lists{&base, &fixed, &verilator};
  // Extra lists go after the fixed ones, so a later list wins: two lists setting one name leave
  // the second value.
  for (const auto& e : extra) lists.push_back(&e);
  return tools::BuildEnvLists(compiler, tools::MsysRootsForExport(), lists, tools::EnvNamesFoldCase());
}

tools::EnvList Context::CompileEnv(std::string_view backend, std::string_view shellDir) const {
  // A one-element array, so that it converts to the span that BuildEnv takes.
  const tools::EnvList extra[] = {CompileEntries(backend, shellDir)};
  return BuildEnv(extra);
}

tools::EnvList Context::CompileEntries(std::string_view backend, std::string_view shellDir) const {
  tools::EnvList out;
  if (!shellDir.empty()) {
    // The program's own PATH is read, not BuildEnv's, and the result is then merged over BuildEnv:
    // with PATH=/usr/bin and shellDir "/opt/sh" the entry is "PATH=/opt/sh" + separator +
    // "/usr/bin".
    std::string path = platform::getEnv("PATH").value_or("");
    out.push_back("PATH=" + tools::PrependPath(shellDir, path));
  }
  // The configured entries come after the PATH entry, so a PATH set in the configuration is merged
  // later than the shell's.
  for (auto& e : EnvEntries(tools::EngineToolKey(backend))) out.push_back(std::move(e));
  return out;
}

tools::EnvList Context::ModelEnv(const fs::path& model) const {
  tools::EnvList env = BuildEnv();
  fs::path folder = model.parent_path();
  // A bare name such as "simV" has no parent folder, so the result equals BuildEnv().
  if (folder.empty()) return env;
  // This reads PATH from the merged build environment, so the model's folder goes in front of any
  // tool-chain folders already placed there.
  auto old = tools::LookupEnv(env, "PATH");
  return tools::MergeEnv(env, tools::EnvList{"PATH=" + tools::PrependPath(folder.string(), old.value_or(""))});
}

LintEnv Context::LintEnvironment(const std::vector<std::string>& engines, std::string_view shellDir) const {
  LintEnv out;
  out.Base = BuildEnv();
  for (const auto& e : engines) {
    const std::string key = tools::EngineToolKey(e);
    tools::EnvList entries = EnvEntries(key);
    // For an engine whose tool key differs, such as "verible", the key's entries come first and
    // the engine's own follow: "A=1" then "B=2".
    if (key != e) {
      auto own = EnvEntries(e);
      entries.insert(entries.end(), own.begin(), own.end());
    }
    // Engines with no entries are left out of the map rather than mapped to an empty list.
    if (!entries.empty()) out.ByEngine[e] = std::move(entries);
  }
  if (!shellDir.empty()) {
    auto old = tools::LookupEnv(out.Base, "PATH");
    // `operator[]` creates the "verilator" slot even when verilator is not among `engines`.
    out.ByEngine["verilator"].push_back("PATH=" + tools::PrependPath(shellDir, old.value_or("")));
  }
  return out;
}

tools::EnvList Context::EnvEntries(std::string_view key) const {
  const auto* list = loaded_.config.EnvFor(key);
  // Returns a copy, so callers may append to the result freely.
  return list ? *list : tools::EnvList{};
}

}  // namespace tarn::context
