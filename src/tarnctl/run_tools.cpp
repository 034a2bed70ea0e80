// The run context's configuration, tool set and child environments.
#include "core/platform/platform.hpp"
#include "core/tools/detect.hpp"
#include "core/tools/toolchain_dirs.hpp"
#include "tarnctl/run.hpp"

namespace tarn::ctl {

fs::path exeDir() { return platform::programDir(); }

const tools::Set& Run::tools() {
  if (loaded_) return set_;
  loaded_ = true;
  exeDir_ = ctl::exeDir();
  load_ = config::Load(exeDir_);
  if (load_.error) {
    errf("warning: {} could not be read ({}); using the defaults\n", platform::displayPath(load_.path),
         load_.error->text());
  }
  cfg_ = load_.config;
  set_ = tools::Detect(&cfg_, exeDir_.string());
  return set_;
}

const config::Config& Run::config() {
  tools();
  return cfg_;
}

tools::EnvList Run::env() {
  const auto& s = tools();
  return tools::MergeEnv(platform::currentEnvironment(), tools::EnvList{"NO_COLOR=1", "TERM=dumb"},
                         tools::VerilatorEnv(&s), tools::MakeEnv(&s));
}

tools::EnvList Run::buildEnv(const std::vector<tools::EnvList>& extra) {
  const auto& s = tools();
  tools::EnvList fixed{"NO_COLOR=1", "TERM=dumb"};
  tools::EnvList verilator = tools::VerilatorEnv(&s);
  std::vector<const tools::EnvList*> lists{&fixed, &verilator};
  for (const auto& e : extra) lists.push_back(&e);
  tools::EnvList base = platform::currentEnvironment();
  lists.insert(lists.begin(), &base);
  return tools::BuildEnvLists(tools::Get(&s, "gxx").Path, tools::MsysRootsForExport(), lists,
                              tools::EnvNamesFoldCase());
}

tools::EnvList Run::modelEnv(const fs::path& model) {
  tools::EnvList env = buildEnv();
  fs::path folder = model.parent_path();
  if (folder.empty()) return env;
  auto old = tools::LookupEnv(env, "PATH");
  std::string value = tools::PrependPath(folder.string(), old.value_or(""));
  return tools::MergeEnv(env, tools::EnvList{"PATH=" + value});
}

}  // namespace tarn::ctl
