#include "core/todo/todo.hpp"

#include <algorithm>
#include <cstdio>
#include <set>

#ifndef _WIN32
#include <clocale>
#include <locale.h>
#endif
#include <cwctype>

#include <fmt/format.h>
#include <re2/re2.h>

#include "core/textutil/textutil.hpp"

namespace tarn::todo {

namespace fs = std::filesystem;

namespace {

// An owner in parentheses right after the keyword, with an optional colon:
// "TODO(alice): fix" -> owner "alice", text "fix". Group 1 is the owner.
const RE2& ownerPattern() {
  static const RE2 re(R"(^\s*\(\s*([^)]*?)\s*\)\s*:?\s*)");
  return re;
}

// One searchable range of a line: byte offsets, end exclusive.
struct span {
  std::size_t start;
  std::size_t end;
  bool inBlock;
};

struct keywordHit {
  int col;                  // 1-based byte column in the line
  std::string_view keyword; // the matched bytes of the line
};

// ---- Unicode case mapping (simple, one code point to one) ------------------

#ifndef _WIN32
locale_t utf8Locale() {
  static const locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    if (l == locale_t{}) l = newlocale(LC_CTYPE_MASK, "C.utf8", locale_t{});
    return l;
  }();
  return loc;
}
#endif

char32_t lowerRune(char32_t r) {
  if (r < 0x80) return (r >= 'A' && r <= 'Z') ? r + ('a' - 'A') : r;
#ifdef _WIN32
  if (r > 0xFFFF) return r;
  return static_cast<char32_t>(std::towlower(static_cast<wint_t>(r)));
#else
  locale_t loc = utf8Locale();
  if (loc == locale_t{}) return r;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(r), loc));
#endif
}

char32_t upperRune(char32_t r) {
  if (r < 0x80) return (r >= 'a' && r <= 'z') ? r - ('a' - 'A') : r;
#ifdef _WIN32
  if (r > 0xFFFF) return r;
  return static_cast<char32_t>(std::towupper(static_cast<wint_t>(r)));
#else
  locale_t loc = utf8Locale();
  if (loc == locale_t{}) return r;
  return static_cast<char32_t>(towupper_l(static_cast<wint_t>(r), loc));
#endif
}

std::string upperText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    auto [r, n] = textutil::DecodeRune(s);
    if (r < 0x80)
      out += static_cast<char>(upperRune(r));
    else
      textutil::AppendRune(out, upperRune(r));
    s.remove_prefix(n);
  }
  return out;
}

std::vector<char32_t> lowerRunes(std::string_view s) {
  std::vector<char32_t> out;
  while (!s.empty()) {
    auto [r, n] = textutil::DecodeRune(s);
    out.push_back(lowerRune(r));
    s.remove_prefix(n);
  }
  return out;
}

// Case-insensitive equality in the manner of Unicode simple case folding.
bool equalFold(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    auto [ra, na] = textutil::DecodeRune(a);
    auto [rb, nb] = textutil::DecodeRune(b);
    if (ra != rb && lowerRune(ra) != lowerRune(rb) && upperRune(ra) != upperRune(rb)) return false;
    a.remove_prefix(na);
    b.remove_prefix(nb);
  }
  return a.empty() && b.empty();
}

bool isWordByte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
}

// ---- Lines and spans ---------------------------------------------------------

// Past the double-quoted string starting at `i` (which holds the quote): after
// the next unescaped quote, or the line's end. A backslash escapes the next byte.
std::size_t skipString(std::string_view line, std::size_t i) {
  const std::size_t n = line.size();
  for (std::size_t j = i + 1; j < n; ++j) {
    if (line[j] == '\\') {
      ++j;
      continue;
    }
    if (line[j] == '"') return j + 1;
  }
  return n;
}

// Comment spans of one line. `inBlock` says whether a block comment is open
// at the line's start and is left saying whether one is open at its end.
void commentSpans(std::string_view line, bool& inBlock, std::vector<span>& out) {
  out.clear();
  const std::size_t n = line.size();
  std::size_t i = 0;
  if (inBlock) {
    const std::size_t close = line.find("*/");
    if (close == std::string_view::npos) {
      out.push_back({0, n, true});
      return;
    }
    out.push_back({0, close + 2, true});
    i = close + 2;
  }
  while (i < n) {
    const char c = line[i];
    if (c == '/' && i + 1 < n && line[i + 1] == '/') {
      out.push_back({i, n, false});
      inBlock = false;
      return;
    }
    if (c == '/' && i + 1 < n && line[i + 1] == '*') {
      const std::size_t close = line.find("*/", i + 2);
      if (close == std::string_view::npos) {
        out.push_back({i, n, true});
        inBlock = true;
        return;
      }
      out.push_back({i, close + 2, true});
      i = close + 2;
      continue;
    }
    if (c == '"') {
      i = skipString(line, i);
      continue;
    }
    ++i;
  }
  inBlock = false;
}

