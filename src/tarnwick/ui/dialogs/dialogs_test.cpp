// The three dialogs as the window makes them: once, in the configured UI
// font, with the diff and the tool-chain report kept in a fixed-width face.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QPlainTextEdit>

#include "dialogs_fixture.hpp"
#include "font_check.hpp"
#include "tarnwick/ui/dialogs/diff_form.hpp"
#include "tarnwick/ui/dialogs/settings_form.hpp"
#include "tarnwick/ui/dialogs/toolchains_form.hpp"

namespace tarn::ui {
namespace {

using testing::DialogsTest;
using testing::whenModal;

TEST_F(DialogsTest, EachDialogIsMadeOnceInTheUiFontWithFixedWidthMemosAndNothingClipped) {
  // Larger and wider than the system's face: what a user who sets
  // ui.fontSize gets, and where a tight layout would clip.
  config::Config cfg = config::Default();
  cfg.UI.FontName = "DejaVu Serif";
  cfg.UI.FontSize = 14;
  startDialogs(cfg);
  format::FileResult preview;
  preview.File = "rtl/top.v";
  preview.Diff = "--- top.v (original)\n+++ top.v (formatted)\n";

  struct Showing {
    const char* name;
    std::function<bool()> show;
    std::function<QDialog*()> made;
    std::function<QPlainTextEdit*(QDialog*)> memo;  // the fixed-width one, if any
  };
  const std::vector<Showing> showings = {
      {"settings", [&] { return dialogs->showSettings(); }, [&] { return dialogs->settingsForm(); }, {}},
      {"toolchains", [&] { return dialogs->showToolchains(); }, [&] { return dialogs->toolchainsForm(); },
       [](QDialog* d) { return static_cast<TToolchainsForm*>(d)->report; }},
      {"format-preview", [&] { return dialogs->showDiff("File: rtl/top.v", preview); },
       [&] { return dialogs->diffForm(); }, [](QDialog* d) { return static_cast<TDiffForm*>(d)->memo(); }},
  };
  for (const auto& s : showings) {
    SCOPED_TRACE(s.name);
    QDialog* first = nullptr;
    for (int round = 0; round < 2; ++round) {
      whenModal([&](QDialog* d) {
        EXPECT_EQ(QFontInfo(d->font()).family(), "DejaVu Serif");
        EXPECT_EQ(d->font().pointSize(), 14);
        if (s.memo) {
          EXPECT_TRUE(testing::equalAdvances(s.memo(d)->font())) << QFontInfo(s.memo(d)->font()).family().toStdString();
        }
        EXPECT_EQ(testing::layoutFault(d), "");
        if (round == 0) {
          EXPECT_TRUE(testing::screenshot(d, std::string(s.name) + "-font14.png"));
        }
        if (std::string(s.name) == "toolchains") {
          EXPECT_GT(d->width(), 760) << "grown with the font";
          EXPECT_GT(d->height(), 456) << "grown with the font";
        }
        d->reject();
      });
      EXPECT_FALSE(s.show());
      if (round == 0) first = s.made();
      EXPECT_EQ(s.made(), first) << "kept for the next showing";
    }
  }
}

}  // namespace
}  // namespace tarn::ui
