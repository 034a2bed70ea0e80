// Reading and repairing the manifest of a Windows executable.
#include "core/tools/manifest.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "core/platform/platform.hpp"
#include "core/tools/pe.hpp"
#include "core/tools/verilated_mk.hpp"

namespace tarn::tools {

namespace fs = std::filesystem;

namespace {

// Resource type number of manifests at the top level of the resource tree.
constexpr std::uint32_t kRTManifest = 24;
// Name identifier under which the manifest resource is looked up.
constexpr std::uint32_t kManifestId = 1;
// In an entry's first word this bit marks a string name; in its second word it marks a
// sub-directory, and the remaining bits are an offset from the root directory.
constexpr std::uint32_t kHighBit = 0x80000000u;

// One entry of the manifest's name directory: a language id and the word that points to its data
// entry.
struct LanguageEntry {
  std::uint32_t Language = 0;
  std::uint32_t Target = 0;  // second word of the entry (data entry offset, or a sub-directory)
};

// The chosen language entry of the manifest resource (1033, else 0, else the
// first identifier entry).
std::optional<LanguageEntry> manifestLanguageEntry(std::string_view file) {
  // Walks the resource tree down from the root through type 24 and name 1 to the language entries.
  // Any missing level gives nothing.
  auto root = resourceDirOffset(file);
  if (!root) return std::nullopt;
  auto typeDir = subdirEntry(file, *root, *root, kRTManifest);
  if (!typeDir) return std::nullopt;
  auto nameDir = subdirEntry(file, *root, *typeDir, kManifestId);
  // A directory header is 16 bytes, with the counts of named and numbered entries at +12 and +14.
  // Their sum is taken in 64 bits and covers every entry after the header.
  if (!nameDir || !fits(file, *nameDir, 16)) return std::nullopt;
  const std::uint64_t count =
      std::uint64_t{*readU16(file, *nameDir + 12)} + *readU16(file, *nameDir + 14);
  std::optional<LanguageEntry> first, neutral;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t e = *nameDir + 16 + i * 8;
    // A count larger than the file allows stops the walk at the end of the bytes instead of
    // reading past them.
    if (!fits(file, e, 8)) break;
    const std::uint32_t id = *readU32(file, e);
    if (id & kHighBit) continue;
    LanguageEntry le{id, *readU32(file, e + 4)};
    // 1033 returns at once. Otherwise the first 0 and the first numbered entry are remembered, so
    // {2052, 0} gives 0 and {2052, 1031} gives 2052.
    if (id == 1033) return le;
    if (id == 0 && !neutral) neutral = le;
    if (!first) first = le;
  }
  if (neutral) return neutral;
  return first;
}

}  // namespace

unsigned SystemActiveCodePage() { return platform::activeCodePage(); }

// Any value counts, so a manifest naming "Legacy" is left unchanged by the merge and by the
// rewrite.
bool HasUTF8CodePage(std::string_view text) { return text.find("activeCodePage") != std::string_view::npos; }

std::optional<std::uint64_t> resourceDirOffset(std::string_view file) {
  PEHeaderFacts h = peHeaders(file);
  if (!h.Ok) return std::nullopt;
  // The resource table is data directory 2; each directory entry is an 8-byte RVA and size pair,
  // hence +16 and +20.
  auto rva = readU32(file, h.DataDirOff + 16);
  auto size = readU32(file, h.DataDirOff + 20);
  // A zero RVA or size means the image has no resources.
  if (!rva || !size || *rva == 0 || *size == 0) return std::nullopt;
  auto off = rvaToOffset(file, h, *rva);
  if (!off || !fits(file, *off, 16)) return std::nullopt;
  return off;
}

std::optional<std::uint64_t> subdirEntry(std::string_view file, std::uint64_t rootOff,
                                         std::uint64_t dirOff, std::uint32_t id) {
  if (!fits(file, dirOff, 16)) return std::nullopt;
  const std::uint64_t count = std::uint64_t{*readU16(file, dirOff + 12)} + *readU16(file, dirOff + 14);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t e = dirOff + 16 + i * 8;
    if (!fits(file, e, 8)) break;
    const std::uint32_t name = *readU32(file, e);
    // Only numbered entries with the exact id match; a string-named entry whose low bits equal the
    // id is skipped.
    if ((name & kHighBit) || name != id) continue;
    const std::uint32_t target = *readU32(file, e + 4);
    // A matching entry that points to data instead of a sub-directory ends the search with
    // nothing.
    if (!(target & kHighBit)) return std::nullopt;
    // The offset is relative to the root resource directory, not to the directory being searched.
    return rootOff + (target & ~kHighBit);
  }
  return std::nullopt;
}

std::optional<std::uint32_t> FindManifestLanguage(std::string_view file) {
  auto le = manifestLanguageEntry(file);
  if (!le) return std::nullopt;
  return le->Language;
}

std::optional<std::string> manifestResourceData(std::string_view file) {
  auto le = manifestLanguageEntry(file);
  // A target with the high bit set would be another directory level, not a data entry.
  if (!le || (le->Target & kHighBit)) return std::nullopt;
  auto root = resourceDirOffset(file);
  // root is present here, because manifestLanguageEntry already found it in the same bytes.
  const std::uint64_t entry = *root + le->Target;
  // A data entry holds the RVA of the bytes at +0 and their size at +4.
  auto rva = readU32(file, entry);
  auto size = readU32(file, entry + 4);
  if (!rva || !size) return std::nullopt;
  PEHeaderFacts h = peHeaders(file);
  auto off = rvaToOffset(file, h, *rva);
  // A size that runs past the end of the file gives nothing, so ExtractManifestText falls back to
  // the scan.
  if (!off || !fits(file, *off, *size)) return std::nullopt;
  std::string_view data = file.substr(*off, *size);
  while (!data.empty() && data.back() == '\0') data.remove_suffix(1);
  return std::string(data);
}

