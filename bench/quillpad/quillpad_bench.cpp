// Load and save times of the editor on large files (not a test).
//
//   quillpad_bench [MiB...] [--rounds N]      default: 1 5 20, 3 rounds
//
// Per size it writes a file of generated Verilog (each block also holds the
// characters the page must escape: back quotes, "${", "</script>",
// backslashes, a NUL, "é"), then per round times, from the construction of
// the editor window (which reads the file and builds the page):
//   built     the window made and the page built in memory,
//   received  the page's response fully read by the engine (the engine
//             reads it as fast as its HTML parser consumes it),
//   load      the page's load end: script run, CodeMirror made,
//   edit      an edit made in the page and answered: the editor is usable,
//   save      from asking the page to save until the file has come back
//             through the web channel and is written,
// and checks that the saved file is byte-identical to the original.
//
// Waiting is done in real event loops (QSignalSpy::wait), never in
// QTest::qWaitFor: that one sleeps 10 ms between event passes, which
// throttles the engine's transfers to a few MB/s and measures nothing of the
// editor. Runs offscreen unless QT_QPA_PLATFORM says otherwise.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>

#include "quillpad/dialogs.hpp"
#include "quillpad/editor.hpp"
#include "quillpad/engine.hpp"

namespace {

using clock_type = std::chrono::steady_clock;
constexpr int kWaitMs = 120000;

double msSince(clock_type::time_point t0) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
}

std::string generate(std::size_t bytes) {
  static const std::string block = std::string(
                                       "module m_`N #(parameter W = 8) (input wire clk, rst, output reg [W-1:0] q);\n"
                                       "  // caf\xC3\xA9: ${x} </script> \\ `define X\n"
                                       "  always @(posedge clk) begin\n"
                                       "    if (rst) q <= {W{1'b0}};\n"
                                       "    else if (q < 8'd200) q <= q + 8'd1;\n"
                                       "  end\n"
                                       "  /* a NUL: ") +
                                   std::string(1, '\0') + " */\nendmodule\n\n";
  std::string out;
  out.reserve(bytes + block.size());
  while (out.size() < bytes) out += block;
  out.resize(bytes);
  // Whole lines only, so the file stays valid UTF-8.
  out.resize(out.rfind('\n') + 1);
  return out;
}

std::string readAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs script in the page; its result once it has come back.
QVariant runJs(quill::Editor& e, const QString& script) {
  QVariant result;
  QEventLoop loop;
  e.page()->runJavaScript(script, [&](const QVariant& v) {
    result = v;
    loop.quit();
  });
  QTimer::singleShot(kWaitMs, &loop, &QEventLoop::quit);
  loop.exec();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<double> sizes;
  int rounds = 3;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--rounds" && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
    } else {
      sizes.push_back(std::atof(a.c_str()));
    }
  }
  if (sizes.empty()) sizes = {1, 5, 20};
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

  quill::PrepareEngine();
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  QTemporaryDir dir;
  auto dialogs = quill::NativeDialogs();

  std::printf("%9s %5s %8s %9s %8s %8s %8s %9s\n", "size", "round", "built", "received", "load", "edit", "save",
              "identical");
  for (const double mib : sizes) {
    const std::string text = generate(static_cast<std::size_t>(mib * 1024 * 1024));
    const std::filesystem::path file = std::filesystem::path(dir.path().toStdString()) / "big.v";
    std::ofstream(file, std::ios::binary) << text;
    for (int r = 1; r <= rounds; ++r) {
      const auto t0 = clock_type::now();
      auto editor = std::make_unique<quill::Editor>(quill::EditorOptions{{file.string()}, dir.path(), dialogs.get()});
      const double built = msSince(t0);
      QSignalSpy ready(editor.get(), &quill::Editor::ready);
      editor->show();
      editor->start();
      if (!ready.wait(kWaitMs)) {
        std::fprintf(stderr, "quillpad_bench: the page did not load\n");
        return 1;
      }
      const double load = msSince(t0);
      runJs(*editor, "editor.replaceRange('x', {line: 0, ch: 0}); editor.undo();");
      const double edit = msSince(t0);
      // The page's own clock, from the start of its load (after "built").
      const double received =
          built + runJs(*editor, "performance.timing.responseEnd - performance.timing.navigationStart").toDouble();

      std::filesystem::remove(file);
      const auto t1 = clock_type::now();
      QSignalSpy title(editor.get(), &QWidget::windowTitleChanged);
      runJs(*editor, "saveContent()");
      // A successful save sets the title (modified mark off).
      while (!std::filesystem::exists(file) && title.wait(kWaitMs)) {
      }
      const double save = msSince(t1);
      const bool same = std::filesystem::exists(file) && readAll(file) == text;
      std::printf("%5.1f MiB %5d %8.0f %9.0f %8.0f %8.0f %8.0f %9s\n", mib, r, built, received, load, edit, save,
                  same ? "yes" : "NO");
      std::fflush(stdout);
      if (!same) std::ofstream(file, std::ios::binary) << text;
    }
  }
  return 0;
}
