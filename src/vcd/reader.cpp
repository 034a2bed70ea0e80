// The streaming VCD reader: header, selection and the body pass.
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>
#define TARN_VCD_X86 1
#endif

#include <fmt/format.h>

#include "core/platform/platform.hpp"
#include "core/textutil/textutil.hpp"
#include "vcd/internal.hpp"
#include "vcd/vcd.hpp"

namespace tarn::vcd {

using detail::isSpace;
using detail::trim;

namespace {

// ---- Units ------------------------------------------------------------------

struct UnitEntry {
  std::string_view name;
  int64_t femtoseconds;
};

constexpr std::array<UnitEntry, 6> unitFemtoseconds{{
    {"s", 1'000'000'000'000'000},
    {"ms", 1'000'000'000'000},
    {"us", 1'000'000'000},
    {"ns", 1'000'000},
    {"ps", 1'000},
    {"fs", 1},
}};

int64_t unitFs(std::string_view unit) {
  for (const auto& u : unitFemtoseconds)
    if (u.name == unit) return u.femtoseconds;
  return 0;
}

// ---- Numbers ----------------------------------------------------------------

bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// A whole decimal 64-bit integer, "+" or "-" allowed in front.
std::optional<int64_t> parseInt64(std::string_view s) {
  if (s.size() > 1 && s[0] == '+' && s[1] != '-') s.remove_prefix(1);
  int64_t v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || ptr != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

// parseInt64 for the time lines of a dump: plain digits of up to 18
// characters cannot overflow and are read in a simple loop; anything else
// goes the general way.
inline std::optional<int64_t> parseTime(std::string_view s) {
  if (!s.empty() && s.size() <= 18) {
    int64_t v = 0;
    for (char c : s) {
      unsigned d = static_cast<unsigned char>(c) - '0';
      if (d > 9) return parseInt64(s);
      v = v * 10 + d;
    }
    return v;
  }
  return parseInt64(s);
}

std::optional<uint64_t> parseDigits(std::string_view s) {
  if (!allDigits(s)) return std::nullopt;
  uint64_t v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// ---- The line reader --------------------------------------------------------

constexpr size_t kBufferSize = 1 << 20;

// Section text kept per section; the rest is read past (so a header section
// that never ends cannot make the reader hold the whole file).
constexpr size_t kMaxSectionText = 4 << 20;

// The longest line the reader takes: twice the widest vector change, so
// every declaration and value change fits with room for its blanks and
// code. A longer line (a file that is no dump, or a dump cut off in the
// middle of garbage) is an error instead of a buffer the size of the file.
constexpr size_t kMaxLine = static_cast<size_t>(2 * kMaxWidth);

class parser {
 public:
  std::string path;
  int64_t line = 0;

  static Expected<std::unique_ptr<parser>> fromFile(const std::string& p) {
    auto f = platform::openInputFile(p);
    if (!f) return fail(f.error().wrap(p));
    auto out = std::make_unique<parser>();
    out->path = p;
    out->file_ = std::move(*f);
    // Padded to whole 64-byte blocks for the line index.
    out->buf_ = std::make_unique<char[]>(kBufferSize + kBlock);
    out->nl_ = std::make_unique<uint64_t[]>(kBufferSize / kBlock + 1);
    out->ws_ = std::make_unique<uint64_t[]>(kBufferSize / kBlock + 1);
    return out;
  }

  // The next line without its trailing CR/LF characters. Returns false at the
  // end of the file or on a read failure (then failure() is set). The view
  // stays valid until the next call.
  // Fast path inline: a whole line in the buffer (nearly every line).
  bool readLine(std::string_view& out) {
    if (!carryUsed_ && pos_ < end_) {
      const char* start = buf_.get() + pos_;
      const void* nl = std::memchr(start, '\n', end_ - pos_);
      if (nl) {
        size_t n = static_cast<size_t>(static_cast<const char*>(nl) - start);
        pos_ += n + 1;
        ++line;
        // Cut at the first line feed: only carriage returns can end it.
        if (n == 0 || start[n - 1] != '\r') {
          out = std::string_view(start, n);
        } else {
          out = strip({start, n});
        }
        return true;
      }
    }
    return readLineSlow(out);
  }

  __attribute__((noinline)) bool readLineSlow(std::string_view& out) {
    if (carryUsed_) {
      carry_.clear();
      carryUsed_ = false;
    }
    for (;;) {
      if (pos_ < end_) {
        const char* start = buf_.get() + pos_;
        size_t avail = end_ - pos_;
        const void* nl = std::memchr(start, '\n', avail);
        if (nl) {
          size_t n = static_cast<size_t>(static_cast<const char*>(nl) - start);
          pos_ += n + 1;
          if (carry_.empty()) {
            out = strip({start, n});
          } else {
            carry_.append(start, n);
            carryUsed_ = true;
            out = strip(carry_);
          }
          ++line;
          return true;
        }
        if (carry_.size() + avail > kMaxLine) return tooLong();
        carry_.append(start, avail);
        pos_ = end_;
      }
      if (eof_) break;
      if (!fill()) return false;
    }
    if (carry_.empty()) return false;
    carryUsed_ = true;
    ++line;
    out = strip(carry_);
    return true;
  }

  // The whole lines in the buffer for the body loop: bytes [from, to) of
  // base, `to` just behind the last line feed, with the line index of the
  // buffer (see indexBuffer). False when no whole line is buffered; the
  // caller then takes one line by readLine, which reads on. The caller reports
  // how far it got with consumed().
  struct Lines {
    const char* base;
    size_t from, to;
    const uint64_t* nl;  // bit i: byte i is a line feed
    const uint64_t* ws;  // bit i: byte i is at most ' ' (white space or control)
  };
  bool wholeLines(Lines& out) {
    if (carryUsed_) {
      carry_.clear();
      carryUsed_ = false;
    }
    if (pos_ >= end_) return false;
    if (!indexed_) indexBuffer();
    if (lastNl_ == kNone || lastNl_ < pos_) return false;
    out = Lines{buf_.get(), pos_, lastNl_ + 1, nl_.get(), ws_.get()};
    return true;
  }
  void consumed(size_t to, int64_t lines) {
    pos_ = to;
    line += lines;
  }

  const std::optional<Error>& failure() const { return failure_; }

  // The first bytes of the file (at most n), read into the buffer before the
  // first line is taken; fewer when the file is shorter or cannot be read
  // (the failure then shows at the first line).
  std::string_view head(size_t n) {
    if (consumed_ == 0 && end_ == 0 && !eof_) fill();
    if (consumed_ != 0) return {};
    return std::string_view(buf_.get(), std::min(n, end_));
  }

  // Bytes of the file taken so far (the start of the next line).
  uint64_t offset() const { return consumed_ + pos_; }

  // Reads only bytes [from, to) of the file from now on. False when the file
  // cannot be positioned there.
  bool limitTo(uint64_t from, uint64_t to) {
    if (!seekTo(file_, from)) return false;
    consumed_ = from;
    remaining_ = to - from;
    return true;
  }
  // The file ended before the limit (it shrank while being read).
  bool shortRead() const { return short_; }

  static bool seekTo(platform::InputFile& f, uint64_t at) { return f.seek(at); }

  // "path:line: message" at the current line.
  Error errf(std::string_view msg) const { return Error(fmt::format("{}:{}: {}", path, line, msg)); }

 private:
  // A line beyond kMaxLine ends the reading: the failure names the line.
  __attribute__((noinline)) bool tooLong() {
    failure_ = Error(fmt::format("{}:{}: the line is longer than {} MiB, which no declaration or value change "
                                 "needs: the file is no value change dump, or a damaged one",
                                 path, line + 1, kMaxLine >> 20));
    carry_.clear();
    carry_.shrink_to_fit();
    carryUsed_ = false;
    pos_ = end_ = 0;
    eof_ = true;
    return false;
  }

  static std::string_view strip(std::string_view s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
    return s;
  }

  static constexpr size_t kBlock = 64;
  static constexpr size_t kNone = ~size_t{0};

  // Bitmaps of the line feeds and of the bytes up to ' ' in the buffer, 64
  // bytes per word: the body loop walks lines by the set bits instead of
  // searching each line's end, and sees at a glance whether a line holds a
  // blank where a plain change line has one.
  void indexBuffer() {
    indexed_ = true;
    lastNl_ = kNone;
    char* b = buf_.get();
    size_t blocks = (end_ + kBlock - 1) / kBlock;
    // Padding past the data is no line feed and no blank.
    std::memset(b + end_, 'a', blocks * kBlock - end_);
    uint64_t* nl = nl_.get();
    uint64_t* ws = ws_.get();
#ifdef TARN_VCD_X86
    const __m128i lf = _mm_set1_epi8('\n'), sp = _mm_set1_epi8(' ');
    for (size_t k = 0; k < blocks; ++k) {
      const char* p = b + k * kBlock;
      uint64_t n = 0, w = 0;
      for (int q = 0; q < 4; ++q) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * q));
        auto nm = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, lf)));
        // x <= ' ' unsigned: min(x, ' ') == x.
        auto wm = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(x, sp), x)));
        n |= uint64_t{nm} << (16 * q);
        w |= uint64_t{wm} << (16 * q);
      }
      nl[k] = n;
      ws[k] = w;
    }
