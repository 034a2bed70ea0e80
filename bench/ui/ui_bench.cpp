// tarnwick's window under load, offscreen (not a test; -DTARN_BENCH=ON,
// target tarn_ui_bench; run it from the build folder with the tools on PATH):
//   1. start-up to the shown window, tools detected for real;
//   2. opening and colouring a 1 MiB Verilog file;
//   3. 20,000 log lines in 100 ticks of 200 (worst tick), against line-by-line appends;
//      and the tick that truncates a full Log;
//   4. the Problems page with 10,000 findings: fill, then a filter change with its repaint.
// Each figure is the best and the median of a few rounds, in milliseconds.
#include <QApplication>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/context/context.hpp"
#include "core/syntax/syntax.hpp"
#include "tarnwick/ui/main_form.hpp"
#include "tarnwick/ui/highlight.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tarn::ui::TMainForm;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void report(const char* what, std::vector<double> v, const char* target) {
  std::sort(v.begin(), v.end());
  std::printf("%-58s best %8.1f  median %8.1f ms   (target %s)\n", what, v.front(), v[v.size() / 2], target);
}

// A Verilog text of at least `bytes` bytes: the example counter again and
// again, each copy a module of its own.
std::string verilog(std::size_t bytes) {
  std::string out;
  for (int i = 0; out.size() < bytes; ++i) {
    out += "// counter " + std::to_string(i) + ": a WIDTH-bit up counter with synchronous reset\n";
    out += "module counter_" + std::to_string(i) + " #(parameter integer WIDTH = 4) (\n";
    out += "    input wire clk, input wire rst, input wire en,\n    output reg [WIDTH-1:0] count\n);\n";
    out += "  always @(posedge clk) begin\n    if (rst) count <= {WIDTH{1'b0}};\n";
    out += "    else if (en) count <= count + {{(WIDTH - 1) {1'b0}}, 1'b1};\n  end\n";
    out += "  initial $display(\"counter %0d ready\", " + std::to_string(i) + ");\nendmodule\n\n";
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication qt(argc, argv);
  const fs::path dir = fs::temp_directory_path() / "tarn-ui-bench";
  fs::remove_all(dir);
  fs::create_directories(dir / "bin");
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;

  // 1. Start-up: configuration, tool detection with every probe, the window built and shown.
  std::vector<double> startup;
  tarn::context::Context loaded;
  for (int r = 0; r < rounds; ++r) {
    const auto t0 = Clock::now();
    tarn::ui::FormDeps deps;
    deps.exeDir = (dir / "bin").string();
    deps.load = [&](const std::string& exeDir) {
      loaded = tarn::context::Context::Load(exeDir);
      return loaded;
    };
    auto form = std::make_unique<TMainForm>(std::move(deps));
    form->show();
    (void)QTest::qWaitForWindowExposed(form.get());
    startup.push_back(ms(Clock::now() - t0));
  }
  report("start-up to the shown window (tools detected)", startup, "< 2000");

  tarn::ui::FormDeps deps;
  deps.exeDir = (dir / "bin").string();
  deps.load = [&](const std::string&) { return loaded; };
  TMainForm form(std::move(deps));
  form.show();
  (void)QTest::qWaitForWindowExposed(&form);

  // 2. A 1 MiB Verilog file opened and coloured.
  const std::string text = verilog(std::size_t{1} << 20).substr(0, std::size_t{1} << 20);
  const fs::path big = dir / "big.v";
  std::ofstream(big, std::ios::binary) << text;
  std::vector<double> open;
  for (int r = 0; r < rounds; ++r) {
    form.closeAllTabs();
    const auto t0 = Clock::now();
    form.openInView(big.string(), 1, 0);
    QApplication::processEvents();
    open.push_back(ms(Clock::now() - t0));
    if (form.currentTab() == nullptr || !form.currentTab()->Coloured) std::puts("  (the file was not coloured!)");
  }
  report("open and colour a 1 MiB Verilog file", open, "< 500");
  std::printf("  (%d lines, %zu coloured runs)\n", tarn::syntax::CountLines(text), tarn::syntax::Spans(text).size());

  // 3. The Log page: 100 ticks of 200 lines, and the same lines one by one.
  std::vector<std::string> batch;
  for (int i = 0; i < 200; ++i) {
    batch.push_back("[lint:verilator:err] %Warning-UNUSEDSIGNAL: /work/rtl/core/alu.v:" + std::to_string(i) +
                    ":9: Signal is not used: 'tmp'");
  }
  std::vector<double> worst;
  std::vector<double> oneByOne;
  for (int r = 0; r < rounds; ++r) {
    form.LogMemo->clear();
    double w = 0;
    for (int tick = 0; tick < 100; ++tick) {
      const auto t0 = Clock::now();
      form.appendLogLines(batch);
      QApplication::processEvents();
      w = std::max(w, ms(Clock::now() - t0));
    }
    worst.push_back(w);
    form.LogMemo->clear();
    double w1 = 0;
    for (int tick = 0; tick < 100; ++tick) {
      const auto t0 = Clock::now();
      for (const auto& line : batch) form.LogMemo->appendPlainText(QString::fromStdString(line));
      QApplication::processEvents();
      w1 = std::max(w1, ms(Clock::now() - t0));
    }
    oneByOne.push_back(w1);
  }
  report("log: worst of 100 ticks of 200 lines (one edit block)", worst, "< 20");
  report("log: worst tick, lines appended one by one (for comparison)", oneByOne, "-");

  // 3b. The tick that finds the Log full (20,200 lines) and starts it afresh.
  std::vector<double> trim;
  for (int r = 0; r < rounds; ++r) {
    form.LogMemo->clear();
    for (int tick = 0; tick < 101; ++tick) form.appendLogLines(batch);
    QApplication::processEvents();
    const auto t0 = Clock::now();
    form.appendLogLines(batch);
    QApplication::processEvents();
    trim.push_back(ms(Clock::now() - t0));
  }
  report("log: the tick that truncates a full Log (20,200 lines)", trim, "< 5");

  // 4. Problems: 10,000 findings.
  tarn::lint::Report rep;
  for (int i = 0; i < 10000; ++i) {
    tarn::diag::Diagnostic d;
    d.File = "rtl/unit_" + std::to_string(i % 97) + ".v";
    d.Abs = "/work/" + d.File;
    d.Line = i + 1;
    d.Col = 3;
    d.Severity = static_cast<tarn::diag::Severity>(1 + i % 3);
    d.Code = "UNUSEDSIGNAL";
    d.Engine = i % 2 != 0 ? "verilator" : "slang";
    d.Engines = {d.Engine};
    d.Message = "Signal is not used: 'tmp_" + std::to_string(i) + "'";
    rep.Merged.push_back(d);
  }
  form.App().storeReport(rep);
  std::vector<double> fill;
  std::vector<double> filter;
  for (int r = 0; r < rounds; ++r) {
    form.SeverityFilter->setCurrentIndex(0);
    auto t0 = Clock::now();
    form.showProblemsFromReport();
    form.ProblemsView->repaint();
    fill.push_back(ms(Clock::now() - t0));
    t0 = Clock::now();
    form.SeverityFilter->setCurrentIndex(2);
    form.applyProblemFilter();
    form.ProblemsView->repaint();
    filter.push_back(ms(Clock::now() - t0));
  }
  report("problems: fill 10,000 rows and paint", fill, "-");
  report("problems: filter change and repaint", filter, "< 100");

  form.close();
  form.finishProgram();
  fs::remove_all(dir);
  return 0;
}
