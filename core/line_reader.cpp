#include "line_reader.h"

#include <cstring>

namespace traffic {
namespace {
constexpr char kCtrlZ = 26;
}

void LineReader::ReadMore() {
  std::size_t n = ReadSome(file_, buffer_ + end_, kBufferData - end_, where_);
  if (n == 0) {
    noMoreData_ = true;
  } else if (const void* mark = std::memchr(buffer_ + end_, kCtrlZ, n)) {
    // A Ctrl-Z ends the file wherever it stands; nothing after it is read.
    end_ = static_cast<std::size_t>(static_cast<const char*>(mark) - buffer_);
    noMoreData_ = true;
  } else {
    end_ += n;
  }
  // The byte behind the data is never an LF: the quick scans look at the
  // byte after a CR without asking whether the block ends there.
  buffer_[end_] = '\0';
}

void LineReader::EnsureData() {
  for (;;) {
    if (pos_ == end_ && !noMoreData_) {
      pos_ = end_ = 0;
      ReadMore();
      continue;
    }
    if (skipLf_ && pos_ < end_) {
      skipLf_ = false;
      if (buffer_[pos_] == '\n') {
        ++pos_;
        continue;
      }
    }
    return;
  }
}

bool LineReader::AtEndOfFile() {
  EnsureData();
  RestartMask();
  return pos_ == end_;
}

bool LineReader::NextLineAcrossBlocks(std::string_view& line) {
  if (AtEndOfFile()) {
    line = {};
    return false;
  }
  line = ReadLineAcrossBlocks();
  RestartMask();
  return true;
}

// Keeps the first 255 characters of the line at pos_ and skips the rest,
// however long it is. Bytes from pos_ up to `scanned` hold no CR.
std::string_view LineReader::SkipLongLine(std::size_t scanned) {
  std::memcpy(longLine_, buffer_ + pos_, kLineCapacity);
  for (;;) {
    const void* cr = std::memchr(buffer_ + scanned, '\r', end_ - scanned);
    if (cr != nullptr) {
      StepOverLineEnd(static_cast<std::size_t>(static_cast<const char*>(cr) - buffer_));
      break;
    }
    pos_ = end_;
    if (noMoreData_) break;
    pos_ = end_ = scanned = 0;
    ReadMore();
  }
  return {longLine_, kLineCapacity};
}

// The line at pos_, which is not at the end, wherever its end lies: further
// on in the block, in a block still to be read, or at the end of the file.
std::string_view LineReader::ReadLineAcrossBlocks() {
  std::size_t scanned = pos_;
  for (;;) {
    const void* cr = std::memchr(buffer_ + scanned, '\r', end_ - scanned);
    if (cr != nullptr) return FinishLine(static_cast<std::size_t>(static_cast<const char*>(cr) - buffer_));
    scanned = end_;
    if (end_ - pos_ >= kLineCapacity) return SkipLongLine(scanned);
    if (noMoreData_) {
      std::string_view line(buffer_ + pos_, end_ - pos_);
      pos_ = end_;
      return line;
    }
    // Move the start of the line to the front and read more behind it.
    std::size_t have = end_ - pos_;
    std::memmove(buffer_, buffer_ + pos_, have);
    pos_ = 0;
    end_ = scanned = have;
    ReadMore();
  }
}

}  // namespace traffic
