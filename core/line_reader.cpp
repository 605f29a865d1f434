#include "line_reader.h"

#include <cstring>

namespace traffic {
namespace {
constexpr char kCtrlZ = 26;
}

LineReader::LineReader(const OpenFile& file, std::string_view where, LineReading reading)
    : file_(file),
      where_(where),
      readAhead_(reading.wholeFile),
      blockBytes_(reading.blockBytes == 0 || reading.blockBytes > kBlockSize ? kBlockSize : reading.blockBytes),
      atOffsets_(reading.from != 0 || reading.length >= 0),
      readOffset_(reading.from),
      left_(reading.length),
      bufferOffset_(reading.from - static_cast<std::int64_t>(kFront)) {
#if defined(TRAFFIC_LINE_ENDS_AVX2)
  avx2_ = reading.avx2 && HaveAvx2();
#endif
#if defined(TRAFFIC_LINE_ENDS_BYTE_SEARCH) && !defined(TRAFFIC_PLATFORM_DOS)
  byteSearch_ = reading.byteSearch;
#endif
  std::memset(buffer_, 0, kFront + kMaskWidth);
}

void LineReader::ReadMore() {
  std::size_t room = kBufferData - end_;
  if (room > blockBytes_) room = blockBytes_;
  if (left_ >= 0 && static_cast<std::uint64_t>(left_) < room) room = static_cast<std::size_t>(left_);
  const std::size_t n = room == 0 ? 0 : readAhead_.Read(file_, atOffsets_, readOffset_, buffer_ + end_, room, where_);
  readOffset_ += static_cast<std::int64_t>(n);
  if (left_ >= 0) left_ -= static_cast<std::int64_t>(n);
  if (n == 0) {
    noMoreData_ = true;
  } else if (const void* mark = std::memchr(buffer_ + end_, kCtrlZ, n)) {
    // A Ctrl-Z ends the file wherever it stands; nothing after it is read.
    end_ = static_cast<std::size_t>(static_cast<const char*>(mark) - buffer_);
    noMoreData_ = true;
    ctrlZ_ = true;
  } else {
    end_ += n;
  }
  // The bytes behind the data are zeros: never an LF, which the quick scans
  // look for after a CR without asking whether the block ends there, and
  // never a CR, so that a mask needs no cut at the end.
  std::memset(buffer_ + end_, 0, kMaskWidth);
}

std::size_t LineReader::Refill(std::size_t keepFrom) {
  const std::size_t have = end_ - keepFrom;
  const std::size_t to = kFront - have;
  std::memmove(buffer_ + to, buffer_ + keepFrom, have);
  const std::size_t shift = keepFrom - to;
  bufferOffset_ += static_cast<std::int64_t>(shift);
  end_ = kFront;
  ReadMore();
  return shift;
}

void LineReader::EnsureData() {
  for (;;) {
    if (pos_ == end_ && !noMoreData_) {
      pos_ -= Refill(end_);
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
    pos_ -= Refill(end_);
    scanned = pos_;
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
    // The start of the line stays; more comes in behind it.
    const std::size_t shift = Refill(pos_);
    pos_ -= shift;
    scanned -= shift;
  }
}

}  // namespace traffic
