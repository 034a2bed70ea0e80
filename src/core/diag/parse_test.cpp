// Parsers of the four engines: captured outputs of the real tools (see
// tests/fixtures/diag/regenerate.sh) and the message shapes around them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "core/diag/parse.hpp"
#include "core/engines/engines.hpp"
#include "testsupport.hpp"

namespace tarn::diag {
namespace {

namespace fs = std::filesystem;

// The fixture tree holds golden/, the captured tool outputs, and src/, which is passed as the work
// folder when those captures are parsed. Each finding's Abs is therefore expected to be src joined
// with its file name.
const fs::path kFixtures = fs::path(TARN_SOURCE_ROOT) / "tests/fixtures/diag";

using testsupport::readFile;

// One expected finding. file is the name relative to the work folder, and Abs is checked against
// it separately. raw is only the number of continuation lines, not their text.
struct Want {
  std::string file;
  int line;
  int col;
  Severity sev;
  std::string code;
  std::string message;
  std::size_t raw;
};

// One capture and what it must yield. engine is passed both as the dispatch name and as the label,
// so every finding's Engine must equal it. An empty want means the parser must report nothing for
// that capture.
struct GoldenCase {
  std::string engine;
  std::string golden;  // golden/<name>.txt
  std::vector<Want> want;
};

const std::vector<GoldenCase>& goldenCases() {
  static const std::vector<GoldenCase> cases{
      {"iverilog", "iverilog_broken",
       {{"broken.v", 3, 0, Severity::Error, "", "syntax error", 0},
        {"broken.v", 3, 0, Severity::Error, "", "error: invalid module item.", 0}}},
      {"iverilog", "iverilog_implicit",
       {{"implicit.v", 2, 0, Severity::Warning, "", "warning: implicit definition of wire 't'.", 0}}},
      // "*** These modules were missing:" fits no shape and is skipped; the
      // indented line under it still belongs to the last finding.
      {"iverilog", "iverilog_unbound",
       {{"unbound.v", 2, 0, Severity::Error, "", "error: Unknown module type: missing_cell", 1}}},
      {"iverilog", "iverilog_lintme", {}},
      {"iverilog", "iverilog_style", {}},
      {"iverilog", "iverilog_twins", {}},
      {"slang", "slang_broken",
       {{"broken.v", 2, 9, Severity::Error, "", "expected ';'", 2},
        {"broken.v", 2, 8, Severity::Warning, "undriven-net", "net 'b' is never driven", 2}}},
      {"slang", "slang_implicit",
       {{"implicit.v", 2, 11, Severity::Warning, "implicit-net", "implicit net 't' created", 2}}},
      {"slang", "slang_lintme",
       {{"lintme.sv", 9, 10, Severity::Warning, "width-trunc",
         "implicit conversion truncates from 8 to 4 bits", 2},
        {"lintme.sv", 6, 15, Severity::Warning, "unused-variable", "unused variable 'unused_sig'", 2}}},
      {"slang", "slang_style",
       {{"style.sv", 2, 14, Severity::Warning, "unused-net", "unused net 'unused_w'", 2}}},
      {"slang", "slang_twins",
       {{"twins.sv", 2, 9, Severity::Warning, "unused-variable", "unused variable 'a'", 2},
        {"twins.sv", 2, 12, Severity::Warning, "unused-variable", "unused variable 'ab'", 2}}},
      {"slang", "slang_unbound",
       {{"unbound.v", 2, 3, Severity::Error, "", "unknown module 'missing_cell'", 2},
        {"unbound.v", 3, 14, Severity::Error, "", "use of undeclared identifier 'undeclared_net'", 2}}},
      {"verible", "verible_broken",
       {{"broken.v", 3, 3, Severity::Error, "", "syntax error at token \"assign\"", 0}}},
      {"verible", "verible_style",
       {{"style.sv", 1, 8, Severity::Warning, "module-filename",
         "Declared module does not match the first dot-delimited component of file name: \"style\"", 0},
        {"style.sv", 1, 49, Severity::Warning, "no-trailing-spaces", "Remove trailing spaces.", 0},
        {"style.sv", 2, 1, Severity::Warning, "no-tabs", "Use spaces, not tabs.", 0}}},
      {"verible", "verible_lintme", {}},
      {"verible", "verible_twins", {}},
      {"verible", "verible_unbound", {}},
      {"verible", "verible_implicit", {}},
      {"verilator", "verilator_broken",
       {{"broken.v", 3, 3, Severity::Error, "", "syntax error, unexpected assign, expecting ',' or ';'", 2}}},
      {"verilator", "verilator_implicit",
       {{"implicit.v", 2, 11, Severity::Warning, "IMPLICIT",
         "Signal definition not found, creating implicitly: 't'", 4}}},
      {"verilator", "verilator_lintme",
       {{"lintme.sv", 9, 7, Severity::Warning, "WIDTH",
         "Operator ASSIGNDLY expects 4 bits on the Assign RHS, but Assign RHS's VARREF 'a' generates 8 bits.", 5},
        {"lintme.sv", 3, 22, Severity::Warning, "UNUSEDSIGNAL", "Bits of signal are not used: 'a'[7:4]", 3}}},
      {"verilator", "verilator_style",
       {{"style.sv", 1, 8, Severity::Warning, "DECLFILENAME",
         "Filename 'style' does not match MODULE name: 'wrong_name'", 4}}},
      {"verilator", "verilator_twins",
       {{"twins.sv", 2, 9, Severity::Warning, "UNUSEDSIGNAL", "Signal is not driven, nor used: 'a'", 5},
        {"twins.sv", 2, 12, Severity::Warning, "UNUSEDSIGNAL", "Signal is not driven, nor used: 'ab'", 3}}},
      {"verilator", "verilator_unbound",
       {{"unbound.v", 3, 14, Severity::Error, "", "Can't find definition of variable: 'undeclared_net'", 2}}},
  };
  return cases;
}

// The count is checked with ASSERT first so the indexed loop never reads past got. An ASSERT
// failure here leaves only this helper, and the caller goes on to the next capture.
void expectFindings(const List& got, const std::vector<Want>& want, const fs::path& workDir,
                    const std::string& engine, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < want.size(); ++i) {
    const Diagnostic& d = got[i];
    const Want& w = want[i];
    // Tags every failure below with the capture name and finding index, so a failed field points
    // at one entry of the table.
    SCOPED_TRACE(what + " finding " + std::to_string(i));
    EXPECT_EQ(d.File, w.file);
    // Abs must be the work folder joined with the relative name, for example src plus "broken.v".
    EXPECT_EQ(d.Abs, (workDir / w.file).string());
    EXPECT_EQ(d.Line, w.line);
    EXPECT_EQ(d.Col, w.col);
    EXPECT_EQ(d.Severity, w.sev);
    EXPECT_EQ(d.Code, w.code);
    EXPECT_EQ(d.Message, w.message);
    // Only the count is compared here; the text of Raw lines is pinned down in
    // RawLinesAreTrimmedContinuations.
    EXPECT_EQ(d.Raw.size(), w.raw);
    EXPECT_EQ(d.Engine, engine);
    // Parsers set the single Engine field and leave the Engines list empty.
    EXPECT_TRUE(d.Engines.empty());
  }
}

// For every table entry, reads golden/<golden>.txt and parses it through the name dispatch. The
// work folder is src and the label is the engine name.
TEST(ParseGolden, CapturedToolOutputs) {
  const fs::path src = kFixtures / "src";
  for (const GoldenCase& c : goldenCases()) {
    std::string text = readFile(kFixtures / "golden" / (c.golden + ".txt"));
    expectFindings(::tarn::engines::Parse(c.engine, text, src, c.engine), c.want, src, c.engine, c.golden);
  }
}

// Every captured output has its expectations above, so a new fixture cannot
// slip in untested.
TEST(ParseGolden, EveryCaptureIsChecked) {
  // Collects the stem of every table entry so each file on disk can be looked up by name.
  std::set<std::string> known;
  for (const GoldenCase& c : goldenCases()) known.insert(c.golden);
  // Non-recursive listing. stem() drops the extension, so "slang_broken.txt" is looked up as
  // "slang_broken".
  for (const auto& entry : fs::directory_iterator(kFixtures / "golden")) {
    std::string stem = entry.path().stem().string();
    // VERSIONS is the one file in the folder that is not a capture and needs no expectations.
    if (stem == "VERSIONS") continue;
    EXPECT_TRUE(known.count(stem)) << "no expectations for " << entry.path();
  }
}

// Continuation lines are stored with surrounding spaces removed, one Raw entry per line, in output
// order.
TEST(ParseGolden, RawLinesAreTrimmedContinuations) {
  const fs::path src = kFixtures / "src";
  // Calls the Verilator parser directly with an empty label, which the assertion below shows falls
  // back to the engine's own name.
  List v = ParseVerilator(readFile(kFixtures / "golden/verilator_lintme.txt"), src, "");
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].Raw[0], ": ... In instance lintme");
  EXPECT_EQ(v[0].Raw[1], "9 |     r <= a;");
  EXPECT_EQ(v[0].Raw[2], "|       ^~");
  EXPECT_EQ(v[0].Engine, "verilator");  // empty label: the engine's own name

  // A non-empty label replaces the engine name in Engine.
  List s = ParseSlang(readFile(kFixtures / "golden/slang_unbound.txt"), src, "lint-slang");
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].Raw, (std::vector<std::string>{"missing_cell u0 (.i(a), .o(y));", "^~~~~~~~~~~~"}));
  EXPECT_EQ(s[0].Engine, "lint-slang");

  // The indented line under the skipped "*** These modules were missing:" header still joins the
  // single finding as its one Raw line.
  List i = ParseIverilog(readFile(kFixtures / "golden/iverilog_unbound.txt"), src, "");
  ASSERT_EQ(i.size(), 1u);
  EXPECT_EQ(i[0].Raw, std::vector<std::string>{"missing_cell referenced 1 times."});
}

