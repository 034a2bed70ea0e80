// Glob matching of selection patterns against dotted variable paths.
#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "vcd/internal.hpp"

namespace tarn::vcd::detail {
namespace {

struct Range {
  unsigned char lo, hi;
};

struct Token {
  enum Kind { Literal, Any, Star, Class };
  explicit Token(Kind k, unsigned char c = 0) : kind(k), ch(c) {}
  Kind kind;
  unsigned char ch = 0;        // Literal
  bool negated = false;        // Class
  std::vector<Range> ranges;   // Class
};

// One class character, "\" quoting the next; an unquoted "-" or "]" where a
// character is expected makes the pattern malformed.
std::optional<unsigned char> classChar(std::string_view p, size_t& i) {
  if (i >= p.size()) return std::nullopt;
  char c = p[i];
  if (c == '-' || c == ']') return std::nullopt;
  if (c == '\\') {
    ++i;
    if (i >= p.size()) return std::nullopt;
    c = p[i];
  }
  ++i;
  return static_cast<unsigned char>(c);
}

std::optional<std::vector<Token>> compile(std::string_view p) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < p.size()) {
    char c = p[i];
    if (c == '*') {
      // Runs of stars are one star.
      if (out.empty() || out.back().kind != Token::Star) out.emplace_back(Token::Star);
      ++i;
    } else if (c == '?') {
      out.emplace_back(Token::Any);
      ++i;
    } else if (c == '\\') {
      if (i + 1 >= p.size()) return std::nullopt;
      out.emplace_back(Token::Literal, static_cast<unsigned char>(p[i + 1]));
      i += 2;
    } else if (c == '[') {
      Token t(Token::Class);
      ++i;
      if (i < p.size() && p[i] == '^') {
        t.negated = true;
        ++i;
      }
      for (;;) {
        if (i < p.size() && p[i] == ']' && !t.ranges.empty()) {
          ++i;
          break;
        }
        auto lo = classChar(p, i);
        if (!lo) return std::nullopt;
        unsigned char hi = *lo;
        if (i < p.size() && p[i] == '-') {
          ++i;
          auto h = classChar(p, i);
          if (!h || *h < *lo) return std::nullopt;
          hi = *h;
        }
        t.ranges.push_back({*lo, hi});
      }
      out.push_back(std::move(t));
    } else {
      out.emplace_back(Token::Literal, static_cast<unsigned char>(c));
      ++i;
    }
  }
  return out;
}

bool inClass(const Token& t, unsigned char c) {
  bool hit = false;
  for (const Range& r : t.ranges) hit = hit || (c >= r.lo && c <= r.hi);
  return hit != t.negated;
}

}  // namespace

bool escapedGlobMatch(std::string_view pattern, std::string_view name) {
  auto tokens = compile(pattern);
  if (!tokens) return false;
  const auto& tk = *tokens;
  // reach[j]: the tokens so far can consume exactly name[0, j). One pass per
  // token keeps the cost at tokens x name length whatever the stars are.
  std::vector<char> reach(name.size() + 1, 0), next(name.size() + 1, 0);
  reach[0] = 1;
  for (const Token& t : tk) {
    std::fill(next.begin(), next.end(), 0);
    for (size_t j = 0; j <= name.size(); ++j) {
      if (t.kind == Token::Star) {
        // A star extends any reached prefix over characters other than "/".
        if (reach[j] || (j > 0 && next[j - 1] && name[j - 1] != '/')) next[j] = 1;
        continue;
      }
      if (!reach[j] || j == name.size()) continue;
      auto c = static_cast<unsigned char>(name[j]);
      bool ok = false;
      switch (t.kind) {
        case Token::Literal: ok = c == t.ch; break;
        case Token::Any: ok = c != '/'; break;
        case Token::Class: ok = inClass(t, c); break;
        case Token::Star: break;
      }
      if (ok) next[j + 1] = 1;
    }
    reach.swap(next);
  }
  return reach[name.size()] != 0;
}

}  // namespace tarn::vcd::detail
