#pragma once
// The working folder and the source list of a command: --dir, --files,
// --files-from, --recursive and --exclude, read into the core's source
// selection.
#include <filesystem>

#include "core/hdl/sources.hpp"
#include "core/textutil/error.hpp"
#include "tarnctl/options.hpp"

namespace tarn::ctl {

namespace fs = std::filesystem;

class Run;

// The absolute working folder from --dir (the current folder when blank).
Expected<fs::path> absDir(const Options& o);

// The command's sources (hdl::SelectSources) with --exclude applied. Each
// listed path that is no Verilog source is warned about on standard error.
hdl::SourceSelection selectSources(Run& r, const Options& o, const fs::path& dir);

// The exit code of a selection's fault: 2 for a file list that cannot be read
// (the command line named it), 3 for a folder without sources or one that
// cannot be read, 0 without a fault.
int sourceFaultCode(const hdl::SourceSelection& s);

// The message when --exclude removed every source of a command that would
// start a tool on them.
inline constexpr std::string_view kAllExcluded = "every file was excluded by --exclude";

}  // namespace tarn::ctl
