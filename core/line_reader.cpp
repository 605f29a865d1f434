#include "line_reader.h"

#include <cstring>

#include "dos_errors.h"
#include "run_end.h"

namespace traffic {
namespace {
constexpr char kCtrlZ = 26;
}

LineReader::LineReader(const OpenFile& file, std::string_view where, LineReading reading)
    : file_(file), where_(where), windowSize_(reading.windowSize) {
  const std::size_t page = WindowPageSize();
  if (windowSize_ < 2 * page) windowSize_ = 2 * page;
  windowSize_ = windowSize_ / page * page;
  mapped_ = reading.mapped && MappableLength(file) >= 0;
}

// A Ctrl-Z ends the file wherever it stands; nothing after it is read.
void LineReader::CutAtCtrlZ(std::size_t from) {
  if (from >= end_) return;
  if (const void* mark = std::memchr(data_ + from, kCtrlZ, end_ - from)) {
    end_ = static_cast<std::size_t>(static_cast<const char*>(mark) - data_);
    noMoreData_ = true;
  }
}

void LineReader::ReadMore() {
  const std::size_t from = end_;
  std::size_t n = ReadSome(file_, buffer_ + end_, kBufferData - end_, where_);
  if (n == 0) noMoreData_ = true;
  end_ += n;
  CutAtCtrlZ(from);
  // The byte behind the data is never an LF: the quick scans look at the
  // byte after a CR without asking whether the block ends there.
  buffer_[end_] = '\0';
}

std::size_t LineReader::Refill(std::size_t keepFrom) {
  if (mapped_) {
    if (end_ < mappedEnd_) {
      TakeMoreOfWindow();
      return 0;
    }
    return MapFrom(keepFrom);
  }
  const std::size_t have = end_ - keepFrom;
  std::memmove(buffer_, buffer_ + keepFrom, have);
  end_ = have;
  ReadMore();
  return keepFrom;
}

// The next window: from the page that holds keepFrom, as far as the file
// reaches now (it is looked at anew each time) and the window size allows.
// A file no longer than what the reader holds has nothing more; one the
// system will not map any further is read on in blocks.
std::size_t LineReader::MapFrom(std::size_t keepFrom) {
  const std::int64_t length = MappableLength(file_);
  const std::int64_t held = windowOffset_ + static_cast<std::int64_t>(end_);
  if (length >= 0 && length <= held) {
    noMoreData_ = true;
    return 0;
  }
  const std::int64_t from = windowOffset_ + static_cast<std::int64_t>(keepFrom);
  const auto page = static_cast<std::int64_t>(WindowPageSize());
  const std::int64_t base = from / page * page;
  const std::size_t oldEnd = end_;
  MappedWindow& next = windows_[1 - current_];
  const std::int64_t left = length - base;
  const std::size_t size = left < static_cast<std::int64_t>(windowSize_) ? static_cast<std::size_t>(left) : windowSize_;
  if (length < 0 || !next.Map(file_, base, size)) {
    // Read on in blocks from what is held: the kept bytes move into the
    // buffer, and the file is read from the end of the window on.
    EndIfLost();
    const std::size_t have = end_ - keepFrom;
    if (have > 0) std::memcpy(buffer_, data_ + keepFrom, have);
    windows_[current_].Unmap();
    mapped_ = false;
    data_ = buffer_;
    PositionFile(file_, held, where_);
    end_ = have;
    ReadMore();
    return keepFrom;
  }
  EndIfLost();
  windows_[current_].Unmap();
  current_ = 1 - current_;
  const auto shift = static_cast<std::size_t>(base - windowOffset_);
  windowOffset_ = base;
  data_ = next.Data();
  end_ = oldEnd - shift;
  mappedEnd_ = size;
  lastWindow_ = base + static_cast<std::int64_t>(size) >= length;
  TakeMoreOfWindow();
  return shift;
}

// The window is taken a piece at a time, each searched for a Ctrl-Z just
// before the scans read it, so that it comes from memory once and is still
// in the cache for them. A piece never ends on a CR inside the window: the
// byte after it, an LF or not, is always in the same piece.
void LineReader::TakeMoreOfWindow() {
  std::size_t limit = mappedEnd_ - end_ > kPieceSize ? end_ + kPieceSize : mappedEnd_;
  while (limit < mappedEnd_ && data_[limit - 1] == '\r') ++limit;
  const std::size_t from = end_;
  end_ = limit;
  if (end_ == mappedEnd_ && lastWindow_) noMoreData_ = true;
  CutAtCtrlZ(from);
}

// A window that lost pages gave zeros for the file's bytes: whatever was
// read from it is no reading of the file.
void LineReader::EndIfLost() const {
  if (mapped_ && windows_[current_].Lost()) EndWithIoError(kDiskReadError, where_);
}

void LineReader::EnsureData() {
  for (;;) {
    if (pos_ == end_ && !noMoreData_) {
      pos_ -= Refill(end_);
      continue;
    }
    if (skipLf_ && pos_ < end_) {
      skipLf_ = false;
      if (data_[pos_] == '\n') {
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
  if (pos_ != end_) return false;
  EndIfLost();
  return true;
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
  std::memcpy(longLine_, data_ + pos_, kLineCapacity);
  for (;;) {
    const void* cr = std::memchr(data_ + scanned, '\r', end_ - scanned);
    if (cr != nullptr) {
      StepOverLineEnd(static_cast<std::size_t>(static_cast<const char*>(cr) - data_));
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
    const void* cr = std::memchr(data_ + scanned, '\r', end_ - scanned);
    if (cr != nullptr) return FinishLine(static_cast<std::size_t>(static_cast<const char*>(cr) - data_));
    scanned = end_;
    if (end_ - pos_ >= kLineCapacity) return SkipLongLine(scanned);
    if (noMoreData_) {
      std::string_view line(data_ + pos_, end_ - pos_);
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
