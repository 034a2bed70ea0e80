// The engine table and what is read from it.
#include "core/engines/engines.hpp"

#include <gtest/gtest.h>

namespace tarn::engines {
namespace {

namespace fs = std::filesystem;
using diag::List;

// Dispatch is case-insensitive and untrimmed. An unknown name or an empty output both yield an
// empty list.
TEST(Parse, DispatchByEngineName) {
  const std::string out = "%Warning-WIDTH: t.v:5:9: Operator ASSIGNW expects 4 bits\n";
  List v = Parse("Verilator", out, fs::path(), "");
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].Engine, "verilator");
  EXPECT_TRUE(Parse("gcc", out, fs::path(), "").empty());
  EXPECT_TRUE(Parse(" verilator", out, fs::path(), "").empty());
  EXPECT_TRUE(Parse("slang", "", fs::path(), "").empty());
}

// Each row must be found at its own address by its key. "Slang" fails Find, which compares
// exactly, even though Parse would accept it.
TEST(Engines, EveryRowIsCompleteAndTheListsFollowTheTable) {
  for (const auto& e : All()) {
    EXPECT_EQ(Find(e.Key), &e);
    EXPECT_FALSE(e.ToolKey.empty()) << e.Key;
    EXPECT_NE(e.Command, nullptr) << e.Key;
    EXPECT_NE(e.Parse, nullptr) << e.Key;
  }
  EXPECT_EQ(Find("Slang"), nullptr);
  EXPECT_EQ(Names(), (std::vector<std::string>{"verilator", "verible", "slang", "iverilog"}));
  EXPECT_EQ(DefaultNames(), (std::vector<std::string>{"verilator", "verible", "slang"}));
  EXPECT_EQ(ListText(), "iverilog, verilator, verible, slang");
  EXPECT_EQ(DefaultChoiceText(), "verilator, verible or slang");
}

// Only the first run of digits counts: the 4.038 line gives 4 despite the later "v4.036", "10.1"
// gives 10, and digitless text gives 0.
TEST(Engines, VerilatorMajorVersion) {
  const struct {
    std::string_view version;
    int want;
  } cases[] = {
      {"Verilator 5.006 2023-01-22 rev (Debian 5.006-3)", 5},
      {"Verilator 4.038 2020-07-11 rev v4.036-114-g0cd4a57ad", 4},
      {"Verilator 10.1", 10},
      {"", 0},
      {"Verilator (no number)", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(verilatorMajor(c.version), c.want) << c.version;
}

}  // namespace
}  // namespace tarn::engines