#else
    for (size_t k = 0; k < blocks; ++k) {
      const auto* p = reinterpret_cast<const unsigned char*>(b + k * kBlock);
      uint64_t n = 0, w = 0;
      for (size_t i = 0; i < kBlock; ++i) {
        n |= uint64_t{p[i] == '\n'} << i;
        w |= uint64_t{p[i] <= ' '} << i;
      }
      nl[k] = n;
      ws[k] = w;
    }
#endif
    for (size_t k = blocks; k-- > 0;) {
      if (nl[k]) {
        lastNl_ = k * kBlock + 63 - static_cast<size_t>(std::countl_zero(nl[k]));
        break;
      }
    }
  }

  bool fill() {
    indexed_ = false;
    consumed_ += end_;
    pos_ = 0;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kBufferSize, remaining_));
    Expected<size_t> got = want ? file_.read({buf_.get(), want}) : Expected<size_t>(0);
    if (!got) {
      failure_ = wrapf(got.error(), "{}:{}", path, line + 1);
      end_ = 0;
      eof_ = true;
      return false;
    }
    end_ = *got;
    if (remaining_ != kNoLimit) {
      remaining_ -= end_;
      if (end_ < want) short_ = true;
      if (remaining_ == 0) eof_ = true;
    }
    if (end_ < want) eof_ = true;
    return true;
  }

  platform::InputFile file_;
  std::unique_ptr<char[]> buf_;
  std::unique_ptr<uint64_t[]> nl_, ws_;
  bool indexed_ = false;
  size_t lastNl_ = kNone;
  size_t pos_ = 0, end_ = 0;
  static constexpr uint64_t kNoLimit = ~uint64_t{0};
  uint64_t consumed_ = 0;             // file offset of buf_[0]
  uint64_t remaining_ = kNoLimit;     // bytes left to read within a limit
  bool short_ = false;
  bool eof_ = false;
  std::string carry_;
  bool carryUsed_ = false;
  std::optional<Error> failure_;
};

// The end of a file inside something that needed more: a read failure passes
// on as it is, a plain end of file gives the placed message.
Error endOrFailure(const parser& p, std::string_view msg) {
  if (p.failure()) return *p.failure();
  return p.errf(msg);
}

// ---- Header -----------------------------------------------------------------

// The header needs at most the first five words of a line ("$var", type,
// width, code, reference); whatever follows is kept as one view, trimmed, so a
// huge line costs no more than the line itself.
constexpr size_t kHeaderWords = 5;

void splitWords(std::string_view s, std::vector<std::string_view>& words, std::string_view& rest) {
  words.clear();
  rest = {};
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && isSpace(s[i])) ++i;
    if (words.size() == kHeaderWords) {
      rest = trim(s.substr(i));
      return;
    }
    size_t b = i;
    while (i < s.size() && !isSpace(s[i])) ++i;
    if (i > b) words.push_back(s.substr(b, i - b));
  }
}

