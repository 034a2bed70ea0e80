#include "tarnctl/sources.hpp"

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <set>

#include <fmt/format.h>

#include "core/hdl/hdl.hpp"
#include "core/platform/platform.hpp"
#include "core/textutil/textutil.hpp"

namespace tarn::ctl {

Expected<fs::path> absDir(const Options& o) {
  std::string given(textutil::TrimSpace(o.str("--dir")));
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  fs::path dir;
  if (given.empty()) {
    if (ec) return failf("cannot determine the current directory: {}", ec.message());
    dir = cwd;
  } else {
    dir = fs::path(given);
    if (dir.is_relative()) {
      if (ec) return failf("bad --dir: {}", ec.message());
      dir = cwd / dir;
    }
  }
  dir = dir.lexically_normal();
  if (dir.has_filename() == false && dir != dir.root_path()) dir = dir.parent_path();
  if (!fs::is_directory(dir, ec)) return failf("--dir {} is not a directory", platform::displayPath(dir));
  return dir;
}

namespace {

fs::path joinClean(const fs::path& dir, std::string_view item) {
  fs::path p(item);
  if (p.is_relative()) p = dir / p;
  p = p.lexically_normal();
  if (!p.has_filename() && p != p.root_path()) p = p.parent_path();
  return p;
}

std::vector<fs::path> fromList(std::string_view text, const fs::path& dir) {
  std::vector<fs::path> out;
  size_t start = 0;
  while (start <= text.size()) {
    auto nl = text.find('\n', start);
    auto line = textutil::TrimSpace(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (!line.empty() && line.front() != '#') out.push_back(joinClean(dir, line));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

}  // namespace

CollectedFiles collectFiles(const Options& o, const fs::path& dir, void (*warn)(std::string_view)) {
  CollectedFiles r;
  std::vector<fs::path> files;
  if (o.has("--files")) {
    for (const auto& item : o.list("--files")) files.push_back(joinClean(dir, item));
  } else if (o.has("--files-from")) {
    std::string from = o.str("--files-from");
    std::string text;
    if (from == "-") {
      auto got = platform::readStream(stdin);
      if (!got) {
        r.exitCode = 2;
        r.error = errorf("cannot read the file list from stdin: {}", got.error().text());
        return r;
      }
      text = std::move(*got);
    } else {
      std::FILE* f = std::fopen(from.c_str(), "rb");
      if (!f) {
        r.exitCode = 2;
        r.error = errorf("cannot read the file list: open {}: {}", from, systemError(errno).text());
        return r;
      }
      auto got = platform::readStream(f);
      std::fclose(f);
      if (!got) {
        r.exitCode = 2;
        r.error = errorf("cannot read the file list: read {}: {}", from, got.error().text());
        return r;
      }
      text = std::move(*got);
    }
    files = fromList(text, dir);
  } else {
    auto found = hdl::CollectSourceFiles(dir, o.has("--recursive"));
    if (!found) {
      r.exitCode = 3;
      r.error = errorf("cannot read {}: {}", platform::displayPath(dir), found.error().text());
      return r;
    }
    files = std::move(*found);
  }
  files = uniquePaths(files);
  for (auto& f : files) {
    if (hdl::IsSourceFile(f.string())) {
      r.files.push_back(std::move(f));
    } else if (warn) {
      warn(fmt::format("warning: not a Verilog source, skipped: {}\n", platform::displayPath(f)));
    }
  }
  if (r.files.empty()) {
    r.exitCode = 3;
    r.error = errorf("no Verilog sources found in {} (looked for .v .sv .vh .svh)", platform::displayPath(dir));
  }
  return r;
}

std::vector<fs::path> uniquePaths(const std::vector<fs::path>& paths) {
  std::vector<fs::path> out;
  std::set<std::string> seen;
  for (const auto& p : paths) {
    fs::path clean = p.lexically_normal();
    if (!clean.has_filename() && clean != clean.root_path()) clean = clean.parent_path();
    // Paths are told apart by the platform's rule: Top.v and top.v are two
    // files here, one on Windows.
    if (seen.insert(platform::pathKey(clean)).second) out.push_back(std::move(clean));
  }
  return out;
}

bool globMatch(std::string_view pat, std::string_view s) {
  // Iterative matcher with one backtrack point for the last "*".
  size_t p = 0, t = 0, starP = std::string_view::npos, starT = 0;
  auto matchClass = [&](size_t& pi, char c, bool& malformed) -> bool {
    // pat[pi] == '['
    size_t i = pi + 1;
    bool negate = false;
    if (i < pat.size() && pat[i] == '^') {
      negate = true;
      ++i;
    }
    bool matched = false;
    bool first = true;
    while (true) {
      if (i >= pat.size()) {
        malformed = true;
        return false;
      }
      if (pat[i] == ']' && !first) break;
      first = false;
      char lo = pat[i++];
      char hi = lo;
      if (i + 1 < pat.size() && pat[i] == '-' && pat[i + 1] != ']') {
        hi = pat[i + 1];
        i += 2;
      }
      if (lo <= c && c <= hi) matched = true;
    }
    pi = i + 1;
    return matched != negate;
  };
  while (t < s.size()) {
    if (p < pat.size()) {
      char pc = pat[p];
      if (pc == '*') {
        starP = p++;
        starT = t;
        continue;
      }
      if (pc == '?' && s[t] != '\\') {
        ++p;
        ++t;
        continue;
      }
      if (pc == '[') {
        bool malformed = false;
        size_t np = p;
        bool ok = matchClass(np, s[t], malformed);
        if (malformed) return false;
        if (ok) {
          p = np;
          ++t;
          continue;
        }
      } else if (pc != '?' && pc == s[t]) {
        ++p;
        ++t;
        continue;
      }
    }
    if (starP != std::string_view::npos && s[starT] != '\\') {
      p = starP + 1;
      t = ++starT;
      continue;
    }
    return false;
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  if (p == pat.size()) return true;
  // Leftover pattern: still malformed sets must not match; anything else fails.
  return false;
}

bool excluded(const fs::path& path, const std::vector<std::string>& patterns, const fs::path& base) {
  auto slashes = [](std::string s) {
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
  };
  std::string rel;
  if (!base.empty()) {
    fs::path r = path.lexically_relative(base);
    rel = r.empty() ? path.string() : r.string();
  } else {
    rel = path.string();
  }
  rel = slashes(rel);
  std::vector<std::string> cands{rel, slashes(path.string()), path.filename().string()};
  for (size_t pos = rel.find('/'); pos != std::string::npos; pos = rel.find('/', pos + 1)) {
    cands.push_back(rel.substr(pos + 1));
  }
  for (const auto& pat : patterns)
    for (const auto& c : cands)
      if (globMatch(pat, c)) return true;
  return false;
}

std::vector<fs::path> filterExcluded(const std::vector<fs::path>& files,
                                     const std::vector<std::string>& patterns, const fs::path& base) {
  if (patterns.empty()) return files;
  std::vector<fs::path> out;
  for (const auto& f : files)
    if (!excluded(f, patterns, base)) out.push_back(f);
  return out;
}

}  // namespace tarn::ctl
