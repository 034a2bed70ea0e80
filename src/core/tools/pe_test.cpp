#include "core/tools/pe.hpp"
#include "testsupport.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "core/platform/platform.hpp"
#include "core/tools/cxxprobe.hpp"
#include "pe_testimage.hpp"

namespace tarn::tools {
namespace {

using testsupport::TempDir;
using testsupport::writeFile;
using testsupport::setEnvVar;
using testsupport::ScopedEnv;

namespace fs = std::filesystem;
using namespace testimage;

std::string exe(std::string_view stem) { return std::string(stem) + std::string(platform::exeSuffix()); }

// Sets a process environment variable for the length of a test.
using Names = std::vector<std::string>;

// ---- Header and import reading on built images ----------------------------------

TEST(PEDllImports, SameNamesFromPE32AndPE32Plus) {
  const std::vector<std::optional<std::string>> names = {"KERNEL32.dll", "libstdc++-6.dll", "KERNEL32.dll"};
  for (bool pe64 : {false, true}) {
    PEImports got = PEDllImports(importImage(names, pe64).build());
    EXPECT_TRUE(got.Ok) << pe64;
    EXPECT_EQ(got.Names, (Names{"KERNEL32.dll", "libstdc++-6.dll", "KERNEL32.dll"})) << pe64;
  }
}

TEST(PEDllImports, RejectsWhatIsNoPEImage) {
  std::string good = importImage({"a.dll"}).build();
  std::string badSig = good;
  badSig[0x80 + 1] = 'X';
  Image badMagic = importImage({"a.dll"});
  badMagic.Magic = 0x107;
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"63 bytes", good.substr(0, 63)},
      {"signature", badSig},
      {"magic", badMagic.build()},
      {"cut inside the file header", good.substr(0, 0x80 + 20)},
      {"cut inside the data directories", good.substr(0, 0x80 + 140)},
      {"e_lfanew far past the end", [&] {
         std::string b = good;
         put32(b, 60, 0xFFFFFFF0u);
         return b;
       }()},
  };
  for (const auto& c : cases) {
    PEImports got = PEDllImports(c.bytes);
    EXPECT_FALSE(got.Ok) << c.what;
    EXPECT_TRUE(got.Names.empty()) << c.what;
  }
}

TEST(PEDllImports, ImportTableAddressZeroIsOkWithoutNames) {
  Image img = importImage({"a.dll"});
  img.DataDir[1][0] = 0;
  PEImports got = PEDllImports(img.build());
  EXPECT_TRUE(got.Ok);
  EXPECT_TRUE(got.Names.empty());
}

TEST(PEDllImports, DescriptorRules) {
  // A zero name with a thunk is skipped; the all-zero descriptor ends the table,
  // so what follows it is never read.
  Image img = importImage({"a.dll", std::nullopt, "b.dll"});
  PEImports got = PEDllImports(img.build());
  EXPECT_TRUE(got.Ok);
  EXPECT_EQ(got.Names, (Names{"a.dll", "b.dll"}));

  Image ended = importImage({"a.dll", "b.dll"});
  std::string& d = ended.Sections[0].Data;
  put32(d, 20 + 12, 0);
  put32(d, 20 + 16, 0);
  EXPECT_EQ(PEDllImports(ended.build()).Names, (Names{"a.dll"}));
}

TEST(PEDllImports, AtMost4096Descriptors) {
  std::vector<std::optional<std::string>> names;
  for (int i = 0; i < 4100; ++i) names.emplace_back("d" + std::to_string(i) + ".dll");
  PEImports got = PEDllImports(importImage(names).build());
  ASSERT_TRUE(got.Ok);
  ASSERT_EQ(got.Names.size(), 4096u);
  EXPECT_EQ(got.Names.back(), "d4095.dll");
}

TEST(PEDllImports, LongNameCutAt260AndNameAtImageEnd) {
  const std::string longName(300, 'x');
  Image img = importImage({"a.dll"});
  std::string& d = img.Sections[0].Data;
  d.resize(40);  // the descriptor and the terminator, no names
  put32(d, 12, 0x1000 + 40);
  d += longName;  // no zero byte after it
  img.Sections[0].RawSize = static_cast<std::uint32_t>(d.size());
  std::string bytes = img.build();
  // Let the name run to the very end of the file.
  bytes.resize(0x400 + d.size());
  PEImports got = PEDllImports(bytes);
  ASSERT_TRUE(got.Ok);
  EXPECT_EQ(got.Names, (Names{std::string(260, 'x')}));

  // The same name cut by the end of the file after 10 bytes.
  bytes.resize(0x400 + 40 + 10);
  EXPECT_EQ(PEDllImports(bytes).Names, (Names{std::string(10, 'x')}));
}

