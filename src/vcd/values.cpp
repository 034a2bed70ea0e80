// Values as bit strings, user literals as bit patterns, per-signal statistics
// and sequence matching.
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/textutil/textutil.hpp"
#include "vcd/internal.hpp"
#include "vcd/vcd.hpp"

namespace tarn::vcd {

using detail::lowerChar;
using detail::trim;

namespace {

bool isBit(char c) {
  c = lowerChar(c);
  return c == '0' || c == '1' || c == 'x' || c == 'z';
}

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string_view baseName(char base) {
  switch (base) {
    case 'b': return "binary";
    case 'o': return "octal";
    case 'h': return "hexadecimal";
    default: return "decimal";
  }
}

bool containsXZ(std::string_view v) {
  for (char c : v)
    if ((c | 0x20) == 'x' || (c | 0x20) == 'z') return true;
  return false;
}

bool allDecimal(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string binaryDigits(uint64_t n) {
  if (n == 0) return "0";
  std::string out;
  while (n) {
    out.insert(out.begin(), static_cast<char>('0' + (n & 1)));
    n >>= 1;
  }
  return out;
}

}  // namespace

// ---- Value to bits -------------------------------------------------------------

Expected<std::string> ValueBits(std::string_view value, int width) {
  std::string_view v = trim(value);
  if (v.empty()) return failf("the file has an empty value");
  if (width <= 0) return failf("the signal has no known width");
  std::string bits;
  if (v.size() == 1 && isBit(v[0])) {
    bits.assign(1, lowerChar(v[0]));
  } else if (v[0] == 'b' || v[0] == 'B') {
    std::string_view rest = v.substr(1);
    if (rest.empty()) return failf("{} has a prefix but no bits", Quote(v));
    for (char c : rest)
      if (!isBit(c)) return failf("{} is not a value this reader understands", Quote(v));
    bits = textutil::ToLowerASCII(rest);
  } else if (v[0] == 'r' || v[0] == 'R') {
    return failf("{} is a real value, which has no bit pattern", Quote(v));
  } else if (v[0] == 's' || v[0] == 'S') {
    return failf("{} is a string value, which has no bit pattern", Quote(v));
  } else {
    return failf("{} is not a value this reader understands", Quote(v));
  }
  auto w = static_cast<size_t>(width);
  if (bits.size() > w) return failf("{} does not fit in {} bit(s)", Quote(v), width);
  char fill = (bits == "x" || bits == "z") ? bits[0] : '0';
  bits.insert(0, w - bits.size(), fill);
  return bits;
}

// ---- Literal to pattern ------------------------------------------------------------

Expected<std::string> ParseLiteral(std::string_view literal, int width) {
  std::string_view lit = trim(literal);
  if (lit.empty()) return failf("empty value");
  const std::string q = Quote(lit);
  if (width <= 0) return failf("{}: the signal has no known width", q);
  std::string text;
  for (char c : lit)
    if (c != '_') text += c;
  auto w = static_cast<size_t>(width);

  if (text.size() == 1) {
    char c = lowerChar(text[0]);
    if (c == 'x' || c == 'z' || c == '?') return std::string(w, c);
  }

  char base = 'd';
  std::string_view digits = text;
  if (size_t apos = text.find('\''); apos != std::string::npos) {
    std::string_view size(text.data(), apos);
    std::string_view val = std::string_view(text).substr(apos + 1);
    if (!size.empty()) {
      uint64_t n = 0;
      auto [ptr, ec] = std::from_chars(size.data(), size.data() + size.size(), n);
      if (!allDecimal(size) || ec != std::errc() || ptr != size.data() + size.size() || n < 1)
        return failf("{} does not start with a size", q);
      if (n != w) return failf("{} is {} bit(s) wide but the signal is {} bit(s)", q, n, width);
    }
    if (val.starts_with('s')) val.remove_prefix(1);
    if (val.starts_with('S')) val.remove_prefix(1);
    if (val.empty()) return failf("{} has a size but no value", q);
    base = lowerChar(val[0]);
    if (base != 'b' && base != 'o' && base != 'd' && base != 'h')
      return failf("{} has no base letter (b, o, d or h)", q);
    digits = val.substr(1);
    if (digits.empty()) return failf("{} has a base but no digits", q);
  }

  std::string bits;
  if (base == 'd') {
    if (!allDecimal(digits))
      return failf(
          "{}: a decimal value is digits only; x, z and ? need b, o or h (write a bare x or z for a "
          "signal that is entirely unknown)",
          q);
    uint64_t n = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (digits.empty() || ec != std::errc() || ptr != digits.data() + digits.size()) {
      std::string_view why = ec == std::errc::result_out_of_range ? "value out of range" : "invalid syntax";
      return failf("{} is not a value this reader can take: parsing {}: {}", q, Quote(digits), why);
    }
    bits = binaryDigits(n);
  } else {
    const int per = base == 'b' ? 1 : base == 'o' ? 3 : 4;
    bits.reserve(digits.size() * static_cast<size_t>(per));
    for (char raw : digits) {
      char c = lowerChar(raw);
      if (c == '?' || c == 'x' || c == 'z') {
        bits.append(static_cast<size_t>(per), c);
        continue;
      }
      int d = digitValue(c);
      if (d < 0 || d >= (1 << per))
        return failf("{}: {} is not a {} digit", q, Quote(std::string_view(&raw, 1)), baseName(base));
      for (int b = per - 1; b >= 0; --b) bits += ((d >> b) & 1) ? '1' : '0';
    }
  }
  // Octal and hexadecimal digits come in groups of 3 and 4 bits, so "6'h3f"
  // spells two leading zero bits more than a 6-bit signal has. Zeros carry no
  // value: only bits beyond them make a literal too wide.
  if (bits.size() > w) {
    size_t extra = bits.size() - w;
    if (bits.find_first_not_of('0') < extra) return failf("{} does not fit in {} bit(s)", q, width);
    bits.erase(0, extra);
  }
  bits.insert(0, w - bits.size(), '0');
  return bits;
}

bool BitsMatch(std::string_view pattern, std::string_view bits) {
  if (pattern.size() != bits.size()) return false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '?') continue;
    if (lowerChar(pattern[i]) != lowerChar(bits[i])) return false;
  }
  return true;
}

