// The window's rules that need no widget: file-list paths, roots, drives,
// new-file names, the help texts and the source text's position map.
#include <gtest/gtest.h>

#include "tarnwick/ui/help_text.hpp"
#include "tarnwick/ui/paths.hpp"
#include "tarnwick/ui/text_map.hpp"

namespace tarn::ui {
namespace {

// Each case is folder, path and expected text. "..foo.v" and "../foo.v" differ only in the
// separator, so a plain prefix test on ".." would pass the first case and fail the second; only a
// first element of exactly ".." counts as outside.
TEST(Paths, DisplayPath) {
  struct Case {
    const char* folder;
    const char* path;
    const char* want;
  };
  for (const Case& c : std::vector<Case>{
           {"/w", "/w/rtl/alu.v", "rtl/alu.v"},
           {"/w", "rtl/alu.v", "rtl/alu.v"},
           {"/w/", "/w/alu.v", "alu.v"},
           {"/w", "/w/..foo.v", "..foo.v"},        // a name beginning with two dots lies inside
           {"/w", "/w/../foo.v", "/w/../foo.v"},   // outside: as given
           {"/w", "/other/foo.v", "/other/foo.v"},
           {"/w", "../x/foo.v", "../x/foo.v"},
       }) {
    // The loop runs one EXPECT for every case, so the streamed folder and path name the case that
    // failed.
    EXPECT_EQ(displayPath(c.folder, c.path), c.want) << c.folder << " " << c.path;
  }
}

// A leading separator, even a doubled one, is dropped and the name still lands inside "/w". The
// backslash in "rtl\\core" stays part of the name, so on this system it is not read as a
// separator.
TEST(Paths, TypedNamesStayInTheFolder) {
  EXPECT_EQ(joinTypedName("/w", "alu.v"), "/w/alu.v");
  EXPECT_EQ(joinTypedName("/w", "rtl/alu.v"), "/w/rtl/alu.v");
  EXPECT_EQ(joinTypedName("/w", "/rtl"), "/w/rtl");
  EXPECT_EQ(joinTypedName("/w", "//rtl/x"), "/w/rtl/x");
  EXPECT_EQ(joinTypedName("/w", "rtl\\core"), "/w/rtl\\core");
}

// Both "/" and "//" are roots, while "." and "" are not. Since parentFolder("/") gives "/" again,
// repeated steps up from an absolute folder stop at the root.
TEST(Paths, RootsAndParents) {
  EXPECT_TRUE(isFileSystemRoot("/"));
  EXPECT_TRUE(isFileSystemRoot("//"));
  EXPECT_FALSE(isFileSystemRoot("/tmp"));
  EXPECT_FALSE(isFileSystemRoot("."));
  EXPECT_FALSE(isFileSystemRoot(""));
  EXPECT_EQ(parentFolder("/tmp/work"), "/tmp");
  EXPECT_EQ(parentFolder("/tmp"), "/");
  EXPECT_EQ(parentFolder("rtl"), ".");
  EXPECT_EQ(parentFolder("/"), "/");
}

// The drive comes back in upper case whatever was typed ("c:\\work" gives "C:"). A bare "D:" is
// enough, and a digit before the colon ("1:\\x") is no drive.
TEST(Paths, Drives) {
  struct Case {
    const char* path;
    const char* drive;
  };
  for (const Case& c : std::vector<Case>{
           {"c:\\work", "C:"}, {"D:", "D:"}, {"e:/x", "E:"}, {"/tmp", ""}, {"1:\\x", ""}, {"", ""}}) {
    EXPECT_EQ(getDriveFromPath(c.path), c.drive) << c.path;
  }
  // The list holds "d:" in lower case, yet "D:\\rtl" finds index 1, so case is ignored on both
  // sides. A path without a drive gives -1.
  const std::vector<std::string> drives = {"C:", "d:"};
  EXPECT_EQ(driveIndexFor(drives, "D:\\rtl"), 1);
  EXPECT_EQ(driveIndexFor(drives, "c:\\"), 0);
  EXPECT_EQ(driveIndexFor(drives, "E:\\"), -1);
  EXPECT_EQ(driveIndexFor(drives, "/tmp"), -1);
}

// Traces: "my-alu.v" loses ".v" and "-" becomes "_". "top.tb.v" loses only the last extension, and
// the inner "." becomes "_". A leading "$" is replaced, but an inner one ("x$y") stays. The
// two-byte "é" becomes a single "_". Keywords match only as whole words and with case ("designs"
// and "Module" stay).
TEST(Paths, NewFileModuleName) {
  struct Case {
    const char* file;
    const char* module;
  };
  for (const Case& c : std::vector<Case>{
           {"alu.sv", "alu"}, {"alu", "alu"}, {"my-alu.v", "my_alu"}, {"2stage.v", "_2stage"},
           {"a b.v", "a_b"}, {"$x.v", "_x"}, {"x$y.v", "x$y"}, {"é.v", "_"}, {"top.tb.v", "top_tb"},
           {".v", "_"},
           // Reserved words are no names: the proposed "design.v" among them.
           {"design.v", "design_"}, {"config.v", "config_"}, {"wire.v", "wire_"}, {"logic.sv", "logic_"},
           {"module.v", "module_"}, {"designs.v", "designs"}, {"Module.v", "Module"}}) {
    EXPECT_EQ(moduleNameFor(c.file), c.module) << c.file;
  }
  // The skeleton is a comment naming the file, a second comment line, then a module with an empty
  // port list and endmodule, ending in a newline.
  EXPECT_EQ(newFileText("alu.sv", "alu"), "// alu.sv\n// Created with Tarnwick\n\nmodule alu (\n);\n\nendmodule\n");
}

// The tool set is built by hand, so nothing is searched for on the machine.
TEST(HelpText, ToolStatusRows) {
  tools::Set set;
  // A found tool gets a path under "/opt/" named after its key; a missing one gets an empty path.
  auto add = [&](const char* key, bool found, const char* version, const char* note = "") {
    tools::Tool t;
    t.Key = key;
    t.Found = found;
    t.Path = found ? std::string("/opt/") + key : "";
    t.Version = version;
    t.Note = note;
    set.Tools[key] = t;
  };
  add("iverilog", true, "11.0");
  add("vvp", true, "");
  add("verible_obfuscate", true, "v0.0-1");
  add("gxx", true, "12.2", "replaced by /usr/bin/g++-12");
  tools::Tool slang;
  slang.Key = "slang";
  slang.Found = true;
  slang.Unsupported = true;
  slang.Path = "/opt/slang";
  slang.UnsupportedReason = "needs a newer system";
  set.Tools["slang"] = slang;
  const std::string text = toolStatusText(set);
  // The rows keep a fixed order, not the key order of the map: "gtkwave" is never added yet
  // appears third as "missing", and "vvp" with an empty version shows "ok". The name column is 13
  // wide.
  EXPECT_TRUE(text.starts_with("Tool chain status\n\n"
                               "iverilog     11.0                         /opt/iverilog\n"
                               "vvp          ok                           /opt/vvp\n"
                               "gtkwave      missing                      \n"))
      << text;
  EXPECT_NE(text.find("\nverible_obfuscate v0.0-1                       /opt/verible_obfuscate\n"), std::string::npos);
  // A note or an unsupported reason goes on its own line, indented by 13 spaces to the status
  // column.
  EXPECT_NE(text.find("\nslang        skipped (cannot run here)    /opt/slang\n             needs a newer system\n"),
            std::string::npos);
  EXPECT_NE(text.find("\ngxx          12.2                         /opt/gxx\n             replaced by /usr/bin/g++-12\n"),
            std::string::npos);
  // "make" is never added to this set, so the verilator simulation line reads unavailable. The
  // text ends with the search order and where to set paths.
  EXPECT_TRUE(text.ends_with("\nverilator simulation: unavailable (needs g++ and make; simulation via iverilog still "
                             "works)\n\nSearch order: Tools/ -> program directory -> PATH.\nSet explicit paths in "
                             "Tools -> Edit Configuration File."))
      << text;
}

// A line with "é" (two bytes, one unit) and an emoji (four bytes, two units),
// an undecodable byte (one U+FFFD) and a lone CR.
TEST(TextMap, BytesCodePointsAndUnits) {
  // Byte offsets are a0 b1 \n2 é3-4 space5 x6 emoji7-10 y11 \n12 FF13 z14 \r15 q16, 17 bytes in
  // all. UTF-16 units are the same up to é3, then space4 x5 emoji6-7 y8 \n9 FFFD10 z11 \r12 q13,
  // 14 in all.
  const std::string text = "ab\né x\xF0\x9F\x98\x80y\n\xFFz\rq";
  const TextMap m(text);
  const std::u16string u = m.utf16();
  EXPECT_EQ(u, u"ab\né x\U0001F600y\n\uFFFDz\rq");
  EXPECT_EQ(m.u16Size(), u.size());
  struct Case {
    std::size_t byte;
    std::size_t unit;
  };
  // byte -> unit, and back to the start of that code point.
  for (const Case& c : std::vector<Case>{{0, 0}, {3, 3}, {4, 3}, {5, 4}, {7, 6}, {8, 6}, {11, 8}, {12, 9},
                                         {13, 10}, {14, 11}, {17, 14}, {99, 14}}) {
    // Byte 4, the second byte of "é", maps to unit 3 like byte 3. Bytes 7 to 10 all map to unit 6.
    // A byte past the end (99) gives the total of 14.
    EXPECT_EQ(m.u16OfByte(c.byte), c.unit) << c.byte;
  }
  EXPECT_EQ(m.byteOfU16(3), 3u);
  EXPECT_EQ(m.byteOfU16(4), 5u);
  EXPECT_EQ(m.byteOfU16(6), 7u);
  // Unit 7 lies inside the surrogate pair, so it maps back to byte 7, where the emoji starts.
  EXPECT_EQ(m.byteOfU16(7), 7u);  // second half of the emoji
  EXPECT_EQ(m.byteOfU16(8), 11u);
  EXPECT_EQ(m.byteOfU16(10), 13u);
  // The unit count maps to the byte size of the whole text (17), not to the last character.
  EXPECT_EQ(m.byteOfU16(14), text.size());
  // Code points 0..: a b \n é ' ' x 😀 y \n FFFD z \r q
  EXPECT_EQ(m.u16OfCodePoints({0, 3, 4, 6, 7, 8, 9, 13}), (std::vector<int>{0, 3, 4, 6, 8, 9, 10, 14}));

  // In pure ASCII, bytes, units and code points coincide. The text is 20 bytes long, so code point
  // 40 gives 20.
  const TextMap ascii("module m;\nendmodule\n");
  EXPECT_EQ(ascii.u16OfByte(10), 10u);
  EXPECT_EQ(ascii.byteOfU16(12), 12u);
  EXPECT_EQ(ascii.u16OfCodePoints({0, 20, 40}), (std::vector<int>{0, 20, 20}));
}

}  // namespace
}  // namespace tarn::ui