// A text with every run of white space turned into one blank, as the words
// of a line joined by blanks read.
std::string collapseSpace(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool blank = false;
  for (char c : s) {
    if (isSpace(c)) {
      blank = true;
      continue;
    }
    if (blank && !out.empty()) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

// Quote() of a text that may be huge (a whole line of the file): long texts
// are cut, so a message never holds megabytes.
constexpr size_t kQuotedMax = 64;
std::string quoteShort(std::string_view s) {
  if (s.size() <= kQuotedMax) return Quote(s);
  return Quote(s.substr(0, kQuotedMax)) + fmt::format("... ({} bytes)", s.size());
}

// The text before the first "$end" that is followed by a blank, a tab or the
// end of the text.
std::optional<std::string_view> cutEnd(std::string_view s) {
  size_t from = 0;
  for (;;) {
    size_t at = s.find("$end", from);
    if (at == std::string_view::npos) return std::nullopt;
    size_t after = at + 4;
    if (after == s.size() || s[after] == ' ' || s[after] == '\t') return s.substr(0, at);
    from = at + 1;
  }
}

// The rest of a line behind its first word.
std::string_view restAfterFirstWord(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && isSpace(line[i])) ++i;
  while (i < line.size() && !isSpace(line[i])) ++i;
  return line.substr(i);
}

// Gathers a section's non-empty, trimmed parts up to its "$end" marker. With
// keep false the parts are only read past.
Expected<std::vector<std::string>> block(parser& p, const std::string& keyword,
                                         std::string_view rest, bool keep = true) {
  std::vector<std::string> parts;
  size_t kept = 0;
  auto add = [&](std::string_view part) {
    part = trim(part);
    if (!keep || part.empty() || kept >= kMaxSectionText) return;
    part = part.substr(0, kMaxSectionText - kept);
    kept += part.size();
    parts.emplace_back(part);
  };
  std::string_view text = rest;
  for (;;) {
    if (auto before = cutEnd(text)) {
      add(*before);
      return parts;
    }
    add(text);
    if (!p.readLine(text))
      return fail(endOrFailure(p, fmt::format("expected $end after {}", Printable(keyword))));
  }
}

Expected<Timescale> parseTimescale(const parser& p, std::string_view text) {
  std::string s = textutil::ToLowerASCII(text);
  if (auto slash = s.find('/'); slash != std::string::npos) s.resize(slash);
  std::string t;
  for (char c : s)
    if (!isSpace(c)) t += c;
  size_t d = 0;
  while (d < t.size() && t[d] >= '0' && t[d] <= '9') ++d;
  std::string_view digits(t.data(), d), unit(t.data() + d, t.size() - d);
  if (d == 0 || unitFs(unit) == 0) return Timescale{};
  auto mag = parseDigits(digits);
  // A magnitude that does not even fit in 64 bits cannot be converted to
  // anything; taking it as unknown would silently turn durations into ns.
  if (!mag || *mag > static_cast<uint64_t>(INT64_MAX))
    return fail(p.errf(fmt::format("$timescale {} is too large", Quote(trim(text)))));
  if (*mag == 0) return Timescale{};
  return Timescale{static_cast<int64_t>(*mag), std::string(unit)};
}

// |msb - lsb| + 1 without overflow; nullopt beyond kMaxWidth.
std::optional<int> rangeWidth(int64_t msb, int64_t lsb) {
  int64_t diff = 0;
  if (__builtin_sub_overflow(msb, lsb, &diff)) return std::nullopt;
  if (diff == INT64_MIN) return std::nullopt;
  if (diff < 0) diff = -diff;
  if (diff >= kMaxWidth) return std::nullopt;
  return static_cast<int>(diff + 1);
}

Expected<Var> parseVar(const parser& p, const std::vector<std::string_view>& words, std::string_view rest,
                       const std::vector<std::string>& scopes) {
  if (words.size() < 5) return fail(p.errf("malformed $var"));
  auto width = parseDigits(words[2]);
  if (!width || *width == 0 || *width > static_cast<uint64_t>(kMaxWidth))
    return fail(p.errf(fmt::format("bad $var width {}", quoteShort(words[2]))));
  Var v;
  v.Type = words[1];
  v.ID = words[3];
  v.Name = words[4];
  v.Width = static_cast<int>(*width);
  v.Msb = v.Width - 1;
  v.Lsb = 0;
  if (!rest.empty()) {
    // The words after the reference read as joined by blanks; only white
    // space differs, so the last "[" and the "]" after it are found in the
    // line as it stands, and just the bracket text is joined.
    size_t open = rest.rfind('[');
    size_t close = open == std::string_view::npos ? std::string_view::npos : rest.find(']', open + 1);
    if (close != std::string_view::npos) {
      std::string bracket = collapseSpace(rest.substr(open, close - open + 1));
      std::string_view inside = std::string_view(bracket).substr(1, bracket.size() - 2);
      size_t colon = inside.find(':');
      if (colon != std::string_view::npos && inside.find(':', colon + 1) == std::string_view::npos) {
        std::string_view l = trim(inside.substr(0, colon)), r = trim(inside.substr(colon + 1));
        auto isInt = [](std::string_view s) {
          if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
          return allDigits(s);
        };
        if (isInt(l) && isInt(r)) {
          auto msb = parseInt64(l), lsb = parseInt64(r);
          std::optional<int> w;
          if (msb && lsb) w = rangeWidth(*msb, *lsb);
          if (!w)
            return fail(p.errf(fmt::format("bad $var width {}", quoteShort(bracket))));
          v.Msb = *msb;
          v.Lsb = *lsb;
          v.Width = *w;
        }
      }
    }
  }
  size_t len = v.Name.size();
  for (const auto& s : scopes) len += s.size() + 1;
  v.Path.reserve(len);
  for (const auto& s : scopes) {
    v.Path += s;
    v.Path += '.';
  }
  v.Path += v.Name;
  return v;
}

// ---- Files that are no VCD text --------------------------------------------------

// The other waveform formats and the compressions a dump is often kept in,
// known by the bytes they begin with. None of these can begin a text file, so
// such a file is named for what it is at once, instead of being searched to
// its end for a "$enddefinitions" and quoted in binary.
struct NotText {
  std::string_view what;  // "<file> is <what>, not a VCD text file (<hint>)"
  std::string_view hint;
};

std::optional<NotText> binaryFormat(std::string_view head) {
  using namespace std::string_view_literals;
  auto at = [&](size_t off, std::string_view magic) {
    return head.size() >= off + magic.size() && head.substr(off, magic.size()) == magic;
  };
  // FST begins with its header block: type 0 and the block's length, 329, as
  // a big-endian 64-bit number; a file compressed whole ("vcd2fst -c") with a
  // wrapper block, type 254, whose gzip data follow two 64-bit lengths.
  if (at(0, "\x00\x00\x00\x00\x00\x00\x00\x01\x49"sv) || (at(0, "\xfe"sv) && at(17, "\x1f\x8b"sv)))
    return NotText{"an FST waveform", "convert it with fst2vcd"};
  if (at(0, "GHDLwave\n"sv)) return NotText{"a GHW waveform", "have GHDL write a VCD file with --vcd=<file>"};
  if (at(0, "\x01\x38\x00"sv)) return NotText{"an LXT waveform", "GTKWave opens it"};
  if (at(0, "\x13\x80\x00\x01"sv)) return NotText{"an LXT2 waveform", "convert it with lxt2vcd"};
  if (at(0, "\x56\x5a\x00\x01"sv)) return NotText{"a VZT waveform", "convert it with vzt2vcd"};
  if (at(0, "\x1f\x8b"sv)) return NotText{"gzip-compressed", "decompress it first, with gunzip"};
  if (at(0, "BZh"sv) && head.size() > 3 && head[3] >= '1' && head[3] <= '9' && at(4, "\x31\x41\x59\x26\x53\x59"sv))
    return NotText{"bzip2-compressed", "decompress it first, with bunzip2"};
  if (at(0, "\xfd\x37\x7a\x58\x5a\x00"sv)) return NotText{"xz-compressed", "decompress it first, with unxz"};
  if (at(0, "\x28\xb5\x2f\xfd"sv)) return NotText{"zstd-compressed", "decompress it first, with unzstd"};
  return std::nullopt;
}

Expected<Header> parseHeader(parser& p) {
  if (auto kind = binaryFormat(p.head(32)))
    return failf("{} is {}, not a VCD text file ({})", p.path, kind->what, kind->hint);
  Header h;
  std::vector<std::string> scopes;
  std::vector<std::string_view> words;
  std::string_view rest;
  std::string_view line;
  while (p.readLine(line)) {
    splitWords(line, words, rest);
    if (words.empty()) continue;
    std::string_view w = words[0];
    if (w == "$end") continue;
    if (w == "$var") {
      auto v = parseVar(p, words, rest, scopes);
      if (!v) return fail(v.error());
      h.Vars.push_back(std::move(*v));
    } else if (w == "$date" || w == "$version" || w == "$timescale" || w == "$comment") {
      std::string keyword(w);
      auto parts = block(p, keyword, restAfterFirstWord(line));
      if (!parts) return fail(parts.error());
      if (keyword == "$date") {
        h.Date = textutil::Join(*parts, " ");
      } else if (keyword == "$version") {
        h.Version = textutil::Join(*parts, " ");
      } else if (keyword == "$timescale") {
        h.TimescaleText = textutil::Join(*parts, " ");
        auto ts = parseTimescale(p, h.TimescaleText);
        if (!ts) return fail(ts.error());
        h.Timescale = std::move(*ts);
      } else {
        for (auto& part : *parts) h.Comments.push_back(std::move(part));
      }
    } else if (w == "$scope") {
      if (words.size() < 3) return fail(p.errf("malformed $scope"));
      scopes.emplace_back(words[2]);
    } else if (w == "$upscope") {
      if (!scopes.empty()) scopes.pop_back();
    } else if (w == "$enddefinitions") {
      return h;
    } else if (w[0] == '$') {
      // An unknown keyword is named in the message only; a garbage line can
      // make it as long as the line.
      std::string keyword(w.substr(0, kQuotedMax));
      if (w.size() > kQuotedMax) keyword += "...";
      auto skipped = block(p, keyword, restAfterFirstWord(line), false);
      if (!skipped) return fail(skipped.error());
    }
  }
  return fail(endOrFailure(p, "expected $enddefinitions before end of file"));
}

// ---- Identifier codes -----------------------------------------------------------

// Ties each identifier code to the selected variables that declare it. Codes
// of one or two printable characters (nearly all of them in real dumps) are
// found by direct index; longer ones through a hash table.
class CodeTable {
 public:
  CodeTable() : direct_(kPrintable + kPrintable * kPrintable, -1), taken_(direct_.size(), 0) {}

  void add(std::string_view code, uint32_t selIndex) {
    int32_t& ref = slotFor(code);
    if (ref < 0) {
      ref = static_cast<int32_t>(groups_.size());
      groups_.emplace_back();
    }
    groups_[static_cast<size_t>(ref)].push_back(selIndex);
    if (auto i = directIndex(code)) taken_[*i] = 1;
  }

  // The slot of a code, -1 when no selected variable declares it. One or two
  // printable characters: a direct index, checked inline.
  int32_t slot(std::string_view code) const {
    const auto* u = reinterpret_cast<const unsigned char*>(code.data());
    if (code.size() == 1 && u[0] - 33u < kPrintable) return direct_[u[0] - 33u];
    if (code.size() == 2 && u[0] - 33u < kPrintable && u[1] - 33u < kPrintable)
      return direct_[kPrintable + (u[0] - 33u) * kPrintable + (u[1] - 33u)];
    return slotSlow(code);
  }
  const std::vector<uint32_t>& group(int32_t slot) const { return groups_[static_cast<size_t>(slot)]; }

  // The direct index of one or two printable characters c0 c1 is c0 - '!'
  // for one and kPrintable + (c0 - '!') * kPrintable + (c1 - '!') for two;
  // the tables give its slot (-1: none) and whether a change of it counts (1
  // when some selected variable declares it, else 0). The second is the
  // first's sign as a ready number: the counting loop adds it with no
  // compare.
  const int32_t* directSlots() const { return direct_.data(); }
  const uint32_t* directCounts() const { return taken_.data(); }

  static constexpr size_t kPrintable = 94;  // '!' .. '~'

  const std::vector<uint32_t>* find(std::string_view code) const {
    int32_t sl = slot(code);
    return sl < 0 ? nullptr : &groups_[static_cast<size_t>(sl)];
  }

 private:

  __attribute__((noinline)) int32_t slotSlow(std::string_view code) const {
    if (auto i = directIndex(code)) return direct_[*i];
    auto it = long_.find(code);
    return it == long_.end() ? -1 : it->second;
  }

  static std::optional<size_t> directIndex(std::string_view code) {
    auto ok = [](char c) { return c >= '!' && c <= '~'; };
    if (code.size() == 1 && ok(code[0])) return static_cast<size_t>(code[0] - '!');
    if (code.size() == 2 && ok(code[0]) && ok(code[1]))
      return kPrintable + static_cast<size_t>(code[0] - '!') * kPrintable + static_cast<size_t>(code[1] - '!');
    return std::nullopt;
  }

  int32_t& slotFor(std::string_view code) {
    if (auto i = directIndex(code)) {
      return direct_[*i];
    }
    auto it = long_.find(code);
    if (it == long_.end()) it = long_.emplace(std::string(code), -1).first;
    return it->second;
  }

  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::vector<int32_t> direct_;
  std::vector<uint32_t> taken_;
  std::unordered_map<std::string, int32_t, Hash, std::equal_to<>> long_;
  std::vector<std::vector<uint32_t>> groups_;
};

bool matchVar(std::string_view pattern, std::string_view path) {
  if (pattern.find_first_of("*?") == std::string_view::npos) return pattern == path;
  return detail::escapedGlobMatch(pattern, path);
}

// ---- Body -------------------------------------------------------------------------

// The index of the first blank or tab at or after `from`, or s.size(). Eight
// bytes at a time (vector values are long runs of bits), never reading past
// the view.
inline size_t firstBlank(std::string_view s, size_t from) {
  size_t i = from;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    auto zeroBytes = [](uint64_t v) { return (v - ones) & ~v & highs; };
    while (i + 8 <= s.size()) {
      uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      // The lowest flagged byte is exact (a borrow only spreads upwards).
      uint64_t m = zeroBytes(w ^ (ones * ' ')) | zeroBytes(w ^ (ones * '\t'));
      if (m) return i + static_cast<size_t>(std::countr_zero(m)) / 8;
      i += 8;
    }
  }
  while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
  return i;
}