// ---- Statistics -------------------------------------------------------------------

namespace {

// Widths up to this many bits have values a double holds exactly; wider
// integer vectors (64-bit counters, time variables) keep their smallest and
// largest value whole.
constexpr int kExactDoubleBits = 53;

// One integer value of a wide vector, whole: up to 64 bits as a number,
// beyond that as its significant bits ("1..."), which order by their count,
// then as text.
struct WholeValue {
  uint64_t small = 0;
  std::string big;  // empty: the value is `small`

  bool less(const WholeValue& o) const {
    if (big.empty() || o.big.empty()) return big.empty() && (!o.big.empty() || small < o.small);
    if (big.size() != o.big.size()) return big.size() < o.big.size();
    return big < o.big;
  }

  double toDouble() const {
    if (big.empty()) return static_cast<double>(small);
    double n = 0;
    for (char c : big) n = n * 2 + (c == '1' ? 1 : 0);
    return n;
  }

  // All digits in decimal: the bits taken into base-10^9 limbs, most
  // significant first (at most 1024 bits, so a few thousand steps).
  std::string decimal() const {
    if (big.empty()) return fmt::format_int(small).str();
    std::vector<uint32_t> limbs{0};  // least significant first
    for (char c : big) {
      uint64_t carry = c == '1' ? 1 : 0;
      for (auto& l : limbs) {
        uint64_t v = uint64_t{l} * 2 + carry;
        l = static_cast<uint32_t>(v % 1'000'000'000);
        carry = v / 1'000'000'000;
      }
      if (carry) limbs.push_back(static_cast<uint32_t>(carry));
    }
    std::string out = fmt::format_int(limbs.back()).str();
    for (size_t i = limbs.size() - 1; i-- > 0;) out += fmt::format("{:09}", limbs[i]);
    return out;
  }
};

// A binary value ("b0101", "_" passed over) as a whole number; none when it
// holds anything but 0 and 1 or is too large for a double (over 1024
// significant bits), as ParseValue says.
std::optional<WholeValue> wholeBinary(std::string_view v) {
  v = trim(v);
  if (v.size() < 2 || (v[0] != 'b' && v[0] != 'B')) return std::nullopt;
  WholeValue w;
  std::string bits;
  for (char c : v.substr(1)) {
    if (c == '_') continue;
    if (c != '0' && c != '1') return std::nullopt;
    if (bits.empty() && c == '0') continue;
    bits += c;
  }
  if (bits.size() > 1024) return std::nullopt;
  if (bits.size() <= 64) {
    for (char c : bits) w.small = (w.small << 1) | static_cast<uint64_t>(c == '1');
  } else {
    w.big = std::move(bits);
    if (!std::isfinite(w.toDouble())) return std::nullopt;
  }
  return w;
}

// The smallest and largest integer value of a wide vector.
struct WholeRange {
  bool seen = false;
  WholeValue min, max;

