/*
 * Turns paths and file names into what the window shows and creates: a path relative to the
 * working folder, parent folders and roots, drive letters and their place in a drive list, and a
 * legal module name with starter text for a new file. Folder logic goes through
 * app::cleanLexically and std::filesystem's lexical calls, so no function here needs the paths to
 * exist, except getDriveFromPath, which may resolve against the current directory.
 */
#include "tarnwick/ui/paths.hpp"

#include <cctype>
#include <filesystem>

#include "core/syntax/syntax.hpp"
#include "core/textutil/textutil.hpp"
#include "tarnwick/app/app.hpp"

namespace tarn::ui {

namespace fs = std::filesystem;

std::string displayPath(const std::string& folder, const std::string& path) {
  fs::path p(path);
  // With folder "/w", "src/a.v" gives "src/a.v", while "/other/b.v" becomes "../other/b.v" and so
  // is returned unchanged.
  if (p.is_relative()) p = fs::path(folder) / p;
  const fs::path rel = p.lexically_normal().lexically_relative(fs::path(folder).lexically_normal());
  // Only a first element of exactly ".." leaves the folder; "..foo.v" is a
  // file inside it.
  if (rel.empty() || *rel.begin() == "..") return path;
  return fs::path(rel).make_preferred().string();
}

std::string joinTypedName(const std::string& folder, const std::string& name) {
  // relative_path drops any root, so a typed "/x.v" lands inside the folder as "folder/x.v".
  return (fs::path(folder) / fs::path(name).relative_path()).string();
}

// The parent of a root is that root again, which isFileSystemRoot relies on.
std::string parentFolder(const std::string& dir) { return app::cleanLexically(dir + "/.."); }

bool isFileSystemRoot(const std::string& dir) {
  const std::string cleaned = app::cleanLexically(dir);
  return !cleaned.empty() && parentFolder(cleaned) == cleaned;
}

std::string getDriveFromPath(const std::string& path) {
  auto drive = [](std::string_view p) -> std::string {
    // Only an ASCII letter followed by ':' counts, upper-cased: "c:\src" gives "C:".
    if (p.size() < 2 || p[1] != ':' || std::isalpha(static_cast<unsigned char>(p[0])) == 0) return "";
    return {static_cast<char>(std::toupper(static_cast<unsigned char>(p[0]))), ':'};
  };
  if (std::string d = drive(path); !d.empty()) return d;
  std::error_code ec;
  // A relative path is resolved against the current directory; a result with no drive letter gives
  // "".
  const fs::path abs = fs::absolute(path, ec);
  if (ec) return "";
  return drive(abs.string());
}

int driveIndexFor(const std::vector<std::string>& drives, const std::string& dir) {
  const std::string want = getDriveFromPath(dir);
  if (want.empty()) return -1;
  for (std::size_t i = 0; i < drives.size(); ++i) {
    // Compared case-insensitively; a path with no drive, or a drive not in the list, gives -1.
    if (textutil::ToLowerASCII(drives[i]) == textutil::ToLowerASCII(want)) return static_cast<int>(i);
  }
  return -1;
}

std::string moduleNameFor(std::string_view fileName) {
  const auto dot = fileName.rfind('.');
  const std::string_view stem = dot == std::string_view::npos ? fileName : fileName.substr(0, dot);
  std::string out;
  std::size_t i = 0;
  while (i < stem.size()) {
    // One decoded character of any byte width becomes one output character, so "fü.v" gives "f_".
    const syntax::Decoded d = syntax::DecodeAt(stem, i);
    const char32_t r = d.Rune;
    const bool word = (r >= U'a' && r <= U'z') || (r >= U'A' && r <= U'Z') || (r >= U'0' && r <= U'9') || r == U'_' ||
                      (r == U'$' && !out.empty());
    out += word ? static_cast<char>(r) : '_';
    i += d.Width;
  }
  // An empty stem, as from ".v", still yields a usable name.
  if (out.empty()) return "_";
  // "4bit_adder.v" gives "_4bit_adder".
  if (std::isdigit(static_cast<unsigned char>(out.front())) != 0) out.insert(out.begin(), '_');
  // A reserved word cannot name a module ("design.v", the name proposed for
  // a new file, would give "module design", which no compiler accepts); the
  // tokenizer knows every keyword and type word as one span over the name.
  const std::vector<syntax::Span> spans = syntax::Spans(out);
  if (spans.size() == 1 && spans[0].Start == 0 && spans[0].End == static_cast<int>(out.size()) &&
      (spans[0].Kind == syntax::KindKeyword || spans[0].Kind == syntax::KindType)) {
    out += '_';
  }
  return out;
}

std::string newFileText(std::string_view fileName, std::string_view moduleName) {
  std::string s = "// ";
  s += fileName;
  s += "\n// Created with Tarnwick\n\nmodule ";
  s += moduleName;
  s += " (\n);\n\nendmodule\n";
  return s;
}

}  // namespace tarn::ui