// ---- The body pass ------------------------------------------------------------------

// Reads the value changes after the header. Lines come in two ways: whole
// lines in the buffer are walked by the parser's line index with the usual
// shapes ("#123", "1!", "b1010 %") read right there; any other line (leading
// or trailing white space, carriage returns, tabs, keywords, comments, lines
// across buffer ends) goes through line(), which classifies a line in full.
// Both give the same result for the same line.
class BodyState {
 public:
  BodyState(parser& p, const CodeTable& codes, int64_t start, int64_t end, ExtractResult& res,
            detail::Sink* sink)
      : p_(p), codes_(codes), start_(start), end_(end), res_(res), sink_(sink),
        infallible_(sink && sink->infallible()) {
    inWindow_ = within(0);
  }

  // A reader of one byte range of the body, read side by side with others:
  // the changes before its first time line come at the time the ranges before
  // it end with, not known here, so they are all taken (counted apart, handed
  // to the part sink before its timed()) and settled when the parts are
  // joined. A comment section that spans lines makes the range irregular
  // (its lines are not changes, whichever range they fall in), as does any
  // error; `stop` ends every part early once one of them fails.
  BodyState(parser& p, const CodeTable& codes, int64_t start, int64_t end, ExtractResult& res,
            detail::PartSink* part, const std::atomic<bool>* stop)
      : p_(p), codes_(codes), start_(start), end_(end), res_(res), sink_(part), infallible_(part != nullptr),
        part_(part), stop_(stop), partMode_(true), sawTime_(false) {}