TEST(PEDllImports, LargerOfVirtualAndRawSizePlacesAnAddress) {
  // The import table lies beyond the raw size but inside the virtual size:
  // still placed, and its bytes are in the file because the raw data is longer
  // than the declared raw size.
  Image img = importImage({"a.dll"});
  img.Sections[0].RawSize = 8;
  EXPECT_EQ(PEDllImports(img.build()).Names, (Names{"a.dll"}));
  // The reverse: a virtual size of 8 and a raw size that covers it.
  Image rev = importImage({"a.dll"});
  rev.Sections[0].VirtualSize = 8;
  EXPECT_EQ(PEDllImports(rev.build()).Names, (Names{"a.dll"}));
}

TEST(PEDllImports, AddressesOutsideTheFile) {
  // The section claims 1 MiB of virtual size; the import table address lies
  // in it but its offset is past the end of the file: not ok.
  Image img = importImage({"a.dll"});
  img.Sections[0].VirtualSize = 0x100000;
  img.DataDir[1][0] = 0x1000 + 0x80000;
  PEImports table = PEDllImports(img.build());
  EXPECT_FALSE(table.Ok);

  // A name address that lands past the end of the file drops that name only.
  Image name = importImage({"a.dll", "b.dll"});
  name.Sections[0].VirtualSize = 0x100000;
  put32(name.Sections[0].Data, 12, 0x1000 + 0x80000);
  PEImports got = PEDllImports(name.build());
  EXPECT_TRUE(got.Ok);
  EXPECT_EQ(got.Names, (Names{"b.dll"}));
}

TEST(PEDllImports, HostileSizesNeverReadOutsideTheImage) {
  // Sizes and offsets near 2^32 overflow 32-bit sums; computed in 64 bits they
  // simply fall outside the image.
  Image img = importImage({"a.dll"});
  img.NumSections = 0xFFFF;  // far more entries than the file holds
  img.Sections[0].VirtualAddress = 0xFFFFF000u;
  img.Sections[0].VirtualSize = 0xFFFFFFFFu;
  img.Sections[0].RawPointer = 0xFFFFFF00u;
  img.DataDir[1][0] = 0xFFFFF010u;
  PEImports got = PEDllImports(img.build());
  EXPECT_FALSE(got.Ok);

  // Every truncation of a good image parses without reading past its end
  // and yields a prefix of the names.
  const std::string good = importImage({"KERNEL32.dll", "msvcrt.dll", "zlib1.dll"}).build();
  const Names all = PEDllImports(good).Names;
  for (std::size_t n = 0; n <= good.size(); ++n) {
    // A copy of exactly n bytes, so any read beyond it would be a real overrun.
    std::string cut(good.data(), n);
    PEImports p = PEDllImports(cut);
    ASSERT_LE(p.Names.size(), all.size()) << n;
    for (std::size_t i = 0; i < p.Names.size(); ++i) {
      ASSERT_TRUE(all[i].starts_with(p.Names[i])) << n;
    }
  }
}

TEST(PEDllImports, ApiSetNamesAreVirtual) {
  for (const char* n : {"api-ms-win-crt-runtime-l1-1-0.dll", "EXT-MS-WIN-something.dll", "Api-Ms-Win-x.dll"}) {
    EXPECT_TRUE(isVirtualDllName(n)) << n;
  }
  for (const char* n : {"KERNEL32.dll", "api-ms.dll", "libapi-ms-win-x.dll"}) {
    EXPECT_FALSE(isVirtualDllName(n)) << n;
  }
}

// ---- Search folders and lines on files ----------------------------------------------

TEST(RuntimeDllSearchDirs, OrderDefaultsAndDuplicates) {
  TempDir t;
  const std::string prog = t / "bin/tool.exe";
  const std::string cwd = fs::current_path().string();
  Names got = RuntimeDllSearchDirs(prog, {"", ".", t / "bin", "/x/extra", "/x/extra"},
                                   {"systemroot=/win"});
  // SystemRoot is read the Windows way, in any case.
  EXPECT_EQ(got, (Names{t / "bin", "/win/System32", "/win", cwd, "/x/extra"}));

  // No SystemRoot: on Windows the fixed C:\Windows, elsewhere no Windows folder.
  Names none = RuntimeDllSearchDirs("tool.exe", {}, {"PATH=/bin"});
  if (platform::kWindows) {
    EXPECT_EQ(none, (Names{"C:\\Windows\\System32", "C:\\Windows", cwd}));
  } else {
    EXPECT_EQ(none, (Names{cwd}));  // a bare file name contributes no folder
  }
}

