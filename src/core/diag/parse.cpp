// Parsers of the messages of iverilog, Verilator, Verible and slang.
#include "core/diag/parse.hpp"

#include <array>
#include <limits>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <re2/re2.h>

#include "core/platform/platform.hpp"
#include "core/textutil/textutil.hpp"

namespace tarn::diag {

namespace fs = std::filesystem;

namespace {

// The message shapes of the four tools. Compiled once, only read afterwards
// (RE2 objects are safe to share between threads).
struct Patterns {
  RE2 iverilogCol{R"(^(.+?):([0-9]+):([0-9]+):(.*)$)"};
  RE2 iverilogLine{R"(^(.+?):([0-9]+):(.*)$)"};
  RE2 slangCol{R"(^(.+?):([0-9]+):([0-9]+):\s*(error|warning|note|info|fatal)\s*:\s*(.*)$)"};
  RE2 slangLine{R"(^(.+?):([0-9]+):\s*(error|warning|note|info|fatal)\s*:\s*(.*)$)"};
  RE2 slangOption{R"(\s*\[-W([A-Za-z0-9_.\-]+)\]\s*$)"};
  RE2 verible{R"(^(.+?):([0-9]+):([0-9]+)(?:-([0-9]+))?:\s*(.*)$)"};
  RE2 veribleTag{R"(\s*\[([^\[\]]+)\]\s*$)"};
  RE2 verilatorHead{R"(^%([A-Za-z]+)(?:-([A-Za-z0-9_]+))?:\s*(.*)$)"};
  RE2 verilatorLoc{R"(^(.+?):([0-9]+):([0-9]+):\s*(.*)$)"};
};

const Patterns& patterns() {
  static const Patterns p;
  return p;
}

// Words that make "file:line: text" an iverilog message rather than some
// other line that happens to hold a colon and digits.
constexpr std::array<std::string_view, 19> kIverilogMessageWords{
    "error",       "warning",   "syntax error", "sorry:",      "internal error",
    "unable to",   "not defined", "not found",  "cannot",      "undefined",
    "malformed",   "invalid",   "unsupported",  "duplicate",   "conflicting",
    "too few",     "too many",  "already declared", "does not"};

// Group texts of one match; group 0 is the whole match. An unmatched optional
// group is empty.
template <std::size_t N>
struct Match {
  std::array<re2::StringPiece, N + 1> g;
  std::string_view operator[](std::size_t i) const {
    return g[i].data() == nullptr ? std::string_view{} : std::string_view(g[i].data(), g[i].size());
  }
  // Offset of the whole match within the searched text.
  std::size_t start(std::string_view text) const {
    return static_cast<std::size_t>(g[0].data() - text.data());
  }
};

template <std::size_t N>
bool search(const RE2& re, std::string_view text, Match<N>& m) {
  re2::StringPiece in(text.data(), text.size());
  return re.Match(in, 0, in.size(), RE2::UNANCHORED, m.g.data(), static_cast<int>(m.g.size()));
}

// A line or column number; 0 (none) for one too large to be real.
int toInt(std::string_view digits) {
  auto v = textutil::ParseInt64(digits);
  return v && *v >= 0 && *v <= std::numeric_limits<int>::max() ? static_cast<int>(*v) : 0;
}

std::vector<std::string_view> splitOutput(std::string_view text, std::string& storage) {
  storage.clear();
  storage.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      storage.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      storage.push_back(text[i]);
    }
  }
  std::vector<std::string_view> lines;
  std::string_view rest(storage);
  for (;;) {
    std::size_t nl = rest.find('\n');
    lines.push_back(rest.substr(0, nl));
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  return lines;
}

// Colour and cursor sequences: from ESC up to and including the next ASCII
// letter; a sequence that never reaches a letter takes the rest of the line.
std::string stripANSI(std::string_view line) {
  if (line.find('\x1b') == std::string_view::npos) return std::string(line);
  std::string out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\x1b') {
      out.push_back(line[i]);
      continue;
    }
    std::size_t j = i + 1;
    while (j < line.size() && !((line[j] >= 'A' && line[j] <= 'Z') || (line[j] >= 'a' && line[j] <= 'z'))) ++j;
    i = j;  // the letter (or the end) is skipped by the loop step
  }
  return out;
}

std::string cleanLine(std::string_view raw) {
  std::string s = stripANSI(raw);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}

bool startsIndented(std::string_view line) {
  return !line.empty() && (line.front() == ' ' || line.front() == '\t');
}

// Lexical cleaning: no "." or ".." steps, no trailing separator, "." for
// nothing. Relative paths stay relative (no dependence on our own folder).
fs::path cleanLexical(const fs::path& p) {
  fs::path n = p.lexically_normal();
  if (!n.empty() && !n.has_filename() && n.has_relative_path()) n = n.parent_path();
  if (n.empty()) return fs::path(".");
  return n;
}

