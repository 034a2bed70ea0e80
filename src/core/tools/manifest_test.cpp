/*
 * Tests manifest reading and merging on synthetic executable images built with the testimage
 * helpers, and on real executables when the MinGW-w64 cross compiler and windres are found.
 * resourceImage puts a code section, which may hold a decoy manifest text, ahead of a resource
 * section at RVA 0x3000 listed as data directory 2, so tests can show that the resource wins over
 * the whole-file scan. The damage tests patch words of a good image at offsets from the root
 * resource directory and expect empty results instead of reads past the end. The FixUTF8Manifest
 * tests check the refusals and that each one leaves the file and its backup path untouched.
 */
#include "core/tools/manifest.hpp"
#include "testsupport.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "core/platform/platform.hpp"
#include "core/tools/cxxprobe.hpp"
#include "core/tools/pe.hpp"
#include "pe_testimage.hpp"

namespace tarn::tools {
namespace {

using testsupport::TempDir;
using testsupport::writeFile;

namespace fs = std::filesystem;
using namespace testimage;

// A minimal manifest with no XML declaration and no activeCodePage, so merging must add both.
const std::string kPlain =
    "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n"
    "  <assemblyIdentity type=\"win32\" name=\"t\" version=\"1.0.0.0\"/>\n"
    "</assembly>";

// An image with an import-free code section holding `data` first and a
// resource section with the manifests after it.
std::string resourceImage(const std::vector<std::pair<std::uint32_t, std::string>>& langs,
                          const std::string& data = "") {
  Image img;
  Section code;
  code.VirtualAddress = 0x1000;
  // With no decoy text the code section holds 16 zero bytes, which cannot match "<assembly".
  code.Data = data.empty() ? std::string(16, '\0') : data;
  img.Sections.push_back(code);
  Section rsrc = manifestResourceSection(langs, 0x3000);
  // Data directory 2 points at the resource section, with its real size, so resourceDirOffset can
  // find the root.
  img.DataDir[2][0] = 0x3000;
  img.DataDir[2][1] = static_cast<std::uint32_t>(rsrc.Data.size());
  img.Sections.push_back(rsrc);
  return img.build();
}

// {0, 1033} gives 1033 although English comes second; an empty list gives no language. Each
// manifest text carries its language number, so extraction shows which entry's data was read.
TEST(ManifestLanguage, PrefersEnglishThenNeutralThenFirst) {
  struct Case {
    std::vector<std::uint32_t> langs;
    std::optional<std::uint32_t> want;
  } cases[] = {
      {{0, 1033}, 1033},
      {{2052, 0}, 0},
      {{2052}, 2052},
      {{2052, 1031}, 2052},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::uint32_t, std::string>> langs;
    for (auto l : c.langs) langs.emplace_back(l, "<assembly>" + std::to_string(l) + "</assembly>");
    const std::string img = resourceImage(langs);
    EXPECT_EQ(FindManifestLanguage(img), c.want) << testing::PrintToString(c.langs);
    if (c.want) {
      EXPECT_EQ(ExtractManifestText(img), "<assembly>" + std::to_string(*c.want) + "</assembly>");
    }
  }
}

TEST(ExtractManifestText, ResourceWinsOverTextEarlierInTheFile) {
  // A manifest-like string in the program's data comes first in the file; the
  // manifest Windows uses is the resource.
  const std::string fake = "<assembly>fake</assembly>";
  // The decoy lies in the code section, before the resource in the file; the scan finds the decoy
  // and the resource reader finds kPlain.
  const std::string img = resourceImage({{1033, kPlain}}, fake);
  EXPECT_EQ(ExtractManifestText(img), kPlain);
  EXPECT_EQ(scanManifestText(img), fake);
}

// These bytes hold no resource, so only the scan works: "<assemblyIdentity" counts as an opening,
// the first closing after it ends the text, and a closing before any opening gives nothing.
TEST(ExtractManifestText, WholeFileScanWithoutResource) {
  struct Case {
    std::string bytes;
    std::optional<std::string> want;
  } cases[] = {
      {"MZ....<assemblyIdentity x/></assembly> tail", "<assemblyIdentity x/></assembly>"},
      {"junk<assembly a>1</assembly><assembly>2</assembly>", "<assembly a>1</assembly>"},
      {"<assembly> never closed", std::nullopt},
      {"</assembly> before <assembly", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtractManifestText(c.bytes), c.want) << c.bytes;
}

TEST(ResourceReading, BrokenDirectoriesGiveNothing) {
  const std::string good = resourceImage({{1033, kPlain}});
  auto root = resourceDirOffset(good);
  ASSERT_TRUE(root);

  // A named entry of the right number, and a data entry where a directory is
  // expected, are no sub-directories.
  std::string named = good;
  // root+16 is the first root entry's name word; setting the high bit turns id 24 into a string
  // name.
  put32(named, *root + 16, 0x80000000u | 24);
  EXPECT_FALSE(FindManifestLanguage(named));
  std::string dataAtType = good;
  // root+20 is that entry's target word; 0x18 without the high bit points to a data entry, not a
  // directory.
  put32(dataAtType, *root + 20, 0x18);
  EXPECT_FALSE(FindManifestLanguage(dataAtType));
  // A directory offset far outside the file.
  std::string far = good;
  // With the high bit set, the remaining bits give an offset far past the end of the file.
  put32(far, *root + 20, 0xFFFFFFFFu);
  EXPECT_FALSE(FindManifestLanguage(far));
  // A directory offset near the top of 64 bits, where adding the header size would wrap around,
  // still gives nothing.
  EXPECT_FALSE(subdirEntry(good, *root, 0xFFFFFFFFFFFFFFF0ull, 24));
  // Entry counts far larger than the directory: the walk stops at the end of the file.
  std::string counts = good;
  // Both counts at the maximum: the walk stops at the end of the file and still finds the real
  // entry.
  put16(counts, *root + 12, 0xFFFF);
  put16(counts, *root + 14, 0xFFFF);
  EXPECT_EQ(FindManifestLanguage(counts), 1033u);

  // Resource directory entry with a zero size, or an image without one.
  Image img;
  img.Sections.push_back(manifestResourceSection({{1033, kPlain}}, 0x3000));
  // Only the RVA is set; a zero size means no resource directory.
  img.DataDir[2][0] = 0x3000;
  EXPECT_FALSE(resourceDirOffset(img.build()));

  // A manifest data size that runs past the end of the file: the resource
  // gives nothing and the scan takes over.
  std::string huge = good;
  // The manifest's data entry offset, taken from the layout manifestResourceSection produces; its
  // size word at +4 is set far past the end of the file.
  const std::uint64_t dataEntry = *root + 0x30 + 16 + 8;
  put32(huge, dataEntry + 4, 0x7FFFFFFFu);
  EXPECT_FALSE(manifestResourceData(huge));
  // The manifest bytes are still in the file, so the scan returns kPlain.
  EXPECT_EQ(ExtractManifestText(huge), kPlain);

  // Every truncation reads safely.
  for (std::size_t n = 0; n <= good.size(); ++n) {
    std::string cut(good.data(), n);
    auto text = ExtractManifestText(cut);
    if (text) {
      EXPECT_TRUE(kPlain.starts_with(text->substr(0, 9))) << n;
    }
    (void)FindManifestLanguage(cut);
  }
}

TEST(MergeUTF8Manifest, Cases) {
  const std::string block = std::string(UTF8ApplicationBlock());
  const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
  const std::string withDecl = "<?xml version=\"1.0\"?>\n<assembly>\n</assembly>\n";
  const std::string twoCloses = "<assembly>\n<!-- </assembly> -->\n</assembly>";
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", std::string(DefaultManifest())},
      {" \r\n\t", std::string(DefaultManifest())},
      {"<assembly>no close", std::string(DefaultManifest())},
      {"<assembly><activeCodePage>Legacy</activeCodePage></assembly>",
       "<assembly><activeCodePage>Legacy</activeCodePage></assembly>"},
      {"<assembly>\n</assembly>", decl + "<assembly>\n" + block + "</assembly>"},
      {withDecl, "<?xml version=\"1.0\"?>\n<assembly>\n" + block + "</assembly>\n"},
      {twoCloses, decl + "<assembly>\n<!-- </assembly> -->\n" + block + "</assembly>"},
  };
  // Blank and unclosed texts give the default, an existing "Legacy" code page is kept, an existing
  // declaration is kept without a second one, and the block goes before the last closing tag.
  for (const auto& c : cases) EXPECT_EQ(MergeUTF8Manifest(c.in), c.want) << c.in;

  // The default manifest is a complete document naming the UTF-8 code page.
  const std::string def(DefaultManifest());
  // The default manifest has the declaration, the UTF-8 code page and an asInvoker execution
  // level.
  EXPECT_TRUE(def.starts_with(decl));
  EXPECT_TRUE(def.ends_with("</assembly>\n"));
  EXPECT_NE(def.find("name=\"slang\""), std::string::npos);
  EXPECT_NE(def.find(">UTF-8</activeCodePage>"), std::string::npos);
  EXPECT_NE(def.find("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"), std::string::npos);
}

TEST(FixUTF8Manifest, RefusalsLeaveTheFileAlone) {
  TempDir t;
  const std::string text = t / "notes.txt";
  writeFile(text, std::string(200, 'x'));
  const std::string short63 = t / "short.exe";
  // "MZ" plus 61 NULs is 63 bytes, one short of the minimum.
  writeFile(short63, "MZ" + std::string(61, '\0'));
  const std::string done = t / "done.exe";
  writeFile(done, resourceImage({{1033, "<assembly><activeCodePage>UTF-8</activeCodePage></assembly>"}}));
  const std::string todo = t / "todo.exe";
  const std::string todoBytes = resourceImage({{1033, kPlain}});
  writeFile(todo, todoBytes);

  for (const auto& p : {text, short63}) {
    auto r = FixUTF8Manifest(p);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), p + " does not look like a Windows executable");
  }
  auto missing = FixUTF8Manifest(t / "gone.exe");
  ASSERT_FALSE(missing);
  // A read failure keeps its system error and gets the prefix "read <path>: ".
  EXPECT_TRUE(missing.error().is(std::errc::no_such_file_or_directory)) << missing.error().text();
  EXPECT_TRUE(missing.error().text().starts_with("read " + (t / "gone.exe") + ": "));

