// Reading the imports of Windows executables and the run-time DLL checks.
#include "core/tools/pe.hpp"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "core/platform/platform.hpp"
#include "core/tools/env.hpp"
#include "core/textutil/textutil.hpp"

namespace tarn::tools {

namespace fs = std::filesystem;

namespace {

// Caps how many 20-byte import descriptors are read, so a table with no terminating descriptor
// still stops; with 4100 descriptors only the first 4096 names come back.
constexpr std::uint32_t kMaxDescriptors = 4096;
// Longest DLL name taken from the image: a name with no zero byte within 260 bytes is cut at 260.
constexpr std::uint64_t kMaxDllName = 260;

std::string joinPath(const std::string& dir, std::string_view name) {
  return (fs::path(dir) / fs::path(name)).string();
}


std::string exeName(std::string_view stem) {
  return std::string(stem) + std::string(platform::exeSuffix());
}

// Entries of a folder matching a one-level "*", sorted by name as a wildcard
// expansion gives them; nothing when the folder cannot be listed.
std::vector<fs::path> sortedEntries(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return out;
  for (const auto& e : it) out.push_back(e.path());
  // Compares filename strings byte by byte, so version folders such as "12.1.0" come before
  // "13.2.0".
  std::ranges::sort(out, [](const fs::path& a, const fs::path& b) {
    return a.filename().string() < b.filename().string();
  });
  return out;
}

// The existing files among the given names in each folder of the list.
void appendExisting(std::vector<std::string>& out, const fs::path& dir,
                    std::initializer_list<std::string_view> stems) {
  for (auto stem : stems) {
    fs::path p = dir / exeName(stem);
    if (fileExists(p)) out.push_back(p.string());
  }
}

// The program's imports, API-set names left out; nothing for a file that
// cannot be read or parsed.
std::vector<std::string> realImports(const std::string& program) {
  auto bytes = readFileBytes(program);
  if (!bytes) return {};
  PEImports imp = PEDllImports(*bytes);
  if (!imp.Ok) return {};
  std::vector<std::string> out;
  for (auto& n : imp.Names) {
    if (!isVirtualDllName(n)) out.push_back(std::move(n));
  }
  return out;
}

}  // namespace

bool fits(std::string_view b, std::uint64_t off, std::uint64_t len) {
  const std::uint64_t size = b.size();
  // Checks off against size first and then compares len with size - off, so no off + len sum is
  // formed that could wrap. With size 100, off 98 and len 4, 4 <= 2 fails.
  return off <= size && len <= size - off;
}

std::optional<std::uint32_t> readU16(std::string_view b, std::uint64_t off) {
  if (!fits(b, off, 2)) return std::nullopt;
  auto at = [&](std::uint64_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(b[off + i])); };
  // Little-endian: bytes 0x4D 0x5A give 0x5A4D.
  return at(0) | (at(1) << 8);
}

std::optional<std::uint32_t> readU32(std::string_view b, std::uint64_t off) {
  if (!fits(b, off, 4)) return std::nullopt;
  auto at = [&](std::uint64_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(b[off + i])); };
  return at(0) | (at(1) << 8) | (at(2) << 16) | (at(3) << 24);
}

PEHeaderFacts peHeaders(std::string_view image) {
  PEHeaderFacts h;
  if (image.size() < 64) return h;
  // The image has at least 64 bytes here, so the read of e_lfanew at 60 cannot fail; the offset it
  // gives is checked against the image on the next line.
  const std::uint64_t peOff = *readU32(image, 60);
  if (!fits(image, peOff, 24)) return h;
  // Compares the signature with an explicit length of 4 so that the two zero bytes count.
  if (image.substr(peOff, 4) != std::string_view("PE\0\0", 4)) return h;
  // Both file-header reads lie inside the 24 bytes checked above, so dereferencing is safe; the
  // magic at +24 lies outside that range and is checked on its own.
  h.NumSections = *readU16(image, peOff + 6);
  h.OptHeaderSize = *readU16(image, peOff + 20);
  auto magic = readU16(image, peOff + 24);
  if (!magic) return h;
  h.OptHeaderOff = peOff + 24;
  // 0x10B marks PE32 and 0x20B PE32+. Their data directories start 96 or 112 bytes into the
  // optional header, which begins at peOff + 24.
  if (*magic == 0x10B) {
    h.DataDirOff = peOff + 120;
  } else if (*magic == 0x20B) {
    h.DataDirOff = peOff + 136;
  } else {
    return h;
  }
  // 16 bytes cover the first two directory entries. The import entry's address at +8 is later read
  // without another check.
  if (!fits(image, h.DataDirOff, 16)) return h;
  // The section table follows the optional header at its declared size. That size is not checked
  // here; rvaToOffset checks each 40-byte entry before reading it.
  h.SectionTableOff = peOff + 24 + h.OptHeaderSize;
  h.Ok = true;
  return h;
}

