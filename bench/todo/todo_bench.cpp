// Marker scan over a generated tree of 5,000 Verilog files (about 100 MB):
// files per second and MB/s of the library call, beside
// grep -rn -E 'TODO|FIXME|XXX|HACK|NOTE' over the same tree in the same run.
//
//   tarn_todo_bench [tree-folder] [repeats]
// The tree is generated on first use (default /tmp/tarn-todo-bench-tree) and
// reused afterwards.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/todo/todo.hpp"

// The process's own environment is handed to posix_spawnp so grep runs with the same PATH and
// locale settings as the benchmark.
extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kFolders = 50;
constexpr int kFilesPerFolder = 100;
// 50 folders of 100 files each gives 5,000 files.
constexpr std::size_t kBytesPerFile = 20000;  // 5,000 x 20 kB = 100 MB

// Each line is a marker line with chance 1 in 40, or else a random code line; lines are added
// until the text reaches kBytesPerFile, so every file ends slightly past 20000 bytes once
// endmodule is appended.
std::string makeFile(std::mt19937& rng, int index) {
  static const char* code[] = {
      "  assign sum = a + b;",
      "  always_ff @(posedge clk or negedge rst_n) begin",
      "    if (!rst_n) q <= '0;",
      "    else q <= d;",
      "  end",
      "  wire [WIDTH-1:0] data_bus;",
      "  logic [7:0] counter_q, counter_d;",
      "  initial $display(\"value=%0d\", counter_q);",
      "  localparam int DEPTH = 16;",
      "  // plain comment about the datapath",
      "  /* block comment on one line */",
  };
  // The entries are drawn independently, so the two halves of the HACK block comment need not
  // appear together or in order.
  static const char* markers[] = {
      "  // TODO(alice): connect the reset synchroniser",
      "  x = 1; /* FIXME - check timing */",
      "  // NOTE: keep the output registered",
      "  // XXX remove before tape-out",
      "  /* HACK: work around the tool bug",
      "     and keep it until the next release */",
  };
  // The ranges match the array sizes: 11 code lines, 6 markers, and 0..39 for the 1-in-40 chance.
  std::uniform_int_distribution<int> pick(0, 10), mark(0, 5), chance(0, 39);
  std::string s = fmt::format("module gen_{}(input logic clk, input logic rst_n);\n", index);
  while (s.size() < kBytesPerFile) {
    if (chance(rng) == 0)
      s += markers[mark(rng)];
    else
      s += code[pick(rng)];
    s += '\n';
  }
  s += "endmodule\n";
  return s;
}

void generate(const fs::path& root) {
  // The fixed seed and one generator shared across files in a fixed order make every generated
  // tree byte-identical.
  std::mt19937 rng(7);
  for (int d = 0; d < kFolders; ++d) {
    const fs::path dir = root / fmt::format("block{:02}", d);
    fs::create_directories(dir);
    for (int f = 0; f < kFilesPerFolder; ++f) {
      std::ofstream out(dir / fmt::format("unit{:03}.sv", f), std::ios::binary);
      out << makeFile(rng, d * kFilesPerFolder + f);
    }
  }
  // The marker is written only after every file exists, so an interrupted generation leaves no
  // marker and the next run generates again.
  std::ofstream(root / ".complete") << "ok\n";
}

double seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Runs grep from an argument vector (no shell) and reads all its output
// through a pipe: GNU grep stops at the first match when its output is
// /dev/null, which would flatter it.
long grepLines(const fs::path& root) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  std::string rootText = root.string();
  std::vector<std::string> args{"grep", "-rn", "-E", "TODO|FIXME|XXX|HACK|NOTE", rootText};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp looks grep up on PATH; a nonzero rc means no child was started, and -1 is
  // returned.
  const int rc = posix_spawnp(&pid, "grep", &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent must close its write end, otherwise read never sees end-of-file and the loop below
  // blocks after grep exits.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return -1;
  }
  long lines = 0;
  char buf[1 << 16];
  // With -n grep prints one line per matching line, so counting newlines counts matching lines.
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
    for (ssize_t i = 0; i < n; ++i) lines += buf[i] == '\n';
  close(fds[0]);
  int status = 0;
  // The child is reaped but its status is not inspected, so grep's exit code 1 for no matches
  // still yields 0 lines.
  waitpid(pid, &status, 0);
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path root = argc > 1 ? fs::path(argv[1]) : fs::path("/tmp/tarn-todo-bench-tree");
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
  if (!fs::exists(root / ".complete")) {
    fmt::print("generating {} ...\n", root.string());
    generate(root);
  }

  // Listing is timed apart and excluded, so both grep and ScanFiles are compared on scanning
  // alone.
  auto t0 = std::chrono::steady_clock::now();
  std::vector<std::string> files;
  std::uintmax_t bytes = 0;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    // Only .sv files are collected, which also keeps the .complete marker out of the list.
    if (!e.is_regular_file() || e.path().extension() != ".sv") continue;
    files.push_back(e.path().string());
    bytes += e.file_size();
  }
  const double listSec = seconds(t0);
  const double mb = static_cast<double>(bytes) / 1e6;
  fmt::print("tree: {} files, {:.1f} MB (listing {:.3f} s, not counted below)\n\n", files.size(),
             mb, listSec);

  // Warm the page cache so both sides read from memory.
  grepLines(root);

  double grepBest = 1e300;
  long grepCount = 0;
  for (int r = 0; r < repeats; ++r) {
    t0 = std::chrono::steady_clock::now();
    // The count kept is the last repeat's; a grep that cannot be started gives -1.
    grepCount = grepLines(root);
    grepBest = std::min(grepBest, seconds(t0));
  }
  fmt::print("{:<44} {:>9} {:>10} {:>9} {:>9} {:>8}\n", "run", "seconds", "files/s", "MB/s",
             "markers", "x grep");
  fmt::print("{:<44} {:>9.3f} {:>10.0f} {:>9.1f} {:>9} {:>8}\n",
             "grep -rn -E 'TODO|FIXME|XXX|HACK|NOTE'", grepBest,
             static_cast<double>(files.size()) / grepBest, mb / grepBest, grepCount, "1.00");

  struct Mode {
    const char* name;
    tarn::todo::Options opts;
  } modes[] = {
      {"ScanFiles case-sensitive, anywhere", {{}, true, false}},
      {"ScanFiles case-sensitive, comments only", {{}, true, true}},
      {"ScanFiles ignoring case, anywhere", {{}, false, false}},
      {"ScanFiles ignoring case, comments only", {{}, false, true}},
  };
  for (const auto& m : modes) {
    double best = 1e300;
    std::size_t found = 0;
    for (int r = 0; r < repeats; ++r) {
      t0 = std::chrono::steady_clock::now();
      found = tarn::todo::ScanFiles(m.opts, files, root.string()).size();
      best = std::min(best, seconds(t0));
    }
    // The last column is this mode's best time over grep's, so 0.50 means half of grep's time and
    // 2.00 twice it.
    fmt::print("{:<44} {:>9.3f} {:>10.0f} {:>9.1f} {:>9} {:>8.2f}\n", m.name, best,
               static_cast<double>(files.size()) / best, mb / best, found, best / grepBest);
  }
  return 0;
}
