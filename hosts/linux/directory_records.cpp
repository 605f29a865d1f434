#include "directory_records.h"

#include <algorithm>
#include <cstdio>

namespace traffic {
namespace {

constexpr std::size_t kLoggerRecordSize = 194;
constexpr std::size_t kLoggerAreaOffset = 21;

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

bool ScanDirectory(std::string_view bytes, const DirectoryLayout& layout, DirectoryScan& scan) {
  scan = DirectoryScan{};
  if (bytes.size() < layout.recordSize) return false;
  scan.lastNumber = ParseRecord(bytes.substr(0, layout.recordSize), layout, 0).number;
  std::size_t count = bytes.size() / layout.recordSize;
  for (std::size_t position = 1; position < count; ++position) {
    std::string_view record = bytes.substr(position * layout.recordSize, layout.recordSize);
    if (record[0] == 0) continue;  // a slot not yet written
    scan.messages.push_back(ParseRecord(record, layout, position));
  }
  return true;
}

std::vector<DirectoryRecord> MessagesAfter(const DirectoryScan& scan, std::uint64_t after) {
  std::vector<DirectoryRecord> pending;
  for (const DirectoryRecord& record : scan.messages) {
    if (record.number > after) pending.push_back(record);
  }
  std::stable_sort(pending.begin(), pending.end(),
                   [](const DirectoryRecord& a, const DirectoryRecord& b) { return a.number < b.number; });
  return pending;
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