std::optional<std::string> scanManifestText(std::string_view file) {
  // The match also takes "<assemblyIdentity", so a text that starts there counts as well.
  const std::size_t start = file.find("<assembly");
  if (start == std::string_view::npos) return std::nullopt;
  static constexpr std::string_view kEnd = "</assembly>";
  // The search for the end starts at the opening tag, so a closing tag before it is ignored.
  const std::size_t end = file.find(kEnd, start);
  if (end == std::string_view::npos) return std::nullopt;
  // The closing tag itself is included in the result.
  return std::string(file.substr(start, end + kEnd.size() - start));
}

std::optional<std::string> ExtractManifestText(std::string_view file) {
  // The resource is the manifest Windows uses; a scan of the whole file could
  // hit a manifest-like text in the program's data first.
  if (auto res = manifestResourceData(file)) return res;
  return scanManifestText(file);
}

std::string_view UTF8ApplicationBlock() {
  // Indented to sit inside <assembly> and ending in a newline, so that a closing tag placed after
  // it starts on its own line.
  static constexpr std::string_view kBlock =
      "  <application xmlns=\"urn:schemas-microsoft-com:asm.v3\">\n"
      "    <windowsSettings>\n"
      "      <activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">UTF-8</activeCodePage>\n"
      "    </windowsSettings>\n"
      "  </application>\n";
  return kBlock;
}

namespace {
constexpr std::string_view kXMLDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
}

std::string_view DefaultManifest() {
  // Built once on first use; the returned view refers to this static string and stays valid.
  static const std::string kDefault = std::string(kXMLDecl) +
      "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n"
      "  <assemblyIdentity type=\"win32\" name=\"slang\" version=\"1.0.0.0\" processorArchitecture=\"amd64\"/>\n"
      "  <trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\">\n"
      "    <security>\n"
      "      <requestedPrivileges>\n"
      "        <requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>\n"
      "      </requestedPrivileges>\n"
      "    </security>\n"
      "  </trustInfo>\n" +
      std::string(UTF8ApplicationBlock()) + "</assembly>\n";
  return kDefault;
}

std::string MergeUTF8Manifest(std::string_view manifest) {
  // An empty text and a text of only white space both get the full default manifest.
  const bool blank = manifest.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
  if (blank) return std::string(DefaultManifest());
  if (HasUTF8CodePage(manifest)) return std::string(manifest);
  // The last closing tag is used, so one inside an earlier comment is passed over; the block goes
  // just before the real end.
  const std::size_t close = manifest.rfind("</assembly>");
  if (close == std::string_view::npos) return std::string(DefaultManifest());
  std::string out = std::string(manifest.substr(0, close)) + std::string(UTF8ApplicationBlock()) +
                    std::string(manifest.substr(close));
  // Any "<?xml" anywhere counts as an existing declaration, and that declaration is kept.
  if (out.find("<?xml") == std::string::npos) out = std::string(kXMLDecl) + out;
  return out;
}

Expected<std::string> FixUTF8Manifest(const std::string& path) {
  auto bytes = readFileBytes(path);
  if (!bytes) return fail(wrapf(bytes.error(), "read {}", path));
  // Files shorter than 64 bytes or not starting with "MZ" are refused before anything is parsed or
  // written.
  if (bytes->size() < 64 || !bytes->starts_with("MZ")) {
    return failf("{} does not look like a Windows executable", path);
  }
  const std::optional<std::string> found = ExtractManifestText(*bytes);
  // An existing code page means no backup and no write.
  if (found && HasUTF8CodePage(*found)) {
    return path + ": manifest already requests the UTF-8 code page (nothing to do)";
  }
  // A file with no manifest text gets the default manifest.
  const std::string merged = MergeUTF8Manifest(found.value_or(""));
  // The language is used only in messages and the report; it is 0 when the file has no manifest
  // resource.
  const std::uint32_t lang = FindManifestLanguage(*bytes).value_or(0);

  // Without the system's resource update nothing could be written after the
  // backup, so refuse before touching anything.
  if constexpr (!platform::kWindows) {
    return failf("{}: not supported on this system", path);
  }
  const std::string backup = path + ".orig";
  // The original bytes are saved under ".orig" before the resource update; a failed backup stops
  // before the executable is touched.
  if (auto b = writeBackupOnce(backup, *bytes); !b) return fail(b.error());
  if (auto u = platform::updateManifestResource(path, merged); !u) {
    return fail(wrapf(u.error(), "rewrite the manifest resource of {} (language {})", path, lang));
  }
  // The file is read again and its manifest extracted again, so an update that reports success but
  // leaves no activeCodePage still counts as a failure.
  auto after = readFileBytes(path);
  if (!after) return fail(wrapf(after.error(), "verify {}", path));
  auto now = ExtractManifestText(*after);
  if (!now || !HasUTF8CodePage(*now)) return failf("manifest resource was not updated in {}", path);
  std::string report = fmt::format(
      "{}: manifest rewritten (resource id 1, language {})\n  was : {} bytes, had activeCodePage: no\n"
      "  now : {} bytes, activeCodePage UTF-8\n  backup: {}",
      path, lang, bytes->size(), after->size(), backup);
  // Tells the user that the default template replaced a manifest that was never found.
  if (!found) {
    report += "\n  note: no manifest text was found in the original file; the default template was used";
  }
  return report;
}

}  // namespace tarn::tools