// Everything of the line outside double-quoted strings; block comments are
// not tracked here.
void codeAndCommentSpans(std::string_view line, std::vector<span>& out) {
  out.clear();
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < line.size()) {
    const std::size_t q = line.find('"', i);
    if (q == std::string_view::npos) break;
    if (q > start) out.push_back({start, q, false});
    i = skipString(line, q);
    start = i;
  }
  if (line.size() > start) out.push_back({start, line.size(), false});
}

// A keyword prepared for searching.
struct keyword {
  std::string text;
  std::vector<char32_t> lower;  // for case-insensitive scans
};

// End of a case-insensitive occurrence of `kw` at `pos` (never past `end`),
// or npos. Offsets stay those of the line even where lower-casing changes a
// character's encoded length.
std::size_t foldMatchAt(std::string_view line, std::size_t pos, std::size_t end, const keyword& kw) {
  std::size_t q = pos;
  for (char32_t want : kw.lower) {
    if (q >= end) return std::string_view::npos;
    const auto b = static_cast<unsigned char>(line[q]);
    if (b < 0x80) {
      const char32_t r = (b >= 'A' && b <= 'Z') ? b + ('a' - 'A') : b;
      if (r != want) return std::string_view::npos;
      ++q;
      continue;
    }
    auto [r, n] = textutil::DecodeRune(line.substr(q, end - q));
    if (lowerRune(r) != want) return std::string_view::npos;
    q += n;
  }
  return q;
}

// Hits of every keyword in the span, sorted by column. Occurrences of one
// keyword never overlap; a keyword listed twice hits twice.
void matchKeywords(const std::vector<keyword>& kws, std::string_view line, const span& sp,
                   bool caseSensitive, std::vector<keywordHit>& hits) {
  hits.clear();
  if (sp.start >= sp.end || sp.end > line.size()) return;
  const std::string_view part = line.substr(sp.start, sp.end - sp.start);
  auto accept = [&](std::size_t s, std::size_t e) {
    const char before = s == sp.start ? ' ' : line[s - 1];
    const char after = e >= sp.end ? ' ' : line[e];
    if (!isWordByte(before) && !isWordByte(after))
      hits.push_back({static_cast<int>(s) + 1, line.substr(s, e - s)});
  };
  for (const keyword& kw : kws) {
    if (caseSensitive) {
      std::size_t from = 0;
      while (from < part.size()) {
        const std::size_t at = part.find(kw.text, from);
        if (at == std::string_view::npos) break;
        accept(sp.start + at, sp.start + at + kw.text.size());
        from = at + kw.text.size();
      }
      continue;
    }
    std::size_t pos = sp.start;
    while (pos < sp.end) {
      const std::size_t e = foldMatchAt(line, pos, sp.end, kw);
      if (e != std::string_view::npos) {
        accept(pos, e);
        pos = e;
        continue;
      }
      const auto b = static_cast<unsigned char>(line[pos]);
      pos += b < 0x80 ? 1 : std::max<std::size_t>(1, textutil::DecodeRune(line.substr(pos, sp.end - pos)).size);
    }
  }
  if (kws.size() > 1)
    std::stable_sort(hits.begin(), hits.end(),
                     [](const keywordHit& a, const keywordHit& b) { return a.col < b.col; });
}

// Cuts a leading run of ":", "-", en dash and em dash.
std::string_view cutLeadingDashes(std::string_view s) {
  for (;;) {
    if (!s.empty() && (s.front() == ':' || s.front() == '-')) {
      s.remove_prefix(1);
    } else if (s.starts_with("\u2013") || s.starts_with("\u2014")) {
      s.remove_prefix(3);
    } else {
      return s;
    }
  }
}

std::string_view cutCommentClose(std::string_view s) {
  if (s.ends_with("*/")) s.remove_suffix(2);
  return s;
}

