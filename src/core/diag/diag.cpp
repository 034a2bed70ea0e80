// Findings: severities, sorting, counts, the Problems filter and the merge.
#include "core/diag/diag.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>

#include <fmt/format.h>

#include "core/platform/platform.hpp"
#include "core/textutil/textutil.hpp"

namespace tarn::diag {

namespace {

constexpr std::array<std::string_view, 4> kNames{"Info", "Note", "Warning", "Error"};
constexpr std::array<std::string_view, 4> kLetters{"I", "N", "W", "E"};

int rank(Severity s) { return static_cast<int>(s); }

bool onScale(Severity s) { return rank(s) >= 0 && rank(s) <= 3; }

// Lower-cased alphanumerics and single blanks: what is left of a message once
// punctuation, quotes and case are gone, so that "Signal is not used: 'x'" and
// "signal is not used: x" compare equal.
std::string normalizeMessage(std::string_view msg) {
  std::string in = textutil::ToLowerASCII(textutil::TrimASCIISpace(msg));
  std::string out;
  out.reserve(in.size());
  bool blank = false;
  for (char c : in) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) {
      if (blank && !out.empty()) out.push_back(' ');
      blank = false;
      out.push_back(c);
    } else if (c == ' ' || c == '\t' || c == '\n') {
      blank = true;
    }
    // Anything else (punctuation, CR, bytes outside a-z) is dropped without
    // leaving a gap.
  }
  return out;
}

// The message without its severity prefixes ("warning: error: ..."), normalised.
std::string messageCore(std::string_view msg) {
  static constexpr std::array<std::string_view, 7> kPrefixes{
      "error:", "warning:", "note:", "info:", "fatal:", "error -", "warning -"};
  std::string s = textutil::ToLowerASCII(textutil::TrimASCIISpace(msg));
  bool removed = true;
  while (removed) {
    removed = false;
    for (std::string_view p : kPrefixes) {
      if (s.starts_with(p)) {
        std::size_t i = p.size();
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        s.erase(0, i);
        removed = true;
      }
    }
  }
  return normalizeMessage(s);
}

// Two engines' wordings of one problem: equal cores, or (when both cores are
// long enough not to match by accident) one containing the other.
bool similarCores(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return a.empty() && b.empty();
  if (a == b) return true;
  if (a.size() < 8 || b.size() < 8) return false;
  return a.find(b) != std::string::npos || b.find(a) != std::string::npos;
}

bool contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// True when an engine of `incoming` already reported `kept`.
bool sharesEngine(const Diagnostic& kept, const Diagnostic& incoming) {
  return std::any_of(incoming.Engines.begin(), incoming.Engines.end(),
                     [&](const std::string& e) { return !e.empty() && contains(kept.Engines, e); });
}

void absorb(Diagnostic& kept, const Diagnostic& in) {
  if (rank(kept.Severity) < rank(in.Severity)) {
    kept.Severity = in.Severity;
    kept.Message = in.Message;
  }
  if (kept.Code.empty()) kept.Code = in.Code;
  if (kept.Col == 0) kept.Col = in.Col;
  if (kept.Raw.empty()) kept.Raw = in.Raw;
  for (const std::string& e : in.Engines) {
    if (!e.empty() && !contains(kept.Engines, e)) kept.Engines.push_back(e);
  }
}

}  // namespace

std::string_view String(Severity s) { return onScale(s) ? kNames[rank(s)] : kNames[0]; }

std::string_view Short(Severity s) { return onScale(s) ? kLetters[rank(s)] : kLetters[0]; }

Severity ParseSeverity(std::string_view word) {
  std::string w = textutil::ToLowerASCII(textutil::TrimASCIISpace(word));
  if (w == "err" || w == "error" || w == "fatal" || w == "fail" || w == "failed") return Severity::Error;
  if (w == "warn" || w == "warning") return Severity::Warning;
  if (w == "note" || w == "hint") return Severity::Note;
  return Severity::Info;
}

std::string Diagnostic::Location() const {
  if (Line <= 0) return File;
  if (Col <= 0) return fmt::format("{}:{}", File, Line);
  return fmt::format("{}:{}:{}", File, Line, Col);
}

std::string Diagnostic::EngineLabel() const {
  if (Engines.empty()) return Engine;
  std::string out;
  for (std::size_t i = 0; i < Engines.size(); ++i) {
    if (i > 0) out += '+';
    out += Engines[i];
  }
  return out;
}

