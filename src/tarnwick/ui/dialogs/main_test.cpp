// The dialog tests' program: one QApplication for every test, offscreen
// unless a display was given, and the per-user configuration folder moved
// into a scratch folder so no test can write the user's own file.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <string>

#include "testsupport.hpp"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Listing the tests (as CTest does at build time) needs no toolkit.
  if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  if (std::getenv("QT_QPA_PLATFORM") == nullptr && std::getenv("DISPLAY") == nullptr &&
      std::getenv("WAYLAND_DISPLAY") == nullptr) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  tarn::testsupport::TempDir home("tarn-dialogs-home");
  ::setenv("XDG_CONFIG_HOME", (home.path / "config").c_str(), 1);
  ::setenv("HOME", home.path.c_str(), 1);
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  return RUN_ALL_TESTS();
}
