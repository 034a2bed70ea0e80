// The search for $dumpfile and $dumpvars calls outside comments.
#include "core/hdl/dumpcalls.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/hdl/hdl.hpp"
#include "core/syntax/syntax.hpp"

namespace tarn::hdl {

std::string withoutComments(std::string_view text) {
  const auto spans = syntax::Spans(text);
  // With no spans the text comes back unchanged, skipping the code-point decode.
  if (spans.empty()) return std::string(text);
  std::vector<std::size_t> starts;  // byte offset of every code point, plus the end
  const std::u32string cp = syntax::CodePoints(text, &starts);
  std::string out;
  out.reserve(text.size());
  std::size_t next = 0;  // first code point not yet copied
  auto copyUpTo = [&](std::size_t k) {
    // Appends the original bytes from code point next up to k, so text outside comments, stray
    // bytes included, is copied as it was; a k at or below next copies nothing.
    if (k > next) out.append(text.substr(starts[next], starts[k] - starts[next]));
    next = std::max(next, k);
  };
  for (const auto& s : spans) {
    if (s.Kind != syntax::KindComment) continue;
    const auto b = static_cast<std::size_t>(s.Start);
    // The end is clamped so a span reaching past the last code point cannot index beyond cp.
    const auto e = std::min(static_cast<std::size_t>(s.End), cp.size());
    copyUpTo(b);
    // Each comment code point becomes one byte, so a two-byte é turns into one blank.
    for (std::size_t k = b; k < e; ++k) out.push_back(cp[k] == U'\n' ? '\n' : ' ');
    next = std::max(next, e);
  }
  copyUpTo(cp.size());
  return out;
}

DumpCallScan DumpCalls(const std::filesystem::path& dir) {
  DumpCallScan r;
  auto files = CollectSourceFiles(dir, true);
  // A folder that cannot be listed yields the all-zero scan, with no error.
  if (!files) return r;
  for (const auto& f : *files) {
    std::ifstream in(f, std::ios::binary);
    if (!in) continue;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file is counted only once its read has succeeded.
    if (in.bad()) continue;
    ++r.Files;
    const std::string code = withoutComments(text);
    if (code.find("$dumpfile") != std::string::npos) r.Dumpfile = true;
    if (code.find("$dumpvars") != std::string::npos) r.Dumpvars = true;
  }
  return r;
}

}  // namespace tarn::hdl