  struct PartCounts {
    bool ok = false;
    bool sawTime = false;
    int64_t before = 0;  // changes before the first time line
    int64_t after = 0;   // changes from it on, inside the window
  };
  PartCounts runPart() {
    PartCounts c;
    bool ok = sink_ ? loop<true>() : loop<false>();
    c.ok = ok && !p_.failure() && !p_.shortRead();
    c.sawTime = sawTime_;
    c.before = sawTime_ ? preChanges_ : changes_;
    c.after = changes_ - c.before;
    return c;
  }

  void run(ExtractOutcome& out) {
    bool ok = sink_ ? loop<true>() : loop<false>();
    res_.Changes = changes_;
    if (!ok) {
      out.error = std::move(error_);
      return;
    }
    if (p_.failure()) out.error = *p_.failure();
  }

 private:
  bool within(int64_t t) const { return t >= start_ && (end_ == 0 || t <= end_); }

  template <bool kSink>
  bool loop() {
    parser::Lines ls{};
    std::string_view one;
    for (;;) {
      if (stop_ && stop_->load(std::memory_order_relaxed)) return false;
      if (p_.wholeLines(ls)) {
        if (!block<kSink>(ls)) return false;
        continue;
      }
      if (!p_.readLine(one)) return true;
      if (!line<kSink>(one)) return false;
    }
  }

  // The first byte up to ' ' at or after `at`; the caller knows one lies
  // within the line (its line feed at least).
  static size_t nextWs(const uint64_t* ws, size_t at) {
    size_t w = at / 64;
    uint64_t m = ws[w] >> (at % 64);
    if (m) return at + static_cast<size_t>(std::countr_zero(m));
    for (;;) {
      ++w;
      if (ws[w]) return w * 64 + static_cast<size_t>(std::countr_zero(ws[w]));
    }
  }

