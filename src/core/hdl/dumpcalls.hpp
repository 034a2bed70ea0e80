#pragma once
// Whether a design's sources ask for a waveform at all: a search for the
// system tasks "$dumpfile" and "$dumpvars" outside comments, so that advice
// after a simulation without a waveform file can say which call is missing.
#include <filesystem>
#include <string>
#include <string_view>

namespace tarn::hdl {

struct DumpCallScan {
  int Files = 0;          // source files read
  bool Dumpfile = false;  // some file holds "$dumpfile"
  bool Dumpvars = false;  // some file holds "$dumpvars"

  bool operator==(const DumpCallScan&) const = default;
};

// Searches every source below `dir` (recursive collection, skipped folders
// left out) with its comments blanked. A match anywhere else counts, inside a
// string or a longer word too; case counts. Unreadable files are not counted;
// nothing is reported as an error.
DumpCallScan DumpCalls(const std::filesystem::path& dir);

// The text with every code point of a comment replaced by one blank, line
// feeds kept so lines keep their places; everything else byte for byte.
// Comment marks inside string literals start no comment.
std::string withoutComments(std::string_view text);

}  // namespace tarn::hdl