TEST(SystemDirectory, FollowsTheProcessEnvironment) {
  ScopedEnv env("SystemRoot", "/srv/windows");
  EXPECT_EQ(SystemDirectory(), (fs::path("/srv/windows") / "System32").string());
}

TEST(DllLines, OriginsMissingAndShadowedOnBuiltImages) {
  TempDir t;
  const std::string sysRoot = t / "win";
  const std::string sys = t / "win/System32";
  const std::string bin = t / "mingw/bin";
  const std::string extra = t / "extra";
  const std::string image =
      importImage({"KERNEL32.dll", "api-ms-win-crt-runtime-l1-1-0.dll", "libstdc++-6.dll", "zlib1.dll",
                   "libgcc_s_seh-1.dll"})
          .build();
  writeFile(bin + "/" + exe("g++"), image);
  writeFile(bin + "/" + exe("as"), importImage({"KERNEL32.dll", "libstdc++-6.dll"}).build());
  writeFile(bin + "/libstdc++-6.dll", "x");
  writeFile(sys + "/KERNEL32.dll", "x");
  writeFile(sys + "/libstdc++-6.dll", "x");  // a foreign copy in the system folder
  writeFile(extra + "/zlib1.dll", "x");
  const std::string gxx = bin + "/" + exe("g++");

  Names origins = DllImportOrigins(gxx, {extra}, {"SystemRoot=" + sysRoot});
  const std::string B = exe("g++");
  EXPECT_EQ(origins, (Names{
                         B + " imports KERNEL32.dll from " + sys + "/KERNEL32.dll",
                         B + " imports libstdc++-6.dll from " + bin + "/libstdc++-6.dll (also present: " + sys +
                             "/libstdc++-6.dll)",
                         B + " imports zlib1.dll from " + extra + "/zlib1.dll",
                         B + " imports libgcc_s_seh-1.dll: not found on the search path",
                     }));

  EXPECT_EQ(MissingDllImports(gxx, {bin, sys, extra}), (Names{"libgcc_s_seh-1.dll"}));

  // Each tool importing the shadowed DLL gets its own line; KERNEL32.dll exists
  // only in the system folder and gives none.
  Names shadowed = ShadowedToolchainDlls(gxx, {extra}, sys);
  EXPECT_EQ(shadowed, (Names{
                          B + " loads " + sys + "/libstdc++-6.dll instead of the copy that came with it (" + bin +
                              "/libstdc++-6.dll)",
                          exe("as") + " loads " + sys + "/libstdc++-6.dll instead of the copy that came with it (" +
                              bin + "/libstdc++-6.dll)",
                      }));
  EXPECT_TRUE(ShadowedToolchainDlls(gxx, {extra}, "").empty());

  // A file that is no PE image gives no lines.
  writeFile(t / "plain.exe", "#!/bin/sh\n");
  EXPECT_TRUE(DllImportOrigins(t / "plain.exe", {}, {}).empty());
  EXPECT_TRUE(MissingDllImports(t / "plain.exe", {}).empty());
}

TEST(CompilerChildren, LayoutOrderAndDuplicates) {
  TempDir t;
  const std::string root = t / "mingw64";
  const std::string img = importImage({"KERNEL32.dll"}).build();
  for (const char* rel : {"bin/g++", "bin/as", "bin/ar", "x86_64-w64-mingw32/bin/as", "x86_64-w64-mingw32/bin/ld",
                          "lib/gcc/x86_64-w64-mingw32/13.2.0/collect2", "lib/gcc/x86_64-w64-mingw32/13.2.0/cc1plus",
                          "lib/gcc/x86_64-w64-mingw32/12.1.0/cc1plus"}) {
    writeFile(root + "/" + rel + std::string(platform::exeSuffix()), img);
  }
  fs::create_directories(root + "/bin/" + exe("objcopy"));  // a folder, not a program
  const std::string s(platform::exeSuffix());
  EXPECT_EQ(CompilerChildren(root + "/bin/" + exe("g++")),
            (Names{root + "/bin/g++" + s, root + "/bin/as" + s, root + "/bin/ar" + s,
                   root + "/x86_64-w64-mingw32/bin/as" + s, root + "/x86_64-w64-mingw32/bin/ld" + s,
                   root + "/lib/gcc/x86_64-w64-mingw32/13.2.0/collect2" + s,
                   root + "/lib/gcc/x86_64-w64-mingw32/12.1.0/cc1plus" + s,
                   root + "/lib/gcc/x86_64-w64-mingw32/13.2.0/cc1plus" + s}));
  // A compiler that does not exist leaves only the companions around it.
  EXPECT_EQ(CompilerChildren(root + "/bin/" + exe("gone")).front(), root + "/bin/as" + s);
  EXPECT_TRUE(CompilerChildren("").empty());
}

