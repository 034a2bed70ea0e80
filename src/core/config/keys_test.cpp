/*
 * Two checks on SetValue. First, every refused value leaves the record's JSON form exactly as it
 * was and produces a fixed error text. Second, accepted values come back the same after an Encode
 * and Parse round trip, and GetValue reads them back by dotted path.
 */
#include "core/config/keys.hpp"

#include <gtest/gtest.h>

namespace tarn::config {
namespace {

TEST(ConfigKeys, SetLeavesRecordUnchangedOnRefusal) {
  Config c;
  const auto before = ToJsonValue(c);
  struct Case {
    std::string_view key;
    std::string_view value;
    std::string_view err;
  };
  // The cases cover each refusal source: the kind's parse ("nine", out-of-range digits), a key's
  // own check (backend, an unknown engine, an empty env name), and load rules where the parsed
  // number is shown unquoted (-5, 3).
  for (const auto& r : std::vector<Case>{
           {"ui.fontSize", "nine", "ui.fontSize expects a whole number, got \"nine\""},
           {"ui.fontSize", "99999999999999999999", "ui.fontSize expects a whole number, got \"99999999999999999999\""},
           {"ui.fontSize", " -5", "ui.fontSize expects a whole number above 0, got -5"},
           {"backend", "vcs", "backend expects iverilog or verilator, got \"vcs\""},
           {"format.indent", "3", "format.indent expects 2 or 4, got 3"},
           {"lint.engines", ",", "lint.engines expects at least one engine (iverilog, verilator, verible, slang), got \",\""},
           {"lint.engines", "verilator,vcs", "unknown engine \"vcs\" (iverilog, verilator, verible, slang)"},
           {"todo.keywords", "", "todo.keywords expects at least one keyword, got \"\""},
           {"env.", "A=1", "env. needs a tool name, e.g. env.verilator"},
       }) {
    auto got = SetValue(c, r.key, r.value);
    ASSERT_FALSE(got) << r.key << " " << r.value;
    EXPECT_EQ(got.error().text(), r.err);
    // Comparing whole JSON forms confirms that no part of a refused value reached the record.
    EXPECT_EQ(ToJsonValue(c), before) << r.key;
  }
}

TEST(ConfigKeys, StoredValuesAreWhatTheNextLoadKeeps) {
  Config c;
  // The empty middle part is dropped.
  EXPECT_TRUE(SetValue(c, "env.verilator", "A=1, ,B=2"));
  EXPECT_EQ(c.Env->at("verilator"), (std::vector<std::string>{"A=1", "B=2"}));
  EXPECT_TRUE(SetValue(c, "lint.args.", "x"));  // the engine name is not checked
  EXPECT_EQ(c.Lint.Args.at(""), "x");
  EXPECT_TRUE(SetValue(c, "backend", " Verilator "));
  // Stored as an empty list, not as unset.
  EXPECT_TRUE(SetValue(c, "editor.args", ""));  // an empty argument list is a choice
  EXPECT_TRUE(SetValue(c, "pollSeconds", "0"));
  EXPECT_TRUE(SetValue(c, "ui.fontSize", "+12"));
  EXPECT_TRUE(SetValue(c, "lint.engines", "slang, iverilog"));
  // Encoding and parsing again gives the same JSON, so the load repaired none of the values set
  // above.
  auto reloaded = Parse(*Encode(c));
  ASSERT_TRUE(reloaded);
  EXPECT_EQ(ToJsonValue(*reloaded), ToJsonValue(c));
  // "+12" is read back as the number 12.
  EXPECT_EQ(GetValue(c, "ui.fontSize"), nlohmann::ordered_json(12));
  EXPECT_EQ(GetValue(c, "backend"), nlohmann::ordered_json("verilator"));
  EXPECT_FALSE(GetValue(c, "backend.x"));
  EXPECT_FALSE(GetValue(c, "window.nope"));
  EXPECT_EQ(SettableKeys().size(), 28u);
}

}  // namespace
}  // namespace tarn::config
