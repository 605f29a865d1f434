/*
 * File requests load a fresh register set, go through Call, and come back as a result whose error
 * number is 0 on success. OpenExisting and CreateNew hand out a handle that the caller owns until
 * CloseHandle. Reads, writes and cuts act at the position DOS keeps for that handle, so SeekHandle
 * goes first when another place is meant.
 */
#include "dos_files.h"

#include "dos_calls.h"
#include "dos_errors.h"

namespace traffic::dos {
namespace {

// Open modes: access in the low bits, deny-none sharing (bits 4 to 6 = 100).
constexpr std::uint8_t kDenyNone = 0x40;
// Device information: bit 7 marks a device, not a file.
constexpr std::uint16_t kIsDevice = 0x80;

// A failure with AX 0 would look like success to callers, so it becomes a read error.
int ErrorOf(const Registers& r) { return r.ax == 0 ? kDiskReadError : r.ax; }

}  // namespace

HandleResult OpenExisting(const SystemPath& path, Access access) {
  if (path.TooLong()) return {-1, kPathNotFound};
  Registers r;
  r.ax = ServiceWord(0x3D, static_cast<std::uint8_t>(kDenyNone | static_cast<std::uint8_t>(access)));
  r.dx = Offset(path.CString());
  if (!Call(r)) return {-1, ErrorOf(r)};
  const int handle = r.ax;
  Registers info;
  info.ax = ServiceWord(0x44, 0x00);
  info.bx = static_cast<std::uint16_t>(handle);
  // The handle is closed here because the caller never receives it. If the query itself fails, the
  // file stays open and is returned.
  if (Call(info) && (info.dx & kIsDevice) != 0) {
    CloseHandle(handle);
    return {-1, kAccessDenied};
  }
  return {handle, 0};
}

HandleResult CreateNew(const SystemPath& path) {
  if (path.TooLong()) return {-1, kPathNotFound};
  Registers r;
  r.ax = ServiceWord(0x5B);
  r.cx = 0;  // no attributes: an ordinary file
  r.dx = Offset(path.CString());
  if (!Call(r)) return {-1, ErrorOf(r)};
  return {r.ax, 0};
}

CountResult ReadHandle(int handle, char* buffer, std::size_t size) {
  // CX holds 16 bits: 0x10000 would turn into 0 and look like the end of the file. Callers loop
  // for the rest.
  if (size > 0xFFFF) size = 0xFFFF;
  Registers r;
  r.ax = ServiceWord(0x3F);
  r.bx = static_cast<std::uint16_t>(handle);
  r.cx = static_cast<std::uint16_t>(size);
  r.dx = Offset(buffer);
  if (!Call(r)) return {0, ErrorOf(r)};
  return {r.ax, 0};
}

CountResult WriteHandle(int handle, const char* bytes, std::size_t size) {
  if (size == 0) return {0, 0};
  if (size > 0xFFFF) size = 0xFFFF;
  Registers r;
  r.ax = ServiceWord(0x40);
  r.bx = static_cast<std::uint16_t>(handle);
  r.cx = static_cast<std::uint16_t>(size);
  r.dx = Offset(bytes);
  if (!Call(r)) return {0, r.ax == 0 ? kDiskWriteError : r.ax};
  return {r.ax, 0};
}

PositionResult SeekHandle(int handle, std::int64_t offset, SeekFrom from) {
  // DOS takes and gives 32-bit positions, CX:DX in, DX:AX out.
  const auto position = static_cast<std::uint32_t>(offset);
  Registers r;
  r.ax = ServiceWord(0x42, static_cast<std::uint8_t>(from));
  r.bx = static_cast<std::uint16_t>(handle);
  r.cx = static_cast<std::uint16_t>(position >> 16);
  r.dx = static_cast<std::uint16_t>(position);
  if (!Call(r)) return {0, ErrorOf(r)};
  // DX is widened unsigned, so positions from 2 GB up stay positive: DX=0x8000, AX=0 gives
  // 2147483648.
  return {static_cast<std::int64_t>((std::uint32_t{r.dx} << 16) | r.ax), 0};
}

int CutAtPosition(int handle) {
  Registers r;
  r.ax = ServiceWord(0x40);
  r.bx = static_cast<std::uint16_t>(handle);
  r.cx = 0;
  if (!Call(r)) return r.ax == 0 ? kDiskWriteError : r.ax;
  return 0;
}

int CloseHandle(int handle) {
  Registers r;
  r.ax = ServiceWord(0x3E);
  r.bx = static_cast<std::uint16_t>(handle);
  if (!Call(r)) return ErrorOf(r);
  return 0;
}

DiskRoom RoomOnDrive(const SystemPath& path) {
  const std::string_view name = path.View();
  std::uint8_t drive = 0;  // the current one
  if (name.size() >= 2 && name[1] == ':') {
    // Clearing bit 0x20 makes a letter upper case: 'c' (0x63) becomes 'C' (0x43), drive 3.
    const char letter = static_cast<char>(name[0] & ~0x20);
    if (letter >= 'A' && letter <= 'Z') drive = static_cast<std::uint8_t>(letter - 'A' + 1);
  }
  Registers r;
  r.ax = ServiceWord(0x36);
  r.dx = drive;
  Call(r);
  DiskRoom room;
  if (r.ax == 0xFFFF || r.ax == 0 || r.cx == 0) return room;
  room.known = true;
  // Sectors per cluster times bytes per sector, in 32 bits: 64 * 1024 = 65536 would not fit in 16.
  room.clusterBytes = std::uint32_t{r.ax} * r.cx;
  room.freeClusters = r.bx;
  return room;
}

}  // namespace traffic::dos