  void add(uint64_t v) {
    if (!seen) {
      min.small = max.small = v;
      seen = true;
      return;
    }
    if (!min.big.empty() || v < min.small) {
      min.big.clear();
      min.small = v;
    }
    if (max.big.empty() && v > max.small) max.small = v;
  }
  void add(const WholeValue& v) {
    if (!seen || v.less(min)) min = v;
    if (!seen || max.less(v)) max = v;
    seen = true;
  }
  void merge(const WholeRange& o) {
    if (!o.seen) return;
    add(o.min);
    add(o.max);
  }
};

struct sigState {
  int64_t transitions = 0, first = 0, last = 0;
  bool seen = false, numeric = false;  // numeric: min and max hold a value
  double min = 0, max = 0;
  int64_t high = 0, low = 0, xz = 0;
  int64_t curTime = 0;
  char curLevel = 0;  // '0', '1', or 0 for any other value
  bool curKnown = false;
  // Set for vectors wider than kExactDoubleBits: their integer values go
  // here, whole, and only real values to min and max.
  std::unique_ptr<WholeRange> whole;

  static sigState forWidth(int width) {
    sigState s;
    if (width > kExactDoubleBits) s.whole = std::make_unique<WholeRange>();
    return s;
  }

  static void addSaturating(int64_t& acc, uint64_t span) {
    auto room = static_cast<uint64_t>(std::numeric_limits<int64_t>::max() - acc);
    acc = span >= room ? std::numeric_limits<int64_t>::max() : acc + static_cast<int64_t>(span);
  }

  void addNumber(double n) {
    if (!numeric) {
      min = max = n;
      numeric = true;
    } else {
      if (n < min) min = n;
      if (n > max) max = n;
    }
  }

  // The common values read in one pass: "0", "1" and "b" with up to 64 bits
  // of 0 and 1, as the number they spell; false for anything else, which
  // then goes the general way.
  static bool quickNumber(std::string_view value, uint64_t& out) {
    if (value.size() == 1) {
      if (value[0] != '0' && value[0] != '1') return false;
      out = static_cast<uint64_t>(value[0] - '0');
      return true;
    }
    if (value.size() < 2 || value.size() > 65 || (value[0] != 'b' && value[0] != 'B')) return false;
    uint64_t w = 0;
    size_t i = 1;
    if constexpr (std::endian::native == std::endian::little) {
      // Eight bits at a time: every byte "0" or "1", their low bits gathered
      // with the first character as the most significant.
      for (; i + 8 <= value.size(); i += 8) {
        uint64_t chunk;
        std::memcpy(&chunk, value.data() + i, 8);
        if ((chunk & 0xFEFEFEFEFEFEFEFEull) != 0x3030303030303030ull) return false;
        uint64_t bits = ((chunk & 0x0101010101010101ull) * 0x8040201008040201ull) >> 56;
        w = (i == 1 ? 0 : (w << 8)) | bits;
      }
    }
    for (; i < value.size(); ++i) {
      unsigned d = static_cast<unsigned char>(value[i]) - '0';
      if (d > 1) return false;
      w = (w << 1) | d;
    }
    out = w;
    return true;
  }

  void observe(int64_t time, std::string_view value) {
    ++transitions;
    if (!seen) {
      first = time;
      seen = true;
    }
    last = time;
    // A value of only 0 and 1 bits holds no x or z: one pass does for both.
    if (uint64_t n; quickNumber(value, n)) {
      if (!whole) [[likely]] {
        addNumber(static_cast<double>(n));
      } else {
        whole->add(n);
      }
    } else {
      observeOther(value);
    }
    if (curKnown && time > curTime) {
      // Unsigned difference: two far-apart 64-bit times cannot overflow it.
      uint64_t span = static_cast<uint64_t>(time) - static_cast<uint64_t>(curTime);
      if (curLevel == '0') addSaturating(low, span);
      if (curLevel == '1') addSaturating(high, span);
    }
    curTime = time;
    curLevel = (value == "0" || value == "1") ? value[0] : 0;
    curKnown = true;
  }

