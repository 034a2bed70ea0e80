// The fixed-width font on machines whose fonts differ: the face a pane asks
// for may be missing, and what fontconfig puts in its place may be a
// proportional face. Fontconfig reads its rules once per process, so each
// case runs this program again under a configuration of its own.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFontInfo>
#include <QProcess>

#include <cstdlib>
#include <fstream>
#include <string>

#include "font_check.hpp"
#include "tarnwick/ui/dialogs/parts.hpp"
#include "tarnwick/ui/main_form.hpp"
#include "testsupport.hpp"

namespace tarn::ui {
namespace {

// Rules placed before the system's own, so they win: each named family
// resolves to the system's sans-serif face, which is proportional anywhere.
std::string fontconfigFile(const std::vector<std::string>& madeProportional) {
  std::string out =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n";
  for (const auto& family : madeProportional) {
    out += "  <match target=\"pattern\">\n    <test name=\"family\"><string>" + family +
           "</string></test>\n    <edit name=\"family\" mode=\"assign_replace\" binding=\"strong\"><string>"
           "sans-serif</string></edit>\n  </match>\n";
  }
  out += "  <include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n</fontconfig>\n";
  return out;
}

TEST(FixedWidthFont, EqualAdvancesWhateverThePreferredFaceResolvesTo) {
  struct Case {
    const char* name;
    std::vector<std::string> proportional;
  };
  const Case cases[] = {
      {"the preferred face becomes a proportional one", {monoFontName}},
      // The system's fixed font too: an installed family is looked for.
      {"the system's fixed font as well", {monoFontName, "monospace"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir tmp("tarn-fonts");
    const auto conf = tmp.path / "fonts.conf";
    std::ofstream(conf) << fontconfigFile(c.proportional);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("FONTCONFIG_FILE", QString::fromStdString(conf.string()));
    env.insert("TARN_FONT_CHILD", "1");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=FixedWidthFontUnderConfig.*"});
    ASSERT_TRUE(child.waitForFinished(120000));
    const std::string out = child.readAll().toStdString();
    EXPECT_EQ(child.exitCode(), 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
  }
}

// Run by the test above, in a process of its own.
TEST(FixedWidthFontUnderConfig, EveryPaneMeasuresFixed) {
  if (std::getenv("TARN_FONT_CHILD") == nullptr) GTEST_SKIP() << "run by FixedWidthFont in a process of its own";
  QFont asked(QString::fromLatin1(monoFontName));
  asked.setStyleHint(QFont::TypeWriter);
  ASSERT_FALSE(testing::equalAdvances(asked)) << "the configuration did not take: " << QFontInfo(asked).family().toStdString();
  for (const int size : {9, 10, 14}) {
    const QFont f = monoFont(size);
    EXPECT_TRUE(testing::equalAdvances(f)) << QFontInfo(f).family().toStdString();
    EXPECT_EQ(QFontInfo(f).pointSize(), size);
  }
}

}  // namespace
}  // namespace tarn::ui
