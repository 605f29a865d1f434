// The DOS file services (int 21h) the board's files are kept with: handles,
// open and create, read and write, 32-bit positions. Every call gives DOS's
// own error number on failure, which is also the number the programs report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "board_files.h"

namespace traffic::dos {

struct HandleResult {
  int handle = -1;
  int errorNumber = 0;  // 0: done
};

struct CountResult {
  std::size_t count = 0;
  int errorNumber = 0;
};

struct PositionResult {
  std::int64_t position = 0;
  int errorNumber = 0;
};

inline constexpr int kFileExists = 0x50;  // create-if-new found the name taken

enum class Access : std::uint8_t { kRead = 0, kReadWrite = 2 };

// A path too long for DOS names no file: it fails as a path not found (3).

// Opens an existing file; others may open it too, for reading and writing
// (deny-none sharing). A device (CON, NUL, a printer) is refused with error
// 5, as the board's files are ordinary files.
HandleResult OpenExisting(const SystemPath& path, Access access);

// Creates the file only if no file has the name yet (error 0x50 otherwise),
// open for reading and writing.
HandleResult CreateNew(const SystemPath& path);

CountResult ReadHandle(int handle, char* buffer, std::size_t size);

// Writes the bytes (none at all is not a write: a 0-byte write cuts the
// file, which only CutAtPosition does).
CountResult WriteHandle(int handle, const char* bytes, std::size_t size);

enum class SeekFrom : std::uint8_t { kStart = 0, kCurrent = 1, kEnd = 2 };
PositionResult SeekHandle(int handle, std::int64_t offset, SeekFrom from);

// Cuts the file at its current position.
int CutAtPosition(int handle);

int CloseHandle(int handle);

// The free room of the drive a path is on (int 21h AH=36h): whole free
// clusters and the cluster size. known is false where DOS cannot tell.
struct DiskRoom {
  bool known = false;
  std::uint32_t clusterBytes = 0;
  std::uint32_t freeClusters = 0;
};
DiskRoom RoomOnDrive(const SystemPath& path);

}  // namespace traffic::dos
