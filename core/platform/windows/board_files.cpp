// The board's files on Windows. The file system finds names without regard
// to letter case by itself, and files are always read as bytes: no text
// mode, no translation of line ends.
#include <windows.h>

#include <cstdint>

#include "board_files.h"
#include "dos_errors.h"
#include "drive_paths.h"
#include "run_end.h"
#include "windows_paths.h"

namespace traffic {
namespace {

HANDLE HandleOf(const OpenFile& file) { return reinterpret_cast<HANDLE>(file.Descriptor()); }

[[noreturn]] void FailLast(IoDirection direction, std::string_view where) {
  EndWithIoError(ErrorNumberFor(static_cast<int>(::GetLastError()), direction), where);
}

// ReadFile takes at most a DWORD of bytes at once.
DWORD ChunkOf(std::size_t size) {
  constexpr std::size_t kMaxChunk = std::size_t{1} << 30;
  return static_cast<DWORD>(size < kMaxChunk ? size : kMaxChunk);
}

}  // namespace

SystemPath ResolveBoardName(BoardDirectory board, std::string_view name) {
  SystemPath resolved = BoardPathBefore(board, name);
  for (char c : name) resolved.Append(c == '/' ? '\\' : c);
  return resolved;
}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
  if (this != &other) {
    if (fd_ != -1) ::CloseHandle(HandleOf(*this));
    fd_ = other.Release();
  }
  return *this;
}

OpenFile::~OpenFile() {
  if (fd_ != -1) ::CloseHandle(HandleOf(*this));
}

OpenAttempt TryOpenForReading(BoardDirectory board, std::string_view name) {
  OpenAttempt attempt;
  const SystemPath resolved = ResolveBoardName(board, name);
  WidePath path;
  if (resolved.TooLong() || !WideName(resolved.View(), path)) {
    attempt.errorNumber = kPathNotFound;
    return attempt;
  }
  // Without FILE_FLAG_BACKUP_SEMANTICS a directory cannot be opened: the open
  // fails with access denied, as on DOS.
  HANDLE handle = ::CreateFileW(path.chars, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    attempt.errorNumber = ErrorNumberFor(static_cast<int>(::GetLastError()), IoDirection::kOpen);
    return attempt;
  }
  attempt.file = OpenFile(reinterpret_cast<FileHandle>(handle));
  return attempt;
}

int TryReadSome(const OpenFile& file, char* buffer, std::size_t size, std::size_t& got) {
  got = 0;
  DWORD n = 0;
  if (::ReadFile(HandleOf(file), buffer, ChunkOf(size), &n, nullptr)) {
    got = n;
    return 0;
  }
  // A pipe whose writer has gone is at its end.
  if (::GetLastError() == ERROR_BROKEN_PIPE) return 0;
  return ErrorNumberFor(static_cast<int>(::GetLastError()), IoDirection::kRead);
}

std::size_t ReadSomeAt(const OpenFile& file, std::int64_t offset, char* buffer, std::size_t size,
                       std::string_view where) {
  OVERLAPPED position{};
  position.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFU);
  position.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  DWORD got = 0;
  if (::ReadFile(HandleOf(file), buffer, ChunkOf(size), &got, &position)) return got;
  // Reading at or past the end gives nothing.
  if (::GetLastError() == ERROR_HANDLE_EOF) return 0;
  FailLast(IoDirection::kRead, where);
}

void ReadRecordAt(const OpenFile& file, std::int64_t offset, char* buffer, std::size_t size, std::string_view where) {
  if (offset < 0) EndWithIoError(kDiskReadError, where);
  std::size_t got = 0;
  while (got < size) {
    std::uint64_t at = static_cast<std::uint64_t>(offset) + got;
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(at & 0xFFFFFFFFU);
    position.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD n = 0;
    if (!::ReadFile(HandleOf(file), buffer + got, ChunkOf(size - got), &n, &position)) {
      // Reading at or past the end: the record cannot be filled.
      if (::GetLastError() == ERROR_HANDLE_EOF) EndWithIoError(kDiskReadError, where);
      FailLast(IoDirection::kRead, where);
    }
    if (n == 0) EndWithIoError(kDiskReadError, where);
    got += n;
  }
}

std::int64_t FileLength(const OpenFile& file, std::string_view where) {
  LARGE_INTEGER length{};
  if (!::GetFileSizeEx(HandleOf(file), &length)) FailLast(IoDirection::kRead, where);
  return static_cast<std::int64_t>(length.QuadPart);
}

void CloseFile(OpenFile& file, std::string_view where) {
  FileHandle handle = file.Release();
  if (handle != -1 && !::CloseHandle(reinterpret_cast<HANDLE>(handle))) FailLast(IoDirection::kRead, where);
}

}  // namespace traffic
