// The board's files on DOS, through its file services. DOS itself finds
// names without regard to letter case, and reads and writes bytes as they
// are.
#include "board_files.h"

#include "dos_errors.h"
#include "dos_files.h"
#include "drive_paths.h"
#include "run_end.h"

namespace traffic {

SystemPath ResolveBoardName(BoardDirectory board, std::string_view name) {
  SystemPath path = BoardPathBefore(board, name);
  path.Append(name);
  return path;
}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) dos::CloseHandle(fd_);
    fd_ = other.Release();
  }
  return *this;
}

OpenFile::~OpenFile() {
  if (fd_ >= 0) dos::CloseHandle(fd_);
}

OpenAttempt TryOpenForReading(BoardDirectory board, std::string_view name) {
  OpenAttempt attempt;
  const dos::HandleResult opened = dos::OpenExisting(ResolveBoardName(board, name), dos::Access::kRead);
  if (opened.errorNumber != 0) {
    attempt.errorNumber = ErrorNumberFor(opened.errorNumber, IoDirection::kOpen);
    return attempt;
  }
  attempt.file = OpenFile(opened.handle);
  return attempt;
}

int TryReadSome(const OpenFile& file, char* buffer, std::size_t size, std::size_t& got) {
  const dos::CountResult read = dos::ReadHandle(file.Descriptor(), buffer, size);
  got = read.count;
  return read.errorNumber == 0 ? 0 : ErrorNumberFor(read.errorNumber, IoDirection::kRead);
}

std::size_t ReadSomeAt(const OpenFile& file, std::int64_t offset, char* buffer, std::size_t size,
                       std::string_view where) {
  // DOS reads at the handle's position: it is set first, and left behind
  // the bytes read (no reader mixes the two ways on one file).
  const dos::PositionResult at = dos::SeekHandle(file.Descriptor(), offset, dos::SeekFrom::kStart);
  if (at.errorNumber != 0) EndWithIoError(ErrorNumberFor(at.errorNumber, IoDirection::kRead), where);
  return ReadSome(file, buffer, size, where);
}

void ReadRecordAt(const OpenFile& file, std::int64_t offset, char* buffer, std::size_t size, std::string_view where) {
  if (offset < 0) EndWithIoError(kDiskReadError, where);
  const dos::PositionResult at = dos::SeekHandle(file.Descriptor(), offset, dos::SeekFrom::kStart);
  if (at.errorNumber != 0) EndWithIoError(ErrorNumberFor(at.errorNumber, IoDirection::kRead), where);
  std::size_t got = 0;
  while (got < size) {
    const std::size_t n = ReadSome(file, buffer + got, size - got, where);
    if (n == 0) EndWithIoError(kDiskReadError, where);
    got += n;
  }
}

std::int64_t FileLength(const OpenFile& file, std::string_view where) {
  // The length is where the end lies; the reading position is put back.
  const int handle = file.Descriptor();
  const dos::PositionResult here = dos::SeekHandle(handle, 0, dos::SeekFrom::kCurrent);
  const dos::PositionResult end = here.errorNumber != 0 ? here : dos::SeekHandle(handle, 0, dos::SeekFrom::kEnd);
  const dos::PositionResult back =
      end.errorNumber != 0 ? end : dos::SeekHandle(handle, here.position, dos::SeekFrom::kStart);
  if (back.errorNumber != 0) EndWithIoError(ErrorNumberFor(back.errorNumber, IoDirection::kRead), where);
  return end.position;
}

void CloseFile(OpenFile& file, std::string_view where) {
  const int handle = file.Release();
  if (handle < 0) return;
  const int error = dos::CloseHandle(handle);
  if (error != 0) EndWithIoError(ErrorNumberFor(error, IoDirection::kRead), where);
}

}  // namespace traffic
