/*
 * Checks that wrapping stacks context prefixes before a system error's text while keeping its
 * cause testable, and that Expected carries either a value or a formatted error.
 */
#include "core/textutil/error.hpp"

#include <gtest/gtest.h>

namespace tarn {
namespace {

TEST(Error, WrapKeepsCauseAndPrefixesContext) {
  Error base = systemError(ENOENT);
  Error wrapped = wrapf(base, "read {}", "/x/y").wrap("load config");
  EXPECT_EQ(wrapped.text(), "load config: read /x/y: " + base.text());
  EXPECT_TRUE(wrapped.is(std::errc::no_such_file_or_directory));
  EXPECT_FALSE(errorf("plain {}", 1).is(std::errc::no_such_file_or_directory));
}

TEST(Error, ExpectedCarriesError) {
  auto f = [](bool ok) -> Expected<int> {
    if (!ok) return failf("bad value {}", 7);
    return 3;
  };
  EXPECT_EQ(*f(true), 3);
  EXPECT_EQ(f(false).error().text(), "bad value 7");
}

}  // namespace
}  // namespace tarn
