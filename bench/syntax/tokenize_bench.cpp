// Throughput of the highlight tokenizer on a generated 1 MiB Verilog text.
// Usage: tarn_syntax_bench [megabytes] [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "core/syntax/syntax.hpp"

namespace {

// A realistic mix: comments, strings, based numbers, system tasks,
// directives, keywords, type words and plain identifiers, with a few
// multi-byte characters in comments.
std::string makeSource(std::size_t bytes) {
  static const char* kBlock =
      "`timescale 1ns/1ps\n"
      "// Counter with a load port \xE2\x80\x94 generated block {0}\n"
      "module counter_{0} #(parameter WIDTH = 16) (\n"
      "  input  wire             clk, rst_n, load,\n"
      "  input  wire [WIDTH-1:0] din,\n"
      "  output reg  [WIDTH-1:0] q\n"
      ");\n"
      "  /* block comment with \"quotes\" and 8'hFF inside */\n"
      "  localparam logic [7:0] MASK = 8'b1010_x?z1;\n"
      "  real ratio = 1.5e-3;\n"
      "  always_ff @(posedge clk or negedge rst_n) begin\n"
      "    if (!rst_n) q <= '0;\n"
      "    else if (load) q <= din;\n"
      "    else q <= q + 16'sd1;\n"
      "  end\n"
      "  initial $display(\"counter %m at %t: q=%h \\\"ok\\\"\", $time, q);\n"
      "endmodule\n\n";
  std::string out;
  out.reserve(bytes + 1024);
  // kBlock is used as a runtime format string because it is not a compile-time constant, and fmt
  // would otherwise check it at compile time; each {0} becomes the block index, so every copy
  // names its own module, and any literal brace added to the block would have to be doubled.
  for (int i = 0; out.size() < bytes; ++i) out += fmt::format(fmt::runtime(kBlock), i);
  // The loop stops only once the text has reached `bytes`, so the last block overshoots; the
  // reserve leaves room for that tail, and resize cuts back to the exact size, which can end the
  // text mid-line or mid-character.
  out.resize(bytes);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // An unparsable size reads as 0 and gives an empty text; 0.5 gives 0.5 * 1024 * 1024 = 524288
  // bytes.
  const double mib = argc > 1 ? std::atof(argv[1]) : 1.0;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 20;
  const std::string text = makeSource(static_cast<std::size_t>(mib * 1024 * 1024));

  // The untimed first pass warms caches and allocator, and also leaves a span count to print when
  // rounds is 0.
  std::size_t spans = tarn::syntax::Spans(text).size();  // warm-up
  double best = 1e30;
  double total = 0;
  for (int r = 0; r < rounds; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    spans = tarn::syntax::Spans(text).size();
    const std::chrono::duration<double> dt = std::chrono::steady_clock::now() - t0;
    best = std::min(best, dt.count());
    total += dt.count();
  }
  // Throughput uses decimal megabytes while the size argument is in MiB, so 1 MiB reports as
  // 1.048576 MB.
  const double mb = static_cast<double>(text.size()) / 1e6;
  std::printf("text: %zu bytes, %zu spans, %d rounds\n", text.size(), spans, rounds);
  std::printf("best: %.2f ms  (%.1f MB/s)\n", best * 1e3, mb / best);
  std::printf("mean: %.2f ms  (%.1f MB/s)\n", total / rounds * 1e3, mb / (total / rounds));
  return 0;
}
