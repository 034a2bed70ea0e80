/*
 * Checks the tool-set questions against one sample Set that starts with every ToolKeys entry found
 * and is then altered so each question meets a found, a required missing, an optional missing and
 * an unsupported tool. Queries compares the member and null-tolerant forms key by key and checks
 * the order of the two list queries. AbsentSetFindsNothing covers a null pointer and an empty Set.
 * ToolJson pins the exact field order and the omission of empty fields.
 */
#include "core/tools/toolset.hpp"

#include <gtest/gtest.h>

namespace tarn::tools {
namespace {

// Path is /bin/<key> only when found and Err is set only when not found, so a found tool leaves
// "error" out of its JSON.
Tool tool(std::string key, bool found, bool optional = false, bool unsupported = false) {
  Tool t;
  t.Key = key;
  t.Name = "name of " + key;
  t.Found = found;
  t.Path = found ? "/bin/" + key : "";
  t.Optional = optional;
  t.Unsupported = unsupported;
  if (!found) t.Err = "not found in tools/ , program directory or PATH";
  return t;
}

Set sampleSet() {
  Set s;
  s.ExeDir = "/opt/tarnwick";
  for (auto key : ToolKeys()) s.Tools[std::string(key)] = tool(std::string(key), true);
  s.Tools["verible_obfuscate"] = tool("verible_obfuscate", false, /*optional=*/true);
  s.Tools["make"] = tool("make", false);
  s.Tools["gtkwave"] = tool("gtkwave", false);
  s.Tools["slang"] = tool("slang", true, false, /*unsupported=*/true);
  s.Tools["iverilog"].Unsupported = true;
  return s;
}

TEST(ToolKeys, ElevenInDetectionOrder) {
  const std::vector<std::string_view> want = {
      "iverilog",       "vvp",          "gtkwave",        "verilator",
      "verible_lint",   "verible_format", "verible_syntax", "verible_obfuscate",
      "slang",          "gxx",          "make"};
  EXPECT_EQ(ToolKeys(), want);
}

TEST(Set, Queries) {
  const Set s = sampleSet();
  EXPECT_EQ(s.Get("vvp").Path, "/bin/vvp");
  // nosuch has no map entry, so Get returns a default Tool, equal to Tool{} through the defaulted
  // operator==.
  EXPECT_EQ(s.Get("nosuch"), Tool{});  // empty Tool, Key empty

  struct Case {
    const char* key;
    bool found, usable;
  };
  for (const Case& c : std::vector<Case>{{"vvp", true, true},
                                         {"slang", true, false},  // found but unsupported
                                         {"make", false, false},
                                         {"nosuch", false, false}}) {
    EXPECT_EQ(s.Found(c.key), c.found) << c.key;
    EXPECT_EQ(s.Usable(c.key), c.usable) << c.key;
    EXPECT_EQ(Found(&s, c.key), c.found) << c.key;
    EXPECT_EQ(Usable(&s, c.key), c.usable) << c.key;
  }

  // verilator found, make not.
  EXPECT_FALSE(s.CanVerilatorSimulate());
  // A copy, so these edits leave s unchanged for the MissingRequired and UnsupportedTools checks
  // below.
  Set both = s;
  both.Tools["make"] = tool("make", true);
  EXPECT_TRUE(both.CanVerilatorSimulate());
  // Erasing the entry, rather than clearing Found, checks that an absent key also counts as not
  // found.
  both.Tools.erase("verilator");
  EXPECT_FALSE(both.CanVerilatorSimulate());

  // Neither found nor optional, in tool-table order; the optional obfuscator
  // is not missing.
  std::vector<std::string> missing;
  for (const auto& t : s.MissingRequired()) missing.push_back(t.Key);
  EXPECT_EQ(missing, (std::vector<std::string>{"gtkwave", "make"}));

  // Ascending byte order puts iverilog before slang.
  EXPECT_EQ(s.UnsupportedTools(), (std::vector<std::string>{"iverilog", "slang"}));
}

TEST(Set, AbsentSetFindsNothing) {
  const Set* none = nullptr;
  Tool t = Get(none, "vvp");
  EXPECT_EQ(t.Key, "vvp");
  EXPECT_FALSE(t.Found);
  EXPECT_TRUE(t.Path.empty());
  EXPECT_FALSE(Found(none, "vvp"));
  EXPECT_FALSE(Usable(none, "vvp"));
  EXPECT_FALSE(CanVerilatorSimulate(none));
  EXPECT_TRUE(UnsupportedTools(none).empty());
  EXPECT_TRUE(MissingRequired(none).empty());

  // An empty but present set gives an empty Tool for any key.
  Set empty;
  // A present Set goes through Set::Get, which leaves Key empty, unlike the null case above that
  // fills it.
  EXPECT_EQ(Get(&empty, "vvp").Key, "");
}

TEST(ToolJson, OmitsEmptyTrailingFields) {
  Tool t = tool("vvp", true);
  t.Version = "11.0";
  EXPECT_EQ(ToJson(t).dump(),
            R"({"key":"vvp","name":"name of vvp","path":"/bin/vvp","version":"11.0","found":true})");

  // Optional and unsupported are both true and every string is filled, so all five conditional
  // keys follow the fixed five; "version" stays even though empty.
  Tool m = tool("slang", true, true, true);
  m.Err = "configured path not usable: /x";
  m.UnsupportedReason = "why";
  m.Note = "replaced";
  EXPECT_EQ(ToJson(m).dump(),
            R"({"key":"slang","name":"name of slang","path":"/bin/slang","version":"","found":true,)"
            R"("error":"configured path not usable: /x","optional":true,"unsupported":true,)"
            R"("unsupportedReason":"why","note":"replaced"})");
}

}  // namespace
}  // namespace tarn::tools