// raw is optional. A finding's Raw text is compared only when its index is below raw.size(), and
// with the default {} only Raw counts are checked.
struct ShapeCase {
  const char* name;
  const char* engine;
  std::string output;
  std::vector<Want> want;  // file relative, no work folder given
  std::vector<std::vector<std::string>> raw = {};  // per finding, when given
};

// Hand-written outputs for the line shapes each parser accepts or rejects. The first case shows
// that an iverilog line-form remark without a message word yields no finding, and the indented
// excerpt after it still joins the line-12 error.
TEST(ParseShapes, Table) {
  // Blank and unlocated lines are covered too: for slang, "Build failed" and a placeless note drop
  // what follows them. For verilator, "Exiting due to" and tool lines are not findings. Colour
  // escapes and CR, CRLF or blank lines do not change what is read.
  const std::vector<ShapeCase> cases{
      {"iverilog line form with a message word",
       "iverilog",
       "top.v:12: syntax error\ntop.v:14: some remark\n  excerpt after the remark\n",
       {{"top.v", 12, 0, Severity::Error, "", "syntax error", 1}},
       {{"excerpt after the remark"}}},
      {"iverilog column form without a message word is Info",
       "iverilog",
       "a.v:3:7: something odd here\n",
       {{"a.v", 3, 7, Severity::Info, "", "something odd here", 0}}},
      {"iverilog severity order",
       "iverilog",
       "a.v:1: sorry: constant selects are not supported\n"
       "a.v:2: Internal error: bad\n"
       "a.v:3: warning: port x has no error\n"
       "a.v:4: Unable to open include file\n"
       "a.v:5: too many errors\n",
       {{"a.v", 1, 0, Severity::Error, "", "sorry: constant selects are not supported", 0},
        {"a.v", 2, 0, Severity::Error, "", "Internal error: bad", 0},
        {"a.v", 3, 0, Severity::Warning, "", "warning: port x has no error", 0},
        {"a.v", 4, 0, Severity::Info, "", "Unable to open include file", 0},
        {"a.v", 5, 0, Severity::Error, "", "too many errors", 0}}},
      {"slang design units are not raw lines; a located message ends them",
       "slang",
       "Top level design units:\n    top\n    other\n"
       "src/a.sv:3:5: warning: implicit conversion truncates from 8 to 4 bits [-Wwidth-trunc]\n"
       "    assign y = x;\n               ^\n",
       {{"src/a.sv", 3, 5, Severity::Warning, "width-trunc",
         "implicit conversion truncates from 8 to 4 bits", 2}},
       {{"assign y = x;", "^"}}},
      {"slang line form, notes and closing lines",
       "slang",
       "a.sv:4: error: unknown macro [-Wfoo.bar-baz_1]\n"
       "note: this note has no place\n"
       "  raw of the error\n"
       "a.sv:9:2: note: declared here\n"
       "Build failed: 1 error, 0 warnings\n"
       "  attached to nothing\n",
       {{"a.sv", 4, 0, Severity::Error, "foo.bar-baz_1", "unknown macro", 1},
        {"a.sv", 9, 2, Severity::Note, "", "declared here", 0}}},
      {"slang unknown warning option has no place",
       "slang",
       "warning: unknown warning option '-Wbogus' [-Wunknown-warning-option]\n",
       {{"", 0, 0, Severity::Warning, "unknown-warning-option",
         "warning: unknown warning option '-Wbogus' [-Wunknown-warning-option]", 0}}},
      {"verible rule and style tags",
       "verible",
       "t.sv:3:1-8: Module name does not match file name. [Style: file-names] [module-filename]\n"
       "t.sv:4:2: Error: bad thing [only-rule]\n"
       "t.sv:5:2: trailing [rule] [ ]\n",
       {{"t.sv", 3, 1, Severity::Warning, "module-filename", "Module name does not match file name.", 0},
        {"t.sv", 4, 2, Severity::Error, "only-rule", "Error: bad thing", 0},
        {"t.sv", 5, 2, Severity::Warning, "rule", "trailing", 0}}},
      {"verible cannot split a binary or non-UTF-8 file into tokens: an error",
       "verible",
       "bin.v:1:1-3: lexical error at token \"\xef\xbf\xbd\"\n",
       {{"bin.v", 1, 1, Severity::Error, "", "lexical error at token \"\xef\xbf\xbd\"", 0}}},
      {"verilator without location and the closing line",
       "verilator",
       "%Error: Cannot find file containing module: 'foo'\n"
       "        ... Looked in:\n"
       "%Error: Exiting due to 1 error(s)\n"
       "        attached to nothing\n"
       "%Warning-WIDTH: t.v:5:9: Operator ASSIGNW expects 4 bits\n",
       {{"", 0, 0, Severity::Error, "", "Cannot find file containing module: 'foo'", 1},
        {"t.v", 5, 9, Severity::Warning, "WIDTH", "Operator ASSIGNW expects 4 bits", 0}}},
      {"verilator head without rest and tool lines",
       "verilator",
       "%Error:\n  x\n%Error: verilator: something\n%Error: Command Failed foo\n",
       {}},
      {"colour codes parse like plain text",
       "slang",
       "\x1b[1ma.sv:2:3: \x1b[35mwarning\x1b[0m: unused net 'w' [-Wunused-net]\x1b[0m\n",
       {{"a.sv", 2, 3, Severity::Warning, "unused-net", "unused net 'w'", 0}}},
      {"an escape that never reaches a letter takes the rest of the line",
       "verilator",
       "%Warning-X: a.v:1:2: msg\x1b[0;;\n",
       {{"a.v", 1, 2, Severity::Warning, "X", "msg", 0}}},
      {"CR and CRLF end lines; blank lines do not end a message",
       "verilator",
       "%Warning-X: a.v:1:2: one\r\n\r\n   r1\r   r2\r\n",
       {{"a.v", 1, 2, Severity::Warning, "X", "one", 2}}},
      {"drive letter path with forward slashes",
       "slang",
       "C:/p/t.v:3:4: warning: x\n",
       {{"C:/p/t.v", 3, 4, Severity::Warning, "", "x", 0}}},
  };
  // Each case goes through the same dispatch as the golden test. An empty work folder leaves File
  // as the tool's own text.
  for (const ShapeCase& c : cases) {
    List got = ::tarn::engines::Parse(c.engine, c.output, fs::path(), "");
    // An ASSERT inside the TEST body ends the whole test, so a count mismatch hides the failures
    // of later cases.
    ASSERT_EQ(got.size(), c.want.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i) {
      const Want& w = c.want[i];
      SCOPED_TRACE(std::string(c.name) + " finding " + std::to_string(i));
      EXPECT_EQ(got[i].File, w.file);
      EXPECT_EQ(got[i].Line, w.line);
      EXPECT_EQ(got[i].Col, w.col);
      EXPECT_EQ(got[i].Severity, w.sev);
      EXPECT_EQ(got[i].Code, w.code);
      EXPECT_EQ(got[i].Message, w.message);
      EXPECT_EQ(got[i].Raw.size(), w.raw);
      // The label is empty and every case's engine name is already a lowercase key, so Engine must
      // equal c.engine.
      EXPECT_EQ(got[i].Engine, c.engine);
      // Raw text is compared only for findings that have an entry in c.raw.
      if (i < c.raw.size()) {
        EXPECT_EQ(got[i].Raw, c.raw[i]);
      }
    }
  }
}