  // What the first character of a line makes of it in block().
  enum : uint8_t { kSkip = 0, kScalar, kVector, kTime, kFull };
  static constexpr std::array<uint8_t, 256> kShape = [] {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c <= ' '; ++c) t[static_cast<size_t>(c)] = kFull;  // white space in front
    for (char c : {'0', '1', 'x', 'X', 'z', 'Z'}) t[static_cast<unsigned char>(c)] = kScalar;
    for (char c : {'b', 'B', 'r', 'R'}) t[static_cast<unsigned char>(c)] = kVector;
    t['#'] = kTime;
    t['$'] = kFull;
    return t;
  }();

  // Plain digits of up to eight characters at p (n of them; the buffer has
  // room to read eight bytes), or -1.
  static int64_t digits8(const char* p, size_t n) {
    uint64_t x;
    std::memcpy(&x, p, 8);
    if constexpr (std::endian::native == std::endian::little) {
      // The digits to the top bytes, zero bytes below them.
      x <<= 8 * (8 - n);
      uint64_t keep = ~uint64_t{0} << (8 * (8 - n));
      // Every kept byte 0x30..0x39: high nibble 3, and adding 6 keeps it 3.
      if (((x & 0xF0F0F0F0F0F0F0F0ull) ^ (0x3030303030303030ull & keep)) |
          (((x + 0x0606060606060606ull) & 0xF0F0F0F0F0F0F0F0ull) ^ (0x3030303030303030ull & keep)))
        return -1;
      x &= 0x0F0F0F0F0F0F0F0Full;
      x = (x * 10 + (x >> 8)) & 0x00FF00FF00FF00FFull;
      x = (x * 100 + (x >> 16)) & 0x0000FFFF0000FFFFull;
      x = (x * 10000 + (x >> 32)) & 0xFFFFFFFFull;
      return static_cast<int64_t>(x);
    } else {
      int64_t v = 0;
      for (size_t i = 0; i < n; ++i) {
        unsigned d = static_cast<unsigned char>(p[i]) - '0';
        if (d > 9) return -1;
        v = v * 10 + d;
      }
      return v;
    }
  }

  template <bool kSink>
  bool block(const parser::Lines& ls) {
    const char* const base = ls.base;
    const uint64_t* const ws = ls.ws;
    const int32_t* const direct = codes_.directSlots();
    const uint32_t* const counts = codes_.directCounts();
    // The loop's state in locals (registers); stored back around full reads.
    int64_t now = now_, changes = changes_, lines = 0;
    bool inWindow = inWindow_;
    bool ok = true;
    size_t s = ls.from;
    auto full = [&](size_t e) -> bool {
      now_ = now;
      changes_ = changes;
      inWindow_ = inWindow;
      p_.line += lines;
      bool r = line<kSink>(std::string_view(base + s, e - s));
      p_.line -= lines;
      now = now_;
      changes = changes_;
      inWindow = inWindow_;
      return r;
    };
    // A change of the code [cb, e) with the value [s, ve).
    auto take = [&](size_t cb, size_t e, size_t ve) __attribute__((always_inline)) -> bool {
      if (!inWindow) return true;
      const auto* u = reinterpret_cast<const unsigned char*>(base + cb);
      size_t n = e - cb;
      size_t idx;
      if (n == 1 && u[0] - 33u < kPrintable) {
        idx = u[0] - 33u;
      } else if (n == 2 && u[0] - 33u < kPrintable && u[1] - 33u < kPrintable) {
        idx = kPrintable + (u[0] - 33u) * kPrintable + (u[1] - 33u);
      } else {
        int32_t sl = codes_.slot(std::string_view(base + cb, n));
        if (sl < 0) return true;
        if constexpr (!kSink) {
          ++changes;
          return true;
        } else {
          return sinkChange(sl, now, changes, std::string_view(base + s, ve - s), std::string_view(base + cb, n));
        }
      }
      if constexpr (!kSink) {
        (void)ve;
        changes += counts[idx];
        return true;
      } else {
        int32_t sl = direct[idx];
        if (sl < 0) return true;
        return sinkChange(sl, now, changes, std::string_view(base + s, ve - s), std::string_view(base + cb, n));
      }
    };
    size_t w = s / 64;
    uint64_t m = ls.nl[w] & (~uint64_t{0} << (s % 64));
    for (;;) {
      while (m) {
        const size_t e = w * 64 + static_cast<size_t>(std::countr_zero(m));
        m &= m - 1;
        ++lines;
        const size_t n = e - s;
        if (n != 0) {
          const uint8_t shape = kShape[static_cast<unsigned char>(base[s])];
          if (shape == kTime && !inComment_) {
            int64_t t = n >= 2 && n <= 9 ? digits8(base + s + 1, n - 1) : -1;
            if (t < 0) {
              ok = full(e);
            } else {
              if (!sawTime_) [[unlikely]]
                firstTime(changes);
              now = t;
              res_.LastTime = t;
              inWindow = within(t);
            }
          } else if (n <= 64 && (shape == kScalar || shape == kVector) && !inComment_) {
            // The bytes up to ' ' behind the first character, from the index:
            // none in "1!" and "b101"; one, a blank, in "b101 !".
            const size_t a1 = s + 1, q = a1 / 64, r = a1 % 64;
            const uint64_t win = (ws[q] >> r) | ((ws[q + 1] << 1) << (63 - r));
            const uint64_t inner = win & ((uint64_t{1} << (n - 1)) - 1);
            const size_t p = static_cast<size_t>(std::countr_zero(inner));
            const size_t cb = inner ? a1 + p + 1 : a1;
            const bool plain = shape == kScalar ? inner == 0
                                                : inner != 0 && (inner & (inner - 1)) == 0 && base[a1 + p] == ' ';
            if (plain && cb < e) {
              ok = take(cb, e, shape == kScalar ? a1 : a1 + p);
            } else if (!(shape == kVector ? inner == 0 : (inner == 0 && n < 2))) {
              ok = full(e);
            }
            // else: "1" or "b101" alone, which name no code.
          } else {
            switch (inComment_ ? uint8_t{kFull} : shape) {
              case kSkip:
                break;
              case kScalar:
                if (nextWs(ws, s + 1) != e) {
                  ok = full(e);
                } else if (n >= 2) {
                  ok = take(s + 1, e, s + 1);
                }
                break;
              case kVector: {
                size_t w1 = nextWs(ws, s + 1);
                if (w1 == e) break;  // no blank: no code
                if (base[w1] != ' ' || w1 + 1 == e || nextWs(ws, w1 + 1) != e) {
                  ok = full(e);
                } else {
                  ok = take(w1 + 1, e, w1);
                }
                break;
              }
              default:
                ok = full(e);
                break;
            }
          }
          if (!ok) break;
        }
        s = e + 1;
      }
      if (!ok || s >= ls.to) break;
      m = ls.nl[++w];
    }
    now_ = now;
    changes_ = changes;
    inWindow_ = inWindow;
    p_.consumed(ls.to, lines);
    return ok;
  }

  // Hands a change to the sink once per selected variable of the slot. It
  // counts as one change of the file however many variables share its code.
  bool sinkChange(int32_t sl, int64_t now, int64_t& changes, std::string_view value, std::string_view code) {
    const auto& group = codes_.group(sl);
    ++changes;
    if (infallible_) {
      for (uint32_t idx : group) sink_->observe(now, idx, value);
      return true;
    }
    for (uint32_t idx : group) {
      if (auto r = sink_->change(now, code, idx, value); !r) {
        error_ = r.error();
        return false;
      }
    }
    return true;
  }

  static constexpr size_t kPrintable = CodeTable::kPrintable;

  // One change of the line being read. A handler's error passes on as it is.
  template <bool kSink>
  bool change(std::string_view value, std::string_view code) {
    if (!inWindow_) return true;
    int32_t sl = codes_.slot(code);
    if (sl < 0) return true;
    ++changes_;
    if constexpr (!kSink) {
      (void)value;
      return true;
    } else {
      for (uint32_t idx : codes_.group(sl)) {
        if (auto ok = sink_->change(now_, code, idx, value); !ok) {
          error_ = ok.error();
          return false;
        }
      }
      return true;
    }
  }

  static std::string_view trimmed(const char* b, const char* e) {
    while (b < e && isSpace(*b)) ++b;
    while (e > b && isSpace(e[-1])) --e;
    return std::string_view(b, static_cast<size_t>(e - b));
  }

  // Any line, classified in full (p_.line is its number).
  template <bool kSink>
  __attribute__((noinline)) bool line(std::string_view raw) {
    const char* b = raw.data();
    const char* e = b + raw.size();
    if (b == e) return true;
    if (isSpace(*b) || isSpace(e[-1])) {
      std::string_view t = trimmed(b, e);
      if (t.empty()) return true;
      b = t.data();
      e = b + t.size();
    }
    const std::string_view s(b, static_cast<size_t>(e - b));
    if (inComment_) {
      if (s.find("$end") != std::string_view::npos) inComment_ = false;
      return true;
    }
    std::string_view value, code;
    switch (*b) {
      case '#': {
        std::string_view rest = trimmed(b + 1, e);
        auto t = parseTime(rest);
        if (!t) {
          error_ = p_.errf(fmt::format("bad time {}", quoteShort(rest)));
          return false;
        }
        if (!sawTime_) firstTime(changes_);
        now_ = *t;
        res_.LastTime = now_;
        inWindow_ = within(now_);
        return true;
      }
      case '$':
        if (s.starts_with("$comment") && s.find("$end") == std::string_view::npos) {
          if (partMode_) return false;
          inComment_ = true;
        }
        return true;
      case '0': case '1': case 'x': case 'X': case 'z': case 'Z':
        if (e - b < 2) return true;
        value = std::string_view(b, 1);
        code = (b[1] == ' ' || b[1] == '\t') ? trimmed(b + 2, e)
                                             : std::string_view(b + 1, static_cast<size_t>(e - b - 1));
        break;
      case 'b': case 'B': case 'r': case 'R': {
        size_t sep = firstBlank(s, 1);
        if (sep == s.size()) return true;
        value = std::string_view(b, sep);
        code = trimmed(b + sep + 1, e);
        break;
      }
      default:
        return true;
    }
    return change<kSink>(value, code);
  }

  parser& p_;
  const CodeTable& codes_;
  int64_t start_, end_;
  ExtractResult& res_;
  detail::Sink* sink_;
  bool infallible_;
  int64_t now_ = 0;
  int64_t changes_ = 0;
  bool inComment_ = false;
  bool inWindow_ = true;
  std::optional<Error> error_;
  // Reading one range of several (see the second constructor).
  detail::PartSink* part_ = nullptr;
  const std::atomic<bool>* stop_ = nullptr;
  bool partMode_ = false;
  bool sawTime_ = true;
  int64_t preChanges_ = 0;

  __attribute__((noinline)) void firstTime(int64_t changes) {
    sawTime_ = true;
    preChanges_ = changes;
    if (part_) part_->timed();
  }
};

