/*
 * Checks the two post-simulation helpers on throwaway folders: ModelDirs against a small tree of
 * model files with set modification times, and DiagnoseMissingWaveform against at most one source
 * and a given tool output per case.
 */
#include "core/hdl/waveform.hpp"

#include <gtest/gtest.h>

#include "testsupport.hpp"

namespace tarn::hdl {
namespace {

using namespace std::chrono_literals;
using testsupport::TempDir;
using testsupport::writeFile;

TEST(ModelDirs, NewestFirstSkipsSkipDirs) {
  TempDir t("tarn-waveform");
  const fs::path w = t.path;
  writeFile(w / "old" / "sim.vvp", "x");
  writeFile(w / "new" / "obj_dir" / "simV", "x");
  writeFile(w / "obj_dir" / "sim.vvp", "x");       // a skipped folder name
  writeFile(w / "deep" / "a" / "sim.vvp", "x");    // only one level is looked at
  writeFile(w / "none" / "readme.txt", "x");
  // Both ages come from one clock reading, so the order does not depend on write speed: old is an
  // hour back and new a minute back, so new comes first.
  auto now = fs::file_time_type::clock::now();
  fs::last_write_time(w / "old" / "sim.vvp", now - 1h);
  fs::last_write_time(w / "new" / "obj_dir" / "simV", now - 1min);
  EXPECT_EQ(ModelDirs(w), (std::vector<std::string>{(w / "new").string(), (w / "old").string()}));
  // A folder that cannot be listed gives an empty list, not an error.
  EXPECT_TRUE(ModelDirs(w / "missing").empty());
}

TEST(DiagnoseMissingWaveform, OutputFirstThenTheDumpCalls) {
  struct Case {
    std::string name;
    std::string source;  // empty: no source at all
    std::string output;
    WaveformCause want;
    int files;
  };
  const std::string both = "module t; initial begin $dumpfile(\"w.vcd\"); $dumpvars(0, t); end endmodule\n";
  for (const auto& c : std::vector<Case>{
           {"no source", "", "", WaveformCause::NoSources, 0},
           {"no call", "module t; // $dumpfile in a comment does not count\nendmodule\n", "",
            WaveformCause::NoDumpCalls, 1},
           {"dumpfile only", "module t; initial $dumpfile(\"w.vcd\"); endmodule\n", "", WaveformCause::DumpfileOnly, 1},
           {"dumpvars only", "module t; initial $dumpvars; endmodule\n", "", WaveformCause::DumpvarsOnly, 1},
           {"both", both, "", WaveformCause::DumpCallsFound, 1},
           {"untraced model", both, "%Warning: $dumpvars ignored, as Verilated without --trace\n",
            WaveformCause::UntracedModel, 0},
       }) {
    TempDir t("tarn-waveform");
    // An empty source means t.v is never written, so the folder holds no source at all.
    if (!c.source.empty()) writeFile(t.path / "t.v", c.source);
    // In the untraced case the warning in the output decides alone, which is why it expects zero
    // searched sources even though t.v exists.
    auto d = DiagnoseMissingWaveform(t.path, c.output);
    EXPECT_EQ(d.Cause, c.want) << c.name;
    EXPECT_EQ(d.SourceFiles, c.files) << c.name;
  }
}

}  // namespace
}  // namespace tarn::hdl
