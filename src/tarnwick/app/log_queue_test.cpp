/*
 * Checks that LogQueue returns every line unchanged and in order across block boundaries, and that
 * two concurrent writers lose no lines below the trim limit.
 */
#include "tarnwick/app/log_queue.hpp"

#include <thread>

#include <gtest/gtest.h>

namespace tarn::app {
namespace {

TEST(LogQueue, LinesOfEverySizeComeBackWhole) {
  LogQueue q;
  std::vector<std::string> want;
  // 3000 lines stay under kLogMax (20000), so none are trimmed and all must come back.
  for (int i = 0; i < 3000; ++i) {
    // Short lines, empty ones, and now and then one larger than a block.
    std::string text = i % 500 == 7 ? std::string(200 * 1024, static_cast<char>('a' + i % 26))
                                    : std::string(static_cast<std::size_t>(i % 40), 'x') + std::to_string(i);
    // Every third line has no tag, which exercises the form without the "[tag] " prefix.
    const std::string tag = i % 3 == 0 ? "" : "T" + std::to_string(i % 3);
    q.push(tag, text);
    want.push_back(tag.empty() ? text : "[" + tag + "] " + text);
  }
  EXPECT_EQ(q.size(), want.size());
  std::vector<std::string> got;
  // The first batch takes 7 lines and later batches take 777, so batch edges fall at varied places
  // inside blocks.
  for (auto batch = q.take(7); !batch.empty(); batch = q.take(777)) got.insert(got.end(), batch.begin(), batch.end());
  EXPECT_EQ(got, want);
  EXPECT_EQ(q.size(), 0u);
  q.push("", "again");
  EXPECT_EQ(q.take(10), std::vector<std::string>{"again"});
}

// 2 × 4000 = 8000 lines is below kLogMax, so all of them must survive.
TEST(LogQueue, TwoWritersLoseNothingUpToTheLimit) {
  LogQueue q;
  auto writer = [&](char who) {
    for (int i = 0; i < 4000; ++i) q.push(std::string(1, who), std::to_string(i));
  };
  std::thread a(writer, 'a'), b(writer, 'b');
  a.join();
  b.join();
  auto lines = q.take(100000);
  ASSERT_EQ(lines.size(), 8000u);
  // Each writer's lines keep their order.
  int nextA = 0, nextB = 0;
  for (const auto& l : lines) {
    // l[1] is the tag letter after '[', and substr(4) skips the "[a] " prefix to reach the number.
    int& next = l[1] == 'a' ? nextA : nextB;
    EXPECT_EQ(l.substr(4), std::to_string(next++));
  }
}

}  // namespace
}  // namespace tarn::app
