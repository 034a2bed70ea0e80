// Inputs far larger than the memory a run may take, as the real program under
// a memory limit: the readers hold a bounded part of a file whatever the
// length of its lines, so each command ends with its own words and exit
// code, never with an abort.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ctl_files.hpp"

namespace tarn::ctl {
namespace {

namespace fs = std::filesystem;
using testing::CtlOptions;
using testing::CtlRun;
using testing::has;

// The address space a run may take: half the size of the files, ample for
// the program (tool detection included) and the buffers of its readers.
// Files twice the limit show what a 2 GiB file does under a limit of 1 GiB,
// at a quarter of the reading.
constexpr std::uint64_t kLimitKiB = 256 * 1024;
constexpr std::uint64_t kHuge = std::uint64_t{512} << 20;

// `head`, then kHuge zero bytes and no line feed; sparse, so it takes no disk.
fs::path hugeFile(const fs::path& p, const std::string& head) {
  testsupport::writeFile(p, head);
  fs::resize_file(p, head.size() + kHuge);
  return p;
}

// tarnctl under "ulimit -v": a shell sets the limit and becomes the program,
// the arguments passed as they are.
CtlRun underLimit(const testing::Scratch& s, std::vector<std::string> args) {
  CtlOptions o;
  o.exe = "/bin/sh";
  o.dir = s.src();
  o.extraEnv = {"APPDATA=" + (s.root() / "cfg").string()};
  args.insert(args.begin(), {"-c", "ulimit -v " + std::to_string(kLimitKiB) + " && exec \"$0\" \"$@\"", TARNCTL_EXE});
  return testing::runCtl(args, o);
}

TEST(HugeInputs, EndWithTheirOwnWordsUnderAMemoryLimit) {
#if defined(__SANITIZE_ADDRESS__)
  // The address sanitizer reserves terabytes of shadow memory at start-up,
  // which no address-space limit admits.
  GTEST_SKIP() << "needs a build without the address sanitizer";
#endif
  testing::Scratch s;
  const fs::path v = hugeFile(s.src() / "big.v", "// TODO before the long line\n");
  const fs::path vcd = hugeFile(s.src() / "big.vcd",
                                "$timescale 1ns $end\n$scope module top $end\n$var wire 1 ! a $end\n"
                                "$upscope $end\n$enddefinitions $end\n#0\n1!\n");
  struct Case {
    std::string name;
    std::vector<std::string> args;
    int code;
    std::string out, err;
  };
  const std::vector<Case> cases = {
      // The one line that is too long is passed over; the marker before it counts.
      {"todo", {"todo", "--files", "big.v"}, 0, "total     : 1 marker(s): 1 TODO\n", ""},
      {"vcd info --scan",
       {"vcd", "info", vcd.string(), "--scan"},
       3,
       "",
       "tarnctl vcd info: " + vcd.string() + ":8: the line is longer than 32 MiB"},
      {"vcd info of a source", {"vcd", "info", v.string()}, 3, "", "tarnctl vcd: " + v.string() + ":2: the line is longer than 32 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = underLimit(s, c.args);
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    EXPECT_TRUE(has(r.out, c.out)) << r.out;
    EXPECT_TRUE(has(r.err, c.err)) << r.err;
    EXPECT_FALSE(has(r.err, "bad_alloc")) << r.err;
    EXPECT_FALSE(has(r.err, "out of memory")) << r.err;
  }
}

}  // namespace
}  // namespace tarn::ctl