  __attribute__((noinline)) void observeOther(std::string_view value) {
    if (containsXZ(value)) ++xz;
    if (whole) {
      if (auto w = wholeBinary(value)) {
        whole->add(*w);
        return;
      }
    }
    if (auto v = ParseValue(value)) addNumber(*v);
  }

  // Takes on the changes that `s` saw after this state's, as if they had
  // come here one by one: `s` began with no current value, so the time up to
  // its first change is settled here with this state's level.
  void absorb(const sigState& s) {
    if (!s.seen) return;
    transitions += s.transitions;
    if (!seen) {
      first = s.first;
      seen = true;
    }
    last = s.last;
    if (s.numeric) {
      if (!numeric) {
        min = s.min;
        max = s.max;
        numeric = true;
      } else {
        if (s.min < min) min = s.min;
        if (s.max > max) max = s.max;
      }
    }
    if (whole && s.whole) whole->merge(*s.whole);
    xz += s.xz;
    if (curKnown && s.first > curTime) {
      uint64_t span = static_cast<uint64_t>(s.first) - static_cast<uint64_t>(curTime);
      if (curLevel == '0') addSaturating(low, span);
      if (curLevel == '1') addSaturating(high, span);
    }
    addSaturating(low, static_cast<uint64_t>(s.low));
    addSaturating(high, static_cast<uint64_t>(s.high));
    curTime = s.curTime;
    curLevel = s.curLevel;
    curKnown = true;
  }

  // All changes of `s` came at one time `t` (they were seen with time 0).
  void retime(int64_t t) {
    first = last = curTime = t;
  }

