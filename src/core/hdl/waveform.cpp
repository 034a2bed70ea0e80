// Built models and missing waveforms.
#include "core/hdl/waveform.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "core/hdl/dumpcalls.hpp"
#include "core/hdl/hdl.hpp"
#include "core/textutil/textutil.hpp"

namespace tarn::hdl {

// Collects the immediate sub-folders, skip folders aside, that hold a built model at one of three
// places, taking the first place that exists. They are sorted newest model first, and stable_sort
// keeps listing order for equal times. A model whose time cannot be read counts as time 0.
std::vector<std::string> ModelDirs(const fs::path& dir) {
  struct found {
    std::string dir;
    std::int64_t mod = 0;
  };
  std::vector<found> hits;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return {};
  // A listing error partway through ends the scan with the folders found so far.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code e2;
    if (!it->is_directory(e2) || e2) continue;
    const fs::path sub = it->path();
    if (IsSkipDir(sub.filename().string())) continue;
    for (const fs::path& cand : {sub / "obj_dir" / "simV.exe", sub / "obj_dir" / "simV", sub / "sim.vvp"}) {
      std::error_code e3;
      if (!fs::exists(cand, e3) || e3) continue;
      auto t = fs::last_write_time(cand, e3);
      std::int64_t ns =
          e3 ? 0 : std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
      hits.push_back({sub.string(), ns});
      break;
    }
  }
  std::stable_sort(hits.begin(), hits.end(), [](const found& a, const found& b) { return a.mod > b.mod; });
  std::vector<std::string> out;
  for (auto& h : hits) out.push_back(std::move(h.dir));
  return out;
}

WaveformDiagnosis DiagnoseMissingWaveform(const fs::path& dir, std::string_view output) {
  WaveformDiagnosis out;
  // The simulator output is checked first and without regard to case. When it holds the phrase, no
  // source scan is done and SourceFiles stays 0.
  if (textutil::ToLowerASCII(output).find("ignored, as verilated without") != std::string::npos) {
    out.Cause = WaveformCause::UntracedModel;
    return out;
  }
  const DumpCallScan scan = DumpCalls(dir);
  out.SourceFiles = scan.Files;
  // Once files are found, the branches cover each combination of the two dump calls once.
  if (scan.Files == 0) {
    out.Cause = WaveformCause::NoSources;
  } else if (!scan.Dumpfile && !scan.Dumpvars) {
    out.Cause = WaveformCause::NoDumpCalls;
  } else if (scan.Dumpfile && !scan.Dumpvars) {
    out.Cause = WaveformCause::DumpfileOnly;
  } else if (!scan.Dumpfile && scan.Dumpvars) {
    out.Cause = WaveformCause::DumpvarsOnly;
  } else {
    out.Cause = WaveformCause::DumpCallsFound;
  }
  return out;
}

}  // namespace tarn::hdl
