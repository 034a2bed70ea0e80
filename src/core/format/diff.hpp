#pragma once
// Line diff of two texts and its rendering as a unified diff. Used to show
// what the formatter would change; the diff is only displayed, never applied.
#include <string>
#include <string_view>
#include <vector>

namespace tarn::format {

// One step of an edit script.
enum OpKind : int {
  OpEqual = 0,   // the line is in both texts
  OpDelete = 1,  // only in the old text
  OpInsert = 2,  // only in the new text
};

struct Op {
  OpKind Kind = OpEqual;
  std::string Text;  // the line without its line end (old text's for equal steps)

  bool operator==(const Op&) const = default;
};

// Above this many lines (old + new together) the diff falls back to one
// coarse block between the common prefix and suffix, which bounds the memory
// the full search needs.
inline constexpr int kMaxDiffLines = 3000;
// Step lines written by UnifiedDiff before it stops with a truncation line.
inline constexpr int kMaxDiffStepLines = 20000;

// Edit script turning `oldLines` into `newLines`; lines compare as exact
// bytes. Within a changed block the deletions come before the insertions.
std::vector<Op> DiffLines(const std::vector<std::string>& oldLines,
                          const std::vector<std::string>& newLines);

// Unified diff of two texts labelled "<name> (original)" / "<name> (formatted)".
// CR LF counts as LF and a missing final line end is no difference, so the
// result is empty when the texts have the same lines. A context below 1
// means 3.
std::string UnifiedDiff(std::string_view name, std::string_view oldText,
                        std::string_view newText, int context);

}  // namespace tarn::format