std::string resolveAbs(const fs::path& workDir, std::string_view fileText) {
  std::string t = platform::nativeSeparators(textutil::TrimASCIISpace(fileText));
  if (t.empty()) return {};
  fs::path p(t);
  if (p.is_absolute() || workDir.empty()) return cleanLexical(p).string();
  return cleanLexical(workDir / p).string();
}

// `abs` relative to `workDir` with forward slashes when it lies inside that
// folder (folder names compared by the system's rule), else nothing.
std::optional<std::string> relInside(const fs::path& workDir, const std::string& abs) {
  const fs::path dir = cleanLexical(workDir);
  const fs::path file(abs);
  if (dir.is_absolute() != file.is_absolute()) return std::nullopt;
  std::vector<fs::path> fileParts(file.begin(), file.end());
  std::size_t skip = 0;
  if (dir != fs::path(".")) {
    std::size_t n = static_cast<std::size_t>(std::distance(dir.begin(), dir.end()));
    if (fileParts.size() < n) return std::nullopt;
    fs::path prefix;
    for (std::size_t i = 0; i < n; ++i) prefix /= fileParts[i];
    if (!platform::samePath(prefix, dir)) return std::nullopt;
    skip = n;
  }
  std::string rel;
  for (std::size_t i = skip; i < fileParts.size(); ++i) {
    if (!rel.empty()) rel += '/';
    rel += fileParts[i].string();
  }
  if (rel.empty()) rel = ".";
  if (rel == ".." || rel.starts_with("../")) return std::nullopt;
  return rel;
}

// Collects findings while one tool's output is read; `last` is the finding
// that continuation lines go to (-1: none).
struct Builder {
  const fs::path& workDir;
  std::string_view label;
  std::string_view engine;
  List out;
  long last = -1;

  void add(std::string_view file, int line, int col, Severity sev, std::string_view code,
           std::string_view message) {
    Diagnostic d;
    std::string fileText(textutil::TrimASCIISpace(file));
    d.Abs = resolveAbs(workDir, fileText);
    d.File = fileText;
    if (!workDir.empty() && !d.Abs.empty()) {
      if (auto rel = relInside(workDir, d.Abs)) d.File = *rel;
    }
    d.Line = line;
    d.Col = col;
    d.Severity = sev;
    d.Code = std::string(code);
    d.Engine = std::string(label.empty() ? engine : label);
    d.Message = std::string(textutil::TrimASCIISpace(message));
    out.push_back(std::move(d));
    last = static_cast<long>(out.size()) - 1;
  }

  void attachRaw(std::string_view text) {
    if (last < 0) return;
    std::string_view t = textutil::TrimASCIISpace(text);
    std::vector<std::string>& raw = out[static_cast<std::size_t>(last)].Raw;
    if (t.empty() || raw.size() >= kMaxRaw) return;
    raw.emplace_back(t);
  }
};

// Calls fn(line) for each line that is not blank, cleaned of colour codes and
// trailing blanks.
template <typename Fn>
void forEachLine(std::string_view output, Fn&& fn) {
  std::string storage;
  for (std::string_view rawLine : splitOutput(output, storage)) {
    std::string line = cleanLine(rawLine);
    if (textutil::TrimASCIISpace(line).empty()) continue;
    fn(std::string_view(line));
  }
}

Severity iverilogSeverity(std::string_view message) {
  std::string m = textutil::ToLowerASCII(message);
  auto has = [&](std::string_view w) { return m.find(w) != std::string::npos; };
  if (m.starts_with("error:") || has("syntax error")) return Severity::Error;
  if (m.starts_with("sorry:") || has("internal error")) return Severity::Error;
  if (has("warning")) return Severity::Warning;
  if (has("error")) return Severity::Error;
  return Severity::Info;
}

