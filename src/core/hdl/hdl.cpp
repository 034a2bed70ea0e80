// Project scan: sources, top-module guess, waveform files.
#include "core/hdl/hdl.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <unordered_set>

#include <re2/re2.h>

#include "core/platform/platform.hpp"
#include "core/textutil/textutil.hpp"

namespace tarn::hdl {

namespace {

// Words that can stand where an instantiation's module name would and are
// never one: keywords, built-in types and a few statement starts.
constexpr std::string_view kNonModuleWords[] = {
    "if", "else", "for", "while", "case", "casex", "casez", "begin", "end", "always",
    "always_ff", "always_comb", "always_latch", "initial", "assign", "module", "endmodule",
    "function", "task", "generate", "input", "output", "inout", "logic", "wire", "reg",
    "localparam", "parameter", "typedef", "struct", "enum", "return", "do", "foreach",
    "repeat", "casez_", "assert", "assume", "cover", "property", "sequence", "interface",
    "package", "class", "final", "wait", "forever", "unique", "unique0", "priority",
    "posedge", "negedge", "int", "bit", "byte", "real", "string", "const", "static",
    "automatic", "case_", "default", "endcase", "endfunction", "endtask", "endgenerate"};

const std::unordered_set<std::string_view>& nonModuleWords() {
  static const std::unordered_set<std::string_view> set(std::begin(kNonModuleWords),
                                                        std::end(kNonModuleWords));
  return set;
}

// Latin-1 keeps the expressions byte-wise, so sources that are not valid
// UTF-8 are scanned like any other text.
std::unique_ptr<RE2> compile(std::string_view pattern) {
  RE2::Options opts;
  opts.set_encoding(RE2::Options::EncodingLatin1);
  opts.set_log_errors(false);
  return std::make_unique<RE2>(re2::StringPiece(pattern.data(), pattern.size()), opts);
}

const RE2& declarationRe() {
  static const std::unique_ptr<RE2> re = compile(R"((?m)^\s*module\s+([A-Za-z_][A-Za-z0-9_$]*))");
  return *re;
}

const RE2& instantiationRe() {
  static const std::unique_ptr<RE2> re = compile(
      R"((?m)^\s*([A-Za-z_][A-Za-z0-9_$]*)\s*(?:#\s*\([^;]*?\))?\s+([A-Za-z_][A-Za-z0-9_$]*)\s*\()");
  return *re;
}

// Built before anything else runs; afterwards only read, from any thread.
[[maybe_unused]] const bool kReady =
    (nonModuleWords(), declarationRe(), instantiationRe(), true);

// Lower-cased extension of the last element, from its last "."; "" when none.
std::string extensionLower(std::string_view path) {
  const std::string base = platform::baseName(path);
  const auto dot = base.rfind('.');
  if (dot == std::string_view::npos) return {};
  return textutil::ToLowerASCII(base.substr(dot));
}

template <std::size_t N>
bool hasExtension(std::string_view path, const std::array<std::string_view, N>& exts) {
  const std::string ext = extensionLower(path);
  return !ext.empty() && std::find(exts.begin(), exts.end(), ext) != exts.end();
}

// Group 1 of every match of `re` in `text`, left to right without overlap.
// RE2::Match with a start position keeps the whole text as context, so "^"
// still means "start of a line" after the first match.
std::vector<std::string> group1Matches(const RE2& re, std::string_view text) {
  std::vector<std::string> out;
  const re2::StringPiece input(text.data(), text.size());
  re2::StringPiece groups[2];
  std::size_t pos = 0;
  while (pos <= text.size() &&
         re.Match(input, pos, text.size(), RE2::UNANCHORED, groups, 2)) {
    out.emplace_back(groups[1].data(), groups[1].size());
    const auto end = static_cast<std::size_t>(groups[0].data() - text.data()) + groups[0].size();
    pos = end > pos ? end : pos + 1;
  }
  return out;
}

fs::path joinClean(const fs::path& dir, const fs::path& name) {
  return (dir / name).lexically_normal();
}

// What a directory entry is, for collection purposes. Links are looked
// through to decide whether they name a folder, but a folder reached through
// a link is never entered.
enum class EntryType { Folder, LinkToFolder, File, Other };

EntryType classify(const fs::directory_entry& e) {
  std::error_code ec;
  const fs::file_status ls = e.symlink_status(ec);
  if (ec) return EntryType::Other;
  if (fs::is_directory(ls)) return EntryType::Folder;
  if (fs::is_symlink(ls)) {
    const fs::file_status ts = e.status(ec);
    if (!ec && fs::is_directory(ts)) return EntryType::LinkToFolder;
    // A link to a file, or a dangling link, which the compile step then
    // reports as a missing file.
    if (ec || fs::is_regular_file(ts)) return EntryType::File;
    return EntryType::Other;
  }
  // Pipes, sockets and devices are never sources: reading a pipe named x.v
  // would block every later scan.
  return fs::is_regular_file(ls) ? EntryType::File : EntryType::Other;
}

// Entries of one folder sorted by name; an error when it cannot be listed.
Expected<std::vector<fs::directory_entry>> listFolder(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return fail(wrapf(systemError(ec), "read folder {}", dir.string()));
  std::vector<fs::directory_entry> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    entries.push_back(*it);
  }
  if (ec) return fail(wrapf(systemError(ec), "read folder {}", dir.string()));
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return a.path().filename().native() < b.path().filename().native();
  });
  return entries;
}