std::optional<std::uint64_t> rvaToOffset(std::string_view image, const PEHeaderFacts& h,
                                         std::uint64_t rva) {
  // An address of 0 means the table or name is absent.
  if (rva == 0) return std::nullopt;
  for (std::uint64_t i = 0; i < h.NumSections; ++i) {
    // Section headers are 40 bytes each: virtual size at 8, virtual address at 12, raw size at 16
    // and raw pointer at 20. Counting past the file's end stops at the first entry that does not
    // fit.
    const std::uint64_t entry = h.SectionTableOff + i * 40;
    if (!fits(image, entry, 40)) break;
    const std::uint64_t vsize = *readU32(image, entry + 8);
    const std::uint64_t vaddr = *readU32(image, entry + 12);
    const std::uint64_t rawSize = *readU32(image, entry + 16);
    const std::uint64_t rawPtr = *readU32(image, entry + 20);
    // The larger of the two sizes decides whether the address falls in the section. All sums are
    // 64-bit, so 0xFFFFF000 + 0xFFFFFFFF does not wrap to a small value.
    const std::uint64_t span = std::max(vsize, rawSize);
    if (vaddr <= rva && rva < vaddr + span) {
      const std::uint64_t off = rva - vaddr + rawPtr;
      // Requiring off < size guarantees at least one readable byte at the result, which the name
      // slicing in PEDllImports relies on.
      if (off >= image.size()) return std::nullopt;
      return off;
    }
  }
  return std::nullopt;
}

PEImports PEDllImports(std::string_view image) {
  PEImports out;
  PEHeaderFacts h = peHeaders(image);
  if (!h.Ok) return out;
  // Second data directory entry: the import table's address. Covered by the 16-byte check in
  // peHeaders.
  const std::uint64_t importRva = *readU32(image, h.DataDirOff + 8);
  if (importRva == 0) {
    out.Ok = true;
    return out;
  }
  auto tableOff = rvaToOffset(image, h, importRva);
  if (!tableOff) return out;
  for (std::uint32_t i = 0; i < kMaxDescriptors; ++i) {
    // Descriptors are 20 bytes with the name address at 12 and the first-thunk address at 16. The
    // loop stops at the first descriptor that does not fit, keeping the names gathered so far.
    const std::uint64_t d = *tableOff + std::uint64_t{i} * 20;
    if (!fits(image, d, 20)) break;
    const std::uint32_t nameRva = *readU32(image, d + 12);
    const std::uint32_t thunkRva = *readU32(image, d + 16);
    // Only these two fields decide the end of the table. A descriptor with a thunk but no name is
    // skipped instead.
    if (nameRva == 0 && thunkRva == 0) break;
    if (nameRva == 0) continue;
    auto nameOff = rvaToOffset(image, h, nameRva);
    if (!nameOff) continue;
    // nameOff is below the image size, so the subtraction cannot underflow. A name that reaches
    // the end of the file is cut there, for example after 10 bytes.
    const std::uint64_t avail = std::min<std::uint64_t>(image.size() - *nameOff, kMaxDllName);
    std::string_view name = image.substr(*nameOff, avail);
    if (auto z = name.find('\0'); z != std::string_view::npos) name = name.substr(0, z);
    if (name.empty()) continue;
    out.Names.emplace_back(name);
  }
  out.Ok = true;
  return out;
}

