#pragma once
// Findings of the HDL tools: one finding (Diagnostic), the ordered severity
// scale, lists of findings with their sorts, counts and summary line, the
// filter of the Problems view, and Merge, which folds the findings of several
// lint engines into one list where a problem two engines saw shows once.
#include <cstddef>
#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarn::diag {

// Ordered scale, higher is worse. Values outside 0..3 may occur (they come
// from callers that cast integers) and read as Info.
enum class Severity : int { Info = 0, Note = 1, Warning = 2, Error = 3 };

// "Info", "Note", "Warning", "Error"; anything else reads "Info".
std::string_view String(Severity s);
// "I", "N", "W", "E"; anything else reads "I".
std::string_view Short(Severity s);
// Word trimmed, any case: err/error/fatal/fail/failed -> Error, warn/warning ->
// Warning, note/hint -> Note, anything else (info, the empty word) -> Info.
Severity ParseSeverity(std::string_view word);

struct Diagnostic {
  // Path shown to the user: relative to the working folder with forward
  // slashes when the file lies inside it, else the tool's text, trimmed.
  std::string File;
  // Absolute cleaned path with native separators; empty when no file named.
  std::string Abs;
  int Line = 0;  // 1-based, 0 when the tool gave none
  int Col = 0;   // 1-based, 0 when the tool gave none
  diag::Severity Severity = diag::Severity::Info;
  std::string Code;     // rule / warning name, empty when none
  std::string Engine;   // engine (or label) that reported it
  std::string Message;  // trimmed
  // Every engine that reported it, in first-seen order (filled by Merge).
  std::vector<std::string> Engines;
  // Continuation lines of the tool's message, trimmed, at most kMaxRaw.
  std::vector<std::string> Raw;

  // "file", "file:line" or "file:line:col" as far as the parts are known.
  std::string Location() const;
  // Engines joined with "+", or Engine when Engines is empty.
  std::string EngineLabel() const;

  bool operator==(const Diagnostic&) const = default;
};

inline constexpr std::size_t kMaxRaw = 40;

using List = std::vector<Diagnostic>;

// Stable: File (byte order), Line, Col ascending, then the worse severity first.
void SortByLocation(List& list);
// Stable: worse severity first, then File, Line, Col.
void SortBySeverity(List& list);

struct CountsResult {
  int errors = 0;
  int warnings = 0;
  int others = 0;  // Info, Note and values off the scale
  bool operator==(const CountsResult&) const = default;
};
CountsResult Counts(const List& list);
// "%d error(s), %d warning(s), %d note(s)" (notes count Info and Note).
std::string Summary(const List& list);

// The findings at or above a level word ("error(s)", "warning(s)", "note(s)",
// trimmed, any case), order kept; any other word ("all", "info", "") keeps
// every finding.
List AtOrAbove(const List& list, std::string_view level);

struct Filter {
  // Engine names mapped to a flag; only names mapped to true count, and when
  // no name is mapped to true every engine passes.
  std::map<std::string, bool> Engines;
  diag::Severity MinSeverity = diag::Severity::Info;
  std::string Query;  // empty: no text filter

  // A new list of the findings that pass, in their order.
  List Apply(const List& list) const;
};

// Folds the lists (read in order) into one list sorted by location. Findings
// at the same file and line with similar messages become one, listing every
// engine that reported it. Findings without a file or line never merge.
List Merge(std::span<const List> lists);
inline List Merge(std::initializer_list<List> lists) {
  return Merge(std::span<const List>(lists.begin(), lists.size()));
}

}  // namespace tarn::diag
