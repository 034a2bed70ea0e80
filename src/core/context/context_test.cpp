/*
 * Checks that Context::Load reads the program folder's file and detects tools with it. It checks
 * that a file that did not parse is kept and never written over, and that WithConfig and Saved
 * give new snapshots while the old one stays as it was. It also checks that each environment
 * recipe carries its entries in the documented order. The environment tests build contexts through
 * withConfig, which runs no detection, so they do not depend on the installed tools. ScopedEnv
 * sets PATH to "/usr/bin" so that expected PATH values can be spelled out in full.
 */
#include "core/context/context.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/platform/platform.hpp"
#include "testsupport.hpp"

namespace tarn::context {
namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::writeFile;

// The platform's PATH list separator as a one-character string, so expected PATH values are joined
// the same way the code joins them.
const std::string sep(1, platform::pathListSeparator());

// A context without detection: the given configuration and no tool found.
Context withConfig(const config::Config& c) {
  config::LoadResult loaded;
  loaded.config = c;
  // Empty program folder and an empty Set: no tool counts as found, and no version probe runs.
  return Context("", loaded, tools::Set{});
}

bool has(const tools::EnvList& env, const std::string& entry) {
  return std::ranges::find(env, entry) != env.end();
}

// The empty string when the list has no PATH entry.
std::string pathOf(const tools::EnvList& env) { return tools::LookupEnv(env, "PATH").value_or(""); }

TEST(Context, LoadReadsTheProgramFoldersFileAndDetectsWithIt) {
  TempDir exe("tarn-context");
  // A tarnwick.json in the program folder is the candidate Load picks up here; the two keys make
  // the read visible in Config().
  writeFile(exe.path / "tarnwick.json", R"({"backend": "verilator", "lint": {"timeoutSec": 33}})");
  Context ctx = Context::Load(exe.path);
  EXPECT_EQ(ctx.ExeDir(), exe.path);
  EXPECT_EQ(ctx.ConfigPath(), exe.path / "tarnwick.json");
  EXPECT_FALSE(ctx.Loaded().error);
  EXPECT_EQ(ctx.Config().Backend, "verilator");
  EXPECT_EQ(ctx.Config().Lint.TimeoutSec, 33);
  EXPECT_EQ(ctx.Tools().ExeDir, exe.path.string());
  // Detection yields one Tool for every known key, whether it was found or not.
  EXPECT_EQ(ctx.Tools().Tools.size(), tools::ToolKeys().size());
}

TEST(Context, AFileThatDoesNotParseIsKeptAndNeverSavedOver) {
  TempDir exe("tarn-context");
  const fs::path file = exe.path / "tarnwick.json";
  writeFile(file, "{ not json");
  Context ctx = Context::Load(exe.path);
  ASSERT_TRUE(ctx.Loaded().error);
  EXPECT_TRUE(ctx.Loaded().parseFailed);
  EXPECT_EQ(ctx.ConfigPath(), file);
  // Parsing failed, so the defaults apply and the backend reads the default "iverilog".
  EXPECT_EQ(ctx.Config().Backend, "iverilog");
  // SavePath points back at the file that did not parse, which is why Save must refuse that path.
  EXPECT_EQ(ctx.SavePath(), file);

  config::Config changed = ctx.Config();
  changed.Backend = "verilator";
  auto refused = ctx.Save(changed, file);
  ASSERT_FALSE(refused);
  // The refusal's text names the reason, and the user's text on disk stays byte for byte as it
  // was.
  EXPECT_NE(refused.error().text().find("not saving over"), std::string::npos);
  EXPECT_EQ(testsupport::readFile(file), "{ not json");

  const fs::path other = exe.path / "sub" / "other.json";
  // A different path is not refused, and the missing "sub" folder does not stop the write.
  ASSERT_TRUE(ctx.Save(changed, other));
  // The front end chains WithConfig then Saved; the new snapshot has the new path and no trace of
  // the earlier parse failure.
  Context saved = ctx.WithConfig(changed).Saved(other);
  EXPECT_EQ(saved.ConfigPath(), other);
  EXPECT_FALSE(saved.Loaded().error);
  EXPECT_FALSE(saved.Loaded().parseFailed);
  EXPECT_EQ(saved.Config().Backend, "verilator");
  // The old snapshot is untouched.
  EXPECT_EQ(ctx.Config().Backend, "iverilog");
  EXPECT_TRUE(ctx.Loaded().parseFailed);
}

TEST(Context, EveryJobEnvironmentCarriesTheQuietTerminalEntries) {
  Context ctx = withConfig(config::Default());
  // ModelEnv is given a relative model path, and only Base is checked for the lint run.
  for (const auto& env : {ctx.ToolEnv(), ctx.BuildEnv(), ctx.CompileEnv("iverilog"), ctx.ModelEnv("obj_dir/simV"),
                          ctx.LintEnvironment({"verilator"}).Base}) {
    EXPECT_TRUE(has(env, "NO_COLOR=1"));
    EXPECT_TRUE(has(env, "TERM=dumb"));
  }
}

TEST(Context, BuildEnvMergesTheExtraListsInOrder) {
  ScopedEnv own("TARN_CONTEXT_PROBE", "from-process");
  Context ctx = withConfig(config::Default());
  // Both extra lists set the probe; the second value must win over the first and over the process
  // value.
  const std::vector<tools::EnvList> extra{{"TARN_CONTEXT_PROBE=first", "A=1"}, {"TARN_CONTEXT_PROBE=second"}};
  auto env = ctx.BuildEnv(extra);
  EXPECT_TRUE(has(env, "TARN_CONTEXT_PROBE=second"));
  EXPECT_TRUE(has(env, "A=1"));
  // Without extra lists the process value passes through unchanged.
  EXPECT_TRUE(has(ctx.BuildEnv(), "TARN_CONTEXT_PROBE=from-process"));
}

TEST(Context, ModelEnvPutsTheModelsFolderFirst) {
  ScopedEnv path("PATH", "/usr/bin");
  Context ctx = withConfig(config::Default());
  EXPECT_EQ(pathOf(ctx.ModelEnv("/w/obj_dir/simV")), "/w/obj_dir" + sep + "/usr/bin");
  // A model path without a folder leaves the build environment exactly as it was.
  EXPECT_EQ(ctx.ModelEnv("simV"), ctx.BuildEnv());
}

TEST(Context, CompileEnvAddsTheShellAndTheBackendsEntries) {
  ScopedEnv path("PATH", "/usr/bin");
  config::Config c;
  c.Env = config::ListMap{{"verilator", {"VL=1"}}, {"iverilog", {"IV=1"}}};
  Context ctx = withConfig(c);

  auto vl = ctx.CompileEnv("verilator", "/opt/sh");
  EXPECT_TRUE(has(vl, "VL=1"));
  EXPECT_FALSE(has(vl, "IV=1"));
  // The shell folder goes before the pinned process PATH.
  EXPECT_EQ(pathOf(vl), "/opt/sh" + sep + "/usr/bin");

  auto iv = ctx.CompileEnv("iverilog");
  EXPECT_TRUE(has(iv, "IV=1"));
  // Without a shellDir the PATH is the pinned one, and only iverilog's own entries are added.
  EXPECT_EQ(pathOf(iv), "/usr/bin");

  // What the window logs as the build's own entries.
  EXPECT_EQ(ctx.CompileEntries("verilator", "/opt/sh"),
            (tools::EnvList{"PATH=/opt/sh" + sep + "/usr/bin", "VL=1"}));
  EXPECT_EQ(ctx.CompileEntries("iverilog"), tools::EnvList{"IV=1"});
}

TEST(Context, LintEnvironmentTakesTheToolKeyThenTheEngineName) {
  ScopedEnv path("PATH", "/usr/bin");
  config::Config c;
  c.Env = config::ListMap{{"verible_lint", {"A=1"}}, {"verible", {"B=2"}}, {"slang", {"C=3"}}};
  Context ctx = withConfig(c);

  auto env = ctx.LintEnvironment({"verible", "slang", "iverilog"});
  // The engine "verible" gets its tool key's entry "A=1" and then its own name's entry "B=2".
  EXPECT_EQ(env.ByEngine.at("verible"), (tools::EnvList{"A=1", "B=2"}));
  EXPECT_EQ(env.ByEngine.at("slang"), (tools::EnvList{"C=3"}));
  // iverilog has no configured entries and so no key; verilator has none because no shellDir was
  // given.
  EXPECT_FALSE(env.ByEngine.contains("iverilog"));
  EXPECT_FALSE(env.ByEngine.contains("verilator"));
  EXPECT_EQ(env.Base, ctx.BuildEnv());

  auto withShell = ctx.LintEnvironment({"slang"}, "/opt/sh");
  // With a shellDir the "verilator" slot is made even though only slang was asked for.
  EXPECT_EQ(withShell.ByEngine.at("verilator"), (tools::EnvList{"PATH=/opt/sh" + sep + "/usr/bin"}));
}

TEST(Context, WithConfigKeepsTheToolsAndTheLoad) {
  tools::Set set;
  tools::Tool slang;
  slang.Key = "slang";
  slang.Path = "/x/slang";
  slang.Found = true;
  // A hand-built Set with one found tool, so that the test can see whether WithConfig keeps it.
  set.Tools["slang"] = slang;
  config::LoadResult loaded;
  loaded.path = "/cfg/tarnwick.json";
  Context ctx("/exe", loaded, set);
  config::Config c;
  c.Backend = "verilator";
  Context next = ctx.WithConfig(c);
  EXPECT_EQ(next.Config().Backend, "verilator");
  // The load path and program folder carry over; only the configuration changed.
  EXPECT_EQ(next.ConfigPath(), "/cfg/tarnwick.json");
  EXPECT_EQ(next.ExeDir(), "/exe");
  EXPECT_TRUE(next.Tools().Found("slang"));
}

}  // namespace
}  // namespace tarn::context