Item makeItem(std::string_view line, int lineNo, const keywordHit& hit, bool inBlock,
              const std::string& file, std::string_view abs) {
  Item it;
  it.File = file;
  it.Abs = std::string(abs);
  it.Line = lineNo;
  it.Col = hit.col;
  it.Keyword = std::string(hit.keyword);
  it.InBlock = inBlock;

  // The rest runs to the line's end, also beyond the searched span.
  std::string_view rest = line.substr(static_cast<std::size_t>(hit.col - 1) + hit.keyword.size());
  rest = cutCommentClose(textutil::TrimSpace(rest));
  rest = textutil::TrimSpace(cutLeadingDashes(textutil::TrimSpace(rest)));

  re2::StringPiece input(rest.data(), rest.size());
  re2::StringPiece groups[2];
  if (ownerPattern().Match(input, 0, input.size(), RE2::ANCHOR_START, groups, 2)) {
    it.Owner = std::string(textutil::TrimSpace(std::string_view(groups[1].data(), groups[1].size())));
    rest = textutil::TrimSpace(rest.substr(groups[0].size()));
  }
  it.Text = std::string(textutil::TrimSpace(cutCommentClose(rest)));
  return it;
}

fs::path withoutTrailingSeparator(fs::path p) {
  p = p.lexically_normal();
  if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  return p;
}

#ifdef _WIN32
fs::path pathFoldKey(const fs::path& p) {
  std::wstring w = p.wstring();
  for (auto& c : w) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return fs::path(w);
}
#else
const fs::path& pathFoldKey(const fs::path& p) { return p; }
#endif

// The path relative to the base with "/" when it lies inside the base, else
// the path as given.
std::string displayPath(std::string_view base, std::string_view path) {
  if (base.empty()) return std::string(path);
  const fs::path b = withoutTrailingSeparator(fs::path(base));
  const fs::path p = withoutTrailingSeparator(fs::path(path));
  // Paths compare without regard to case on Windows, exactly elsewhere.
  const fs::path rel = pathFoldKey(p).lexically_relative(pathFoldKey(b));
  if (rel.empty()) return std::string(path);
  const std::string key = rel.generic_string();
  if (key == ".." || key.starts_with("../")) return std::string(path);
  if (key == ".") return key;
  // Take the tail of the path itself so its spelling is kept.
  std::vector<fs::path> parts(p.begin(), p.end());
  const auto count = static_cast<std::size_t>(std::distance(rel.begin(), rel.end()));
  if (count > parts.size()) return std::string(path);
  fs::path tail;
  for (std::size_t i = parts.size() - count; i < parts.size(); ++i) tail /= parts[i];
  return tail.generic_string();
}

std::vector<keyword> prepareKeywords(const Options& opts) {
  const auto& src = opts.Keywords.empty() ? DefaultKeywords() : opts.Keywords;
  std::vector<keyword> out;
  for (const auto& k : src) {
    if (k.empty()) continue;
    out.push_back({k, opts.CaseSensitive ? std::vector<char32_t>{} : lowerRunes(k)});
  }
  return out;
}

std::vector<Item> scanText(const Options& opts, const std::vector<keyword>& kws,
                           std::string_view path, const std::string& file, std::string_view text) {
  std::vector<Item> items;
  if (kws.empty()) return items;
  std::vector<span> spans;
  std::vector<keywordHit> hits;
  bool inBlock = false;
  int lineNo = 0;
  std::size_t pos = 0;
  // Lines end at LF, CR LF or a lone CR; a final empty line holds nothing.
  while (pos <= text.size()) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    ++lineNo;
    if (opts.CommentOnly) {
      commentSpans(line, inBlock, spans);
    } else {
      // Block comments only matter for the comment-only search.
      codeAndCommentSpans(line, spans);
    }
    for (const span& sp : spans) {
      matchKeywords(kws, line, sp, opts.CaseSensitive, hits);
      for (const keywordHit& h : hits)
        items.push_back(makeItem(line, lineNo, h, opts.CommentOnly && sp.inBlock, file, path));
    }
    if (end == text.size()) break;
    pos = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
  }
  return items;
}

bool readFile(const std::string& path, std::string& out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  out.clear();
  char buf[1 << 16];
  bool ok = true;
  for (;;) {
    const std::size_t n = std::fread(buf, 1, sizeof buf, f);
    out.append(buf, n);
    if (n < sizeof buf) {
      ok = !std::ferror(f);
      break;
    }
  }
  std::fclose(f);
  return ok;
}

