// The marker scanner: TODO-style keywords in comments or whole texts.
#include "core/todo/todo.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <span>


#include <fmt/format.h>
#include <fmt/ranges.h>
#include <re2/re2.h>

#include "core/platform/platform.hpp"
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

char32_t lowerRune(char32_t r) { return platform::toLowerRune(r); }
char32_t upperRune(char32_t r) { return platform::toUpperRune(r); }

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
  std::string lowerASCII;       // the lower-cased keyword when it is all ASCII, else empty
};

// ASCII letters that some non-ASCII character lower-cases to (such as "k"
// from the Kelvin sign). A keyword holding one of them may match text that
// an ASCII-only pre-filter would not see.
const std::string& asciiLowerTargets() {
  static const std::string targets = [] {
    std::string t;
    const char32_t last = platform::lastCaseMappedRune();
    for (char32_t r = 0x80; r <= last; ++r) {
      const char32_t lo = lowerRune(r);
      if (lo < 0x80 && t.find(static_cast<char>(lo)) == std::string::npos) t += static_cast<char>(lo);
    }
    return t;
  }();
  return targets;
}

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
constexpr std::uint64_t kLow7Bits = 0x7F7F7F7F7F7F7F7FULL;

bool hasNonASCII(std::string_view s) {
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    if (w & kHighBits) return true;
  }
  for (; i < s.size(); ++i)
    if (static_cast<unsigned char>(s[i]) >= 0x80) return true;
  return false;
}

// Number of LF bytes in s, eight bytes at a time.
std::size_t countLF(std::string_view s) {
  std::size_t n = 0;
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    const std::uint64_t x = w ^ 0x0A0A0A0A0A0A0A0AULL;  // LF bytes become 0
    const std::uint64_t t = ((x & kLow7Bits) + kLow7Bits) | x;  // high bit set where x != 0
    n += static_cast<std::size_t>(std::popcount(~t & kHighBits));
  }
  for (; i < s.size(); ++i) n += s[i] == '\n';
  return n;
}

bool isASCIILetter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// The first two bytes of a keyword as the vector pre-filter compares them;
// letters are compared with bit 5 set (lower case) when case is ignored,
// which lets a few punctuation bytes through too (it is only a filter).
struct bytePair {
  unsigned char b0, b1;
  bool fold0, fold1;
  bool single;  // one-byte keyword: the second byte is not compared
};

bool keywordAt(std::string_view text, std::size_t p, std::string_view kw, bool caseSensitive) {
  if (text.size() - p < kw.size()) return false;
  if (caseSensitive) return std::memcmp(text.data() + p, kw.data(), kw.size()) == 0;
  for (std::size_t i = 0; i < kw.size(); ++i) {
    auto c = static_cast<unsigned char>(text[p + i]);
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c | 0x20);
    if (c != static_cast<unsigned char>(kw[i])) return false;
  }
  return true;
}

