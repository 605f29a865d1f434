// The board daemon's message directory, <data>/dirmes.sys: fixed-size
// records of the daemon's own C structure, little-endian and packed.
// Record 0 is a header whose number is the last message number given out;
// a record whose type byte is 0 is a slot not yet written. Housekeeping
// compacts the file while the daemon is stopped (records move, numbers
// stay), so a message is known by its number, never by its position.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace traffic {

// Where the fields lie. The daemon's number, size and date are C longs: 8
// bytes on a 64-bit build (222-byte records), 4 on a 32-bit one (194-byte
// records, the layout the logger reads).
struct DirectoryLayout {
  std::size_t recordSize;
  std::size_t longSize;  // number, size and date
  std::size_t numberOffset;
  std::size_t sizeOffset;
  std::size_t dateOffset;
  std::size_t areaOffset;  // the route/area field
};

inline constexpr std::size_t kAreaFieldSize = 41;

// type 0, status 1, number, size, date, from-board (7), route/area (41).
inline constexpr DirectoryLayout kLayout64{222, 8, 2, 10, 18, 33};
inline constexpr DirectoryLayout kLayout32{194, 4, 2, 6, 10, 21};

// The layout of a daemon built for the machine this service is built for.
const DirectoryLayout& NativeDirectoryLayout();

struct DirectoryRecord {
  char type = 0;
  char status = 0;
  std::uint64_t number = 0;
  std::int64_t size = 0;
  std::array<char, kAreaFieldSize> area{};
  std::size_t position = 0;  // record index in the file, for re-reading it
};

struct DirectoryScan {
  std::uint64_t lastNumber = 0;           // record 0's number
  std::vector<DirectoryRecord> messages;  // written records, in file order
};

// Reads the file's bytes: false when it does not even hold record 0. A
// partial record at the end (being appended) is left for the next scan.
bool ScanDirectory(std::string_view bytes, const DirectoryLayout& layout, DirectoryScan& scan);

// One record at `position` of the file's bytes.
DirectoryRecord ParseRecord(std::string_view record, const DirectoryLayout& layout, std::size_t position);

// The messages numbered above `after`, in number order.
std::vector<DirectoryRecord> MessagesAfter(const DirectoryScan& scan, std::uint64_t after);

// The stored text of message `number`: <mess>/mail<n % 10>/m_<n, 6 digits>.mes.
std::string MessageFilePath(const std::string& messDir, std::uint64_t number);

// The message's record as the logger reads its directory: one 194-byte
// record holding the area field at offset 21, and zeros elsewhere.
std::string LoggerDirectoryRecord(const DirectoryRecord& record);

}  // namespace traffic
