/*
 * Exercises the configuration module through its public functions only: Parse and the rule table
 * for reading and repair, Encode and Config::Save for the written form and file replacement, Load,
 * Candidates, UserPath, SavePath and SaveRefusal for the search and the write-back target, and
 * ExpandEditorArgs for editor launch arguments. Table tests run each case under SCOPED_TRACE so a
 * failure names its case. File-system tests use the ConfigFiles fixture, which gives each test a
 * scratch folder and points APPDATA into it so the per-user path resolves there. Written text is
 * compared byte for byte against files under tests/fixtures/config.
 */
#include "core/config/config.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testsupport.hpp"

namespace tarn::config {
namespace {

using testsupport::asOrdinaryUser;

using testsupport::readFile;
using testsupport::writeFile;

// Built from TARN_SOURCE_ROOT, which the build must define, so expected output is found whatever
// the working folder of the test run.
fs::path fixture(std::string_view name) {
  return fs::path(TARN_SOURCE_ROOT) / "tests" / "fixtures" / "config" / std::string(name);
}

// A fresh folder per test, removed afterwards, with the per-user folder
// pointed into it through APPDATA.
class ConfigFiles : public ::testing::Test {
 protected:
  // Declared first on purpose: the members below are initialised from tmp.path in declaration
  // order, so they would see an empty path if this came later.
  testsupport::TempDir tmp{"tarn-config"};
  // programDir stands in for the executable's folder and userBase for the APPDATA root; both sit
  // under root, so nothing outside the scratch folder is written.
  fs::path root = tmp.path, programDir = root / "prog", userBase = root / "appdata";
  // The per-user folder points into the scratch folder; the other variables
  // the search reads are put back after each test.
  testsupport::ScopedEnv appdata{"APPDATA", userBase.string()};
  // The current value is read here, before any test runs, because tests such as
  // UserPathFollowsConfigFolder set or unset these variables themselves.
  testsupport::ScopedEnv xdgConfig{"XDG_CONFIG_HOME", std::getenv("XDG_CONFIG_HOME")};
  testsupport::ScopedEnv home{"HOME", std::getenv("HOME")};

