// Source selection: list, list file or folder scan, then exclusions.
#include "core/hdl/sources.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>

#include <fmt/format.h>

#include "core/hdl/hdl.hpp"
#include "core/platform/platform.hpp"
#include "core/textutil/textutil.hpp"

namespace tarn::hdl {

namespace {

// Relative items count from dir and absolute ones stay as they are. After lexically_normal, a
// trailing separator leaves an empty last element, so "sub/" becomes dir/sub. A bare root such as
// "/" is kept.
fs::path joinClean(const fs::path& dir, std::string_view item) {
  fs::path p(item);
  if (p.is_relative()) p = dir / p;
  p = p.lexically_normal();
  if (!p.has_filename() && p != p.root_path()) p = p.parent_path();
  return p;
}

// Each line is trimmed, which also drops the "\r" of CRLF lists. The <= bound and the break let a
// last line without a newline still be read.
std::vector<fs::path> fromList(std::string_view text, const fs::path& dir) {
  std::vector<fs::path> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto nl = text.find('\n', start);
    auto line =
        textutil::TrimSpace(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (!line.empty() && line.front() != '#') out.push_back(joinClean(dir, line));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

// "-" reads standard input and any other name is read as a file. Each failure gets its own message
// prefix.
Expected<std::string> readList(const std::string& from) {
  if (from == "-") {
    auto got = platform::readStream(stdin);
    if (!got) return failf("cannot read the file list from stdin: {}", got.error().text());
    return got;
  }
  // The list names its own file: reading it is what was asked for.
  auto got = platform::readFile(from);
  if (!got) return failf("cannot read the file list: {}", got.error().text());
  return got;
}

std::string slashes(std::string s) {
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

}  // namespace

// Only one source of names is used, tried in the order Files, FilesFrom, folder. Non-sources are
// set aside before the emptiness check and exclusions are applied after it. Excluding every source
// therefore gives an empty Files with no fault, which AllExcluded reports.
SourceSelection SelectSources(const SourceRequest& req, const fs::path& dir) {
  SourceSelection out;
  std::vector<fs::path> files;
  if (req.Files) {
    for (const auto& item : *req.Files) files.push_back(joinClean(dir, item));
  } else if (req.FilesFrom) {
    auto text = readList(*req.FilesFrom);
    if (!text) {
      out.Fault = SourceFault::FileList;
      out.Err = text.error();
      return out;
    }
    files = fromList(*text, dir);
  } else {
    auto found = CollectSourceFiles(dir, req.Recursive);
    if (!found) {
      out.Fault = SourceFault::Folder;
      out.Err = errorf("cannot read {}: {}", platform::displayPath(dir), found.error().text());
      return out;
    }
    files = std::move(*found);
  }
  std::vector<fs::path> sources;
  // Duplicates are removed before the split, so Skipped also holds each path once.
  for (auto& f : UniquePaths(files)) {
    if (IsSourceFile(f.string())) {
      sources.push_back(std::move(f));
    } else {
      out.Skipped.push_back(std::move(f));
    }
  }
  if (sources.empty()) {
    out.Fault = SourceFault::NoSources;
    out.Err = errorf("no Verilog sources found in {} (looked for .v .sv .vh .svh)", platform::displayPath(dir));
    return out;
  }
  out.Collected = sources.size();
  out.Files = FilterExcluded(sources, req.Exclude, dir);
  return out;
}

// platform::pathKey decides which paths count as duplicates. The cleaned form is the one stored,
// so "/w/./A.sv" comes out as "/w/A.sv".
std::vector<fs::path> UniquePaths(const std::vector<fs::path>& paths) {
  std::vector<fs::path> out;
  std::set<std::string> seen;
  for (const auto& p : paths) {
    fs::path clean = p.lexically_normal();
    if (!clean.has_filename() && clean != clean.root_path()) clean = clean.parent_path();
    if (seen.insert(platform::pathKey(clean)).second) out.push_back(std::move(clean));
  }
  return out;
}

bool Excluded(const fs::path& path, const std::vector<std::string>& patterns, const fs::path& base) {
  std::string rel;
  if (!base.empty()) {
    fs::path r = path.lexically_relative(base);
    // An empty result means no relative form could be formed, and the full path stands in.
    rel = r.empty() ? path.string() : r.string();
  } else {
    rel = path.string();
  }
  rel = slashes(rel);
  std::vector<std::string> cands{rel, slashes(path.string()), path.filename().string()};
  // For rel "rtl/old/a.sv" this adds "old/a.sv" and then "a.sv", longest first.
  for (auto pos = rel.find('/'); pos != std::string::npos; pos = rel.find('/', pos + 1)) {
    cands.push_back(rel.substr(pos + 1));
  }
  // The candidates hold no "\", so with it as the separator "*" and "?" run
  // across every "/".
  const textutil::GlobRules rules{.separator = '\\'};
  for (const auto& pat : patterns)
    for (const auto& c : cands)
      if (textutil::GlobMatch(pat, c, rules)) return true;
  return false;
}

std::vector<fs::path> FilterExcluded(const std::vector<fs::path>& files, const std::vector<std::string>& patterns,
                                     const fs::path& base) {
  if (patterns.empty()) return files;
  std::vector<fs::path> out;
  for (const auto& f : files)
    if (!Excluded(f, patterns, base)) out.push_back(f);
  return out;
}

}  // namespace tarn::hdl