// Offsets in the text where a keyword starts (exactly, or for ASCII
// keywords ignoring ASCII case), sorted. Lines holding none of them cannot
// hold a marker, so the per-line search skips them. Returns false when no
// such pre-filter is sound and every line must be searched.
bool candidateOffsets(const std::vector<keyword>& kws, bool caseSensitive, std::string_view text,
                      std::vector<std::size_t>& out) {
  out.clear();
  std::vector<std::string_view> needles;
  if (!caseSensitive) {
    const bool nonASCII = hasNonASCII(text);
    for (const keyword& kw : kws) {
      if (kw.lowerASCII.empty()) return false;
      if (nonASCII && kw.lowerASCII.find_first_of(asciiLowerTargets()) != std::string::npos)
        return false;
      needles.push_back(kw.lowerASCII);
    }
  } else {
    for (const keyword& kw : kws) needles.push_back(kw.text);
  }
  std::vector<bytePair> pairs;
  for (std::string_view nd : needles) {
    const auto b0 = static_cast<unsigned char>(nd[0]);
    const unsigned char b1 = nd.size() > 1 ? static_cast<unsigned char>(nd[1]) : 0u;
    bytePair bp{b0, b1, !caseSensitive && isASCIILetter(b0), !caseSensitive && isASCIILetter(b1),
                nd.size() == 1};
    if (std::none_of(pairs.begin(), pairs.end(), [&](const bytePair& q) {
          return q.b0 == bp.b0 && q.b1 == bp.b1 && q.single == bp.single;
        }))
      pairs.push_back(bp);
  }
  auto check = [&](std::size_t p) {
    for (std::string_view nd : needles)
      if (keywordAt(text, p, nd, caseSensitive)) {
        out.push_back(p);
        return;
      }
  };
  std::size_t i = 0;
#if defined(__GNUC__)
  // Sixteen positions at a time: a position passes when its byte and the next
  // one equal the first two bytes of some keyword.
  typedef unsigned char u8x16 __attribute__((vector_size(16)));
  auto splat = [](unsigned char c) {
    u8x16 v;
    for (int k = 0; k < 16; ++k) v[k] = c;
    return v;
  };
  // Per pair: ((v0 | or0) == b0) & (((v1 | or1) & and1) == b1); a one-byte
  // keyword masks its second byte away.
  struct lanes4 {
    u8x16 or0, b0, or1, and1, b1;
  };
  std::vector<lanes4> vp;
  for (const bytePair& bp : pairs)
    vp.push_back({splat(bp.fold0 ? 0x20 : 0), splat(bp.b0), splat(bp.fold1 ? 0x20 : 0),
                  splat(bp.single ? 0 : 0xFF), splat(bp.single ? 0 : bp.b1)});
  const u8x16 zero = {};
  for (; i + 17 <= text.size(); i += 16) {
    u8x16 v0, v1;
    std::memcpy(&v0, text.data() + i, 16);
    std::memcpy(&v1, text.data() + i + 1, 16);
    u8x16 hit = zero;
    for (const lanes4& l : vp)
      hit |= reinterpret_cast<u8x16>((v0 | l.or0) == l.b0) &
             reinterpret_cast<u8x16>(((v1 | l.or1) & l.and1) == l.b1);
    std::uint64_t lanes[2];
    std::memcpy(lanes, &hit, 16);
    if ((lanes[0] | lanes[1]) == 0) continue;
    for (std::size_t j = 0; j < 16; ++j)
      if (hit[j]) check(i + j);
  }
#endif
  for (; i < text.size(); ++i) check(i);
  return true;
}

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

// The path relative to the base with "/" when it lies inside the base, else
// the path as given.
std::string displayPath(std::string_view base, std::string_view path) {
  if (base.empty()) return std::string(path);
  const fs::path b = withoutTrailingSeparator(fs::path(base));
  const fs::path p = withoutTrailingSeparator(fs::path(path));
  // Paths compare without regard to case on Windows, exactly elsewhere.
  const fs::path rel = platform::foldPathCase(p).lexically_relative(platform::foldPathCase(b));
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
    keyword kw{k, {}, {}};
    if (!opts.CaseSensitive) {
      kw.lower = lowerRunes(k);
      if (std::all_of(kw.lower.begin(), kw.lower.end(), [](char32_t r) { return r < 0x80; }))
        for (char32_t r : kw.lower) kw.lowerASCII += static_cast<char>(r);
    }
    out.push_back(std::move(kw));
  }
  return out;
}

// Where a scan stands between two pieces of one file: the lines taken so far
// and whether a block comment is open.
struct scanState {
  int lineNo = 0;
  bool inBlock = false;
};