std::string escapeCell(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '|') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

const std::vector<std::string>& DefaultKeywords() {
  static const std::vector<std::string> kw{"TODO", "FIXME", "XXX", "HACK", "NOTE"};
  return kw;
}

std::string Item::Location() const { return fmt::format("{}:{}:{}", File, Line, Col); }

std::vector<Item> ScanText(const Options& opts, std::string_view path, std::string_view base,
                           std::string_view text) {
  return scanText(opts, prepareKeywords(opts), path, displayPath(base, path), text);
}

std::vector<Item> ScanFile(const Options& opts, const std::string& path, std::string_view base) {
  std::string text;
  if (!readFile(path, text)) return {};
  return ScanText(opts, path, base, text);
}

std::vector<Item> ScanFiles(const Options& opts, const std::vector<std::string>& paths,
                            std::string_view base) {
  const std::vector<keyword> kws = prepareKeywords(opts);
  std::vector<Item> all;
  std::string text;
  for (const auto& p : paths) {
    if (!readFile(p, text)) continue;
    auto items = scanText(opts, kws, p, displayPath(base, p), text);
    all.insert(all.end(), std::make_move_iterator(items.begin()),
               std::make_move_iterator(items.end()));
  }
  Sort(all);
  return all;
}

std::vector<Item> ScanFiles(const Options& opts, const std::vector<fs::path>& paths,
                            const fs::path& base) {
  std::vector<std::string> list;
  list.reserve(paths.size());
  for (const auto& p : paths) list.push_back(p.string());
  return ScanFiles(opts, list, base.string());
}

void Sort(std::vector<Item>& items) {
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    if (const int c = a.File.compare(b.File); c != 0) return c < 0;
    if (a.Line != b.Line) return a.Line < b.Line;
    return a.Col < b.Col;
  });
}

std::vector<Item> FilterKeyword(const std::vector<Item>& items, std::string_view keyword) {
  if (keyword.empty()) return items;
  std::vector<Item> out;
  for (const auto& it : items)
    if (equalFold(it.Keyword, keyword)) out.push_back(it);
  return out;
}

std::map<std::string, int> CountsByKeyword(const std::vector<Item>& items) {
  std::map<std::string, int> counts;
  for (const auto& it : items) ++counts[upperText(it.Keyword)];
  return counts;
}

std::string Summary(const std::vector<Item>& items, const std::vector<std::string>& configured) {
  if (items.empty()) return "no markers found";
  const auto counts = CountsByKeyword(items);
  std::vector<std::string> parts;
  std::set<std::string> seen;
  for (const auto& k : configured) {
    std::string up = upperText(k);
    if (!seen.insert(up).second) continue;
    auto it = counts.find(up);
    if (it == counts.end() || it->second == 0) continue;
    parts.push_back(fmt::format("{} {}", it->second, up));
  }
  for (const auto& [k, n] : counts)  // std::map: byte-wise ascending
    if (!seen.contains(k)) parts.push_back(fmt::format("{} {}", n, k));
  return fmt::format("{} marker(s): {}", items.size(), fmt::join(parts, ", "));
}

std::string StatusText(const std::vector<Item>& items, const std::vector<std::string>& configured) {
  if (items.empty()) return "TODOs: 0";
  const auto counts = CountsByKeyword(items);
  std::vector<std::string> parts;
  for (const auto& k : configured) {
    std::string up = upperText(k);
    auto it = counts.find(up);
    if (it != counts.end() && it->second >= 1) parts.push_back(fmt::format("{} {}", it->second, up));
  }
  return fmt::format("TODOs: {} ({})", items.size(), fmt::join(parts, ", "));
}

std::string Markdown(const std::vector<Item>& items) {
  std::string out = "# TODO / FIXME list\n\n";
  if (items.empty()) return out + "_No markers found._\n";
  out += "| Location | Keyword | Owner | Text |\n|---|---|---|---|\n";
  // Every cell is escaped: a "|" in a path, owner or keyword would otherwise
  // split the row into extra columns just as one in the text would.
  for (const auto& it : items) {
    fmt::format_to(std::back_inserter(out), "| {} | {} | {} | {} |\n", escapeCell(it.Location()),
                   escapeCell(it.Keyword), escapeCell(it.Owner), escapeCell(it.Text));
  }
  return out;
}

}  // namespace tarn::todo
