// The dispatcher, help and version, run as the real program.
#include <gtest/gtest.h>

#include <ostream>

#include <nlohmann/json.hpp>

#include "tarnctl/cli.hpp"
#include "ctl_run.hpp"

namespace tarn::ctl {
namespace {

using testing::runCtl;

// One row of the Dispatch table. Both texts are matched as substrings, not as whole outputs, so a
// row pins only the part of a message it names.
struct DispatchCase {
  std::vector<std::string> args;
  int code;
  std::string outHas;  // text expected on stdout ("" = none checked)
  std::string errHas;  // text expected on stderr
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to name a parameter in
// failure messages. A row prints as the command line it runs, e.g. "tarnctl lint --dir".
void PrintTo(const DispatchCase& c, std::ostream* os) {
  *os << "tarnctl";
  for (const auto& a : c.args) *os << ' ' << a;
}

// The fixture adds nothing; each test body reads its row through GetParam.
class Dispatch : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(Dispatch, ExitCodeAndTexts) {
  const auto& c = GetParam();
  auto r = runCtl(c.args);
  // Both output streams are appended to the failure message, so a wrong exit code also shows what
  // the program printed.
  EXPECT_EQ(r.code, c.code) << r.out << r.err;
  if (!c.outHas.empty()) {
    EXPECT_NE(r.out.find(c.outHas), std::string::npos) << r.out;
  }
  if (!c.errHas.empty()) {
    EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
  }
}

// Exit code 0 is expected for help and version, 2 for usage faults. Command names are case
// sensitive ("Lint" is unknown), and "--json" before any command is taken as a command name.
// "--help" wins over a stray positional ("lint rtl --help" gives 0), but an unknown option is
// reported first ("lint --bogus --help" gives 2). After "-v" or "--version", the rows expect any
// further words to be ignored.
INSTANTIATE_TEST_SUITE_P(
    Table, Dispatch,
    ::testing::Values(
        DispatchCase{{}, 2, "Usage:\n  tarnctl <command> [options]\n", ""},
        DispatchCase{{"help"}, 0, "Usage:\n  tarnctl <command> [options]\n", ""},
        DispatchCase{{"Lint"}, 2, "",
                     "tarnctl: unknown command \"Lint\"\nknown commands: env, sources, lint, compile, sim, vcd, "
                     "format, todo, obfuscate, restore, config, verify, toolchains\n"},
        DispatchCase{{"--json"}, 2, "", "tarnctl: unknown command \"--json\""},
        DispatchCase{{"lint", "--version"}, 2, "",
                     "tarnctl lint: unknown option --version\nrun 'tarnctl help lint' for the usage\n"},
        DispatchCase{{"lint", "rtl"}, 2, "",
                     "tarnctl lint: unexpected argument \"rtl\" (an option like --dir was probably meant)\n"
                     "run 'tarnctl help lint' for the usage\n"},
        DispatchCase{{"lint", "rtl", "--help"}, 0, "tarnctl lint - run the lint engines", ""},
        DispatchCase{{"lint", "--bogus", "--help"}, 2, "", "tarnctl lint: unknown option --bogus"},
        DispatchCase{{"lint", "--json=1"}, 2, "", "tarnctl lint: --json does not take a value"},
        DispatchCase{{"lint", "--dir"}, 2, "", "tarnctl lint: --dir needs a value"},
        DispatchCase{{"help", "--quiet"}, 2, "", "tarnctl help: unknown command \"--quiet\"\n"},
        DispatchCase{{"help", "version"}, 2, "", "tarnctl help: unknown command \"version\""},
        DispatchCase{{"-v", "whatever"}, 0, "tarnctl 2.2.0\n", ""},
        DispatchCase{{"--version"}, 0, "tarnctl 2.2.0\n", ""},
        DispatchCase{{"-h", "sim"}, 0, "tarnctl sim - run the built design", ""}));

// The whole output is compared. restore has no options of its own, so there is no "Options:"
// section, only the common block.
TEST(Help, RestoreHasOnlyTheCommonOptions) {
  auto r = runCtl({"help", "restore"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out,
            "tarnctl restore - turn an obfuscated copy back into the original text, using its .map file\n\n"
            "Usage:\n  tarnctl restore <file> [--json]\n\n"
            "Every command also takes:\n"
            "  --json                       machine readable report on stdout\n"
            "  --quiet                      print only the findings, no header and no summary\n"
            "  --help                       usage of this command\n");
}

// Name and placeholder together are padded so that the description starts after 31 characters: "
// --dir <path>" is 14 characters plus 17 spaces, matching "  --json" at 8 plus 23.
TEST(Help, OptionLinesPadPlaceholderAndName) {
  auto r = runCtl({"help", "sim"});
  EXPECT_NE(r.out.find("\nOptions:\n  --dir <path>                 directory with the built design (default: current)\n"),
            std::string::npos)
      << r.out;
}

// --json may come before or after the command name. ordered_json keeps the document's key order,
// so the key list checks that order. Option 0 (--dir) carries a placeholder; option 1 is a flag
// and has no placeholder key at all.
TEST(Help, LintDocumentInEitherOrder) {
  for (auto args : {std::vector<std::string>{"help", "lint", "--json"}, {"help", "--json", "lint"}}) {
    auto r = runCtl(args);
    ASSERT_EQ(r.code, 0) << r.err;
    auto j = nlohmann::ordered_json::parse(r.out);
    std::vector<std::string> keys;
    for (auto& [k, v] : j.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"schema", "tool", "version", "name", "summary", "usage", "options"}));
    EXPECT_EQ(j["options"].size(), 15u);
    EXPECT_FALSE(j["options"][1].contains("placeholder"));  // --recursive is a flag
    EXPECT_EQ(j["options"][0]["placeholder"], "<path>");
  }
}

// The exitCodes keys come in alphabetical order (findings, ok, tool, usage), not in numeric order.
// The catalogue holds 13 commands with toolchains last, plus 3 common options, and the document
// ends with a line feed.
TEST(Help, CatalogueDocument) {
  auto r = runCtl({"help", "--json"});
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.out.back(), '\n');
  auto j = nlohmann::ordered_json::parse(r.out);
  std::vector<std::string> codes;
  for (auto& [k, v] : j["exitCodes"].items()) codes.push_back(k);
  EXPECT_EQ(codes, (std::vector<std::string>{"findings", "ok", "tool", "usage"}));
  EXPECT_EQ(j["commands"].size(), 13u);
  EXPECT_EQ(j["commands"][12]["name"], "toolchains");
  EXPECT_EQ(j["commonOptions"].size(), 3u);
  // "<" and ">" stay as they are in help documents.
  EXPECT_NE(r.out.find("<path>"), std::string::npos);
}

// The exact text is compared, so the two-space indentation and the key order tool, version, schema
// are both part of the contract.
TEST(Version, JsonDocumentHasThreeKeys) {
  auto r = runCtl({"version", "--json"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "{\n  \"tool\": \"tarnctl\",\n  \"version\": \"2.2.0\",\n  \"schema\": 1\n}\n");
}

// The name column is 12 wide: "help [cmd]" and "toolchains" (10 characters) each get two spaces,
// and "env" gets nine.
TEST(Usage, ListsEveryCommandPadded) {
  auto r = runCtl({"help"});
  EXPECT_NE(r.out.find("  toolchains  record the msys2"), std::string::npos);
  EXPECT_NE(r.out.find("  help [cmd]  this list, or the options of one command\n"), std::string::npos);
  EXPECT_NE(r.out.find("  env         what is installed"), std::string::npos);
}

}  // namespace
}  // namespace tarn::ctl