// Scans `text` from the state `st` on, adding the markers to `items` and
// leaving `st` at the text's end. Unless `last` (the text runs to the end of
// the file), the text ends with a line end and never between CR and LF.
void scanLines(const Options& opts, const std::vector<keyword>& kws, std::string_view path,
               const std::string& file, std::string_view text, bool last, scanState& st,
               std::vector<Item>& items) {
  if (kws.empty()) return;
  std::vector<std::size_t> cand;
  const bool everyLine = !candidateOffsets(kws, opts.CaseSensitive, text, cand);
  if (!everyLine && cand.empty() && last) return;
  std::size_t nextCand = 0;
  const bool hasCR = text.find('\r') != std::string_view::npos;
  std::vector<span> spans;
  std::vector<keywordHit> hits;
  bool& inBlock = st.inBlock;
  int& lineNo = st.lineNo;
  std::size_t pos = 0;
  // Lines end at LF, CR LF or a lone CR; a final empty line holds nothing.
  while (pos <= text.size()) {
    if (!everyLine) {
      while (nextCand < cand.size() && cand[nextCand] < pos) ++nextCand;
      // No marker after this point; a piece followed by more of the file
      // is still walked to its end for the line count and block comments.
      if (nextCand == cand.size() && last) break;
      if (!hasCR) {
        // Jump to the line of the next candidate, or of the next "/" before
        // it in comment-only scans: lines holding neither can neither hold a
        // marker nor open or close a block comment.
        std::size_t target = nextCand == cand.size() ? text.size() : cand[nextCand];
        if (opts.CommentOnly && target > pos) {
          if (const void* sl = std::memchr(text.data() + pos, '/', target - pos))
            target = static_cast<std::size_t>(static_cast<const char*>(sl) - text.data());
        }
        std::size_t lineStart = text.substr(0, target).rfind('\n');
        lineStart = lineStart == std::string_view::npos ? 0 : lineStart + 1;
        if (lineStart > pos) {
          lineNo += static_cast<int>(countLF(text.substr(pos, lineStart - pos)));
          pos = lineStart;
        }
      }
    }
    if (pos == text.size() && !last) break;
    std::size_t end = pos;
    if (hasCR) {
      while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    } else {
      end = text.find('\n', pos);
      if (end == std::string_view::npos) end = text.size();
    }
    const std::string_view line = text.substr(pos, end - pos);
    ++lineNo;
    const bool candidate = everyLine || (nextCand < cand.size() && cand[nextCand] < end);
    if (!candidate) {
      // Nothing to find here; only keep track of block comments.
      if (opts.CommentOnly && (inBlock || line.find('/') != std::string_view::npos))
        commentSpans(line, inBlock, spans);
    } else {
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
    }
    if (end == text.size()) break;
    pos = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
  }
}

std::vector<Item> scanText(const Options& opts, const std::vector<keyword>& kws,
                           std::string_view path, const std::string& file, std::string_view text) {
  std::vector<Item> items;
  scanState st;
  scanLines(opts, kws, path, file, text, true, st, items);
  return items;
}

// Files are read in blocks of this size ...
constexpr std::size_t kReadBlock = std::size_t{1} << 20;
// ... and a line longer than this is passed over (no source line is that
// long; a file of one huge line, such as a binary or a dump, is not held).
constexpr std::size_t kMaxLine = std::size_t{4} << 20;

// The end of the first line of `text` from `from` on: the offset of its line
// end and the line end's length (1, or 2 for CR LF). Nothing when no line
// ends there, or when the text ends with CR and `more` (an LF may follow).
struct lineEnd {
  std::size_t at;
  std::size_t len;
};
std::optional<lineEnd> firstLineEnd(std::string_view text, std::size_t from, bool more) {
  if (from >= text.size()) return std::nullopt;
  const char* b = text.data();
  const auto* lf = static_cast<const char*>(std::memchr(b + from, '\n', text.size() - from));
  const std::size_t lfAt = lf ? static_cast<std::size_t>(lf - b) : text.size();
  const auto* cr = static_cast<const char*>(std::memchr(b + from, '\r', lfAt - from));
  if (!cr) return lf ? std::optional<lineEnd>(lineEnd{lfAt, 1}) : std::nullopt;
  const auto i = static_cast<std::size_t>(cr - b);
  if (i + 1 < text.size()) return lineEnd{i, text[i + 1] == '\n' ? std::size_t{2} : std::size_t{1}};
  if (more) return std::nullopt;
  return lineEnd{i, 1};
}

// How much of `text` (followed by more of the file) holds whole lines: up to
// and including the last line end, never between CR and LF. 0 when no line
// ends in it.
std::size_t wholeLines(std::string_view text) {
  std::size_t lf = text.rfind('\n');
  std::size_t cr = text.rfind('\r');
  // A final CR may be the first half of CR LF: it counts once the next
  // byte is known.
  if (cr != std::string_view::npos && cr + 1 == text.size())
    cr = cr == 0 ? std::string_view::npos : text.rfind('\r', cr - 1);
  std::size_t end = 0;
  if (lf != std::string_view::npos) end = lf + 1;
  if (cr != std::string_view::npos && cr + 1 > end) end = cr + 1;
  return end;
}

