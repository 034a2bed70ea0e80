// Line diff and unified diff of two texts.
#include "core/format/diff.hpp"

#include <algorithm>
#include <cstdint>
#include <span>

#include <fmt/format.h>

namespace tarn::format {

namespace {

using Lines = std::vector<std::string_view>;

// A step of the edit script that refers to its line by index instead of
// copying it: the old line for equal and delete steps, the new line for
// insert steps.
struct step {
  OpKind kind;
  int line;
};

// One hunk before rendering: the half-open range of step indices.
struct span {
  int start;
  int end;
};

// CR LF counts as LF; a lone CR stays in its line. An empty text has no
// lines and a final line end adds no empty line.
Lines splitDiffLines(std::string_view text) {
  Lines out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t lf = text.find('\n', pos);
    std::size_t end = lf == std::string_view::npos ? text.size() : lf;
    std::size_t stop = end;
    if (lf != std::string_view::npos && stop > pos && text[stop - 1] == '\r') --stop;
    out.push_back(text.substr(pos, stop - pos));
    if (lf == std::string_view::npos) break;
    pos = lf + 1;
  }
  return out;
}

// Common prefix, then one block deleting the rest of the old lines and
// inserting the rest of the new ones, then the common suffix. Linear in time
// and memory; used where the full search would cost too much.
std::vector<step> coarseOps(const Lines& a, const Lines& b) {
  const int n = static_cast<int>(a.size());
  const int m = static_cast<int>(b.size());
  int p = 0;
  while (p < n && p < m && a[static_cast<std::size_t>(p)] == b[static_cast<std::size_t>(p)]) ++p;
  int s = 0;
  while (s < n - p && s < m - p &&
         a[static_cast<std::size_t>(n - 1 - s)] == b[static_cast<std::size_t>(m - 1 - s)])
    ++s;
  std::vector<step> ops;
  ops.reserve(static_cast<std::size_t>(n + m - p - s));
  for (int i = 0; i < p; ++i) ops.push_back({OpEqual, i});
  for (int i = p; i < n - s; ++i) ops.push_back({OpDelete, i});
  for (int j = p; j < m - s; ++j) ops.push_back({OpInsert, j});
  for (int i = n - s; i < n; ++i) ops.push_back({OpEqual, i});
  return ops;
}

// The furthest-reaching x per diagonal as left by each pass of the forward
// search. Pass d only ever needs the diagonals -d..d of the array the pass
// before it left (everything outside is still the initial 0), so each entry
// keeps that slice: the trace grows with D² rather than D·(N+M). One
// allocation per pass keeps the peak at what is stored.
class trace {
 public:
  void record(const std::vector<std::int32_t>& v, int maxD, int d) {
    auto first = v.begin() + (maxD - d);
    passes_.emplace_back(first, first + (2 * d + 1));
  }
  // V[k] of the array stored for pass d, for -d <= k <= d.
  std::int32_t at(int d, int k) const {
    return passes_[static_cast<std::size_t>(d)][static_cast<std::size_t>(k + d)];
  }

 private:
  std::vector<std::vector<std::int32_t>> passes_;
};

std::vector<step> backtrack(const trace& tr, int d, int n, int m) {
  std::vector<step> rev;
  int x = n;
  int y = m;
  for (; d > 0; --d) {
    const int k = x - y;
    int prevK;
    if (k == -d || (k != d && tr.at(d, k - 1) < tr.at(d, k + 1)))
      prevK = k + 1;
    else
      prevK = k - 1;
    const int prevX = tr.at(d, prevK);
    const int prevY = prevX - prevK;
    while (x > prevX && y > prevY) {
      rev.push_back({OpEqual, x - 1});
      --x;
      --y;
    }
    if (x > prevX) {
      rev.push_back({OpDelete, x - 1});
      --x;
    } else if (y > prevY) {
      rev.push_back({OpInsert, y - 1});
      --y;
    }
  }
  while (x > 0 && y > 0) {
    rev.push_back({OpEqual, x - 1});
    --x;
    --y;
  }
  while (x > 0) rev.push_back({OpDelete, --x});
  while (y > 0) rev.push_back({OpInsert, --y});
  std::reverse(rev.begin(), rev.end());
  return rev;
}

// Greedy forward search of Myers' O(ND) algorithm with a full trace for the
// backtrack; inputs above kMaxDiffLines get the coarse script.
std::vector<step> diffSteps(const Lines& a, const Lines& b) {
  const int n = static_cast<int>(a.size());
  const int m = static_cast<int>(b.size());
  if (n + m > kMaxDiffLines) return coarseOps(a, b);
  // Two empty texts: nothing to search, and pass 0 would read V[1] of a
  // one-entry array.
  if (n + m == 0) return {};
  const int maxD = n + m;
  std::vector<std::int32_t> v(static_cast<std::size_t>(2 * maxD + 1), 0);
  auto V = [&](int k) -> std::int32_t& { return v[static_cast<std::size_t>(maxD + k)]; };
  trace tr;
  for (int d = 0; d <= maxD; ++d) {
    tr.record(v, maxD, d);
    for (int k = -d; k <= d; k += 2) {
      int x;
      if (k == -d || (k != d && V(k - 1) < V(k + 1)))
        x = V(k + 1);
      else
        x = V(k - 1) + 1;
      int y = x - k;
      while (x < n && y < m && a[static_cast<std::size_t>(x)] == b[static_cast<std::size_t>(y)]) {
        ++x;
        ++y;
      }
      V(k) = x;
      if (x >= n && y >= m) return backtrack(tr, d, n, m);
    }
  }
  return coarseOps(a, b);  // not reached: pass maxD always reaches the end
}

}  // namespace