// ---- The body in ranges side by side ------------------------------------------------

// Ranges below this size are not worth a thread of their own.
constexpr uint64_t kMinRangeBytes = 4 << 20;
// At most this many ranges (each holds a 1 MiB buffer) ...
constexpr size_t kMaxWorkers = 16;
// ... and at most this much memory for the sink parts of all of them.
constexpr size_t kPartBudget = 32 << 20;

// The start of the first line that begins at or after `at`: just behind the
// first line feed at or after at - 1. `size` when none does before the end.
uint64_t nextLineStart(platform::InputFile& f, uint64_t at, uint64_t size) {
  if (at == 0) return 0;
  uint64_t pos = at - 1;
  if (!parser::seekTo(f, pos)) return size;
  char chunk[1 << 16];
  while (pos < size) {
    auto read = f.read(chunk);
    size_t got = read ? *read : 0;
    if (got == 0) return size;
    if (const void* nl = std::memchr(chunk, '\n', got))
      return pos + static_cast<uint64_t>(static_cast<const char*>(nl) - chunk) + 1;
    pos += got;
  }
  return size;
}

struct Range {
  uint64_t from = 0, to = 0;
  std::unique_ptr<detail::PartSink> sink;
  BodyState::PartCounts counts;
  int64_t lastTime = 0;
};

void readRange(const std::string& path, Range& r, const CodeTable& codes, int64_t start, int64_t end,
               std::atomic<bool>& stop) {
  // Runs on a thread of its own: memory that cannot be had ends this way of
  // reading (the one pass after it says so), never the program.
  try {
    auto opened = parser::fromFile(path);
    if (!opened || !(*opened)->limitTo(r.from, r.to)) {
      stop = true;
      return;
    }
    ExtractResult res;
    BodyState st{**opened, codes, start, end, res, r.sink.get(), &stop};
    r.counts = st.runPart();
    r.lastTime = res.LastTime;
    if (!r.counts.ok) stop = true;
  } catch (const std::bad_alloc&) {
    stop = true;
  }
}

// Reads the body from byte `bodyStart` on in ranges side by side and joins
// their counts (and the sink's parts) into res. False, with res and the sink
// untouched, when this is not done or a range met anything but plain change
// and time lines: the caller then reads the body in one pass, which gives the
// very messages and line numbers of any error.
bool readRanges(const std::string& path, uint64_t bodyStart, const CodeTable& codes, int64_t start,
                int64_t end, ExtractResult& res, detail::Sink* sink) {
  std::unique_ptr<detail::PartSink> probe;
  if (sink && !(probe = sink->part())) return false;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  const uint64_t size = std::filesystem::file_size(path, ec);
  if (ec || size < bodyStart) return false;
  size_t n = detail::bodyWorkers(size - bodyStart, sink ? sink->partBytes() : 0);
  if (n == 0) return false;

  std::vector<uint64_t> cuts{bodyStart};
  {
    auto f = platform::openInputFile(path);
    if (!f) return false;
    for (size_t i = 1; i < n; ++i) {
      uint64_t target = bodyStart + (size - bodyStart) / n * i;
      if (target <= cuts.back()) continue;
      uint64_t at = nextLineStart(*f, target, size);
      if (at >= size) break;
      cuts.push_back(at);
    }
  }
  cuts.push_back(size);

  std::vector<Range> ranges(cuts.size() - 1);
  for (size_t i = 0; i < ranges.size(); ++i) {
    ranges[i].from = cuts[i];
    ranges[i].to = cuts[i + 1];
    if (sink) ranges[i].sink = i == 0 ? std::move(probe) : sink->part();
  }
  std::atomic<bool> stop{false};
  {
    std::vector<std::jthread> threads;
    threads.reserve(ranges.size() - 1);
    for (size_t i = 1; i < ranges.size(); ++i) {
      try {
        threads.emplace_back([&, i] { readRange(path, ranges[i], codes, start, end, stop); });
      } catch (const std::system_error&) {
        // No thread to be had: the ones started end early, one pass follows.
        stop = true;
        break;
      }
    }
    readRange(path, ranges[0], codes, start, end, stop);
  }
  if (stop) return false;

  auto within = [&](int64_t t) { return t >= start && (end == 0 || t <= end); };
  int64_t now = 0, changes = 0;
  bool inWindow = within(0);
  for (Range& r : ranges) {
    if (inWindow) changes += r.counts.before;
    if (sink) sink->fold(*r.sink, now, inWindow);
    changes += r.counts.after;
    if (r.counts.sawTime) {
      now = r.lastTime;
      inWindow = within(now);
      res.LastTime = now;
    }
  }
  res.Changes = changes;
  return true;
}

}  // namespace

namespace detail {

size_t bodyWorkers(uint64_t bodyBytes, size_t partBytes) {
  if (const char* env = std::getenv("TARN_VCD_WORKERS"); env && *env) {
    size_t n = 0;
    auto [ptr, ec] = std::from_chars(env, env + std::strlen(env), n);
    if (ec == std::errc() && *ptr == 0) return std::min<size_t>(n, 256);
  }
  // The CPUs this process may use, not the machine's: under "taskset -c 0,1"
  // or a container's cpuset, more ranges than CPUs only take turns.
  size_t n = platform::availableCpus();
  n = std::min<size_t>({n, kMaxWorkers, static_cast<size_t>(bodyBytes / kMinRangeBytes)});
  if (partBytes) n = std::min(n, kPartBudget / partBytes);
  return n < 2 ? 0 : n;
}

}  // namespace detail

// ---- Timescale ------------------------------------------------------------------

bool Timescale::known() const { return Magnitude > 0 && unitFs(Unit) != 0; }

std::string Timescale::String() const {
  if (!known()) return "-";
  return fmt::format("{}{}", Magnitude, Unit);
}

