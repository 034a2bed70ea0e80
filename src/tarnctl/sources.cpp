// The working folder and the source list of a command.
#include "tarnctl/sources.hpp"

#include "core/platform/platform.hpp"
#include "core/textutil/textutil.hpp"
#include "tarnctl/run.hpp"

namespace tarn::ctl {

// The current folder is read up front, but its failure only matters when --dir is blank or
// relative; an absolute --dir works without it.
Expected<fs::path> absDir(const Options& o) {
  std::string given(textutil::TrimSpace(o.str("--dir")));
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  fs::path dir;
  if (given.empty()) {
    if (ec) return failf("cannot determine the current directory: {}", ec.message());
    dir = cwd;
  } else {
    dir = fs::path(given);
    if (dir.is_relative()) {
      if (ec) return failf("bad --dir: {}", ec.message());
      dir = cwd / dir;
    }
  }
  dir = dir.lexically_normal();
  // lexically_normal keeps a trailing separator ("/x/sub/" has an empty file name), so it is
  // dropped by taking the parent; the root path keeps its own separator.
  if (dir.has_filename() == false && dir != dir.root_path()) dir = dir.parent_path();
  // A missing path and a failed status check both end here with the same message.
  if (!fs::is_directory(dir, ec)) return failf("--dir {} is not a directory", platform::displayPath(dir));
  return dir;
}

hdl::SourceSelection selectSources(Run& r, const Options& o, const fs::path& dir) {
  hdl::SourceRequest req;
  // --files is used when given, and --files-from is then ignored.
  if (o.has("--files")) {
    req.Files = o.list("--files");
  } else if (o.has("--files-from")) {
    req.FilesFrom = o.str("--files-from");
  }
  req.Recursive = o.has("--recursive");
  req.Exclude = o.list("--exclude");
  hdl::SourceSelection s = hdl::SelectSources(req, dir);
  // Skipped paths only warn; the selection is still returned and used.
  for (const auto& p : s.Skipped) r.errf("warning: not a Verilog source, skipped: {}\n", platform::displayPath(p));
  return s;
}

int sourceFaultCode(const hdl::SourceSelection& s) {
  switch (s.Fault) {
    case hdl::SourceFault::None: return 0;
    case hdl::SourceFault::FileList: return 2;
    // Every fault other than an unreadable file list maps to 3.
    default: return 3;
  }
}

}  // namespace tarn::ctl