  // Numeric, Min, Max, MinExact and MaxExact of the statistics. A wide
  // vector that also took real values shows whichever bound is further out.
  void fill(Stats& out) const {
    out.Numeric = numeric;
    out.Min = min;
    out.Max = max;
    if (!whole || !whole->seen) return;
    double wmin = whole->min.toDouble(), wmax = whole->max.toDouble();
    if (!numeric || wmin <= min) {
      out.Min = wmin;
      out.MinExact = whole->min.decimal();
    }
    if (!numeric || wmax >= max) {
      out.Max = wmax;
      out.MaxExact = whole->max.decimal();
    }
    out.Numeric = true;
  }
};

// The statistics of one range of the body: the changes before its first time
// line (at a time known only once the ranges before it are joined) apart from
// the rest.
struct StatsPart final : detail::PartSink {
  const std::vector<size_t>& stateOf;
  std::vector<sigState> before, after;
  std::vector<sigState>* cur;
  StatsPart(const std::vector<size_t>& of, const std::vector<int>& widths) : stateOf(of), cur(&before) {
    before.reserve(widths.size());
    after.reserve(widths.size());
    for (int w : widths) {
      before.push_back(sigState::forWidth(w));
      after.push_back(sigState::forWidth(w));
    }
  }
  void timed() override { cur = &after; }
  void observe(int64_t time, size_t index, std::string_view value) override {
    (*cur)[stateOf[index]].observe(time, value);
  }
};

}  // namespace

AnalyzeOutcome Analyze(const std::string& path, const std::vector<std::string>& patterns) {
  // One state per distinct path; variables are tied to their state by number
  // once, so no change looks anything up by name.
  struct StatsSink final : detail::Sink {
    std::vector<sigState> states;
    std::vector<int> widths;  // of each state's variable (the first of its path)
    std::vector<size_t> stateOf;
    Expected<> selected(const ExtractResult& r) override {
      std::unordered_map<std::string_view, size_t> byPath;
      for (const Var& v : r.Selected) {
        auto [it, fresh] = byPath.emplace(v.Path, states.size());
        if (fresh) {
          states.push_back(sigState::forWidth(v.Width));
          widths.push_back(v.Width);
        }
        stateOf.push_back(it->second);
      }
      return {};
    }
    Expected<> change(int64_t time, std::string_view, size_t index, std::string_view value) override {
      states[stateOf[index]].observe(time, value);
      return {};
    }
    bool infallible() const override { return true; }
    void observe(int64_t time, size_t index, std::string_view value) override {
      states[stateOf[index]].observe(time, value);
    }
    std::unique_ptr<detail::PartSink> part() override {
      return std::make_unique<StatsPart>(stateOf, widths);
    }
    size_t partBytes() const override {
      size_t wide = 0;
      for (int w : widths) wide += w > kExactDoubleBits;
      return 2 * (states.size() * sizeof(sigState) + wide * sizeof(WholeRange));
    }
    void fold(detail::PartSink& p, int64_t time, bool before) override {
      auto& part = static_cast<StatsPart&>(p);
      for (size_t i = 0; i < states.size(); ++i) {
        if (before && part.before[i].seen) {
          part.before[i].retime(time);
          states[i].absorb(part.before[i]);
        }
        states[i].absorb(part.after[i]);
      }
    }
  };
  StatsSink sink;
  AnalyzeOutcome out;
  auto ex = detail::extractWith(path, patterns, 0, 0, &sink);
  out.result = std::move(ex.result);
  if (ex.error) {
    out.error = std::move(ex.error);
    return out;
  }
  const auto& sel = out.result.Selected;
  out.stats.reserve(sel.size());
  for (size_t i = 0; i < sel.size(); ++i) {
    const sigState& st = sink.states[sink.stateOf[i]];
    Stats s;
    s.Signal = sel[i].Path;
    s.Width = sel[i].Width;
    s.Scanned = out.result.LastTime;
    s.Transitions = st.transitions;
    s.First = st.first;
    s.Last = st.last;
    st.fill(s);
    s.XZ = st.xz;
    if (sel[i].Width == 1) {
      s.HighTicks = st.high;
      s.LowTicks = st.low;
    }
    out.stats.push_back(std::move(s));
  }
  return out;
}

// ---- Changes of one signal ------------------------------------------------------------

Expected<SignalTrace> SignalChanges(const std::string& path, const std::string& pattern, int64_t start,
                                    int64_t end) {
  struct TraceSink final : detail::Sink {
    const std::string& pattern;
    std::vector<Change> changes;
    explicit TraceSink(const std::string& p) : pattern(p) {}
    // The selection is known before the body: a pattern that names no signal
    // or several ends here instead of after a pass over the whole dump.
    Expected<> selected(const ExtractResult& r) override {
      if (r.Selected.empty()) return failf("no signal matches {}", Quote(pattern));
      if (r.Selected.size() > 1) {
        std::string paths;
        for (size_t i = 0; i < r.Selected.size(); ++i) {
          if (i) paths += ", ";
          paths += Printable(r.Selected[i].Path);
        }
        return failf("{} matches {} signals ({}); a sequence is about one signal, so name it exactly",
                     Quote(pattern), r.Selected.size(), paths);
      }
      return {};
    }
    Expected<> change(int64_t time, std::string_view, size_t, std::string_view value) override {
      if (!changes.empty() && changes.back().Value == value) return {};
      changes.push_back(Change{time, std::string(value)});
      return {};
    }
  };
  TraceSink sink(pattern);
  auto ex = detail::extractWith(path, {pattern}, start, end, &sink);
  if (ex.error) return fail(std::move(*ex.error));
  return SignalTrace{ex.result.Selected.front(), std::move(sink.changes)};
}

// ---- Sequences --------------------------------------------------------------------------

SequenceOutcome MatchSequence(const std::vector<Change>& changes, const std::vector<WantedValue>& wanted,
                              int width, bool allowGaps) {
  SequenceOutcome out;
  SequenceMatch& m = out.match;
  m.FailIndex = -1;
  m.Changes = static_cast<int>(changes.size());
  if (wanted.empty()) {
    out.error = Error("a sequence needs at least one value");
    return out;
  }
  std::vector<std::string> bits;
  bits.reserve(changes.size());
  for (const Change& c : changes) {
    auto b = ValueBits(c.Value, width);
    if (!b) {
      out.error = errorf("at time {} the signal has {}", c.Time, b.error().text());
      return out;
    }
    bits.push_back(std::move(*b));
  }
  size_t k = 0;
  for (size_t i = 0; i < changes.size() && k < wanted.size(); ++i) {
    if (BitsMatch(wanted[k].Pattern, bits[i])) {
      m.Steps.push_back(SequenceStep{wanted[k].Text, changes[i].Value, changes[i].Time});
      ++k;
      continue;
    }
    if (k == 0) continue;
    if (allowGaps) {
      ++m.Skipped;
      continue;
    }
    m.FailIndex = static_cast<int>(k);
    m.Time = changes[i].Time;
    m.Got = changes[i].Value;
    m.GotBits = bits[i];
    return out;
  }
  if (k == wanted.size()) {
    m.OK = true;
  } else {
    m.FailIndex = static_cast<int>(k);
    m.Time = changes.empty() ? 0 : changes.back().Time;
  }
  return out;
}

}  // namespace tarn::vcd
