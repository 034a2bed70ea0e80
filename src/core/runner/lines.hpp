#pragma once
// Turning a byte stream into lines: the splitter cuts at LF (and cuts very long
// lines so a stream without LFs cannot grow a line without bound), and
// appendCleanLine makes a line fit for display and logs.
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace tarn::runner::detail {

// Size of one read from a child's pipe.
inline constexpr std::size_t kReadChunk = 64 * 1024;
// A pending piece without LF longer than this is handed out as a line.
inline constexpr std::size_t kMaxPendingLine = 4 * 1024 * 1024;

class LineSplitter {
 public:
  // Hands every complete line (without its LF) to emit. What remains waits for
  // more input, unless it is longer than kMaxPendingLine.
  template <typename Emit>
  void feed(std::string_view data, Emit&& emit) {
    while (!data.empty()) {
      const void* nl = std::memchr(data.data(), '\n', data.size());
      if (!nl) {
        pending_.append(data);
        break;
      }
      const auto n = static_cast<std::size_t>(static_cast<const char*>(nl) - data.data());
      if (pending_.empty()) {
        emit(data.substr(0, n));
      } else {
        pending_.append(data.data(), n);
        emit(std::string_view(pending_));
        pending_.clear();
      }
      data.remove_prefix(n + 1);
    }
    if (pending_.size() > kMaxPendingLine) {
      emit(std::string_view(pending_));
      pending_.clear();
    }
  }

  bool idle() const { return pending_.empty(); }

  // End of the stream: what is left, if anything, is the last line.
  template <typename Emit>
  void finish(Emit&& emit) {
    if (!pending_.empty()) {
      emit(std::string_view(pending_));
      pending_.clear();
    }
  }

 private:
  std::string pending_;
};

// Appends `line` without its trailing CR and LF characters, each run of bytes
// that is not valid UTF-8 replaced by one U+FFFD. Inner CRs stay.
void appendCleanLine(std::string& out, std::string_view line);

// True when `data` holds neither CR nor a byte of a multi-byte sequence, so
// its lines need no cleaning at all (the usual case, checked a chunk at once).
bool plainASCIIWithoutCR(std::string_view data);

}  // namespace tarn::runner::detail
