// Where a line reader's blocks come from. On Linux and Windows a block is
// read from the file as it is asked for: the system reads ahead itself. A
// DOS program's blocks must fit its one 64 KB segment beside its code and
// stack, so they are a few KiB, and DOS costs time for every read it is
// asked for, as a disk did; there a reading that goes through the whole file
// takes the file into a block of memory of its own outside the program's
// segment, as large as DOS gives, in one read at a time, and hands the
// reader its blocks from there (platform/dos/read_ahead.cpp). Where DOS has
// no such memory to give, the blocks are read from the file as elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "board_files.h"

namespace traffic {

#if defined(TRAFFIC_PLATFORM_DOS)
class ReadAhead {
 public:
  // `ahead` false: no memory is asked for, and every block is read from the
  // file (a reading that may stop early reads no further than it needs).
  explicit ReadAhead(bool ahead);
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Up to `size` bytes into `to`, from the file's position or, `atOffset`,
  // from `offset`; 0 at the end. A failed read ends the run with the run-time
  // error report naming `where`.
  std::size_t Read(const OpenFile& file, bool atOffset, std::int64_t offset, char* to, std::size_t size,
                   std::string_view where);

 private:
  std::uint16_t segment_ = 0;   // 0: none; the blocks are read from the file
  std::uint16_t capacity_ = 0;  // bytes of the segment that one read fills
  std::uint16_t held_ = 0;      // bytes the last read gave
  std::uint16_t taken_ = 0;     // of those, handed on
  std::int64_t heldEnd_ = 0;    // the file offset just past the bytes held
};
#else
class ReadAhead {
 public:
  explicit ReadAhead(bool /*ahead*/) {}

  static std::size_t Read(const OpenFile& file, bool atOffset, std::int64_t offset, char* to, std::size_t size,
                          std::string_view where) {
    return atOffset ? ReadSomeAt(file, offset, to, size, where) : ReadSome(file, to, size, where);
  }
};
#endif

}  // namespace traffic