void SortByLocation(List& list) {
  std::stable_sort(list.begin(), list.end(), [](const Diagnostic& a, const Diagnostic& b) {
    if (int c = a.File.compare(b.File); c != 0) return c < 0;
    if (a.Line != b.Line) return a.Line < b.Line;
    if (a.Col != b.Col) return a.Col < b.Col;
    return rank(a.Severity) > rank(b.Severity);
  });
}

void SortBySeverity(List& list) {
  std::stable_sort(list.begin(), list.end(), [](const Diagnostic& a, const Diagnostic& b) {
    if (a.Severity != b.Severity) return rank(a.Severity) > rank(b.Severity);
    if (int c = a.File.compare(b.File); c != 0) return c < 0;
    if (a.Line != b.Line) return a.Line < b.Line;
    return a.Col < b.Col;
  });
}

CountsResult Counts(const List& list) {
  CountsResult c;
  for (const Diagnostic& d : list) {
    if (d.Severity == Severity::Error) {
      ++c.errors;
    } else if (d.Severity == Severity::Warning) {
      ++c.warnings;
    } else {
      ++c.others;
    }
  }
  return c;
}

std::string Summary(const List& list) {
  CountsResult c = Counts(list);
  return fmt::format("{} error(s), {} warning(s), {} note(s)", c.errors, c.warnings, c.others);
}

List Filter::Apply(const List& list) const {
  const std::string query = textutil::ToLowerASCII(textutil::TrimASCIISpace(Query));
  const bool anyEngine =
      std::none_of(Engines.begin(), Engines.end(), [](const auto& kv) { return kv.second; });
  auto wanted = [this](const std::string& name) {
    auto it = Engines.find(name);
    return it != Engines.end() && it->second;
  };
  List out;
  for (const Diagnostic& d : list) {
    if (rank(d.Severity) < rank(MinSeverity)) continue;
    if (!anyEngine && !wanted(d.Engine) &&
        std::none_of(d.Engines.begin(), d.Engines.end(), wanted)) {
      continue;
    }
    if (!query.empty()) {
      std::string hay = textutil::ToLowerASCII(d.Message + " " + d.File + " " + d.Code);
      if (hay.find(query) == std::string::npos) continue;
    }
    out.push_back(d);
  }
  return out;
}

List Merge(std::span<const List> lists) {
  List out;
  std::unordered_map<std::string, std::vector<std::size_t>> buckets;
  for (const List& list : lists) {
    for (Diagnostic d : list) {
      if (d.Engines.empty() && !d.Engine.empty()) d.Engines.push_back(d.Engine);
      const std::string& path = d.Abs.empty() ? d.File : d.Abs;
      if (path.empty() || d.Line <= 0) {
        out.push_back(std::move(d));
        continue;
      }
      // Same file by the system's rule (case-blind on Windows), same line;
      // engines disagree on columns, so those do not count.
      std::string key = platform::pathKey(path) + "|" + std::to_string(d.Line);
      std::vector<std::size_t>& kept = buckets[key];
      const std::string core = messageCore(d.Message);
      bool absorbed = false;
      for (std::size_t pos : kept) {
        Diagnostic& k = out[pos];
        const std::string keptCore = messageCore(k.Message);
        // One engine never reports the same problem twice at one place, so
        // two of its own findings there are distinct unless worded alike:
        // "not used: 'a'" must not swallow "not used: 'ab'".
        bool alike = sharesEngine(k, d) ? keptCore == core : similarCores(keptCore, core);
        if (alike) {
          absorb(k, d);
          absorbed = true;
          break;
        }
      }
      if (!absorbed) {
        kept.push_back(out.size());
        out.push_back(std::move(d));
      }
    }
  }
  SortByLocation(out);
  return out;
}

List AtOrAbove(const List& list, std::string_view level) {
  const std::string l = textutil::ToLowerASCII(textutil::TrimSpace(level));
  Severity min;
  if (l == "error" || l == "errors") {
    min = Severity::Error;
  } else if (l == "warning" || l == "warnings") {
    min = Severity::Warning;
  } else if (l == "note" || l == "notes") {
    min = Severity::Note;
  } else {
    return list;
  }
  List out;
  for (const auto& d : list) {
    if (static_cast<int>(d.Severity) >= static_cast<int>(min)) out.push_back(d);
  }
  return out;
}

}  // namespace tarn::diag
