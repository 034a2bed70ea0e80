// The TODO page and the dialogs at scale, offscreen:
//  - refilling the TODO page with 10,000 markers (all, and through a keyword
//    filter), alone and with the repaint that follows;
//  - the format preview of a 5 MiB diff: filling the dialog, and filling,
//    showing and painting it;
//  - the Toolchains dialog's Apply with every tool present (save, reload
//    with tool detection, the report, the verilated.mk check), beside tool
//    detection and the tool-chain report alone.
//
//   tarn_ui_dialogs_bench [scratch-folder] [rounds]
// The scratch folder (default /tmp/tarn-dialogs-bench) holds the program
// folder whose tarnwick.json the Apply rounds write.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTableView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/context/context.hpp"
#include "core/tools/report.hpp"
#include "fake_window.hpp"
#include "tarnwick/app/app.hpp"
#include "tarnwick/ui/dialogs/diff_form.hpp"
#include "tarnwick/ui/dialogs/todo_page.hpp"
#include "tarnwick/ui/dialogs/toolchains_form.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Min and median of `rounds` runs of `fn`, in milliseconds.
void measure(const char* what, int rounds, const std::function<void()>& fn) {
  std::vector<double> t;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    fn();
    t.push_back(ms(Clock::now() - start));
  }
  std::ranges::sort(t);
  fmt::print("{:<58} min {:8.1f} ms   median {:8.1f} ms\n", what, t.front(), t[t.size() / 2]);
}

std::vector<tarn::todo::Item> markers(int n) {
  static const char* const kKeywords[] = {"TODO", "FIXME", "XXX", "HACK", "NOTE"};
  std::vector<tarn::todo::Item> items;
  items.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    tarn::todo::Item it;
    it.File = fmt::format("rtl/block_{:03}/unit_{:04}.sv", i / 100, i);
    it.Abs = "/work/" + it.File;
    it.Line = 10 + i % 500;
    it.Col = 5;
    it.Keyword = kKeywords[i % 5];
    it.Owner = i % 7 == 0 ? "alice" : "";
    it.Text = fmt::format("connect the reset synchroniser of unit {} before the next release", i);
    items.push_back(std::move(it));
  }
  return items;
}

// About 5 MiB in some 285,000 lines, as a folder-wide preview gives.
std::string bigDiff() {
  std::string d;
  d.reserve(5u << 20);
  int line = 0;
  while (d.size() < (5u << 20)) {
    if (line % 40 == 0) d += fmt::format("--- rtl/f{0}.v (original)\n+++ rtl/f{0}.v (formatted)\n@@ -{1},8 +{1},8 @@\n", line / 40, line);
    d += (line % 3 == 0 ? "-" : line % 3 == 1 ? "+" : " ");
    d += fmt::format(" assign x{};\n", line);
    ++line;
  }
  return d;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path scratch = argc > 1 ? fs::path(argv[1]) : fs::path("/tmp/tarn-dialogs-bench");
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  if (std::getenv("QT_QPA_PLATFORM") == nullptr && std::getenv("DISPLAY") == nullptr) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  const fs::path exeDir = scratch / "bin";
  fs::create_directories(exeDir);
  int qtArgc = 1;
  QApplication qapp(qtArgc, argv);

  tarn::testsupport::FakeWindow window;
  tarn::app::AppDeps deps;
  deps.form = &window;
  deps.exeDir = exeDir.string();
  const auto startApp = Clock::now();
  auto app = tarn::app::newApp(std::move(deps));
  fmt::print("{:<58} {:8.1f} ms\n", "App start (configuration, tool detection)", ms(Clock::now() - startApp));

  // TODO page.
  app->storeTodos(markers(10000), true);
  tarn::ui::TodoPage page(*app);
  page.resize(1200, 300);
  page.show();
  QApplication::processEvents();
  measure("TODO page: refill 10,000 markers", rounds, [&] { page.fillTodoList(); });
  measure("TODO page: refill 10,000 markers and repaint", rounds, [&] {
    page.fillTodoList();
    page.view()->viewport()->repaint();
  });
  page.filter()->setCurrentIndex(1);
  measure("TODO page: refill through a keyword filter (2,000 shown)", rounds, [&] { page.fillTodoList(); });
  page.hide();

  // Format preview.
  tarn::format::FileResult preview;
  preview.File = "285000 file(s) in rtl";
  preview.Diff = bigDiff();
  const auto lines = std::ranges::count(preview.Diff, '\n');
  fmt::print("diff: {:.2f} MiB, {} lines\n", static_cast<double>(preview.Diff.size()) / (1 << 20), lines);
  tarn::ui::TDiffForm diff;
  measure("format preview: fill the dialog", rounds, [&] { diff.fill("info", preview); });
  measure("format preview: fill, show and paint", rounds, [&] {
    diff.fill("info", preview);
    diff.show();
    diff.repaint();
    QApplication::processEvents();
    diff.hide();
  });

  // Toolchains Apply, and its two slow parts alone.
  measure("tool detection alone", rounds, [&] { (void)app->ctx()->Redetected(); });
  measure("tool-chain report alone", rounds, [&] { (void)tarn::tools::ToolchainReport("", "", exeDir.string()); });
  tarn::ui::TToolchainsForm chains(*app);
  chains.load();
  measure("Toolchains: Apply with every tool present", rounds, [&] {
    if (!chains.apply()) fmt::print("apply refused: {}\n", chains.status->text().toStdString());
  });
  for (int i = 0; i < 200 && app->queuedLines() > 0; ++i) app->uiTick();
  app->finish();
  return 0;
}
