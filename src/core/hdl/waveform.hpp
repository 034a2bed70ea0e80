#pragma once
// After a simulation: which sub-folders hold a built model, and why an
// expected waveform file is missing. Answers as data; each front end words
// them.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tarn::hdl {

namespace fs = std::filesystem;

// Sub-folders of `dir` (not in SkipDirs) holding a built model
// (obj_dir/simV.exe, obj_dir/simV or sim.vvp), newest model first; empty when
// the folder cannot be listed.
std::vector<std::string> ModelDirs(const fs::path& dir);

// Why a simulation wrote no waveform, as far as its output and the sources
// in its folder tell.
enum class WaveformCause {
  UntracedModel,   // verilator ignored the dump calls: the model was built without tracing
  NoSources,       // the folder holds no Verilog source that could ask for a dump
  NoDumpCalls,     // no source calls $dumpfile or $dumpvars
  DumpfileOnly,    // $dumpfile without $dumpvars
  DumpvarsOnly,    // $dumpvars without $dumpfile
  DumpCallsFound,  // both are called: the build is the suspect
};
struct WaveformDiagnosis {
  WaveformCause Cause = WaveformCause::NoSources;
  int SourceFiles = 0;  // sources searched for the calls
};
WaveformDiagnosis DiagnoseMissingWaveform(const fs::path& dir, std::string_view output);

}  // namespace tarn::hdl
