#include "quillpad/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quill {
namespace {

using namespace std::string_literals;

struct ModeCase {
  const char* name;
  std::string_view mode;
};

TEST(QuillpadText, ModeFromName) {
  const ModeCase cases[] = {
      {"top.SV", kModeVerilog},
      {"a.v", kModeVerilog},
      {"defs.vh", kModeVerilog},
      {"pkg.SvH", kModeVerilog},
      {"run.tk", kModeTcl},
      {"build.TCL", kModeTcl},
      {"a.pyw", kModePython},
      {"tool.py", kModePython},
      {"Makefile", kModePlain},
      {"notes.txt", kModePlain},
      {"/work/src.v/Makefile", kModePlain},  // a dot only in a folder name
      {"rtl.d/top", kModePlain},
      {"/abs/path/core.sv", kModeVerilog},
      {"archive.v.bak", kModePlain},  // only the last extension counts
      {".v", kModeVerilog},           // the whole name is the extension
      {"trailing.", kModePlain},
      {"", kModePlain},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ModeFromName(c.name), c.mode) << c.name;
  }
}

TEST(QuillpadText, EscapeJS) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain text", "plain text"},
      {"a\\b", "a\\\\b"},
      {"`tick`", "\\`tick\\`"},
      {"${x}", "\\${x}"},
      {"$x {y} $", "$x {y} $"},  // only "${" starts a substitution
      {"$${", "$\\${"},
      {"</script>", "\\u003c/script>"},
      {"<!-- x", "\\u003c!-- x"},
      {"a\0b"s, "a\\u0000b"},
      {"\\`", "\\\\\\`"},  // a backslash before a back quote: both escaped
      {"\\${", "\\\\\\${"},
      {"é and ünïcode", "é and ünïcode"},
      {"line1\nline2\r\n", "line1\nline2\r\n"},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(EscapeJS(in), want) << in;
  }
}

TEST(QuillpadText, EscapeHTML) {
  const std::pair<std::string, std::string> cases[] = {
      {"counter.v", "counter.v"},
      {"a&b.v", "a&amp;b.v"},
      {"<b>x</b>.v", "&lt;b&gt;x&lt;/b&gt;.v"},
      {"&lt;.v", "&amp;lt;.v"},  // "&" first, so an entity in a name stays visible
      {"", ""},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(EscapeHTML(in), want) << in;
  }
}

// The template as the page has it: the name ahead of the script, then the
// content and the mode in the script.
constexpr std::string_view kTemplate =
    "<div id=\"status-left\">{{FILENAME}}</div>"
    "<script>const INITIAL_CONTENT = `{{CONTENT}}`; const INITIAL_MODE = \"{{MODE}}\";</script>";

TEST(QuillpadText, FillPageEscapesEachField) {
  const PageFields f{"a `b` ${c} </script>", std::string(kModeVerilog), "x<y>&.v"};
  EXPECT_EQ(FillPage(kTemplate, f),
            "<div id=\"status-left\">x&lt;y&gt;&amp;.v</div>"
            "<script>const INITIAL_CONTENT = `a \\`b\\` \\${c} \\u003c/script>`; "
            "const INITIAL_MODE = \"text/x-verilog\";</script>");
}

TEST(QuillpadText, FillPageIsOnePassOverTheTemplate) {
  // Every placeholder inside the file's text and its name is kept as it
  // stands, and the template's own placeholders are all still filled.
  const std::string text = "{{CONTENT}} {{MODE}} {{FILENAME}} {{OTHER}} {{";
  const PageFields f{text, std::string(kModeTcl), "{{MODE}}.tcl"};
  EXPECT_EQ(FillPage(kTemplate, f),
            "<div id=\"status-left\">{{MODE}}.tcl</div>"
            "<script>const INITIAL_CONTENT = `{{CONTENT}} {{MODE}} {{FILENAME}} {{OTHER}} {{`; "
            "const INITIAL_MODE = \"text/x-tcl\";</script>");
}

TEST(QuillpadText, FillPageKeepsUnknownAndBrokenPlaceholders) {
  const PageFields f{"c", std::string(kModePlain), "n"};
  EXPECT_EQ(FillPage("{{NOPE}} {{MODE {{{MODE}} }} {{", f), "{{NOPE}} {{MODE {text/plain }} {{");
  EXPECT_EQ(FillPage("", f), "");
  EXPECT_EQ(FillPage("no placeholders", f), "no placeholders");
}

TEST(QuillpadText, Title) {
  const struct {
    const char* name;
    bool modified;
    const char* want;
  } cases[] = {
      {"counter.v", false, "Quillpad - counter.v"},
      {"counter.v", true, "Quillpad - counter.v *"},
      {"", false, "Quillpad - Untitled"},
      {"", true, "Quillpad - Untitled *"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Title(c.name, c.modified), c.want) << c.name << c.modified;
  }
}

TEST(QuillpadText, SaveAsTarget) {
  const struct {
    const char* name;
    const char* current;
    const char* want;
  } cases[] = {
      {"b.v", "/proj/rtl/a.v", "/proj/rtl/b.v"},   // beside the current file
      {"b.v", "", "/home/u/work/b.v"},             // untitled: the working folder
      {"sub/c.v", "/proj/a.v", "/proj/sub/c.v"},
      {"../d.v", "/proj/rtl/a.v", "/proj/rtl/../d.v"},
      {"/tmp/e.v", "/proj/a.v", "/tmp/e.v"},       // absolute as given
      {"/tmp/e.v", "", "/tmp/e.v"},
      {"C:\\x.v", "/proj/a.v", "/proj/C:\\x.v"},   // no drive letters here
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SaveAsTarget(c.name, c.current, "/home/u/work").string(), c.want) << c.name;
  }
}

TEST(QuillpadText, FileArgument) {
  const struct {
    std::vector<std::string> args;
    std::optional<std::string> want;
  } cases[] = {
      {{}, std::nullopt},
      {{"-x", "a.sv"}, "a.sv"},
      {{"a.sv", "b.v"}, "a.sv"},  // only the first is looked at
      {{"--flag", "-"}, std::nullopt},
      {{"", "b.v"}, ""},  // an empty name is a name (it cannot be read)
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileArgument(c.args), c.want);
  }
}

TEST(QuillpadText, IsValidUtf8) {
  const struct {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"ascii", true},
      {"nul \0 inside"s, true},
      {"é ü 日本 😀", true},
      {"\xEF\xBB\xBF" "bom", true},
      {"latin1 \xE9", false},
      {"\xC0\xAF", false},          // overlong "/"
      {"\xE0\x80\xAF", false},      // overlong, three bytes
      {"\xED\xA0\x80", false},      // encoded surrogate
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\xF0\x9F\x98", false},      // cut off at the end
      {"\x80", false},              // lone continuation byte
      {"\xF8\x88\x80\x80\x80", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
  }
}

}  // namespace
}  // namespace quill