Expected<int64_t> Timescale::Ticks(std::string_view duration) const {
  std::string_view d = trim(duration);
  if (d.empty()) return failf("empty duration");
  if (auto whole = parseInt64(d)) return *whole;
  size_t n = 0;
  while (n < d.size() && d[n] >= '0' && d[n] <= '9') ++n;
  auto digits = parseDigits(d.substr(0, n));
  if (!digits || *digits > static_cast<uint64_t>(INT64_MAX)) return failf("bad duration {}", Quote(duration));
  std::string unit = textutil::ToLowerASCII(d.substr(n));
  int64_t fs = unitFs(unit);
  if (fs == 0) return failf("unknown time unit {}", Quote(unit));
  // 128-bit arithmetic: the femtoseconds of a long duration or a large
  // timescale overflow 64 bits long before the tick count does.
  __extension__ using u128 = unsigned __int128;
  u128 perTick = known() ? static_cast<u128>(Magnitude) * static_cast<u128>(unitFs(Unit)) : 1'000'000;
  u128 ticks = static_cast<u128>(*digits) * static_cast<u128>(fs) / perTick;
  if (ticks > static_cast<u128>(INT64_MAX))
    return failf("duration {} is too long: it does not fit in 64-bit ticks of {}", Quote(d),
                 known() ? String() : std::string("1ns"));
  return static_cast<int64_t>(ticks);
}

// ---- Probe and Extract ------------------------------------------------------------

namespace {

// The error of a read that needed more memory than there was (a header of
// millions of variables, a signal's changes collected under a memory limit).
Error outOfMemory(const std::string& path) {
  return Error(fmt::format("{}: not enough memory to read the file", path),
               std::make_error_code(std::errc::not_enough_memory));
}

Expected<Header> probe(const std::string& path) {
  auto p = parser::fromFile(path);
  if (!p) return fail(p.error());
  return parseHeader(**p);
}

}  // namespace

Expected<Header> Probe(const std::string& path) {
  try {
    return probe(path);
  } catch (const std::bad_alloc&) {
    return fail(outOfMemory(path));
  }
}

namespace detail {

namespace {

void extractInto(ExtractOutcome& out, const std::string& path, const std::vector<std::string>& patterns,
                 int64_t start, int64_t end, Sink* sink) {
  ExtractResult& res = out.result;
  auto opened = parser::fromFile(path);
  if (!opened) {
    out.error = opened.error();
    return;
  }
  parser& p = **opened;
  auto header = parseHeader(p);
  if (!header) {
    out.error = header.error();
    return;
  }
  res.Header = std::move(*header);
  const auto& vars = res.Header->Vars;

  // Selection, in declaration order, each variable once.
  std::vector<char> chosen(vars.size(), patterns.empty() ? 1 : 0);
  for (const auto& pat : patterns) {
    if (pat.empty()) continue;
    bool any = false;
    for (size_t i = 0; i < vars.size(); ++i) {
      if (matchVar(pat, vars[i].Path)) {
        chosen[i] = 1;
        any = true;
      }
    }
    if (!any) res.Unmatched.push_back(pat);
  }
  CodeTable codes;
  for (size_t i = 0; i < vars.size(); ++i) {
    if (!chosen[i]) continue;
    codes.add(vars[i].ID, static_cast<uint32_t>(res.Selected.size()));
    res.Selected.push_back(vars[i]);
  }
  if (sink) {
    if (auto ok = sink->selected(res); !ok) {
      out.error = ok.error();
      return;
    }
  }

  if (readRanges(path, p.offset(), codes, start, end, res, sink)) return;
  BodyState st{p, codes, start, end, res, sink};
  st.run(out);
}

}  // namespace

ExtractOutcome extractWith(const std::string& path, const std::vector<std::string>& patterns,
                           int64_t start, int64_t end, Sink* sink) {
  ExtractOutcome out;
  try {
    extractInto(out, path, patterns, start, end, sink);
  } catch (const std::bad_alloc&) {
    out.error = outOfMemory(path);
  }
  return out;
}

}  // namespace detail

ExtractOutcome Extract(const std::string& path, const std::vector<std::string>& patterns,
                       int64_t start, int64_t end, const ChangeFunc& handler) {
  struct FuncSink final : detail::Sink {
    const ChangeFunc& fn;
    const ExtractResult* res = nullptr;
    explicit FuncSink(const ChangeFunc& f) : fn(f) {}
    Expected<> selected(const ExtractResult& r) override {
      res = &r;
      return {};
    }
    Expected<> change(int64_t time, std::string_view code, size_t index, std::string_view value) override {
      return fn(time, code, res->Selected[index].Path, value);
    }
  };
  if (!handler) return detail::extractWith(path, patterns, start, end, nullptr);
  FuncSink sink(handler);
  return detail::extractWith(path, patterns, start, end, &sink);
}

// ---- Numeric value ------------------------------------------------------------------

std::optional<double> ParseValue(std::string_view value) {
  std::string_view v = trim(value);
  if (v == "0") return 0.0;
  if (v == "1") return 1.0;
  if (v.size() >= 2 && (v[0] == 'b' || v[0] == 'B')) {
    // Whole 64-bit words first (exact and fast), then doubles.
    uint64_t word = 0;
    int bitsInWord = 0;
    double n = 0;
    bool wide = false;
    for (char c : v.substr(1)) {
      if (c == '_') continue;
      if (c != '0' && c != '1') return std::nullopt;
      if (wide) {
        n = n * 2 + (c == '1' ? 1 : 0);
      } else {
        word = (word << 1) | static_cast<uint64_t>(c == '1');
        if (++bitsInWord == 64) {
          n = static_cast<double>(word);
          wide = true;
        }
      }
    }
    if (!wide) n = static_cast<double>(word);
    // Over 1023 significant bits the number is infinite: no statistic can
    // hold it, and JSON has no spelling for it.
    if (!std::isfinite(n)) return std::nullopt;
    return n;
  }
  if (!v.empty() && (v[0] == 'r' || v[0] == 'R')) {
    std::string_view num = trim(v.substr(1));
    if (num.size() > 1 && num[0] == '+' && num[1] != '-' && num[1] != '+') num.remove_prefix(1);
    double d = 0;
    auto [ptr, ec] = std::from_chars(num.data(), num.data() + num.size(), d);
    if (num.empty() || ec != std::errc() || ptr != num.data() + num.size() || !std::isfinite(d))
      return std::nullopt;
    return d;
  }
  return std::nullopt;
}

// ---- Quoting ----------------------------------------------------------------------------

std::string Quote(std::string_view s) { return textutil::Quote(s); }

std::string Printable(std::string_view s) { return textutil::Printable(s); }

}  // namespace tarn::vcd