std::vector<Op> DiffLines(const std::vector<std::string>& oldLines,
                          const std::vector<std::string>& newLines) {
  Lines a(oldLines.begin(), oldLines.end());
  Lines b(newLines.begin(), newLines.end());
  std::vector<Op> ops;
  for (const step& s : diffSteps(a, b)) {
    const auto& src = s.kind == OpInsert ? newLines : oldLines;
    ops.push_back({s.kind, src[static_cast<std::size_t>(s.line)]});
  }
  return ops;
}

std::string UnifiedDiff(std::string_view name, std::string_view oldText,
                        std::string_view newText, int context) {
  const Lines a = splitDiffLines(oldText);
  const Lines b = splitDiffLines(newText);
  const std::vector<step> ops = diffSteps(a, b);
  if (ops.empty()) return {};
  if (context < 1) context = 3;
  const int count = static_cast<int>(ops.size());

  // Old and new line numbers before each step (and after the last one).
  std::vector<int> oldBefore(static_cast<std::size_t>(count) + 1, 0);
  std::vector<int> newBefore(static_cast<std::size_t>(count) + 1, 0);
  for (int i = 0; i < count; ++i) {
    const auto u = static_cast<std::size_t>(i);
    const OpKind k = ops[u].kind;
    oldBefore[u + 1] = oldBefore[u] + (k != OpInsert ? 1 : 0);
    newBefore[u + 1] = newBefore[u] + (k != OpDelete ? 1 : 0);
  }

  // Changes closer than twice the context share a hunk; a gap of exactly
  // twice the context starts a new one, so hunks may touch but never overlap.
  std::vector<span> hunks;
  int first = -1;
  int last = -1;
  auto close = [&] {
    hunks.push_back({std::max(first - context, 0), std::min(last + context + 1, count)});
  };
  for (int i = 0; i < count; ++i) {
    if (ops[static_cast<std::size_t>(i)].kind == OpEqual) continue;
    if (first < 0) {
      first = last = i;
    } else if (i - last > 2 * context) {
      close();
      first = last = i;
    } else {
      last = i;
    }
  }
  if (first >= 0) close();
  if (hunks.empty()) return {};

  std::string out;
  out.reserve(oldText.size() + newText.size() + 256);
  fmt::format_to(std::back_inserter(out), "--- {} (original)\n+++ {} (formatted)\n", name, name);
  int written = 0;
  for (const span& h : hunks) {
    const auto s = static_cast<std::size_t>(h.start);
    const auto e = static_cast<std::size_t>(h.end);
    fmt::format_to(std::back_inserter(out), "@@ -{},{} +{},{} @@\n", oldBefore[s] + 1,
                   oldBefore[e] - oldBefore[s], newBefore[s] + 1, newBefore[e] - newBefore[s]);
    for (std::size_t i = s; i < e; ++i) {
      const step& st = ops[i];
      switch (st.kind) {
        case OpEqual: out += ' '; break;
        case OpDelete: out += '-'; break;
        case OpInsert: out += '+'; break;
      }
      out += (st.kind == OpInsert ? b : a)[static_cast<std::size_t>(st.line)];
      out += '\n';
      if (++written == kMaxDiffStepLines) {
        out += "... diff truncated (too many changed lines)\n";
        return out;
      }
    }
  }
  return out;
}

}  // namespace tarn::format