bool isVirtualDllName(std::string_view name) {
  const std::string l = textutil::ToLowerASCII(name);
  // Case-insensitive prefix test: "Api-Ms-Win-x.dll" is virtual, while "libapi-ms-win-x.dll" is
  // not.
  return l.starts_with("api-ms-win-") || l.starts_with("ext-ms-win-");
}

bool dllInDirs(const std::string& dll, const std::vector<std::string>& dirs) {
  return std::ranges::any_of(dirs, [&](const std::string& d) {
    // Empty folders are skipped so that joining cannot turn a bare DLL name into a path relative
    // to the current folder.
    return !d.empty() && fileExists(joinPath(d, dll));
  });
}

std::vector<std::string> MissingDllImports(const std::string& program,
                                           const std::vector<std::string>& dirs) {
  std::vector<std::string> out;
  // A program that cannot be read or parsed has no imports, so nothing is reported missing.
  for (auto& n : realImports(program)) {
    if (!dllInDirs(n, dirs)) out.push_back(std::move(n));
  }
  return out;
}

namespace {

// The Windows folder named by a SystemRoot value; the fixed default only where
// there is a Windows folder to default to.
std::string windowsFolder(std::optional<std::string> systemRoot) {
  // An empty SystemRoot counts as unset.
  if (systemRoot && !systemRoot->empty()) return *systemRoot;
  return platform::kWindows ? std::string("C:\\Windows") : std::string();
}

}  // namespace

std::string SystemDirectory() {
  std::string win = windowsFolder(platform::getEnv("SystemRoot"));
  if (win.empty()) return {};
  return joinPath(win, "System32");
}

std::vector<std::string> RuntimeDllSearchDirs(const std::string& program,
                                              const std::vector<std::string>& extraDirs,
                                              const std::vector<std::string>& env) {
  std::vector<std::string> cand;
  // A bare file name has an empty parent, which is dropped below.
  cand.push_back(fs::path(program).parent_path().string());
  // SystemRoot is looked up the Windows way (any case) whatever system reads
  // the list: it names a Windows folder.
  std::string win = windowsFolder(LookupEnv(env, "SystemRoot", true));
  if (!win.empty()) {
    cand.push_back(joinPath(win, "System32"));
    cand.push_back(win);
  }
  std::error_code ec;
  // A current folder that cannot be determined is left out rather than failing the whole list.
  fs::path cwd = fs::current_path(ec);
  if (!ec) cand.push_back(cwd.string());
  cand.insert(cand.end(), extraDirs.begin(), extraDirs.end());

  std::vector<std::string> out;
  std::set<std::string> seen;
  for (auto& d : cand) {
    if (d.empty() || d == ".") continue;
    // Deduplicates on the platform's path key; the first occurrence keeps its place in the search
    // order.
    if (!seen.insert(platform::pathKey(d)).second) continue;
    out.push_back(std::move(d));
  }
  return out;
}

std::vector<std::string> DllImportOrigins(const std::string& program,
                                          const std::vector<std::string>& extraDirs,
                                          const std::vector<std::string>& env) {
  std::vector<std::string> imports = realImports(program);
  // Returns early so the search folders are not computed for a program with nothing to look up.
  if (imports.empty()) return {};
  const std::vector<std::string> dirs = RuntimeDllSearchDirs(program, extraDirs, env);
  const std::string b = platform::baseName(program);
  std::vector<std::string> out;
  for (const auto& dll : imports) {
    std::vector<std::string> found;
    // Folders come in search order, so found[0] is the copy that would load; the others are listed
    // as also present.
    for (const auto& d : dirs) {
      std::string p = joinPath(d, dll);
      if (fileExists(p)) found.push_back(std::move(p));
    }
    if (found.empty()) {
      out.push_back(fmt::format("{} imports {}: not found on the search path", b, dll));
    } else if (found.size() == 1) {
      out.push_back(fmt::format("{} imports {} from {}", b, dll, found[0]));
    } else {
      std::string others;
      for (std::size_t i = 1; i < found.size(); ++i) {
        if (i > 1) others += ", ";
        others += found[i];
      }
      out.push_back(fmt::format("{} imports {} from {} (also present: {})", b, dll, found[0], others));
    }
  }
  return out;
}

