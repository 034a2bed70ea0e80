#pragma once
// Finds TODO-style markers (TODO, FIXME, XXX, HACK, NOTE by default) in
// Verilog and SystemVerilog sources, line by line: in comments only, or
// anywhere outside double-quoted strings. Also counts them per keyword and
// renders a list as a Markdown table. Reads files, never writes any.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tarn::todo {

// "TODO", "FIXME", "XXX", "HACK", "NOTE": used whenever the keyword list is empty.
const std::vector<std::string>& DefaultKeywords();

struct Options {
  std::vector<std::string> Keywords;  // empty: DefaultKeywords(); empty entries ignored
  bool CaseSensitive = false;         // else both sides compare lower-cased
  bool CommentOnly = false;           // else anywhere outside double-quoted strings
};

// One marker.
struct Item {
  std::string File;     // display path: relative to the base with "/" when inside it
  std::string Abs;      // the path as given to the scan
  int Line = 0;         // 1-based
  int Col = 0;          // 1-based byte column of the keyword's first byte
  std::string Keyword;  // as spelled in the source
  std::string Owner;    // name in parentheses right after the keyword, or empty
  std::string Text;     // rest of the line, cleaned
  bool InBlock = false; // found in a block comment (comment-only scans only)

  // "File:Line:Col".
  std::string Location() const;

  bool operator==(const Item&) const = default;
};

// Markers of one text, in line order and within a line in column order.
// `path` becomes Abs; File is `path` relative to `base` when it lies inside.
std::vector<Item> ScanText(const Options& opts, std::string_view path, std::string_view base,
                           std::string_view text);
// Reads the file and scans it; a file that cannot be read gives no items.
std::vector<Item> ScanFile(const Options& opts, const std::string& path, std::string_view base);
// All files' markers, sorted with Sort. Unreadable files contribute nothing.
std::vector<Item> ScanFiles(const Options& opts, const std::vector<std::string>& paths,
                            std::string_view base);
std::vector<Item> ScanFiles(const Options& opts, const std::vector<std::filesystem::path>& paths,
                            const std::filesystem::path& base);

// Stable sort by File (byte-wise), then Line, then Col.
void Sort(std::vector<Item>& items);
// Items whose Keyword equals `keyword` under Unicode case folding, in order;
// an empty keyword keeps every item.
std::vector<Item> FilterKeyword(const std::vector<Item>& items, std::string_view keyword);
// Number of items per upper-cased Keyword.
std::map<std::string, int> CountsByKeyword(const std::vector<Item>& items);

// "no markers found", or "3 marker(s): 2 TODO, 1 NOTE": configured keywords
// first (once each), then the other keywords found in byte order.
std::string Summary(const std::vector<Item>& items, const std::vector<std::string>& configured);
// "TODOs: 0", or "TODOs: 3 (2 TODO, 1 FIXME)" with one part per configured
// keyword that was found, in the configured order.
std::string StatusText(const std::vector<Item>& items, const std::vector<std::string>& configured);
// The list as a Markdown document with one table row per item.
std::string Markdown(const std::vector<Item>& items);

}  // namespace tarn::todo