TEST(ToolchainDllProblems, SearchesTheWindowsFolderOfTheProcessEnvironment) {
  TempDir t;
  const std::string bin = t / "mingw/bin";
  writeFile(bin + "/" + exe("g++"), importImage({"KERNEL32.dll", "msvcrt.dll", "libwinpthread-1.dll"}).build());
  writeFile(bin + "/" + exe("ld"), importImage({"KERNEL32.dll", "api-ms-win-core-x.dll"}).build());
  const std::string gxx = bin + "/" + exe("g++");
  const std::string winRoot = t / "Windows";
  writeFile(winRoot + "/System32/KERNEL32.dll", "x");
  writeFile(winRoot + "/System32/msvcrt.dll", "x");

  {
    ScopedEnv env("SystemRoot", std::nullopt);
    EXPECT_EQ(ToolchainDllProblems(gxx, {}),
              (Names{exe("g++") + " needs KERNEL32.dll, msvcrt.dll, libwinpthread-1.dll, which were not found on "
                                  "the build PATH",
                     exe("ld") + " needs KERNEL32.dll, which were not found on the build PATH"}));
  }
  // The system DLLs are found in the Windows folder this process names, not
  // in a fixed C:\Windows.
  ScopedEnv env("SystemRoot", winRoot);
  EXPECT_EQ(ToolchainDllProblems(gxx, {}),
            (Names{exe("g++") + " needs libwinpthread-1.dll, which were not found on the build PATH"}));
  writeFile(t / "extra/libwinpthread-1.dll", "x");
  EXPECT_TRUE(ToolchainDllProblems(gxx, {t / "extra"}).empty());
}

// ---- Real PE files made with the MinGW-w64 cross compiler -------------------------------

std::optional<std::string> crossCompiler() {
  if (auto p = platform::findExecutable("x86_64-w64-mingw32-g++")) return p->string();
  return std::nullopt;
}

TEST(PEDllImports, RealMinGWProgram) {
  auto cxx = crossCompiler();
  if (!cxx) GTEST_SKIP() << "x86_64-w64-mingw32-g++ not found";
  TempDir t;
  writeFile(t / "hello.cpp", "#include <iostream>\nint main() { std::cout << \"hi\\n\"; }\n");
  CompilerRun run = runLimited({*cxx, t / "hello.cpp", "-o", t / "hello.exe"}, {}, std::chrono::seconds(120));
  ASSERT_TRUE(run.Err.empty()) << run.Err << run.Output;

  auto bytes = readFileBytes(t / "hello.exe");
  ASSERT_TRUE(bytes);
  PEImports got = PEDllImports(*bytes);
  ASSERT_TRUE(got.Ok);
  // What the binutils of the same tool chain read from the file.
  if (auto objdump = platform::findExecutable("x86_64-w64-mingw32-objdump")) {
    CompilerRun dump = runLimited({objdump->string(), "-p", t / "hello.exe"}, {}, std::chrono::seconds(60));
    ASSERT_TRUE(dump.Err.empty()) << dump.Err;
    Names want;
    std::size_t at = 0;
    static constexpr std::string_view kTag = "DLL Name: ";
    while ((at = dump.Output.find(kTag, at)) != std::string::npos) {
      at += kTag.size();
      want.push_back(dump.Output.substr(at, dump.Output.find('\n', at) - at));
    }
    EXPECT_EQ(got.Names, want);
  }
  EXPECT_NE(std::ranges::find(got.Names, "libstdc++-6.dll"), got.Names.end());
  EXPECT_NE(std::ranges::find(got.Names, "KERNEL32.dll"), got.Names.end());

  // The run-time DLLs of the cross tool chain beside the program: found there.
  fs::path gccLib;
  for (const auto& e : fs::directory_iterator("/usr/lib/gcc/x86_64-w64-mingw32")) {
    if (fs::exists(e.path() / "libstdc++-6.dll")) gccLib = e.path();
  }
  writeFile(t / "sys/System32/KERNEL32.dll", "x");
  writeFile(t / "sys/System32/msvcrt.dll", "x");
  Names missing = MissingDllImports(t / "hello.exe", RuntimeDllSearchDirs(t / "hello.exe", {}, {"SystemRoot=" + (t / "sys")}));
  EXPECT_EQ(missing, (Names{"libstdc++-6.dll"}));
  if (!gccLib.empty()) {
    Names found = MissingDllImports(t / "hello.exe", RuntimeDllSearchDirs(t / "hello.exe", {gccLib.string()},
                                                                         {"SystemRoot=" + (t / "sys")}));
    EXPECT_TRUE(found.empty()) << found.front();
  }
}

}  // namespace
}  // namespace tarn::tools