bool hasIverilogWord(std::string_view message) {
  std::string m = textutil::ToLowerASCII(message);
  for (std::string_view w : kIverilogMessageWords) {
    if (m.find(w) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

List ParseIverilog(std::string_view output, const fs::path& workDir, std::string_view label) {
  const Patterns& re = patterns();
  Builder b{workDir, label, "iverilog", {}, -1};
  forEachLine(output, [&](std::string_view line) {
    Match<4> col;
    if (search(re.iverilogCol, line, col)) {
      std::string_view msg = textutil::TrimASCIISpace(col[4]);
      b.add(col[1], toInt(col[2]), toInt(col[3]), iverilogSeverity(msg), "", msg);
      return;
    }
    Match<3> ln;
    if (search(re.iverilogLine, line, ln)) {
      std::string_view msg = textutil::TrimASCIISpace(ln[3]);
      if (hasIverilogWord(msg)) {
        b.add(ln[1], toInt(ln[2]), 0, iverilogSeverity(msg), "", msg);
        return;
      }
    }
    if (startsIndented(line)) b.attachRaw(line);
  });
  return std::move(b.out);
}

List ParseSlang(std::string_view output, const fs::path& workDir, std::string_view label) {
  const Patterns& re = patterns();
  Builder b{workDir, label, "slang", {}, -1};
  bool inDesignUnits = false;
  auto build = [&](std::string_view file, int line, int col, std::string_view word,
                   std::string_view message) {
    std::string_view msg = textutil::TrimASCIISpace(message);
    std::string code;
    Match<1> opt;
    if (search(re.slangOption, msg, opt)) {
      code = std::string(opt[1]);
      msg = textutil::TrimASCIISpace(msg.substr(0, opt.start(msg)));
    }
    b.add(file, line, col, ParseSeverity(word), code, msg);
    inDesignUnits = false;
  };
  forEachLine(output, [&](std::string_view line) {
    Match<5> col;
    if (search(re.slangCol, line, col)) {
      build(col[1], toInt(col[2]), toInt(col[3]), col[4], col[5]);
      return;
    }
    Match<4> ln;
    if (search(re.slangLine, line, ln)) {
      build(ln[1], toInt(ln[2]), 0, ln[3], ln[4]);
      return;
    }
    std::string_view trimmed = textutil::TrimASCIISpace(line);
    std::string t = textutil::ToLowerASCII(trimmed);
    if (t.starts_with("top level design units")) {
      inDesignUnits = true;
      b.last = -1;
      return;
    }
    for (std::string_view end : {"build succeeded", "build failed", "elaboration succeeded",
                                 "elaboration failed"}) {
      if (t.starts_with(end)) {
        inDesignUnits = false;
        b.last = -1;
        return;
      }
    }
    if (t.starts_with("warning: unknown warning option")) {
      b.add("", 0, 0, Severity::Warning, "unknown-warning-option", trimmed);
      return;
    }
    if (t.starts_with("note: ") || inDesignUnits) return;
    if (startsIndented(line)) b.attachRaw(line);
  });
  return std::move(b.out);
}

List ParseVerible(std::string_view output, const fs::path& workDir, std::string_view label) {
  const Patterns& re = patterns();
  Builder b{workDir, label, "verible", {}, -1};
  forEachLine(output, [&](std::string_view line) {
    Match<5> m;
    if (!search(re.verible, line, m)) {
      if (startsIndented(line)) b.attachRaw(line);
      return;
    }
    // "message [Style: group] [rule]": the last bracket pair names the rule;
    // the one before it (the style group) is only removed.
    std::string_view rest = textutil::TrimASCIISpace(m[5]);
    std::string code;
    for (int i = 0; i < 2; ++i) {
      Match<1> tag;
      if (!search(re.veribleTag, rest, tag)) break;
      std::string_view taken = textutil::TrimASCIISpace(tag[1]);
      rest = rest.substr(0, tag.start(rest));
      if (code.empty() && !taken.empty()) code = std::string(taken);
    }
    std::string_view msg = textutil::TrimASCIISpace(rest);
    std::string lower = textutil::ToLowerASCII(msg);
    // A "lexical error" (a file Verible cannot even split into tokens: binary
    // bytes, another encoding) is a syntax error too; the linter exits 0 on it.
    Severity sev = (lower.find("syntax error") != std::string::npos ||
                    lower.find("lexical error") != std::string::npos || lower.starts_with("error:"))
                       ? Severity::Error
                       : Severity::Warning;
    b.add(m[1], toInt(m[2]), toInt(m[3]), sev, code, msg);
  });
  return std::move(b.out);
}

List ParseVerilator(std::string_view output, const fs::path& workDir, std::string_view label) {
  const Patterns& re = patterns();
  Builder b{workDir, label, "verilator", {}, -1};
  forEachLine(output, [&](std::string_view line) {
    Match<3> head;
    if (!search(re.verilatorHead, line, head)) {
      if (startsIndented(line)) b.attachRaw(line);
      return;
    }
    Severity sev = ParseSeverity(head[1]);
    std::string_view code = head[2];
    std::string_view rest = textutil::TrimASCIISpace(head[3]);
    Match<4> loc;
    if (search(re.verilatorLoc, rest, loc)) {
      b.add(loc[1], toInt(loc[2]), toInt(loc[3]), sev, code, loc[4]);
      return;
    }
    std::string t = textutil::ToLowerASCII(rest);
    if (rest.empty() || t.starts_with("exiting due to") || t.starts_with("command failed") ||
        t.starts_with("verilator:")) {
      b.last = -1;
      return;
    }
    b.add("", 0, 0, sev, code, rest);
  });
  return std::move(b.out);
}

}  // namespace tarn::diag
