/*
 * Pure string rules behind the editor page, with no shared state, so each function may be called
 * alone and in any order. ModeFromName maps the extension of a name's last element to a mode text.
 * EscapeJS and EscapeHTML make file text and names fit their places in the page, and FillPage
 * applies both while filling the template in a single scan. Title, SaveAsTarget and FileArgument
 * shape the window title, the Save-as path and the file taken from the command line. IsValidUtf8
 * and TooLargeText serve the byte check and the size message.
 */
#include "quillpad/text.hpp"

#include <array>
#include <cstdint>
#include <utility>

namespace quill {

namespace {

// Only 'A'-'Z' are folded. Bytes of multi-byte UTF-8 sequences are never in that range, so they
// pass through unchanged and a non-ASCII extension matches no table entry.
std::string lowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::string_view ModeFromName(std::string_view name) {
  const auto slash = name.rfind('/');
  // Only the last path element counts: for "/work/src.v/Makefile" base is "Makefile", which has no
  // dot and so gets plain text.
  const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const auto dot = base.rfind('.');
  if (dot == std::string_view::npos) return kModePlain;
  // ext keeps its dot, so "archive.v.bak" gives ".bak", a name that is only ".v" gives ".v", and
  // "trailing." gives ".", which matches no entry.
  const std::string ext = lowerASCII(base.substr(dot));
  // Entries are compared whole, after folding. A new extension needs a row here and a matching
  // change to the array size of 8.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> table{{
      {".v", kModeVerilog},
      {".sv", kModeVerilog},
      {".vh", kModeVerilog},
      {".svh", kModeVerilog},
      {".py", kModePython},
      {".pyw", kModePython},
      {".tcl", kModeTcl},
      {".tk", kModeTcl},
  }};
  for (const auto& [e, mode] : table) {
    if (ext == e) return mode;
  }
  return kModePlain;
}

std::string EscapeJS(std::string_view text) {
  std::string out;
  // Reserves one sixteenth extra plus 16 for escapes; 160 input bytes reserve 186. More escapes
  // than that only make the string grow.
  out.reserve(text.size() + text.size() / 16 + 16);
  // Escapes go into a separate output and the input is read once, so a backslash that was just
  // inserted is never escaped a second time.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '`':
        out += "\\`";
        break;
      case '$':
        // "$" is escaped only when "{" follows, because only "${" opens a substitution. In "$${"
        // the first "$" is followed by "$" and stays, giving "$\${".
        out += (i + 1 < text.size() && text[i + 1] == '{') ? "\\$" : "$";
        break;
      case '<':
        out += "\\u003c";
        break;
      case '\0':
        out += "\\u0000";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string EscapeHTML(std::string_view text) {
  std::string out;
  // Reserves just the input size; a name that holds any of the three characters grows past it.
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string FillPage(std::string_view tmpl, const PageFields& fields) {
  // Both escapes are applied once, before the scan, so each slot already holds its final text. The
  // mode goes in as given.
  const std::string content = EscapeJS(fields.content);
  const std::string filename = EscapeHTML(fields.filename);
  const std::array<std::pair<std::string_view, std::string_view>, 3> slots{{
      {"{{CONTENT}}", content},
      {"{{MODE}}", fields.mode},
      {"{{FILENAME}}", filename},
  }};
  std::string out;
  out.reserve(tmpl.size() + content.size() + filename.size());
  std::size_t pos = 0;
  // Each turn copies the template up to the next "{{" and then either inserts a slot's value and
  // skips past its name, or emits one "{" and resumes one byte later. Inserted values go only to
  // out and are never searched again.
  while (pos < tmpl.size()) {
    const auto open = tmpl.find("{{", pos);
    // When no "{{" remains, the loop stops and the rest of the template is appended after it.
    if (open == std::string_view::npos) break;
    out.append(tmpl, pos, open - pos);
    bool filled = false;
    for (const auto& [name, value] : slots) {
      // substr clips at the end of the template, so a "{{" near the end compares shorter than any
      // name and never matches.
      if (tmpl.substr(open, name.size()) == name) {
        out += value;
        pos = open + name.size();
        filled = true;
        break;
      }
    }
    if (!filled) {
      // One brace only: "{{{MODE}}" still holds a placeholder.
      out += '{';
      pos = open + 1;
    }
  }
  // This also covers a template with no placeholder: pos stays 0 and the whole template is copied.
  if (pos < tmpl.size()) out.append(tmpl, pos);
  return out;
}

std::string Title(std::string_view name, bool modified) {
  std::string out(kProductName);
  out += " - ";
  out += name.empty() ? std::string_view("Untitled") : name;
  if (modified) out += " *";
  return out;
}

std::filesystem::path SaveAsTarget(std::string_view name, const std::filesystem::path& currentPath,
                                   const std::filesystem::path& workingDir) {
  const std::filesystem::path p{std::string(name)};
  // No lexical clean-up: "link/../x" must mean what the file system says.
  if (name.starts_with('/')) return p;
  // A relative name goes into the current file's folder: "b.v" with current "/proj/rtl/a.v" gives
  // "/proj/rtl/b.v". While the editor is untitled, it goes into workingDir.
  const std::filesystem::path base = currentPath.empty() ? workingDir : currentPath.parent_path();
  return base / p;
}

std::optional<std::string> FileArgument(std::span<const std::string> args) {
  for (const auto& a : args) {
    // Only a leading "-" marks an option, so "-" on its own is passed over and an empty string
    // counts as a file name.
    if (!a.starts_with('-')) return a;
  }
  return std::nullopt;
}

bool IsValidUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    // Bounds of the second byte exclude overlong forms, surrogates and
    // code points past U+10FFFF.
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    // Lead bytes 0xC0 and 0xC1 could only begin overlong two-byte forms, so they fall to the else
    // branch. So do stray continuation bytes 0x80-0xBF and the lead bytes 0xF5-0xFF.
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    // n - i counts the remaining bytes, lead byte included, so a sequence cut off at the end fails
    // before any byte past n is read.
    if (n - i < len) return false;
    // Example: "\xF4\x90\x80\x80" has hi at 0x8F, and its second byte 0x90 is above that, so it is
    // rejected.
    if (p[i + 1] < lo || p[i + 1] > hi) return false;
    // Third and fourth bytes need only be continuation bytes in 0x80-0xBF.
    for (std::size_t k = 2; k < len; ++k) {
      if (p[i + k] < 0x80 || p[i + k] > 0xBF) return false;
    }
    i += len;
  }
  return true;
}

std::string TooLargeText(std::string_view name, std::uint64_t bytes) {
  const std::uint64_t mib = 1024 * 1024;
  // The size is rounded up to whole MiB, so kMaxFileBytes + 1 bytes reads "65 MiB" while the limit
  // prints as 64.
  return std::string(name) + " is too large to edit here (" + std::to_string((bytes + mib - 1) / mib) +
         " MiB; the editor opens files of up to " + std::to_string(kMaxFileBytes / mib) + " MiB).";
}

}  // namespace quill