  void SetUp() override {
    // A failed TempDir would leave root empty and send every path below into the current folder;
    // stopping here keeps the tests from writing there.
    ASSERT_FALSE(root.empty());
    // The program folder must exist: NoFileAnywhere expects SavePath to choose
    // programDir/tarnwick.json, which it only does for an existing, writable folder.
    fs::create_directories(programDir);
  }
  // A test may have taken the folder's own permissions away.
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps TearDown from throwing; owner rights are added back rather
    // than set, so other bits stay as the test left them.
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
  }
  // The per-user file spelled out by hand (APPDATA folder, a tarnwick subfolder, the file name),
  // so the tests check UserPath against an independent expectation.
  fs::path userFile() const { return userBase / "tarnwick" / "tarnwick.json"; }
};

// ---- Reading and repair --------------------------------------------------------

TEST(ConfigParse, ReadingAndRepairTable) {
  // A case is a label for SCOPED_TRACE, the configuration text, and a check run on the parsed and
  // repaired record.
  struct Case {
    std::string_view name;
    std::string_view json;
    std::function<void(const Config&)> check;
  };
  const Case cases[] = {
      {"empty object keeps defaults", "{}",
       [](const Config& c) {
         EXPECT_EQ(c.Backend, "iverilog");
         EXPECT_EQ(c.PollSeconds, 2);
         // Env and Filelist are optional and stay absent when the text is silent, whereas
         // Editor.Args is present with its two default templates.
         EXPECT_FALSE(c.Env);
         EXPECT_FALSE(c.Filelist);
         EXPECT_EQ(c.Editor.Args, (std::vector<std::string>{"-g", "{file}:{line}"}));
       }},
      {"backend compared with case", R"({"backend":"Verilator"})",
       [](const Config& c) { EXPECT_EQ(c.Backend, "iverilog"); }},
      {"backend verilator kept", R"({"backend":"verilator"})",
       [](const Config& c) { EXPECT_EQ(c.Backend, "verilator"); }},
      {"unknown or miscased engines removed, then the empty list filled", R"({"lint":{"engines":["Slang","vcs"]}})",
       [](const Config& c) {
         // "Slang" fails the case-sensitive name check and "vcs" is unknown, so both go; the list
         // is then empty and the engines rule refills it with the three defaults.
         EXPECT_EQ(c.Lint.Engines, (std::vector<std::string>{"verilator", "verible", "slang"}));
       }},
      {"known engines kept when unknown ones are dropped", R"({"lint":{"engines":["vcs","iverilog"]}})",
       [](const Config& c) { EXPECT_EQ(c.Lint.Engines, std::vector<std::string>{"iverilog"}); }},
      {"empty engine list gets defaults", R"({"lint":{"engines":[]}})",
       [](const Config& c) {
         EXPECT_EQ(c.Lint.Engines, (std::vector<std::string>{"verilator", "verible", "slang"}));
       }},
      {"null engine list gets defaults", R"({"lint":{"engines":null}})",
       [](const Config& c) { EXPECT_EQ(c.Lint.Engines.size(), 3u); }},
      {"repeated engine stays twice", R"({"lint":{"engines":["slang","iverilog","slang"]}})",
       [](const Config& c) {
         // Duplicates are not removed: a list whose names are all known is kept exactly as
         // written.
         EXPECT_EQ(c.Lint.Engines, (std::vector<std::string>{"slang", "iverilog", "slang"}));
       }},
      {"indent 3 becomes 2", R"({"format":{"indent":3}})",
       [](const Config& c) { EXPECT_EQ(c.Format.Indent, 2); }},
      {"indent 4 stays, other format fields kept", R"({"format":{"indent":4}})",
       [](const Config& c) {
         EXPECT_EQ(c.Format.Indent, 4);
         EXPECT_EQ(c.Format.ColumnLimit, 100);
         EXPECT_TRUE(c.Format.Backup);
       }},
      {"width 639 repaired, bottom splitter not", R"({"window":{"width":639,"bottomSplitter":-5}})",
       [](const Config& c) {
         // 639 is below the 640 minimum width, so the 1180 default returns; bottomSplitter has no
         // lower bound, so -5 passes through unchanged.
         EXPECT_EQ(c.Window.Width, 1180);
         EXPECT_EQ(c.Window.BottomSplitter, -5);
         EXPECT_EQ(c.Window.Height, 760);
       }},
      {"width 640 stays, no upper bound", R"({"window":{"width":640,"height":100000}})",
       [](const Config& c) {
         EXPECT_EQ(c.Window.Width, 640);
         EXPECT_EQ(c.Window.Height, 100000);
       }},
      {"small values repaired", R"({"window":{"height":479,"leftSplitter":0},"ui":{"fontSize":0,"fontName":""},
          "lint":{"timeoutSec":-1},"format":{"columnLimit":0}})",
       [](const Config& c) {
         // Every value here is under its rule's minimum and gets that field's default back,
         // including the empty font name and columnLimit 0.
         EXPECT_EQ(c.Window.Height, 760);
         EXPECT_EQ(c.Window.LeftSplitter, 300);
         EXPECT_EQ(c.UI.FontSize, 9);
         EXPECT_EQ(c.UI.FontName, "Segoe UI");
         EXPECT_EQ(c.Lint.TimeoutSec, 120);
         EXPECT_EQ(c.Format.ColumnLimit, 100);
       }},
      {"pollSeconds 0 stays", R"({"pollSeconds":0})", [](const Config& c) { EXPECT_EQ(c.PollSeconds, 0); }},
      {"pollSeconds -1 becomes 0", R"({"pollSeconds":-1})",
       [](const Config& c) { EXPECT_EQ(c.PollSeconds, 0); }},
      {"editor args empty kept", R"({"editor":{"args":[]}})",
       [](const Config& c) {
         ASSERT_TRUE(c.Editor.Args);
         EXPECT_TRUE(c.Editor.Args->empty());
       }},
      {"editor args null gets defaults", R"({"editor":{"args":null,"command":""}})",
       [](const Config& c) {
         // A null args list takes the two default templates, while the empty command stays empty
         // and is left to the launcher.
         EXPECT_EQ(c.Editor.Args->size(), 2u);
         EXPECT_EQ(c.Editor.Command, "");  // the launcher answers an empty command
       }},
      {"filter in capitals becomes hdl", R"({"browser":{"filter":"ALL"}})",
       [](const Config& c) { EXPECT_EQ(c.Browser.Filter, "hdl"); }},
      {"filter allHidden kept", R"({"browser":{"filter":"allHidden"}})",
       [](const Config& c) { EXPECT_EQ(c.Browser.Filter, "allHidden"); }},
      {"backendArgs merge keeps other default", R"({"backendArgs":{"iverilog":"  "}})",
       [](const Config& c) {
         // backendArgs merges per key: only iverilog is replaced, by a blank value that stays in
         // the map but trims to "" through BackendArgsFor.
         EXPECT_EQ(c.BackendArgs.at("verilator"), "--timing --trace");
         EXPECT_EQ(c.BackendArgsFor("iverilog"), "");
         EXPECT_EQ(c.BackendArgsFor("verilator"), "--timing --trace");
       }},
      {"null map is emptied, or its defaults when it has some", R"({"backendArgs":null,"tools":null})",
       [](const Config& c) {
         // A null map resets to the map a fresh Config holds: BackendArgs gets both defaults back,
         // Tools has none and becomes empty.
         EXPECT_EQ(c.BackendArgs, Config{}.BackendArgs);
         EXPECT_TRUE(c.Tools.empty());
       }},
      {"keys matched without case, exact first", R"({"POLLSECONDS":7,"Window":{"WIDTH":800}})",
       [](const Config& c) {
         // Keys written in another case still reach their fields, nested ones too; 800 is above
         // the width minimum, so it is kept.
         EXPECT_EQ(c.PollSeconds, 7);
         EXPECT_EQ(c.Window.Width, 800);
       }},
      {"duplicate keys: last in file order wins", R"({"backend":"verilator","Backend":"x","saveLogs":false,"saveLogs":true})",
       [](const Config& c) {
         // The later "Backend" replaces "verilator", and "x" is then repaired to "iverilog"; of
         // the two saveLogs entries the later true wins.
         EXPECT_EQ(c.Backend, "iverilog");
         EXPECT_TRUE(c.SaveLogs);
       }},
      {"repeated sub-record merges", R"({"lint":{"timeoutSec":5},"lint":{"autoAfterChange":false}})",
       [](const Config& c) {
         // A second "lint" object merges into the first field by field instead of replacing it, so
         // both values survive.
         EXPECT_EQ(c.Lint.TimeoutSec, 5);
         EXPECT_FALSE(c.Lint.AutoAfterChange);
       }},
      {"null for scalar and record leaves defaults", R"({"workdir":null,"pollSeconds":null,"lint":null})",
       [](const Config& c) {
         EXPECT_EQ(c.PollSeconds, 2);
         EXPECT_EQ(c.Lint.TimeoutSec, 120);
       }},
      {"unknown keys ignored", R"({"colour":"blue","window":{"x":1}})",
       [](const Config& c) { EXPECT_EQ(c.Window.Width, 1180); }},
      {"escaped and plain forms equal", R"({"workdir":"a\u0026b&c"})",
       [](const Config& c) { EXPECT_EQ(c.Workdir, "a&b&c"); }},
      {"env read as given", R"({"env":{"slang":["A=1","B=2"],"x":null}})",
       [](const Config& c) {
         ASSERT_TRUE(c.Env);
         EXPECT_EQ(*c.EnvFor("slang"), (std::vector<std::string>{"A=1", "B=2"}));
         // "x": null is read as an empty list that exists, so EnvFor returns a pointer to it, not
         // null; only an empty key or a missing configuration gives null.
         EXPECT_TRUE(c.EnvFor("x")->empty());
         EXPECT_EQ(c.EnvFor(""), nullptr);
         EXPECT_EQ(EnvFor(nullptr, "slang"), nullptr);
       }},
      {"int32 extremes accepted", R"({"window":{"problemsTabIndex":2147483647,"rightSplitter":-2147483648}})",
       [](const Config& c) {
         EXPECT_EQ(c.Window.ProblemsTabIndex, 2147483647);
         // Written as -2147483647 - 1 so the expected value is an int expression; these are the
         // exact int32 limits the field accepts.
         EXPECT_EQ(c.Window.RightSplitter, -2147483647 - 1);
       }},
      {"top-level null keeps defaults", "null", [](const Config& c) { EXPECT_EQ(c.PollSeconds, 2); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Parse both reads and repairs, so each check sees the record after Normalize.
    auto cfg = Parse(c.json);
    ASSERT_TRUE(cfg) << cfg.error().text();
    c.check(*cfg);
  }
}

TEST(ConfigParse, ParseErrorsTable) {
  // Each text must fail as a whole: numbers written with a fraction or exponent even when their
  // value is whole, quoted numbers and booleans, values one step outside int32 for int32 fields,
  // wrong container types, empty text, bytes before the object, a second value after it, a
  // top-level array and plain words.
  const std::string_view cases[] = {
      R"({"pollSeconds":2.5})",
      R"({"pollSeconds":"2"})",
      R"({"pollSeconds":1e2})",
      R"({"pollSeconds":1.0})",
      R"({"window":{"leftSplitter":2147483648}})",
      R"({"window":{"problemsTabIndex":-2147483649}})",
      R"({"saveLogs":"yes"})",
      R"({"lint":5})",
      R"({"lint":{"engines":"slang"}})",
      R"({"tools":{"gxx":1}})",
      R"({"todo":{"keywords":[1]}})",
      R"({"env":{"slang":"A=1"}})",
      "",
      "\xEF\xBB\xBF{}",
      "{} {}",
      "[]",
      "not json",
  };
  for (auto text : cases) EXPECT_FALSE(Parse(text)) << text;
}

TEST(ConfigParse, GettersTrimWhiteSpace) {
  Config c;
  c.Tools["gxx"] = " \t/usr/bin/g++\n";
  // Trimming covers more than ASCII blanks: the leading U+00A0 no-break space goes as well as the
  // trailing blank.
  c.Lint.Args["slang"] = "\u00a0--std=1800-2017 ";
  EXPECT_EQ(c.ToolOverride("gxx"), "/usr/bin/g++");
  // A key with no entry gives an empty string rather than an error.
  EXPECT_EQ(c.ToolOverride("make"), "");
  EXPECT_EQ(c.LintArgsFor("slang"), "--std=1800-2017");
}

// ---- Written form -------------------------------------------------------------------

Config customRecord() {
  // Values chosen to stress the writer: quotes, angle brackets and ampersands to escape, tools in
  // unsorted order with an empty value, an empty env list, backslashes, a 64-bit timeout,
  // non-ASCII and control characters, and optional lists that are present but empty.
  Config c;
  c.Workdir = "/home/ana/rtl <core> & \"tests\"";
  c.Backend = "verilator";
  c.Tools = {{"verilator", "/opt/verilator/bin"}, {"gxx", "/usr/bin/g++"}, {"Zed", "z"}, {"iverilog", ""}};
  c.Env = ListMap{{"verilator", {"CXXFLAGS=-O2 && -g", "A=<b>"}}, {"slang", {}}};
  c.Toolchains = {"C:\\msys64", "C:\\Program Files\\Git"};
  c.BackendArgs["verilator"] = "--timing --trace -DX=\"1\"";
  c.Lint.Engines = {"slang", "slang"};
  c.Lint.Args = {{"slang", "--std=1800-2017\t"}};
  // 9000000000 lies beyond int32, so it checks that timeoutSec is kept and written as a 64-bit
  // whole number.
  c.Lint.TimeoutSec = 9000000000;
  c.Format.Indent = 4;
  c.Todo.Keywords = {"TODO", "ünïcode\u2028", "ctl\x01\x7f"};
  // Present but empty must be written as [], distinct from the null of an absent list.
  c.Filelist = std::vector<std::string>{};
  c.OpenFiles = std::vector<std::string>{"a.v", "b/c.sv"};
  c.Editor.Args = std::vector<std::string>{};
  c.Window.BottomSplitter = -5;
  c.Window.ProblemsTabIndex = 2147483647;
  c.PollSeconds = 0;
  c.SaveLogs = false;
  return c;
}

TEST_F(ConfigFiles, WrittenFileIsByteExact) {
  // Neither "new" nor "folder" exists yet; Save has to create both.
  fs::path p = root / "new" / "folder" / "tarnwick.json";  // folder created on save
  ASSERT_TRUE(Default().Save(p));
  EXPECT_EQ(readFile(p), readFile(fixture("defaults.json")));

  ASSERT_TRUE(customRecord().Save(p));
  std::string written = readFile(p);
  EXPECT_EQ(written, readFile(fixture("custom.json")));
  EXPECT_NE(written.find("\"env\": {"), std::string::npos);
  EXPECT_NE(written.find("-O2 \\u0026\\u0026 -g"), std::string::npos);

  // Reading the written file gives the same record back.
  auto again = Parse(written);
  ASSERT_TRUE(again) << again.error().text();
  // Re-encoding the re-parsed text gives the same bytes, so nothing in customRecord is changed by
  // the load's repairs (the -5 splitter, the repeated slang, the empty lists).
  EXPECT_EQ(*Encode(*again), written);
}

TEST_F(ConfigFiles, SaveReplacesThroughTemporaryFile) {
  fs::path p = root / "cfg" / "tarnwick.json";
  writeFile(p, "old");
  ::chmod(p.c_str(), 0600);
  ASSERT_TRUE(Default().Save(p));
  struct stat st{};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  // The replacement keeps the old file's 0600 bits instead of taking the default mode for new
  // files.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(readFile(p), readFile(fixture("defaults.json")));
  // Nothing left behind beside it.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(p.parent_path())) ++entries;
  // Exactly one entry means the temporary file was renamed onto the target, not left beside it.
  EXPECT_EQ(entries, 1);
}

TEST_F(ConfigFiles, SaveWritesThroughSymbolicLink) {
  fs::path target = root / "real" / "settings.json";
  writeFile(target, "old");
  fs::path link = root / "linked" / "tarnwick.json";
  fs::create_directories(link.parent_path());
  // A relative link, resolved from the link's folder, so Save has to follow it to
  // ../real/settings.json.
  fs::create_symlink("../real/settings.json", link);
  ASSERT_TRUE(Default().Save(link));
  // The link is still a link and the target holds the new text: the write went through to the
  // target rather than replacing the link.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(readFile(target), readFile(fixture("defaults.json")));
}

TEST_F(ConfigFiles, SaveFallsBackToInPlaceWhenFolderRefusesTemporaryFiles) {
  // A folder we may not create files in, holding a file we may write.
  fs::path dir = root / "locked";
  fs::path p = dir / "tarnwick.json";
  writeFile(p, "old");
  ::chmod(p.c_str(), 0666);
  ::chmod(dir.c_str(), 0555);
  ::chmod(root.c_str(), 0755);
  // The outcome is returned as a code (0 success, 1 Save failed, 2 wrong contents) so it can also
  // travel back as a child's exit status.
  auto attempt = [&]() -> int {
    auto r = Default().Save(p);
    if (!r) return 1;
    return readFile(p) == readFile(fixture("defaults.json")) ? 0 : 2;
  };
  int status = 0;
  // Only a process that is not the superuser is stopped by the folder's permission bits, so it can
  // run the save directly.
  if (::geteuid() != 0) {
    status = attempt();
  } else {
    // The superuser may create files anywhere: run the save as an ordinary user.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Ids are changed in a forked child because the change cannot be undone in this process;
      // _exit skips destructors and exit handlers, so the child never removes the shared scratch
      // folder, and 3 reports that dropping the ids failed.
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
      ::_exit(attempt());
    }
    int ws = 0;
    ASSERT_EQ(::waitpid(pid, &ws, 0), pid);
    // A child killed by a signal has no exit status to read, so it counts as a failure here.
    ASSERT_TRUE(WIFEXITED(ws));
    status = WEXITSTATUS(ws);
  }
  EXPECT_EQ(status, 0);
  EXPECT_EQ(readFile(p), readFile(fixture("defaults.json")));
}