  auto nothing = FixUTF8Manifest(done);
  ASSERT_TRUE(nothing) << nothing.error().text();
  EXPECT_EQ(*nothing, done + ": manifest already requests the UTF-8 code page (nothing to do)");
  // A manifest that already has the code page gets no backup.
  EXPECT_FALSE(fs::exists(done + ".orig"));

  // Off Windows the rewrite is refused before the backup, and the file keeps its exact bytes.
  if constexpr (!platform::kWindows) {
    // No resource update here: refused before a backup is made.
    auto r = FixUTF8Manifest(todo);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), todo + ": not supported on this system");
    EXPECT_FALSE(fs::exists(todo + ".orig"));
    EXPECT_EQ(readFileBytes(todo).value(), todoBytes);
  }
}

// ---- Real executables with manifest resources made by the MinGW-w64 tools ---------

TEST(ManifestResource, RealMinGWExecutable) {
  auto cxx = platform::findExecutable("x86_64-w64-mingw32-g++");
  auto windres = platform::findExecutable("x86_64-w64-mingw32-windres");
  if (!cxx) GTEST_SKIP() << "x86_64-w64-mingw32-g++ not found";
  if (!windres) GTEST_SKIP() << "x86_64-w64-mingw32-windres not found";
  TempDir t;
  const std::string manifest =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n" + kPlain + "\n";
  writeFile(t / "app.manifest", manifest);
  // The program's data holds a manifest-like text before the resource section.
  writeFile(t / "main.cpp",
            "const char* volatile fake = \"<assembly>fake</assembly>\";\n"
            "int main() { return fake[0] == 0; }\n");
  writeFile(t / "plain.cpp", "int main() { return 0; }\n");
  struct Variant {
    const char* name;
    const char* rc;
    std::uint32_t lang;
  } variants[] = {
      {"chinese", "LANGUAGE 4, 2\n1 24 \"app.manifest\"\n", 2052},
      {"english", "LANGUAGE 9, 1\n1 24 \"app.manifest\"\n", 1033},
  };
  for (const auto& v : variants) {
    const std::string rc = t / (std::string(v.name) + ".rc");
    const std::string obj = t / (std::string(v.name) + ".o");
    const std::string exe = t / (std::string(v.name) + ".exe");
    writeFile(rc, v.rc);
    // windres compiles the script, with app.manifest found through -I, into an object file that is
    // linked into the executable.
    CompilerRun res = runLimited({windres->string(), "-I", t.path.string(), rc, "-O", "coff", "-o", obj}, {},
                                 std::chrono::seconds(60));
    ASSERT_TRUE(res.Err.empty()) << res.Err << res.Output;
    CompilerRun link = runLimited({cxx->string(), t / "main.cpp", obj, "-o", exe}, {}, std::chrono::seconds(120));
    ASSERT_TRUE(link.Err.empty()) << link.Err << link.Output;
    auto bytes = readFileBytes(exe);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(FindManifestLanguage(*bytes), v.lang) << v.name;
    // The resource data comes back exactly as written, declaration and final newline included,
    // while the scan still hits the decoy string from main.cpp.
    EXPECT_EQ(ExtractManifestText(*bytes), manifest) << v.name;
    EXPECT_EQ(scanManifestText(*bytes), "<assembly>fake</assembly>") << v.name;
  }

  // Without a manifest resource: no language; the scan finds nothing either.
  CompilerRun plain = runLimited({cxx->string(), t / "plain.cpp", "-o", t / "plain.exe"}, {}, std::chrono::seconds(120));
  ASSERT_TRUE(plain.Err.empty()) << plain.Err;
  auto bytes = readFileBytes(t / "plain.exe");
  ASSERT_TRUE(bytes);
  EXPECT_FALSE(FindManifestLanguage(*bytes));
  EXPECT_FALSE(ExtractManifestText(*bytes));
}

}  // namespace
}  // namespace tarn::tools
