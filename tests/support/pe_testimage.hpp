#pragma once
// Test helper: builds small PE images byte by byte, so the readers can be
// fed exact layouts, including broken and hostile ones.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarn::tools::testimage {

inline void put16(std::string& b, std::size_t off, std::uint32_t v) {
  if (b.size() < off + 2) b.resize(off + 2, '\0');
  b[off] = static_cast<char>(v & 0xFF);
  b[off + 1] = static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(std::string& b, std::size_t off, std::uint32_t v) {
  if (b.size() < off + 4) b.resize(off + 4, '\0');
  for (int i = 0; i < 4; ++i) b[off + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline void putBytes(std::string& b, std::size_t off, const std::string& data) {
  if (b.size() < off + data.size()) b.resize(off + data.size(), '\0');
  b.replace(off, data.size(), data);
}

struct Section {
  std::uint32_t VirtualAddress = 0x1000;
  std::string Data;                           // raw bytes
  std::optional<std::uint32_t> VirtualSize;   // default: size of Data
  std::optional<std::uint32_t> RawSize;       // default: size of Data
  std::optional<std::uint32_t> RawPointer;    // default: laid out after the headers
};

struct Image {
  bool PE64 = true;
  std::uint32_t Magic = 0;  // 0 = 0x20B / 0x10B by PE64
  std::vector<Section> Sections;
  std::uint32_t DataDir[16][2] = {};  // rva, size
  std::optional<std::uint32_t> NumSections;  // default: Sections.size()

  std::string build() const {
    const std::uint32_t eLfanew = 0x80;
    const std::uint32_t optSize = PE64 ? 240 : 224;
    std::string b(0x400, '\0');
    b[0] = 'M';
    b[1] = 'Z';
    put32(b, 60, eLfanew);
    putBytes(b, eLfanew, std::string("PE\0\0", 4));
    put16(b, eLfanew + 4, PE64 ? 0x8664 : 0x14c);
    put16(b, eLfanew + 6, NumSections.value_or(static_cast<std::uint32_t>(Sections.size())));
    put16(b, eLfanew + 20, optSize);
    put16(b, eLfanew + 24, Magic ? Magic : (PE64 ? 0x20B : 0x10B));
    const std::uint32_t dd = eLfanew + (PE64 ? 136 : 120);
    put32(b, dd - 4, 16);  // NumberOfRvaAndSizes
    for (int i = 0; i < 16; ++i) {
      put32(b, dd + 8 * i, DataDir[i][0]);
      put32(b, dd + 8 * i + 4, DataDir[i][1]);
    }
    std::uint32_t table = eLfanew + 24 + optSize;
    std::uint32_t raw = 0x400;
    for (std::size_t i = 0; i < Sections.size(); ++i) {
      const Section& s = Sections[i];
      const std::uint32_t e = table + static_cast<std::uint32_t>(i) * 40;
      putBytes(b, e, ".sect" + std::to_string(i));
      const auto size = static_cast<std::uint32_t>(s.Data.size());
      put32(b, e + 8, s.VirtualSize.value_or(size));
      put32(b, e + 12, s.VirtualAddress);
      put32(b, e + 16, s.RawSize.value_or(size));
      const std::uint32_t ptr = s.RawPointer.value_or(raw);
      put32(b, e + 20, ptr);
      if (!s.RawPointer) {
        putBytes(b, ptr, s.Data);
        raw = (ptr + size + 0x1FF) & ~0x1FFu;
        if (b.size() < raw) b.resize(raw, '\0');
      }
    }
    return b;
  }
};

// An import section at `va`: descriptors (name rva, thunk rva) first, then the
// names. A name of nullopt gives a descriptor with name address 0 and a
// non-zero thunk. The table ends with an all-zero descriptor.
inline Section importSection(const std::vector<std::optional<std::string>>& names,
                             std::uint32_t va = 0x1000) {
  Section s;
  s.VirtualAddress = va;
  const std::uint32_t descBytes = static_cast<std::uint32_t>((names.size() + 1) * 20);
  std::string d(descBytes, '\0');
  std::string blob;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto off = static_cast<std::uint32_t>(i * 20);
    if (names[i]) {
      put32(d, off + 12, va + descBytes + static_cast<std::uint32_t>(blob.size()));
      blob += *names[i];
      blob += '\0';
    }
    put32(d, off + 16, 0x5000);  // first thunk: any non-zero address
  }
  s.Data = d + blob;
  return s;
}

// An image importing `names` from one section.
inline Image importImage(const std::vector<std::optional<std::string>>& names, bool pe64 = true) {
  Image img;
  img.PE64 = pe64;
  img.Sections.push_back(importSection(names));
  img.DataDir[1][0] = 0x1000;
  img.DataDir[1][1] = static_cast<std::uint32_t>((names.size() + 1) * 20);
  return img;
}

// A resource section at `va` holding one manifest (type 24, name 1) per
// language given, each with its own text.
inline Section manifestResourceSection(const std::vector<std::pair<std::uint32_t, std::string>>& langs,
                                       std::uint32_t va = 0x3000) {
  std::string r;
  // root directory: one id entry (24) -> type directory at 0x18
  put16(r, 14, 1);
  put32(r, 16, 24);
  put32(r, 20, 0x80000000u | 0x18);
  // type directory at 0x18: one id entry (1) -> name directory at 0x30
  put16(r, 0x18 + 14, 1);
  put32(r, 0x18 + 16, 1);
  put32(r, 0x18 + 20, 0x80000000u | 0x30);
  // name directory at 0x30: one entry per language -> data entries
  const std::uint32_t nameDir = 0x30;
  put16(r, nameDir + 14, static_cast<std::uint32_t>(langs.size()));
  const std::uint32_t dataEntries = nameDir + 16 + static_cast<std::uint32_t>(langs.size()) * 8;
  std::uint32_t dataAt = dataEntries + static_cast<std::uint32_t>(langs.size()) * 16;
  for (std::size_t i = 0; i < langs.size(); ++i) {
    const auto e = nameDir + 16 + static_cast<std::uint32_t>(i) * 8;
    const auto de = dataEntries + static_cast<std::uint32_t>(i) * 16;
    put32(r, e, langs[i].first);
    put32(r, e + 4, de);
    put32(r, de, va + dataAt);
    put32(r, de + 4, static_cast<std::uint32_t>(langs[i].second.size()));
    putBytes(r, dataAt, langs[i].second);
    dataAt += static_cast<std::uint32_t>(langs[i].second.size());
  }
  Section s;
  s.VirtualAddress = va;
  s.Data = r;
  return s;
}

}  // namespace tarn::tools::testimage
