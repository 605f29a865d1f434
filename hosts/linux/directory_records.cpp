#include "directory_records.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace traffic {
namespace {

constexpr std::size_t kLoggerRecordSize = 194;
constexpr std::size_t kLoggerAreaOffset = 21;
constexpr std::size_t kBlockRecords = 256;  // read at a time: 56 KiB of 222-byte records

std::uint64_t LittleEndian(std::string_view bytes, std::size_t offset, std::size_t size) {
  std::uint64_t value = 0;
  for (std::size_t i = size; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
  return value;
}

}  // namespace

const DirectoryLayout& NativeDirectoryLayout() {
  static_assert(sizeof(long) == 8 || sizeof(long) == 4, "the daemon's longs are 4 or 8 bytes");
  if constexpr (sizeof(long) == 8) {
    return kLayout64;
  } else {
    return kLayout32;
  }
}

DirectoryRecord ParseRecord(std::string_view record, const DirectoryLayout& layout, std::size_t position) {
  DirectoryRecord parsed;
  parsed.type = record[0];
  parsed.status = record[1];
  parsed.number = LittleEndian(record, layout.numberOffset, layout.longSize);
  std::uint64_t size = LittleEndian(record, layout.sizeOffset, layout.longSize);
  // The size is a signed long.
  if (layout.longSize == 4) size = static_cast<std::uint64_t>(static_cast<std::int32_t>(size));
  parsed.size = static_cast<std::int64_t>(size);
  std::copy_n(record.data() + layout.areaOffset, kAreaFieldSize, parsed.area.begin());
  parsed.position = position;
  return parsed;
}

bool SameMessage(const DirectoryRecord& a, const DirectoryRecord& b) {
  return a.type == b.type && a.number == b.number && a.size == b.size && a.area == b.area;
}

bool ReadNewRecords(int fd, const struct stat& info, const DirectoryLayout& layout, const DirectoryCursor& cursor,
                    std::uint64_t after, std::size_t most, DirectoryRead& read) {
  read = DirectoryRead{};
  const std::size_t size = layout.recordSize;
  const auto length = static_cast<std::uint64_t>(info.st_size);
  const std::uint64_t whole = length / size * size;
  char block[kBlockRecords * 256];
  static_assert(sizeof block >= kBlockRecords * kLayout64.recordSize);
  auto readAt = [&](std::uint64_t offset, std::size_t want) -> bool {
    std::size_t got = 0;
    while (got < want) {
      ssize_t n = ::pread(fd, block + got, want - got, static_cast<off_t>(offset + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) {
        errno = 0;  // shorter than it was a moment ago: read again next round
        return false;
      }
      got += static_cast<std::size_t>(n);
    }
    return true;
  };
  if (whole < size) {
    errno = 0;
    return false;
  }

  // The cursor holds for the same file, as long as it is not shorter and
  // the record before the cursor is still the one it was.
  bool holds = cursor.known && cursor.device == info.st_dev && cursor.inode == info.st_ino && cursor.position >= size &&
               cursor.position <= whole && cursor.position % size == 0;
  if (holds && cursor.position > size) {
    if (!readAt(cursor.position - size, size)) return false;
    DirectoryRecord anchor = ParseRecord(std::string_view(block, size), layout, cursor.position / size - 1);
    holds = anchor.type != 0 && anchor.number == cursor.anchorNumber;
  }
  read.fromStart = !holds;
  std::uint64_t start = holds ? cursor.position : size;
  read.next = DirectoryCursor{true, info.st_dev, info.st_ino, start, holds ? cursor.anchorNumber : 0, whole};
  // Empty slots read before: only the last of them again.
  std::uint64_t scanFrom = start;
  std::uint64_t examined = holds ? std::min<std::uint64_t>(cursor.examined, whole) : 0;
  if (examined > start + kRecheckedSlots * size) scanFrom = examined - kRecheckedSlots * size;

  // The lowest numbers above `after`, kept in a heap whose top is the
  // highest of them.
  auto higher = [](const DirectoryRecord& a, const DirectoryRecord& b) { return a.number < b.number; };
  std::uint64_t end = start;  // after the last written record
  bool lastEmpty = true;      // at the start, or after an empty slot: a hole may follow
  for (std::uint64_t offset = scanFrom; offset < whole;) {
    if (lastEmpty) {
      // A hole reads as zeros, empty slots: go on at the record holding the
      // next data. No data up to the end (ENXIO): the rest is empty.
      off_t data = ::lseek(fd, static_cast<off_t>(offset), SEEK_DATA);
      if (data < 0 && errno == ENXIO) break;
      if (data > 0 && static_cast<std::uint64_t>(data) / size * size > offset) {
        offset = static_cast<std::uint64_t>(data) / size * size;
        if (offset >= whole) break;
      }
    }
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(whole - offset, kBlockRecords * size));
    if (!readAt(offset, want)) return false;
    for (std::size_t at = 0; at < want; at += size, offset += size) {
      std::string_view bytes(block + at, size);
      lastEmpty = bytes[0] == 0;
      if (lastEmpty) continue;  // a slot not yet written
      DirectoryRecord record = ParseRecord(bytes, layout, offset / size);
      end = offset + size;
      read.next.anchorNumber = record.number;
      if (record.number <= after) continue;
      if (read.pending.size() == most) {
        read.more = true;
        if (most == 0 || record.number >= read.pending.front().number) continue;
        std::pop_heap(read.pending.begin(), read.pending.end(), higher);
        read.pending.pop_back();
      }
      read.pending.push_back(record);
      std::push_heap(read.pending.begin(), read.pending.end(), higher);
    }
  }
  if (!readAt(0, size)) return false;
  read.lastNumber = ParseRecord(std::string_view(block, size), layout, 0).number;
  std::sort_heap(read.pending.begin(), read.pending.end(), higher);
  // Past the last number given out: the heap kept the lowest numbers, so
  // any left out for `most` were higher still, and none of them is logged.
  auto past = std::find_if(read.pending.begin(), read.pending.end(),
                           [&](const DirectoryRecord& record) { return record.number > read.lastNumber; });
  if (past != read.pending.end()) {
    read.beyond = true;
    read.firstBeyond = *past;
    read.pending.erase(past, read.pending.end());
    read.more = false;
  }
  // Empty slots at the end that were there when the cursor was made are
  // no record on its way in.
  read.writing = end < whole && (!holds || whole > examined);
  read.next.position = end;
  return true;
}

std::string MessageFilePath(const std::string& messDir, std::uint64_t number) {
  char name[64];
  static_cast<void>(std::snprintf(name, sizeof name, "/mail%u/m_%06llu.mes", static_cast<unsigned>(number % 10),
                                  static_cast<unsigned long long>(number)));
  return messDir + name;
}

std::string LoggerDirectoryRecord(const DirectoryRecord& record) {
  std::string bytes(kLoggerRecordSize, '\0');
  std::copy(record.area.begin(), record.area.end(), bytes.begin() + kLoggerAreaOffset);
  return bytes;
}

}  // namespace traffic