// The reading buffer of the file scans, kept across the files of one scan.
class blockBuffer {
 public:
  std::size_t size() const { return len_; }
  std::string_view view(std::size_t from = 0) const { return {buf_.get() + from, len_ - from}; }
  // Room for one more block behind the bytes kept; grows up to kMaxLine plus a block.
  std::span<char> room() {
    if (cap_ - len_ < kReadBlock) {
      const std::size_t cap = std::max(cap_ * 2, len_ + kReadBlock);
      auto bigger = std::make_unique_for_overwrite<char[]>(cap);
      if (len_) std::memcpy(bigger.get(), buf_.get(), len_);
      buf_ = std::move(bigger);
      cap_ = cap;
    }
    return {buf_.get() + len_, kReadBlock};
  }
  void grew(std::size_t n) { len_ += n; }
  // Drops the first n bytes.
  void drop(std::size_t n) {
    if (n < len_) std::memmove(buf_.get(), buf_.get() + n, len_ - n);
    len_ = n < len_ ? len_ - n : 0;
  }
  void clear() { len_ = 0; }

 private:
  std::unique_ptr<char[]> buf_;
  std::size_t cap_ = 0;
  std::size_t len_ = 0;
};

// Scans one file block by block: memory stays at a block and the longest
// line, whatever the file's size. A line longer than kMaxLine is passed over
// (no markers are taken from it; a block comment stays as it stood before
// it). Nothing when the file cannot be opened or read.
std::vector<Item> scanFile(const Options& opts, const std::vector<keyword>& kws, const std::string& path,
                           const std::string& file, blockBuffer& buf) {
  auto in = platform::openInputFile(path);
  if (!in) return {};
  buf.clear();
  std::vector<Item> found;
  scanState st;
  bool skipping = false;  // inside a line longer than kMaxLine
  for (;;) {
    auto n = in->read(buf.room());
    if (!n) return {};
    buf.grew(*n);
    const bool eof = *n < kReadBlock;
    std::size_t from = 0;
    if (skipping) {
      auto e = firstLineEnd(buf.view(), 0, !eof);
      if (!e) {
        // Still inside the line; a final CR waits for the byte after it.
        const bool cr = buf.size() > 0 && buf.view().back() == '\r' && !eof;
        buf.drop(cr ? buf.size() - 1 : buf.size());
        if (eof) break;
        continue;
      }
      ++st.lineNo;
      skipping = false;
      from = e->at + e->len;
    }
    if (eof) {
      scanLines(opts, kws, path, file, buf.view(from), true, st, found);
      break;
    }
    const std::size_t whole = wholeLines(buf.view(from));
    if (whole) scanLines(opts, kws, path, file, buf.view(from).substr(0, whole), false, st, found);
    buf.drop(from + whole);
    if (buf.size() > kMaxLine) {
      skipping = true;
      const bool cr = buf.view().back() == '\r';
      buf.drop(cr ? buf.size() - 1 : buf.size());
    }
  }
  return found;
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
  blockBuffer buf;
  return scanFile(opts, prepareKeywords(opts), path, displayPath(base, path), buf);
}

std::vector<Item> ScanFiles(const Options& opts, const std::vector<std::string>& paths,
                            std::string_view base) {
  const std::vector<keyword> kws = prepareKeywords(opts);
  // Each file's items are already in line and column order, so ordering the
  // files by display path usually leaves nothing for the final sort to do.
  struct fileItems {
    std::string file;
    std::vector<Item> items;
  };
  std::vector<fileItems> perFile;
  blockBuffer buf;
  std::size_t total = 0;
  for (const auto& p : paths) {
    std::string file = displayPath(base, p);
    std::vector<Item> items = scanFile(opts, kws, p, file, buf);
    if (items.empty()) continue;
    total += items.size();
    perFile.push_back({std::move(file), std::move(items)});
  }
  std::stable_sort(perFile.begin(), perFile.end(),
                   [](const fileItems& a, const fileItems& b) { return a.file < b.file; });
  std::vector<Item> all;
  all.reserve(total);
  for (auto& f : perFile)
    all.insert(all.end(), std::make_move_iterator(f.items.begin()),
               std::make_move_iterator(f.items.end()));
  // Two paths with the same display path interleave; the full sort handles it.
  const auto ordered = [](const Item& a, const Item& b) {
    if (const int c = a.File.compare(b.File); c != 0) return c < 0;
    if (a.Line != b.Line) return a.Line < b.Line;
    return a.Col < b.Col;
  };
  if (!std::is_sorted(all.begin(), all.end(), ordered)) Sort(all);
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