TEST(Parse, RawLinesStopAtForty) {
  std::string out = "%Warning-X: a.v:1:2: many lines\n";
  for (int i = 1; i <= 45; ++i) out += "   line " + std::to_string(i) + "\n";
  List got = ParseVerilator(out, fs::path(), "");
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].Raw.size(), kMaxRaw);
  EXPECT_EQ(got[0].Raw.front(), "line 1");
  EXPECT_EQ(got[0].Raw.back(), "line 40");
}

#ifndef _WIN32
// POSIX path forms only, since drive letters and case-insensitive names would change the expected
// results.
TEST(Parse, PathsAgainstTheWorkingFolder) {
  // wantAbs is the normalized absolute form. wantFile is relative to the working folder when the
  // path lies inside it; otherwise it is the tool's own text.
  struct Case {
    const char* name;
    fs::path workDir;
    std::string fileText;
    std::string wantAbs;
    std::string wantFile;
  };
  // The cases trace the rules. "/w/proj/" plus "./rtl/../a.v" normalizes to "/w/proj/a.v", which
  // is inside, so File is "a.v". "/w/project" shares a string prefix with "/w/proj" but is not
  // under it. With no working folder, Abs is only cleaned ("a.v") while File keeps the raw text.
  const std::vector<Case> cases{
      {"relative inside", "/w/proj", "rtl/a.v", "/w/proj/rtl/a.v", "rtl/a.v"},
      {"dot steps cleaned", "/w/proj/", "./rtl/../a.v", "/w/proj/a.v", "a.v"},
      {"absolute inside", "/w/proj", "/w/proj/x/y.v", "/w/proj/x/y.v", "x/y.v"},
      {"outside keeps the tool's text", "/w/proj", "../lib/b.v", "/w/lib/b.v", "../lib/b.v"},
      {"absolute outside", "/w/proj", "/other/c.v", "/other/c.v", "/other/c.v"},
      {"sibling with a common prefix is outside", "/w/proj", "/w/project/d.v", "/w/project/d.v",
       "/w/project/d.v"},
      // Linux file names differ by case: another folder.
      {"case differs", "/w/proj", "/W/PROJ/e.v", "/W/PROJ/e.v", "/W/PROJ/e.v"},
      {"no working folder", "", "rtl/../a.v", "a.v", "rtl/../a.v"},
      {"relative working folder", "build", "rtl/a.v", "build/rtl/a.v", "rtl/a.v"},
  };
  for (const Case& c : cases) {
    List got = ParseVerilator("%Warning-X: " + c.fileText + ":1:2: m\n", c.workDir, "");
    ASSERT_EQ(got.size(), 1u) << c.name;
    EXPECT_EQ(got[0].Abs, c.wantAbs) << c.name;
    EXPECT_EQ(got[0].File, c.wantFile) << c.name;
  }
}
#endif

}  // namespace
}  // namespace tarn::diag