// A source entry of a folder scan. Files of our own beside the sources (the
// formatter's re-check copy ".tarnwick-fmt-*.v" of another run, a replace
// in progress) are never sources, whatever their extension.
bool isSourceEntry(const fs::path& name) { return IsSourceFile(name.string()) && !platform::isWorkFile(name); }

void walk(const fs::path& dir, std::vector<fs::path>& out) {
  auto entries = listFolder(dir);
  if (!entries) return;  // unreadable folders contribute nothing
  for (const auto& e : *entries) {
    const fs::path name = e.path().filename();
    switch (classify(e)) {
      case EntryType::Folder:
        if (!IsSkipDir(name.string())) walk(joinClean(dir, name), out);
        break;
      case EntryType::File:
        if (isSourceEntry(name)) out.push_back(joinClean(dir, name));
        break;
      case EntryType::LinkToFolder:
      case EntryType::Other:
        break;
    }
  }
}

// Only regular files are read: a folder or a pipe named like a source (an
// explicit file list can name anything) would throw or block.
std::optional<std::string> readWhole(const fs::path& p) {
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return std::nullopt;
  try {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return data;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool looksLikeTop(std::string_view s) {
  const std::string l = textutil::ToLowerASCII(s);
  return l.find("tb") != std::string::npos || l.find("test") != std::string::npos ||
         l.find("top") != std::string::npos;
}

}  // namespace

bool IsSkipDir(std::string_view name) {
  const std::string l = textutil::ToLowerASCII(name);
  return std::find(SkipDirs.begin(), SkipDirs.end(), l) != SkipDirs.end();
}

bool IsSourceFile(std::string_view path) { return hasExtension(path, SourceExtensions); }

Expected<std::vector<fs::path>> CollectSourceFiles(const fs::path& dir, bool recursive) {
  std::vector<fs::path> found;
  if (recursive) {
    walk(dir, found);
  } else {
    auto entries = listFolder(dir);
    if (!entries) return fail(entries.error());
    for (const auto& e : *entries) {
      const fs::path name = e.path().filename();
      if (isSourceEntry(name) && classify(e) == EntryType::File) {
        found.push_back(joinClean(dir, name));
      }
    }
  }
  std::sort(found.begin(), found.end(),
            [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
  // One file, one entry: on Windows "A.sv" and "a.sv" name the same file.
  std::set<std::string> seen;
  std::vector<fs::path> out;
  out.reserve(found.size());
  for (auto& p : found) {
    if (seen.insert(platform::pathKey(p)).second) out.push_back(std::move(p));
  }
  return out;
}

std::vector<std::string> Modules(std::string_view text) {
  return group1Matches(declarationRe(), text);
}

std::vector<std::string> Instantiated(std::string_view text) {
  std::vector<std::string> names = group1Matches(instantiationRe(), text);
  const auto& skip = nonModuleWords();
  std::erase_if(names, [&](const std::string& n) {
    return skip.contains(n) || skip.contains(textutil::ToLowerASCII(n));
  });
  return names;
}

TopGuess GuessTop(const std::vector<fs::path>& files) {
  struct ModInfo {
    std::string name;
    std::string file;
  };
  std::vector<ModInfo> declared;
  std::set<std::string> instantiated;
  for (const fs::path& f : files) {
    const auto text = readWhole(f);
    if (!text) continue;
    for (auto& m : Modules(*text)) declared.push_back({std::move(m), f.string()});
    for (auto& m : Instantiated(*text)) instantiated.insert(std::move(m));
  }

  std::vector<const ModInfo*> candidates;
  for (const auto& m : declared) {
    if (!instantiated.contains(m.name)) candidates.push_back(&m);
  }

  TopGuess g;
  if (candidates.empty()) {
    if (!declared.empty()) {
      g.Name = declared.front().name;
      g.Found = true;
      g.Reason = "all modules are instantiated; using the first module found";
    }
    return g;
  }
  for (const auto* c : candidates) g.Candidates.push_back(c->name);
  g.Found = true;

  for (const auto* c : candidates) {
    if (looksLikeTop(c->name)) {
      g.Name = c->name;
      g.Reason = "module name looks like a testbench/top";
      return g;
    }
  }
  for (const auto* c : candidates) {
    if (looksLikeTop(platform::baseName(c->file))) {
      g.Name = c->name;
      g.Reason = "defined in a file whose name looks like a testbench/top";
      return g;
    }
  }
  g.Name = candidates.front()->name;
  g.Reason = candidates.size() == 1 ? "the only module nothing else instantiates"
                                    : "first of several uninstantiated modules";
  return g;
}

std::vector<fs::path> FindVcds(const fs::path& dir) {
  auto entries = listFolder(dir);
  if (!entries) return {};
  struct Item {
    fs::path path;
    fs::file_time_type mod;
  };
  std::vector<Item> items;
  for (const auto& e : *entries) {
    const fs::path name = e.path().filename();
    if (!hasExtension(name.string(), WaveformExtensions)) continue;
    std::error_code ec;
    const fs::file_status st = e.status(ec);
    if (ec || fs::is_directory(st)) continue;
    const auto mod = fs::last_write_time(e.path(), ec);
    if (ec) continue;
    items.push_back({joinClean(dir, name), mod});
  }
  // Entries arrive in name order, so equal times keep a stable order.
  std::stable_sort(items.begin(), items.end(),
                   [](const Item& a, const Item& b) { return a.mod > b.mod; });
  std::vector<fs::path> out;
  out.reserve(items.size());
  for (auto& it : items) out.push_back(std::move(it.path));
  return out;
}

}  // namespace tarn::hdl
