// The run context's core context, loaded on first use.
#include "core/platform/platform.hpp"
#include "tarnctl/run.hpp"

namespace tarn::ctl {

fs::path exeDir() { return platform::programDir(); }

const context::Context& Run::ctx() {
  if (ctx_) return *ctx_;
  ctx_ = context::Context::Load(ctl::exeDir());
  const auto& loaded = ctx_->Loaded();
  if (loaded.error) {
    errf("warning: {} could not be read ({}); using the defaults\n", platform::displayPath(loaded.errorPath),
         loaded.error->text());
  }
  return *ctx_;
}

}  // namespace tarn::ctl
