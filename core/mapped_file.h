// Read-only windows of a regular file mapped into memory, for the line
// reader: the log is read where the system keeps it, without copying it into
// a buffer first.
//
// A window's bytes stay readable however the file changes: should the file
// shrink while a window is mapped, its pages past the new end read as zeros
// (the bus error that reading them raises is caught and the pages replaced),
// and the window says so, for the reader to end the run with its run-time
// error report instead of a crash. One page of zeros follows every window,
// so a scan may read a little past the window's last byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "board_files.h"

namespace traffic {

// The file's length when it is a regular file that can be read through
// mapped windows; -1 when it must be read in blocks (another kind of file,
// or a system without mapped windows).
std::int64_t MappableLength(const OpenFile& file);

// The system's page size: windows start at multiples of it.
std::size_t WindowPageSize();

// Positions the file for reading in blocks from `offset` on, when a reader
// gives up its windows halfway through; a failure ends the run with the
// run-time error report naming `where`.
void PositionFile(const OpenFile& file, std::int64_t offset, std::string_view where);

class MappedWindow {
 public:
  MappedWindow() = default;
  MappedWindow(const MappedWindow&) = delete;
  MappedWindow& operator=(const MappedWindow&) = delete;
  ~MappedWindow() { Unmap(); }

  // Maps `length` bytes of the file from `offset`, a multiple of the page
  // size, for reading front to back; what was mapped before goes. False when
  // the system refuses: then nothing is mapped.
  bool Map(const OpenFile& file, std::int64_t offset, std::size_t length);
  void Unmap();

  [[nodiscard]] const char* Data() const { return data_; }
  [[nodiscard]] bool IsMapped() const { return data_ != nullptr; }
  // True once a page of the window has vanished with a shrinking file, since
  // the window was mapped: some of its bytes read as zeros, not the file's.
  [[nodiscard]] bool Lost() const { return lost_ != 0; }

 private:
  friend struct MappedWindowList;

  const char* data_ = nullptr;
  std::size_t span_ = 0;  // the mapped bytes of the file, in whole pages
  void* area_ = nullptr;  // the window with its page of zeros behind
  std::size_t areaSize_ = 0;
  volatile int lost_ = 0;  // set from the bus error handler
  MappedWindow* next_ = nullptr;
  MappedWindow* previous_ = nullptr;
};

}  // namespace traffic
