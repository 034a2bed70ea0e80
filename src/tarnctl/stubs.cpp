// Commands whose handlers are not part of this build yet. They answer with a
// usage-class failure, never with a made-up success.
#include "tarnctl/commands.hpp"
#include "tarnctl/run.hpp"

namespace tarn::ctl {

namespace {
int notBuilt(Run& r) {
  r.errf("tarnctl {}: not available in this build\n", r.cmdName());
  return 2;
}
}  // namespace

int cmdVerify(Run& r, const Options&) { return notBuilt(r); }

}  // namespace tarn::ctl
