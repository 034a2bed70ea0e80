// Writes a large value change dump for the waveform reader's benchmark.
//
//   gen_vcd <out.vcd> <time-steps> [changes-per-step]
//
// 64 variables of mixed widths (a clock, 31 other one-bit nets, 4-, 8-, 16-,
// 32- and 64-bit buses, two reals) in three nested scopes, Verilator-style
// full-width vectors. Every time step writes a time line, the clock and
// `changes-per-step` further changes picked by a fixed pseudo-random sequence,
// so the same arguments always give the same file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Sig {
  std::string code, name, type;
  int width;
};

std::string codeFor(int i) {
  std::string c;
  do {
    c += static_cast<char>('!' + i % 94);
    i /= 94;
  } while (i > 0);
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: gen_vcd <out.vcd> <time-steps> [changes-per-step]\n");
    return 2;
  }
  const long long steps = std::atoll(argv[2]);
  const int perStep = argc > 3 ? std::atoi(argv[3]) : 6;
  std::FILE* f = std::fopen(argv[1], "wb");
  if (!f) {
    std::perror(argv[1]);
    return 1;
  }
  static char buf[1 << 20];
  std::setvbuf(f, buf, _IOFBF, sizeof buf);

  std::vector<Sig> sigs;
  const int widths[] = {4, 8, 16, 32, 64, 4, 8, 16, 32, 64, 4, 8, 16, 32, 64, 8,
                        16, 32, 4, 8, 12, 24, 48, 64, 3, 5, 7, 9, 10, 11};
  sigs.push_back({codeFor(0), "clk", "wire", 1});
  for (int i = 1; i < 32; ++i) sigs.push_back({codeFor(i), "n" + std::to_string(i), "wire", 1});
  for (int i = 0; i < 30; ++i) sigs.push_back({codeFor(32 + i), "bus" + std::to_string(i), "wire", widths[i]});
  sigs.push_back({codeFor(62), "level", "real", 64});
  sigs.push_back({codeFor(63), "gain", "real", 64});

  std::fprintf(f, "$date today $end\n$version gen_vcd $end\n$timescale 1ps $end\n");
  std::fprintf(f, "$scope module TOP $end\n $scope module tb $end\n");
  for (size_t i = 0; i < sigs.size(); ++i) {
    if (i == 32) std::fprintf(f, "  $scope module dut $end\n");
    const auto& s = sigs[i];
    if (s.width > 1 && s.type != "real")
      std::fprintf(f, "   $var %s %d %s %s [%d:0] $end\n", s.type.c_str(), s.width, s.code.c_str(), s.name.c_str(),
                   s.width - 1);
    else
      std::fprintf(f, "   $var %s %d %s %s $end\n", s.type.c_str(), s.width, s.code.c_str(), s.name.c_str());
  }
  std::fprintf(f, "  $upscope $end\n $upscope $end\n$upscope $end\n$enddefinitions $end\n");

  uint64_t x = 0x9E3779B97F4A7C15ull;
  auto next = [&] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  std::string line;
  auto writeValue = [&](const Sig& s, uint64_t v) {
    line.clear();
    if (s.type == "real") {
      char r[48];
      std::snprintf(r, sizeof r, "r%.6g ", static_cast<double>(v % 100000) / 64.0);
      line = r;
    } else if (s.width == 1) {
      line += "01xz"[(v & 0xff) < 4 ? 2 + (v & 1) : (v >> 8) & 1];
    } else {
      line += 'b';
      for (int b = s.width - 1; b >= 0; --b) line += ((v >> (b % 64)) & 1) ? '1' : '0';
      line += ' ';
    }
    line += s.code;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), f);
  };

  std::fprintf(f, "#0\n$dumpvars\n");
  for (const auto& s : sigs) writeValue(s, next());
  std::fprintf(f, "$end\n");
  for (long long t = 1; t <= steps; ++t) {
    std::fprintf(f, "#%lld\n%c%s\n", t * 5, (t & 1) ? '1' : '0', sigs[0].code.c_str());
    for (int k = 0; k < perStep; ++k) {
      uint64_t r = next();
      writeValue(sigs[1 + r % (sigs.size() - 1)], next());
    }
  }
  if (std::fclose(f) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