TEST_F(ConfigFiles, SaveRefusesAFileThatIsNotWritable) {
  // A write-protected file in a folder we may write: replacing it by a rename
  // would succeed, but the protection is the user's choice and must hold.
  fs::path dir = root / "open";
  fs::path p = dir / "tarnwick.json";
  writeFile(p, "{\"pollSeconds\": 7}\n");
  ::chmod(p.c_str(), 0444);
  ::chmod(dir.c_str(), 0777);
  ::chmod(root.c_str(), 0755);
  // Return codes tell apart an unexpected success (1), a wrong kind of error (2) and an error text
  // that does not name the file (3).
  int status = asOrdinaryUser([&] {
    auto r = Default().Save(p);
    if (r) return 1;
    if (!r.error().is(std::errc::permission_denied)) return 2;
    if (r.error().text().find(p.string()) == std::string::npos) return 3;
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(readFile(p), "{\"pollSeconds\": 7}\n");
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++entries;
  EXPECT_EQ(entries, 1) << "no temporary file left behind";
}

TEST_F(ConfigFiles, SaveErrors) {
  // An empty path is refused before any file system work, with the plain text "invalid argument".
  auto r = Default().Save("");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "invalid argument");
  writeFile(root / "file", "x");
  // The parent "file" is a regular file, so the folders below it cannot be created.
  EXPECT_FALSE(Default().Save(root / "file" / "sub" / "tarnwick.json"));  // folder not creatable
  fs::create_directories(root / "dir" / "tarnwick.json");
  // A folder with the target's name is neither replaced nor removed.
  EXPECT_FALSE(Default().Save(root / "dir" / "tarnwick.json"));
  EXPECT_TRUE(fs::is_directory(root / "dir" / "tarnwick.json"));

  // Text that is not UTF-8 would be written as U+FFFD, a look-alike: refused,
  // and the file stays as it was.
  writeFile(root / "kept.json", "{}\n");
  Config latin1 = Default();
  latin1.Filelist = std::vector<std::string>{"a.v", "caf\xe9.v"};
  auto refused = latin1.Save(root / "kept.json");
  ASSERT_FALSE(refused);
  // The error names the field and the list index and shows the offending byte as an escape, so the
  // message itself stays printable.
  EXPECT_EQ(refused.error().text(), "filelist[1]: \"caf\\xe9.v\" is not UTF-8 text and cannot be stored as it is");
  latin1 = Default();
  latin1.Tools["caf\xe9"] = "/usr/bin/x";
  refused = latin1.Save(root / "kept.json");
  ASSERT_FALSE(refused);
  // For a map key only the field name is given, with no index.
  EXPECT_EQ(refused.error().text(), "tools: \"caf\\xe9\" is not UTF-8 text and cannot be stored as it is");
  // The check runs before anything is written, so a refused save leaves the old file byte for
  // byte.
  EXPECT_EQ(readFile(root / "kept.json"), "{}\n");
}

// A file edited by hand, loaded, saved and loaded again gives the same
// configuration: nothing the load repaired changes at the next load.
TEST(ConfigParse, LoadSaveLoadRoundTripTable) {
  // Hand-edited texts that each need at least one repair or reset on load.
  const std::string_view files[] = {
      R"({"lint":{"engines":["x"]}})",
      R"({"lint":{"engines":[]}})",
      R"({"lint":{"engines":null}})",
      R"({"lint":{"engines":["Slang","slang","vcs"],"timeoutSec":0}})",
      R"({"todo":{"keywords":[]}})",
      R"({"format":{"indent":3,"columnLimit":-1}})",
      R"({"window":{"width":100,"height":0,"leftSplitter":-2,"bottomSplitter":-5}})",
      R"({"ui":{"fontName":"","fontSize":-5}})",
      R"({"editor":{"args":null}})",
      R"({"editor":{"args":[]}})",
      R"({"browser":{"filter":"ALL"},"backend":"VERILATOR","pollSeconds":-3})",
      R"({"backendArgs":null,"tools":null,"env":{"verilator":null}})",
  };
  for (auto text : files) {
    auto first = Parse(text);
    ASSERT_TRUE(first) << text;
    // After Parse no rule may still be broken, whatever the input was.
    for (const Rule& r : Rules()) EXPECT_TRUE(r.Holds(*first)) << text << ": " << r.Key;
    auto saved = Encode(*first);
    ASSERT_TRUE(saved) << text;
    auto second = Parse(*saved);
    ASSERT_TRUE(second) << text;
    // The second load must change nothing the first one wrote: repairing is a fixed point.
    EXPECT_EQ(*Encode(*second), *saved) << text;
  }
}

TEST(ConfigRules, DefaultsHoldEveryRuleAndBrokenRuleNamesTheKey) {
  const Config d = Default();
  for (const Rule& r : Rules()) EXPECT_TRUE(r.Holds(d)) << r.Key;
  Config c = d;
  c.UI.FontSize = -5;
  // BrokenRule takes the dotted key as written in the file, with its case.
  const Rule* broken = BrokenRule(c, "ui.fontSize");
  ASSERT_NE(broken, nullptr);
  EXPECT_EQ(broken->Expects, "a whole number above 0");
  // Only the rules of the named key are checked; fontName is untouched, so nothing is broken
  // there.
  EXPECT_EQ(BrokenRule(c, "ui.fontName"), nullptr);
  Normalize(c);
  EXPECT_EQ(c.UI.FontSize, 9);
}

TEST(ConfigEngines, OneListAndItsViews) {
  EXPECT_EQ(DefaultLintEngines(), (std::vector<std::string>{"verilator", "verible", "slang"}));
  EXPECT_EQ(LintEnginesInRunOrder(), (std::vector<std::string>{"verilator", "verible", "slang", "iverilog"}));
  EXPECT_TRUE(IsLintEngine("iverilog"));
  // Engine names compare with their case, so "Slang" is not an engine.
  EXPECT_FALSE(IsLintEngine("Slang"));
  EXPECT_EQ(UnknownEngineError("vcs").text(), "unknown engine \"vcs\" (iverilog, verilator, verible, slang)");
}

// ---- Search order, loading, where to write -------------------------------------------

// "--args" values: a known engine or backend name before "=" keys a value
// for that one alone; anything else is an argument for every name.
TEST(ConfigEngines, ArgsValueForOneName) {
  struct Case {
    std::string value;
    std::string name;
    std::optional<std::string> want;
  };
  for (const Case& c : std::vector<Case>{
           {"verilator=--timing", "verilator", "--timing"},
           {"verilator=--timing", "iverilog", std::nullopt},
           {" iverilog = -g2005 ", "iverilog", "-g2005"},
           {"slang=-Weverything", "verilator", std::nullopt},
           {"-DWIDTH=8", "iverilog", "-DWIDTH=8"},
           {"+define+A=1", "verilator", "+define+A=1"},
           {"Verilator=--timing", "verilator", "Verilator=--timing"},  // names count with their case
           {"  -g2005  ", "iverilog", "  -g2005  "},
       }) {
    EXPECT_EQ(ArgsValueFor(c.value, c.name), c.want) << c.value << " for " << c.name;
  }
  EXPECT_TRUE(IsBackend("verilator"));
  // verible is a lint engine but not a build backend.
  EXPECT_FALSE(IsBackend("verible"));
  EXPECT_FALSE(IsBackend("Verilator"));
}

TEST_F(ConfigFiles, UserPathFollowsConfigFolder) {
  EXPECT_EQ(UserPath(), userFile());
  ::setenv("APPDATA", "", 1);
  ::setenv("XDG_CONFIG_HOME", (root / "xdg").c_str(), 1);
  EXPECT_EQ(UserPath(), root / "xdg" / "tarnwick" / "tarnwick.json");
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("HOME");
  ::unsetenv("APPDATA");
  // With APPDATA, XDG_CONFIG_HOME and HOME all unset no folder is known: UserPath is empty and
  // both per-user entries drop out of Candidates.
  EXPECT_EQ(UserPath(), fs::path());
  EXPECT_EQ(Candidates(programDir),
            (std::vector<fs::path>{programDir / "tarnwick.json", programDir / "brackwell.json"}));
}

TEST_F(ConfigFiles, CandidatesInOrder) {
  EXPECT_EQ(Candidates(programDir),
            (std::vector<fs::path>{programDir / "tarnwick.json", userFile(), programDir / "brackwell.json",
                                   userFile().parent_path() / "brackwell.json"}));
  // An empty program folder likewise drops its two entries, leaving only the per-user ones.
  EXPECT_EQ(Candidates({}), (std::vector<fs::path>{userFile(), userFile().parent_path() / "brackwell.json"}));
}

TEST_F(ConfigFiles, NoFileAnywhere) {
  LoadResult r = Load(programDir);
  EXPECT_FALSE(r.error);
  EXPECT_TRUE(r.path.empty());
  EXPECT_EQ(r.config.PollSeconds, 2);
  // With no file loaded, an existing program folder is chosen for writing.
  EXPECT_EQ(SavePath(programDir, r.path), programDir / "tarnwick.json");
  // A program folder that cannot take a file: the per-user file.
  EXPECT_EQ(SavePath(root / "missing", r.path), userFile());
  EXPECT_TRUE(fs::is_empty(programDir));  // the writability probe leaves nothing
}

TEST_F(ConfigFiles, UserFileBeatsLegacyFileBesideProgram) {
  writeFile(programDir / "brackwell.json", R"({"pollSeconds":5})");
  writeFile(userFile(), R"({"pollSeconds":7})");
  // The user tarnwick.json is second in the search, the program folder's brackwell.json third, so
  // the 7 is read.
  LoadResult r = Load(programDir);
  ASSERT_FALSE(r.error);
  EXPECT_EQ(r.path, userFile());
  EXPECT_EQ(r.config.PollSeconds, 7);
}

TEST_F(ConfigFiles, LegacyFileIsWrittenBackOnlyWhenLoadedFromIt) {
  writeFile(programDir / "brackwell.json", R"({"pollSeconds":5})");
  LoadResult r = Load(programDir);
  ASSERT_FALSE(r.error);
  EXPECT_EQ(r.path, programDir / "brackwell.json");
  // A configuration loaded from the older file name is written back to it.
  EXPECT_EQ(SavePath(programDir, r.path), programDir / "brackwell.json");
  fs::remove(programDir / "brackwell.json");
  // Without a loaded path the current file name is used, even beside a former legacy file.
  EXPECT_EQ(SavePath(programDir, {}), programDir / "tarnwick.json");
}

TEST_F(ConfigFiles, UnreadableCandidateStopsTheSearch) {
  // A folder named like the first candidate exists but cannot be read as a file.
  fs::create_directories(programDir / "tarnwick.json");
  writeFile(userFile(), R"({"pollSeconds":7})");
  LoadResult r = Load(programDir);
  ASSERT_TRUE(r.error);
  EXPECT_FALSE(r.parseFailed);
  EXPECT_TRUE(r.path.empty());
  // The warning a front end prints names the file (the path stays empty so
  // nothing is ever saved over a folder).
  EXPECT_EQ(r.errorPath, programDir / "tarnwick.json");
  // The valid user file further down is never read, so the default 2 remains rather than 7.
  EXPECT_EQ(r.config.PollSeconds, 2);
  EXPECT_NE(r.error->text().find((programDir / "tarnwick.json").string()), std::string::npos);
}

TEST_F(ConfigFiles, UnparsableFileKeepsItsPathAndIsNeverSavedOver) {
  const std::string broken = "{\"pollSeconds\": 2.5, \"workdir\": \"/my/project\"}";
  writeFile(userFile(), broken);
  LoadResult r = Load(programDir);
  ASSERT_TRUE(r.error);
  EXPECT_TRUE(r.parseFailed);
  EXPECT_EQ(r.path, userFile());
  EXPECT_EQ(r.errorPath, userFile());
  // The 2.5 fails the whole parse, so the valid workdir in the same text is not used either.
  EXPECT_EQ(r.config.Workdir, "");  // partly read values are dropped
  EXPECT_NE(r.error->text().find(userFile().string()), std::string::npos);

  fs::path target = SavePath(programDir, r.path);
  EXPECT_EQ(target, userFile());
  // SavePath still points at the broken file, and SaveRefusal is the check that stops the write.
  auto refusal = SaveRefusal(r, target);
  ASSERT_FALSE(refusal);
  EXPECT_NE(refusal.error().text().find(userFile().string()), std::string::npos);
  EXPECT_EQ(readFile(userFile()), broken);

  // The same file named through a link is refused too; another file is fine.
  fs::create_symlink(userFile(), root / "alias.json");
  // The refusal follows the link to the same broken file, while a different file is allowed.
  EXPECT_FALSE(SaveRefusal(r, root / "alias.json"));
  EXPECT_TRUE(SaveRefusal(r, root / "other.json"));
  // A good load never refuses.
  writeFile(userFile(), "{}");
  LoadResult ok = Load(programDir);
  EXPECT_FALSE(ok.error);
  EXPECT_TRUE(ok.errorPath.empty());
  // A good load leaves errorPath empty, so no target is ever refused.
  EXPECT_TRUE(SaveRefusal(ok, userFile()));
}

// ---- Editor arguments ------------------------------------------------------------------

TEST(ExpandEditorArgs, Table) {
  const fs::path work = "/work";
  struct Case {
    std::string_view name;
    std::vector<std::string> templates;
    std::string file;
    std::int64_t line;
    std::vector<std::string> want;
  };
  const std::vector<std::string> defaults{"-g", "{file}:{line}"};
  // A relative {file} is joined to workdir; {relfile} stays as given; {dir} and {path} are
  // normalised (sub/../rtl gives /work/rtl); a line of 0 or below gives an empty {line}; empty
  // results are dropped unless the template list has one entry.
  const Case cases[] = {
      {"defaults", defaults, "src/top.v", 42, {"-g", "/work/src/top.v:42"}},
      {"line 0 leaves the colon", defaults, "src/top.v", 0, {"-g", "/work/src/top.v:"}},
      {"empty token dropped", {"-g", "{line}"}, "a.v", 0, {"-g"}},
      {"single empty token kept", {"{line}"}, "a.v", 0, {""}},
      {"blank splits the template", {"-n {line}"}, "a.v", 7, {"-n", "7"}},
      {"quotes kept without blank", {"'{file}'"}, "a.v", 1, {"'/work/a.v'"}},
      {"quotes group with blank", {"--goto '{file}:{line}' \"x  y\""}, "a.v", 3, {"--goto", "/work/a.v:3", "x  y"}},
      {"no backslash escapes", {"a\\ b"}, "a.v", 1, {"a\\", "b"}},
      {"unclosed quote runs to the end", {"x 'a b"}, "a.v", 1, {"x", "a b"}},
      {"all placeholders", {"{relfile}|{name}|{dir}|{path}"}, "sub/../rtl/cpu.sv", 1,
       {"sub/../rtl/cpu.sv|cpu.sv|/work/rtl|/work/rtl/cpu.sv"}},
      {"absolute file ignores workdir", {"{file}"}, "/abs/x.v", 1, {"/abs/x.v"}},
      {"empty file", {"{relfile}", "{name}", "{dir}", "{file}", "{path}"}, "", 1, {".", "."}},
      {"inserted text replaced later", {"{relfile}"}, "{line}", 9, {"9"}},
      {"no templates", {}, "a.v", 1, {}},
      {"blank-only template gives no token", {"  ", "x"}, "a.v", 1, {"x"}},
      {"negative line", {"{line}", "{name}"}, "a.v", -3, {"a.v"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ExpandEditorArgs(c.templates, c.file, c.line, work), c.want);
  }
}

TEST(ExpandEditorArgs, RelativeToCurrentFolderWithoutWorkdir) {
  // With an empty workdir a relative file is resolved against the process's current folder.
  auto args = ExpandEditorArgs({"{file}"}, "x.v", 1, {});
  ASSERT_EQ(args.size(), 1u);
  EXPECT_EQ(args[0], (fs::current_path() / "x.v").string());
}

}  // namespace
}  // namespace tarn::config
