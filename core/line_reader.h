// Reads a text file line by line as the board's programs do: a line ends at a
// CR, and an LF right after the CR belongs to that line end (an LF anywhere
// else is an ordinary character); a Ctrl-Z or the physical end ends the file.
// A line is at most 255 characters; the rest of a longer line is skipped.
// Reading at the end gives an empty line.
//
// The file is read in large blocks and lines are handed out as views into the
// block, so a scan over a long log allocates nothing per line.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "board_files.h"
#include "fixed_text.h"

namespace traffic {

class LineReader {
 public:
  // The reader does not own the file; `where` names the operation in the
  // run-time error report of a failed read.
  LineReader(const OpenFile& file, std::string_view where) : file_(file), where_(where) {}
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // True once nothing but the end of the file is left.
  bool AtEnd();

  // The next line, without its line end; valid until the next call.
  std::string_view ReadLine();

  // AtEnd and ReadLine in one step, for scans over the whole file: false at
  // the end, else the next line in `line`.
  bool NextLine(std::string_view& line) {
    // Most lines lie whole inside the block: find their end right here.
    if (pos_ < end_ && !skipLf_) {
      const char* start = buffer_ + pos_;
      const void* cr = std::memchr(start, '\r', end_ - pos_);
      if (cr != nullptr) {
        line = FinishLine(static_cast<std::size_t>(static_cast<const char*>(cr) - buffer_));
        return true;
      }
    }
    if (AtEnd()) return false;
    line = ReadLine();
    return true;
  }

 private:
  static constexpr std::size_t kBlockSize = 256 * 1024;

  void EnsureData();
  void ReadMore();
  std::string_view FinishLine(std::size_t crIndex) {
    std::size_t length = crIndex - pos_;
    std::string_view line(buffer_ + pos_, length < kLineCapacity ? length : kLineCapacity);
    StepOverLineEnd(crIndex);
    return line;
  }
  std::string_view SkipLongLine(std::size_t scanned);
  void StepOverLineEnd(std::size_t crIndex) {
    pos_ = crIndex + 1;
    if (pos_ < end_) {
      if (buffer_[pos_] == '\n') ++pos_;
    } else {
      skipLf_ = true;
    }
  }

  const OpenFile& file_;
  std::string_view where_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool noMoreData_ = false;  // the physical end or a Ctrl-Z lies at end_
  bool skipLf_ = false;      // a CR ended the last block: an LF next belongs to it
  char longLine_[kLineCapacity];
  char buffer_[kBlockSize + kLineCapacity];
};

}  // namespace traffic
