// The board daemon's message directory, <data>/dirmes.sys: fixed-size
// records of the daemon's own C structure, little-endian and packed.
// Record 0 is a header whose number is the last message number given out;
// a record whose type byte is 0 is a slot not yet written. Housekeeping
// compacts the file while the daemon is stopped (records move, numbers
// stay), so a message is known by its number, never by its position.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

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

// One record at `position` of the file's bytes.
DirectoryRecord ParseRecord(std::string_view record, const DirectoryLayout& layout, std::size_t position);

// How far the service has read the file, kept from round to round. The
// daemon appends new records (an empty slot first, filled once the text is
// stored) and rewrites old ones in place (status, counters), but never puts
// a new message before the end; only housekeeping moves records, making the
// file shorter or writing a new one. So the records before `position` need
// no second look while the file is the same one (device and inode), is not
// shorter than `position`, and still holds the record numbered
// `anchorNumber` just before `position`.
//
// The daemon fills the slot it appended last, at the end. So of the empty
// slots found after `position` (up to `examined`), only the last
// kRecheckedSlots are read again; the rest stay empty, and a long run of
// them (a hole of a sparse file) is read once, not every round.
struct DirectoryCursor {
  bool known = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::uint64_t position = 0;      // a byte offset at a record's start
  std::uint64_t anchorNumber = 0;  // the number of the record before `position`, past record 1
  std::uint64_t examined = 0;      // the slots from `position` up to this offset were read, all empty
};

inline constexpr std::uint64_t kRecheckedSlots = 256;

struct DirectoryRead {
  std::uint64_t lastNumber = 0;          // record 0's number, read after the records
  std::vector<DirectoryRecord> pending;  // the messages numbered above `after`, in number order
  bool more = false;                     // more of them than `most`: only the lowest numbers are in `pending`
  bool writing = false;                  // the file ends in slots not yet written, new since the cursor
  bool fromStart = false;                // the cursor did not hold: every record was read
  DirectoryCursor next;                  // the cursor once every message of `pending` is logged (when not `more`)
  // A record numbered past `lastNumber`, a number the daemon never gave out
  // (a damaged record), met among the lowest numbers: it and any higher
  // are left out of `pending`, and never logged.
  bool beyond = false;
  DirectoryRecord firstBeyond;
};

// Reads the open message directory `fd` (`info` its fstat) from the cursor
// on, as a stream in blocks, keeping at most `most` of its messages: those
// numbered above `after` with the lowest numbers, and not above the last
// number given out. Whole records only: a partial one at the end is being
// appended. Holes of a sparse file are passed over without reading them
// (they are empty slots). Record 0 is read after the others: the daemon
// gives a number out before it writes its record, so every record read is
// numbered up to it. False when the file does not even hold record 0
// (errno 0) or cannot be read (errno set).
bool ReadNewRecords(int fd, const struct stat& info, const DirectoryLayout& layout, const DirectoryCursor& cursor,
                    std::uint64_t after, std::size_t most, DirectoryRead& read);

// Whether two readings of a record agree on all that is logged of it.
bool SameMessage(const DirectoryRecord& a, const DirectoryRecord& b);

// The stored text of message `number`: <mess>/mail<n % 10>/m_<n, 6 digits>.mes.
std::string MessageFilePath(const std::string& messDir, std::uint64_t number);

// The message's record as the logger reads its directory: one 194-byte
// record holding the area field at offset 21, and zeros elsewhere.
std::string LoggerDirectoryRecord(const DirectoryRecord& record);

}  // namespace traffic
