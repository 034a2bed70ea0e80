#include "core/hdl/dumpcalls.hpp"

#include <unistd.h>

#include <fstream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport.hpp"

namespace tarn::hdl {
namespace {

namespace fs = std::filesystem;

struct DumpCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // relative path, text
  DumpCallScan want;
};

// ctest lists each case by its name, not by a byte dump of the struct.
void PrintTo(const DumpCase& c, std::ostream* os) { *os << c.name; }

class DumpCallsTable : public ::testing::TestWithParam<DumpCase> {
 protected:
  testsupport::TempDir tmp_{"tarn-dump"};
  fs::path root_ = tmp_.path;
};

TEST_P(DumpCallsTable, Scan) {
  for (const auto& [rel, text] : GetParam().files) testsupport::writeFile(root_ / rel, text);
  EXPECT_EQ(DumpCalls(root_), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DumpCallsTable,
    ::testing::Values(
        DumpCase{"bothCalls",
                 {{"tb.sv", "initial begin\n  $dumpfile(\"w.vcd\");\n  $dumpvars(0, tb);\nend\n"}},
                 {1, true, true}},
        DumpCase{"onlyInComments",
                 {{"tb.v", "// $dumpfile(\"w.vcd\");\n/* $dumpvars(0, tb);\n*/\n"}},
                 {1, false, false}},
        DumpCase{"unclosedBlockComment",
                 {{"tb.v", "module tb;\n/* $dumpfile(\"w.vcd\");\n $dumpvars;\n"}},
                 {1, false, false}},
        // A comment mark inside a string starts no comment, and the string's
        // own text is searched like any other.
        DumpCase{"commentMarkInString",
                 {{"tb.v", "$display(\"// not a comment\"); $dumpvars;\n"}}, {1, false, true}},
        DumpCase{"textInString", {{"tb.v", "$display(\"$dumpvars\");\n"}}, {1, false, true}},
        DumpCase{"caseCounts", {{"tb.v", "$DumpFile(\"w.vcd\"); $DUMPVARS;\n"}}, {1, false, false}},
        DumpCase{"callsSplitOverFiles",
                 {{"a.v", "$dumpfile(\"w.vcd\");\n"}, {"sub/b.sv", "$dumpvars;\n"}},
                 {2, true, true}},
        DumpCase{"skippedFolderNotSearched",
                 {{"a.v", "module a; endmodule\n"}, {"obj_dir/gen.v", "$dumpfile; $dumpvars;\n"}},
                 {1, false, false}},
        DumpCase{"notSourcesNotSearched", {{"notes.txt", "$dumpfile $dumpvars\n"}}, {0, false, false}},
        DumpCase{"emptyFolder", {}, {0, false, false}}),
    [](const ::testing::TestParamInfo<DumpCase>& p) { return std::string(p.param.name); });

TEST(DumpCalls, MissingFolder) {
  EXPECT_EQ(DumpCalls("/nonexistent/tarn-dump-calls"), (DumpCallScan{0, false, false}));
}

TEST(WithoutComments, KeepsLinesAndEverythingElse) {
  const std::pair<std::string, std::string> cases[] = {
      {"a // b\nc", "a     \nc"},
      {"x /* 1\n2 */ y", "x     \n     y"},
      {"\"// s\" z", "\"// s\" z"},
      {"no comment", "no comment"},
      // A two-byte character inside a comment becomes one blank; outside a
      // comment it and a stray byte are copied as they are.
      {"\xC3\xA9 //\xC3\xA9\n\xFF", "\xC3\xA9    \n\xFF"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(withoutComments(in), want) << in;
}

}  // namespace
}  // namespace tarn::hdl
