#include "core/tools/cxxprobe.hpp"

#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "core/platform/platform.hpp"
#include "core/tools/env.hpp"
#include "probe_fixtures.hpp"

namespace tarn::tools {
namespace {

namespace fs = std::filesystem;
using testing::processGone;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;
using testing::writeScript;

// Entries of a folder.
std::vector<std::string> entriesOf(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  // Any error ends the loop without a report, so a missing or unreadable folder gives an empty
  // list.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    out.push_back(it->path().filename().string());
  }
  return out;
}

// Points the temporary folder of this process at a private one while it
// lives, so probe folders of tests running in parallel stay apart.
class PrivateTmp {
 public:
  // dir_ is a member, so it already exists when the body runs; the old value is saved before the
  // override so the destructor can put it back.
  PrivateTmp() {
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    ::setenv("TMPDIR", dir_.path.string().c_str(), 1);
  }
  // The body runs before dir_ is destroyed, so TMPDIR never points at a folder that is already
  // gone while this object lives.
  ~PrivateTmp() {
    if (old_) {
      ::setenv("TMPDIR", old_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  // Copying is refused so that only one object restores TMPDIR.
  PrivateTmp(const PrivateTmp&) = delete;
  PrivateTmp& operator=(const PrivateTmp&) = delete;
  const fs::path& path() const { return dir_.path; }

 private:
  TempDir dir_;
  // Empty when TMPDIR was unset; the destructor then unsets it instead of setting it to an empty
  // value.
  std::optional<std::string> old_;
};

// Returns the g++ found on PATH, or nullopt so that the calling test can skip.
std::optional<std::string> realGxx() {
  if (auto p = platform::findExecutable("g++")) return p->string();
  return std::nullopt;
}

TEST(CxxProbe, WorkingCompilerPassesAndCleansUp) {
  auto gxx = realGxx();
  if (!gxx) GTEST_SKIP() << "g++ not found";
  PrivateTmp tmp;
  // An empty string means the probe found no problem, both with the inherited environment and with
  // the explicit environment list.
  EXPECT_EQ(CppToolchainProblem(*gxx), "");
  EXPECT_EQ(CppToolchainProblemEnv(*gxx, platform::currentEnvironment()), "");
  auto steps = RunCxxProbe(*gxx, {});
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[0].Label, "version");
  EXPECT_EQ(steps[0].Argv, std::vector<std::string>{"--version"});
  EXPECT_EQ(steps[1].Label, "syntax check");
  EXPECT_EQ(steps[2].Label, "link");
  // The link step has four arguments and starts with -v; its output path is checked in
  // VerboseProbeRunsEveryStep.
  ASSERT_EQ(steps[2].Argv.size(), 4u);
  EXPECT_EQ(steps[2].Argv[0], "-v");
  for (const auto& s : steps) EXPECT_EQ(s.ExitErr, "") << s.Label << ": " << s.Output;
  EXPECT_NE(steps[0].Output.find("g++"), std::string::npos);
  // tmp.path() is where TMPDIR points during this test, so an empty folder means each step's files
  // were deleted after the run.
  EXPECT_TRUE(entriesOf(tmp.path()).empty());  // every probe folder removed
  // An empty compiler path counts as nothing to check: it reports no problem and gives no steps.
  EXPECT_EQ(CppToolchainProblem(""), "");
  EXPECT_TRUE(RunCxxProbe("", {}).empty());
}

TEST(CxxProbe, ProbeFolderThatCannotBeMadeSaysWhy) {
  // TMPDIR points at a folder that does not exist, so creating the probe folder fails.
  testsupport::ScopedEnv tmpdir("TMPDIR", "/nonexistent/tarn-probe");
  // RunCxxProbeSteps reports this as an error value with a readable text, while RunCxxProbe hides
  // it as an empty step list.
  auto steps = RunCxxProbeSteps("g++", {});
  ASSERT_FALSE(steps);
  EXPECT_NE(steps.error().text().find("temporary folder"), std::string::npos) << steps.error().text();
  EXPECT_TRUE(RunCxxProbe("g++", {}).empty());
}

TEST(CxxProbe, FileThatCannotRun) {
  TempDir t;
  // A zero-byte executable (what a quarantine leaves behind): the system
  // cannot start it, and it is never run as an empty shell script.
  const auto empty = writeFile(t.path / "g++", "", fs::perms::owner_all);
  const std::string text = CppToolchainProblem(empty.string());
  // rfind(x, 0) == 0 is a starts-with check; this test uses it throughout.
  EXPECT_EQ(text.rfind("the file " + empty.string() + " is not a runnable ", 0), 0u) << text;
  // The search leaves out the first letter, so the message matches whether it is written Exec or
  // exec.
  EXPECT_NE(text.find("xec format error"), std::string::npos) << text;
  EXPECT_NE(text.find("remove the copy and use that installation instead"), std::string::npos);

  // A file without execute permission is refused by the system: access denied.
  const auto plain = writeFile(t.path / "plain-g++", "#!/bin/sh\nexit 0\n");
  const std::string deniedText = CppToolchainProblem(plain.string());
  // The denied message names only the file name plain-g++, while the not-runnable message above
  // gives the full path.
  EXPECT_EQ(deniedText.rfind("the C++ compiler plain-g++ was denied access:\n", 0), 0u) << deniedText;
}

TEST(CxxProbe, ClassifiedFailures) {
  TempDir t;
  // Twelve lines of errors: six shown, then "...".
  const auto noisy = writeScript(t.path / "noisy" / "g++",
                                 "for i in 1 2 3 4 5 6 7 8 9 10 11 12; do echo \"error line $i\"; done; exit 1");
  // Each shown line is indented by two spaces, and the closing "  ..." has no trailing newline.
  std::string want = "the C++ compiler g++ cannot build a trivial program:\n";
  for (int i = 1; i <= 6; ++i) want += "  error line " + std::to_string(i) + "\n";
  want += "  ...";
  EXPECT_EQ(CppToolchainProblem(noisy.string()), want);

  // Denied in any letter case wins over plain output.
  const auto denyScript = writeScript(t.path / "deny" / "g++", "echo 'cc1plus: ACCESS IS DENIED'; exit 1");
  // The output is in upper case and the script exits 1, yet the denied wording is chosen over the
  // generic build failure.
  EXPECT_EQ(CppToolchainProblem(denyScript.string()).rfind("the C++ compiler g++ was denied access:\n  cc1plus: ACCESS IS DENIED\n", 0), 0u);

  // Silent failure: the command is named, then the closing hint (no DLLs or
  // PE imports to blame on this system).
  const auto silent = writeScript(t.path / "silent" / "g++", "exit 1");
  const std::string s = CppToolchainProblem(silent.string());
  // With no output, the message gives the exit status and then the full command, starting with the
  // compiler path and -fsyntax-only.
  EXPECT_EQ(s.rfind("the C++ compiler " + silent.string() + " fails without printing anything (exit status 1), running: " +
                        silent.string() + " -fsyntax-only ",
                    0),
            0u)
      << s;
  EXPECT_NE(s.find("probe.cpp.\n  the same command by hand in a shell shows what its child processes do"),
            std::string::npos);
  // The completeness hint about cc1plus and headers is only expected off Windows.
  if constexpr (!platform::kWindows) {
    EXPECT_NE(s.find("\n  check that the compiler directory is complete: cc1plus under lib/gcc/<target>/<version>/ "
                     "and the headers (for msys2 copy the whole ucrt64 directory, not just bin)"),
              std::string::npos)
        << s;
  }

  // Syntax check passes, link fails.
  const auto linkFail = writeScript(t.path / "link" / "g++",
                                    "case \"$1\" in -fsyntax-only) exit 0;; *) echo 'ld: cannot find -lstdc++'; exit 1;; esac");
  EXPECT_EQ(CppToolchainProblem(linkFail.string()),
            "the C++ compiler g++ cannot link a trivial program (binutils missing?):\n  ld: cannot find -lstdc++");
  // A silent link failure falls back to the exit status as its only detail line.
  const auto linkSilent = writeScript(t.path / "links" / "g++", "case \"$1\" in -fsyntax-only) exit 0;; *) exit 4;; esac");
  EXPECT_EQ(CppToolchainProblem(linkSilent.string()),
            "the C++ compiler g++ cannot link a trivial program (binutils missing?):\n  exit status 4");
}

TEST(CxxProbe, EnvironmentListIsTheWholeEnvironment) {
  TempDir t;
  const auto envDump = writeScript(t.path / "g++", "echo \"FIXTURE=$FIXTURE_MARK\"; exit 1");
  // The marker only reaches the script through the given list, which shows that the list is used
  // as the whole environment and not added to the inherited one.
  EXPECT_NE(CppToolchainProblemEnv(envDump.string(), {"FIXTURE_MARK=given", "PATH=/usr/bin:/bin"}).find("FIXTURE=given"),
            std::string::npos);
  auto r = RunCompilerVerbose(envDump.string(), {"-v"}, {"FIXTURE_MARK=v"});
  EXPECT_EQ(r.Output, "FIXTURE=v\n");
  EXPECT_EQ(r.Err, "exit status 1");
  // An empty compiler path runs nothing and leaves both output and error empty.
  auto none = RunCompilerVerbose("", {"-v"}, {});
  EXPECT_EQ(none.Output, "");
  EXPECT_EQ(none.Err, "");
}

TEST(CxxProbe, HangingCompilerIsEndedWithItsGroup) {
  TempDir t;
  const fs::path pids = t.path / "pids";
  // The script appends its own pid, then the pid of a background sleep, and then waits, so it
  // outlives the one-second limit.
  const auto hang = writeScript(t.path / "g++",
                                "echo $$ >> '" + pids.string() + "'\n"
                                "sleep 300 &\n"
                                "echo $! >> '" + pids.string() + "'\n"
                                "wait");
  // The limit passed here replaces kCompilerRunLimit, which keeps the test short.
  const std::string text = cppToolchainProblemWithin(hang.string(), {}, std::chrono::seconds(1));
  EXPECT_NE(text.find("(timed out after 1s)"), std::string::npos) << text;
  std::istringstream in(readFile(pids));
  int pid = 0;
  int count = 0;
  while (in >> pid) {
    ++count;
    // The sleep is a child of the script, so it is only gone if the whole process group was ended,
    // not just the script.
    EXPECT_TRUE(processGone(pid)) << "process " << pid << " still runs after the compiler probe";
  }
  // Exactly two pids confirm that the script got as far as starting the sleep before it was ended.
  EXPECT_EQ(count, 2);
  EXPECT_GT(kCompilerRunLimit.count(), 0);
  EXPECT_GT(kRuntimeCheckLimit.count(), 0);
}

TEST(CxxProbe, FloodingOutputIsCapped) {
  TempDir t;
  // Three times the cap, then a failure: the run keeps the first bytes only
  // and still sees the program end.
  const std::string bytes = std::to_string(3 * kMaxRunOutput);
  const auto flood = writeScript(t.path / "g++", "head -c " + bytes + " /dev/zero | tr '\\0' x; echo; exit 1");
  // The five-minute limit is far above what the run needs, so TimedOut must stay false even though
  // the output runs over the cap.
  CompilerRun r = runLimited({flood.string()}, {}, std::chrono::minutes(5));
  EXPECT_EQ(r.Err, "exit status 1");
  EXPECT_FALSE(r.TimedOut);
  ASSERT_EQ(r.Output.size(), kMaxRunOutput);
  EXPECT_EQ(r.Output.find_first_not_of('x'), std::string::npos);
}

TEST(CxxProbe, VerboseProbeRunsEveryStep) {
  TempDir t;
  // case "$*" matches the whole argument list: --version prints a line, any call with
  // -fsyntax-only fails with status 1, and anything else fails with status 2.
  const auto bad = writeScript(t.path / "g++",
                               "case \"$*\" in --version) echo 'g++ fixture 1.0';; *-fsyntax-only*) echo 'syntax broke'; exit 1;; "
                               "*) echo 'link broke'; exit 2;; esac");
  // All three steps run and keep their own output and status, even after the syntax step fails.
  auto steps = RunCxxProbe(bad.string(), {});
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[0].ExitErr, "");
  EXPECT_EQ(steps[0].Output, "g++ fixture 1.0\n");
  EXPECT_EQ(steps[1].ExitErr, "exit status 1");
  EXPECT_EQ(steps[1].Output, "syntax broke\n");
  EXPECT_EQ(steps[2].ExitErr, "exit status 2");
  EXPECT_EQ(steps[2].Output, "link broke\n");
  // The third argument of the syntax step is the source file, and the third argument of the link
  // step is the output file.
  ASSERT_EQ(steps[1].Argv.size(), 3u);
  EXPECT_EQ(fs::path(steps[1].Argv[2]).filename(), "probe.cpp");
  EXPECT_EQ(fs::path(steps[2].Argv[2]).filename().string(), "probe" + std::string(platform::exeSuffix()));
  // The probe folder name starts with tolvex-cxxprobe, and the folder is removed once the steps
  // have run.
  EXPECT_EQ(fs::path(steps[2].Argv[2]).parent_path().filename().string().rfind("tolvex-cxxprobe", 0), 0u);
  EXPECT_FALSE(fs::exists(fs::path(steps[2].Argv[2]).parent_path()));
}

TEST(CxxProbe, VerilatorRuntimeCheck) {
  TempDir t;
  const auto silentFail = writeScript(t.path / "g++", "exit 1");
  // No verilated.cpp in the root: nothing is run.
  EXPECT_EQ(VerilatorRuntimeProblem(silentFail.string(), t.path.string(), {}), "");
  // An empty compiler path or an empty root also runs nothing.
  EXPECT_EQ(VerilatorRuntimeProblem("", t.path.string(), {}), "");
  EXPECT_EQ(VerilatorRuntimeProblem(silentFail.string(), "", {}), "");

  const fs::path root = t.path / "vroot";
  writeFile(root / "include" / "verilated.cpp", "int x;\n");
  // The check is a syntax-only C++17 pass over verilated.cpp, with include and include/vltstd on
  // the include path.
  EXPECT_EQ(VerilatorRuntimeArguments(root.string()),
            (std::vector<std::string>{"-fsyntax-only", "-std=c++17", "-I" + (root / "include").string(),
                                      "-I" + (root / "include" / "vltstd").string(),
                                      (root / "include" / "verilated.cpp").string()}));
  EXPECT_EQ(VerilatorRuntimeProblem(silentFail.string(), root.string(), {}),
            "the C++ compiler g++ fails on verilator's runtime source and prints nothing (exit status 1). "
            "Check the compiler installation and whether security software blocks its child processes; "
            "running the same command by hand with -v shows what it does.");
  const auto noisy = writeScript(t.path / "n" / "g++", "for i in 1 2 3 4 5 6 7 8 9; do echo \"e$i\"; done; exit 1");
  // This message keeps eight lines before "...", where the toolchain probe keeps six.
  EXPECT_EQ(VerilatorRuntimeProblem(noisy.string(), root.string(), {}),
            "the C++ compiler cannot build verilator's runtime source:\n  e1\n  e2\n  e3\n  e4\n  e5\n  e6\n  e7\n  e8\n  ...");

  // The real thing, when both are installed.
  auto gxx = realGxx();
  auto verilator = platform::findExecutable("verilator");
  if (!gxx || !verilator) GTEST_SKIP() << "g++ or verilator not found";
  std::string vroot = VerilatorRoot(verilator->string());
  // Falls back to a fixed root when VerilatorRoot finds none for this verilator.
  if (vroot.empty()) vroot = "/usr/share/verilator";
  if (!fs::exists(fs::path(vroot) / "include" / "verilated.cpp")) GTEST_SKIP() << "verilator's include folder not found";
  EXPECT_EQ(VerilatorRuntimeProblem(*gxx, vroot, {}), "");
}

TEST(CxxProbe, RuntimeDllPatterns) {
  TempDir t;
  // In an empty folder every pattern is reported as missing, in this order.
  const std::vector<std::string> all = {"libstdc++-6.dll", "libgcc_s_*.dll", "libwinpthread-1.dll", "libisl-*.dll",
                                        "libmpc-*.dll",    "libgmp-*.dll",   "libmpfr-*.dll",       "zlib1.dll"};
  EXPECT_EQ(missingDLLsIn(t.path.string()), all);
  // One file is written for each pattern except libstdc++-6.dll, so only that one can stay
  // missing.
  for (const char* f : {"libgcc_s_seh-1.dll", "libwinpthread-1.dll", "libisl-23.dll", "libmpc-3.dll", "libgmp-10.dll",
                        "libmpfr-6.dll", "zlib1.dll"}) {
    writeFile(t.path / f, "");
  }
  fs::create_directories(t.path / "libstdc++-6.dll");  // a folder is no match
  EXPECT_EQ(missingDLLsIn(t.path.string()), std::vector<std::string>{"libstdc++-6.dll"});
  if constexpr (!platform::kWindows) {
    // Off Windows, MissingCompilerDLLs reports nothing even for a folder that has none of the
    // files.
    EXPECT_TRUE(MissingCompilerDLLs((t.path / "g++").string()).empty());
  }
  // An empty compiler path reports nothing as missing.
  EXPECT_TRUE(MissingCompilerDLLs("").empty());
}

TEST(CxxProbe, WildcardMatch) {
  struct Case {
    const char* pattern;
    const char* name;
    bool want;
  };
  // * matches any run of characters, including an empty one; ? matches exactly one; [..] is a set
  // or range and [!..] its negation; the whole name must match. The unclosed bracket case expects
  // no match for "a".
  const std::vector<Case> cases = {
      {"libgcc_s_*.dll", "libgcc_s_seh-1.dll", true},
      {"libgcc_s_*.dll", "libgcc_s_.dll", true},
      {"libgcc_s_*.dll", "libgcc_s_seh-1.dll.bak", false},
      {"lib?.a", "libm.a", true},
      {"lib?.a", "lib.a", false},
      {"[lm]ib*", "mib", true},
      {"[!l]ib*", "lib", false},
      {"[a-c]x", "bx", true},
      {"*", "", true},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},
      {"[abc", "a", false},
  };
  for (const auto& c : cases) EXPECT_EQ(wildcardMatch(c.pattern, c.name), c.want) << c.pattern << " ~ " << c.name;
}

TEST(CxxProbe, TextHelpers) {
  // indent puts two spaces before each line; firstLines turns CRLF into LF, keeps n lines and adds
  // "..." only when more lines follow.
  EXPECT_EQ(indent("a\nb"), "  a\n  b");
  EXPECT_EQ(firstLines("a\r\nb\r\nc", 2), "a\nb\n...");
  EXPECT_EQ(firstLines("a\nb", 2), "a\nb");
  // notAnExecutable looks for its markers in either text, including a localized message.
  EXPECT_TRUE(notAnExecutable("fork/exec: %1 is not a valid Win32 application.", ""));
  EXPECT_TRUE(notAnExecutable("", "This app can't run on your PC"));
  EXPECT_TRUE(notAnExecutable("start /x/g++: Exec format error", ""));
  EXPECT_TRUE(notAnExecutable("", "此应用无法在你的电脑上运行"));
  EXPECT_FALSE(notAnExecutable("exit status 1", "error: expected ';'"));
  // denied matches case-insensitively in either argument, in English and in another language; a
  // plain exit status with unrelated output does not count.
  EXPECT_TRUE(denied("", "Permission Denied"));
  EXPECT_TRUE(denied("拒绝访问。", ""));
  EXPECT_FALSE(denied("exit status 1", "no such file"));
}

TEST(CompilerCandidates, OrderAndDuplicates) {
  TempDir t;
  const fs::path prog = t.path;
  const std::string gxx = "g++" + std::string(platform::exeSuffix());
  // The scripts are written in an order that differs from the expected result, so the result order
  // comes from sorting and not from creation order.
  writeScript(prog / "tools" / "b" / "bin" / gxx, "exit 0");
  writeScript(prog / "tools" / "a" / "bin" / gxx, "exit 0");
  writeScript(prog / "tools" / "a" / "x" / "bin" / gxx, "exit 0");
  writeScript(prog / "tools" / "0" / "y" / "bin" / gxx, "exit 0");
  // A folder named like the compiler is not a candidate.
  fs::create_directories(prog / "tools" / "c" / "bin" / gxx);  // a folder is no compiler
  auto list = CompilerCandidates(prog.string());
  // Expected order: tools/<name>/bin sorted by name, then the deeper tools/<name>/<sub>/bin sorted
  // (0/y before a/x), then the compiler on PATH last.
  std::vector<std::string> want = {
      (prog / "tools" / "a" / "bin" / gxx).string(),
      (prog / "tools" / "b" / "bin" / gxx).string(),
      (prog / "tools" / "0" / "y" / "bin" / gxx).string(),
      (prog / "tools" / "a" / "x" / "bin" / gxx).string(),
  };
  if (auto onPath = platform::findExecutable(gxx)) want.push_back(onPath->string());
  EXPECT_EQ(list, want);
  // Without a program folder: only the MSYS2 roots (none here) and PATH.
  auto bare = CompilerCandidates("");
  if (auto onPath = platform::findExecutable(gxx)) {
    EXPECT_EQ(bare, std::vector<std::string>{onPath->string()});
  } else {
    EXPECT_TRUE(bare.empty());
  }
}

TEST(RecoverCompiler, SwapsToFirstWorkingCandidate) {
  TempDir t;
  const fs::path prog = t.path;
  const std::string gxx = "g++" + std::string(platform::exeSuffix());
  const auto a = writeScript(prog / "tools" / "a" / "bin" / gxx, "echo 'g++ (A) 1.0'");
  const auto b = writeScript(prog / "tools" / "b" / "bin" / gxx, "echo 'g++ (B) 2.0'");
  const auto c = writeScript(prog / "tools" / "c" / "bin" / gxx, "echo 'g++ (C) 3.0'");

  auto makeSet = [&](const std::string& path) {
    Set s;
    Tool& g = s.Tools["gxx"];
    g.Key = "gxx";
    g.Name = "C++ compiler (verilator builds)";
    g.Path = path;
    g.Version = "old";
    g.Found = true;
    g.Err = "kept";
    return s;
  };
  std::vector<std::string> probed;
  // The probe records each path it gets and reports "broken" when the compiler's grandparent
  // folder name is in bad; for tools/a/./bin/g++ that name is ".".
  auto probeFails = [&](std::set<std::string> bad) {
    return [&probed, bad](const std::string& p) {
      probed.push_back(p);
      return bad.count(fs::path(p).parent_path().parent_path().filename().string()) ? std::string("broken") : std::string();
    };
  };

  // a fails; its second spelling is never probed again; b fails; c works.
  Set s = makeSet((prog / "tools" / "a" / "." / "bin" / gxx).string());
  // The configured path tools/a/./bin/g++ is probed first; tools/a/bin/g++ is the same file
  // spelled differently, so it is not probed again. b fails and c passes, so c is returned.
  std::string got = RecoverCompiler(&s, prog.string(), probeFails({"a", "b", "."}));
  EXPECT_EQ(got, c.string());
  EXPECT_EQ(probed, (std::vector<std::string>{(prog / "tools" / "a" / "." / "bin" / gxx).string(), b.string(), c.string()}));
  const Tool& tool = s.Tools["gxx"];
  EXPECT_EQ(tool.Path, c.string());
  // The note names the configured path as it was written and the replacement path.
  EXPECT_EQ(tool.Note, "the compiler at " + (prog / "tools" / "a" / "." / "bin" / gxx).string() +
                           " cannot build a program here; using " + c.string() + " instead");
  // Version comes from c's own version output, while Err and Found keep their earlier values.
  EXPECT_EQ(tool.Version, "g++ (C) 3.0");
  EXPECT_EQ(tool.Err, "kept");
  EXPECT_TRUE(tool.Found);

  // A working compiler: probed once, nothing changes.
  probed.clear();
  Set ok = makeSet(a.string());
  // A passing configured compiler is probed once, the tool compares equal to a fresh copy, and the
  // empty result means nothing changed.
  EXPECT_EQ(RecoverCompiler(&ok, prog.string(), probeFails({})), "");
  EXPECT_EQ(probed.size(), 1u);
  EXPECT_EQ(ok.Tools["gxx"], makeSet(a.string()).Tools["gxx"]);

  // No candidate works: the Set stays as it was, without a note.
  Set none = makeSet(a.string());
  // When every candidate fails, the result is empty and the tool stays exactly as it was, with no
  // note added.
  EXPECT_EQ(RecoverCompiler(&none, prog.string(), [](const std::string&) { return std::string("broken"); }), "");
  EXPECT_EQ(none.Tools["gxx"], makeSet(a.string()).Tools["gxx"]);

  // No Set, no compiler: nothing.
  EXPECT_EQ(RecoverCompiler(nullptr, prog.string(), probeFails({})), "");
  Set empty;
  EXPECT_EQ(RecoverCompiler(&empty, prog.string(), probeFails({})), "");
  (void)b;
}

TEST(RecoverCompiler, RealProbeReplacesBrokenCompiler) {
  auto gxx = realGxx();
  if (!gxx) GTEST_SKIP() << "g++ not found";
  TempDir t;
  const auto broken = writeScript(t.path / "tools" / "broken" / "bin" / "g++", "echo 'fixture: no' >&2; exit 1");
  // The good script passes all arguments on to the real g++ through exec.
  const auto good = writeScript(t.path / "tools" / "good" / "bin" / "g++", "exec '" + *gxx + "' \"$@\"");
  Set s;
  s.Tools["gxx"].Key = "gxx";
  s.Tools["gxx"].Path = broken.string();
  s.Tools["gxx"].Found = true;
  // CppToolchainProblem is passed directly as the probe, so the broken script is rejected by a
  // real probe run.
  EXPECT_EQ(RecoverCompiler(&s, t.path.string(), CppToolchainProblem), good.string());
  EXPECT_EQ(s.Tools["gxx"].Path, good.string());
}

}  // namespace
}  // namespace tarn::tools