std::vector<std::string> CompilerChildren(const std::string& compiler) {
  std::vector<std::string> out;
  if (compiler.empty()) return out;
  if (fileExists(compiler)) out.push_back(compiler);
  const fs::path binDir = fs::path(compiler).parent_path();
  // Companions come in a fixed order: the compiler, then as, ld, ar and objcopy beside it, then
  // the same names in <root>/<target>/bin for each entry of lib/gcc.
  appendExisting(out, binDir, {"as", "ld", "ar", "objcopy"});
  const fs::path root = binDir.parent_path();
  const fs::path gccDir = root / "lib" / "gcc";
  const std::vector<fs::path> targets = sortedEntries(gccDir);
  for (const auto& t : targets) {
    appendExisting(out, root / t.filename() / "bin", {"as", "ld", "ar", "objcopy"});
  }
  // Stems form the outer loop, so every version's collect2 is listed before any cc1plus, each
  // ordered by target and then version name.
  for (std::string_view stem : {"collect2", "cc1plus"}) {
    for (const auto& t : targets) {
      for (const auto& v : sortedEntries(t)) {
        fs::path p = v / exeName(stem);
        if (fileExists(p)) out.push_back(p.string());
      }
    }
  }
  return out;
}

std::vector<std::string> ToolchainDllProblems(const std::string& compiler,
                                              const std::vector<std::string>& extraDirs) {
  // The Windows folders follow this process's SystemRoot, like the loader.
  const std::vector<std::string> env = platform::currentEnvironment();
  std::vector<std::string> out;
  for (const auto& prog : CompilerChildren(compiler)) {
    std::vector<std::string> missing =
        MissingDllImports(prog, RuntimeDllSearchDirs(prog, extraDirs, env));
    if (missing.empty()) continue;
    std::string names;
    for (std::size_t i = 0; i < missing.size(); ++i) {
      if (i) names += ", ";
      names += missing[i];
    }
    // All missing names of one program share a single comma-separated line.
    out.push_back(fmt::format("{} needs {}, which were not found on the build PATH", platform::baseName(prog),
                              names));
  }
  return out;
}

std::vector<std::string> ShadowedToolchainDlls(const std::string& compiler,
                                               const std::vector<std::string>& extraDirs,
                                               const std::string& systemDir) {
  std::vector<std::string> out;
  // With no system folder there is nothing that could shadow, as SystemDirectory gives off
  // Windows.
  if (systemDir.empty()) return out;
  for (const auto& prog : CompilerChildren(compiler)) {
    std::vector<std::string> own;
    // Tool chain folders: the program's own folder, then the extra folders.
    own.push_back(fs::path(prog).parent_path().string());
    own.insert(own.end(), extraDirs.begin(), extraDirs.end());
    for (const auto& dll : realImports(prog)) {
      const std::string sysCopy = joinPath(systemDir, dll);
      // Only DLLs that exist in the system folder can shadow a tool chain copy.
      if (!fileExists(sysCopy)) continue;
      for (const auto& d : own) {
        if (d.empty()) continue;
        std::string mine = joinPath(d, dll);
        if (!fileExists(mine)) continue;
        // A tool chain kept in the system folder itself has no second copy.
        if (platform::samePath(mine, sysCopy)) break;
        // Reports the first tool chain folder holding a copy; the break keeps it to one line per
        // DLL and program.
        out.push_back(fmt::format("{} loads {} instead of the copy that came with it ({})",
                                  platform::baseName(prog), sysCopy, mine));
        break;
      }
    }
  }
  return out;
}

Expected<std::string> readFileBytes(const std::string& path) {
  auto data = platform::readFile(path);
  // Callers name the file themselves: only the system's reason is passed on.
  if (!data) return fail(data.error().cause ? systemError(data.error().cause) : data.error());
  return data;
}

}  // namespace tarn::tools
