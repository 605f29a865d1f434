// Files of the board's directory, opened by name the way the board expects:
// without regard to letter case, in binary, with failures turned into the
// board's error numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/buffer_sizes.h"

namespace traffic {

// The directory that relative names are taken from; empty means the current
// directory. Programs use the current directory, tests a temporary board.
struct BoardDirectory {
  std::string_view path;
};

// The file's name with its directory part dropped; both "/" and "\" separate
// directories, and on DOS and Windows a drive's ":" ends it too
// (drive_paths.cpp).
std::string_view FileNameOf(std::string_view path);

// A path as the system takes it: at most kPathBytes - 1 bytes with a NUL
// behind them. A path that would not fit is marked too long rather than cut,
// so that it can never name another file; opening it fails as a path that
// cannot be found.
class SystemPath {
 public:
  SystemPath() { bytes_[0] = '\0'; }
  explicit SystemPath(std::string_view text) : SystemPath() { Append(text); }

  // Appends the text whole; a text that does not fit marks the path too long
  // and leaves its bytes as they were.
  void Append(std::string_view text) {
    if (text.size() >= kPathBytes - length_) {
      tooLong_ = true;
      return;
    }
    if (!text.empty()) std::memcpy(bytes_ + length_, text.data(), text.size());
    length_ += text.size();
    bytes_[length_] = '\0';
  }
  void Append(char c) { Append(std::string_view(&c, 1)); }
  // Keeps the first n bytes.
  void CutTo(std::size_t n) {
    if (n >= length_) return;
    length_ = n;
    bytes_[length_] = '\0';
  }

  [[nodiscard]] const char* CString() const { return bytes_; }
  [[nodiscard]] std::string_view View() const { return {bytes_, length_}; }
  [[nodiscard]] bool Empty() const { return length_ == 0; }
  [[nodiscard]] bool TooLong() const { return tooLong_; }

 private:
  std::size_t length_ = 0;
  bool tooLong_ = false;
  char bytes_[kPathBytes];
};

// The path of an existing file that the name means, found without regard to
// ASCII letter case: the exact name if it exists; otherwise the first entry,
// in byte order of names, of its directory whose name equals it ignoring
// case; otherwise the name as given (which a new file then gets). Directory
// components resolve the same way. Relative names start in `board`. On
// Windows, whose file system itself finds names without regard to case, the
// name is only made into a path there, with "/" turned into a backslash.
// A path longer than SystemPath holds comes back marked too long.
SystemPath ResolveBoardName(BoardDirectory board, std::string_view name);

// The system's handle of an open file: a file descriptor on POSIX, the value
// of a HANDLE on Windows; -1 for none on both.
#ifdef _WIN32
using FileHandle = std::intptr_t;
#else
using FileHandle = int;
#endif

// An open file. Closed by CloseFile or when it goes out of scope.
class OpenFile {
 public:
  OpenFile() = default;
  explicit OpenFile(FileHandle fd) : fd_(fd) {}
  OpenFile(OpenFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  OpenFile& operator=(OpenFile&& other) noexcept;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile();

  [[nodiscard]] FileHandle Descriptor() const { return fd_; }
  [[nodiscard]] bool IsOpen() const { return fd_ >= 0; }
  FileHandle Release() {
    FileHandle fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  FileHandle fd_ = -1;
};

struct OpenAttempt {
  OpenFile file;
  int errorNumber = 0;  // 0 when the file is open
};

// Opens an existing file for reading. A directory cannot be opened as a file;
// on POSIX neither can a FIFO or a device, and the open never waits.
OpenAttempt TryOpenForReading(BoardDirectory board, std::string_view name);

// Reads up to `size` bytes; returns the count, 0 at the end. A failure ends
// the run with the run-time error report naming `where`.
std::size_t ReadSome(const OpenFile& file, char* buffer, std::size_t size, std::string_view where);

// The same for a reader to whom a failed read is no failure of the run: the
// error number, 0 when `got` bytes were read (0 at the end).
int TryReadSome(const OpenFile& file, char* buffer, std::size_t size, std::size_t& got);

// Reads up to `size` bytes at `offset`, without moving the file's position;
// returns the count, 0 at the end. A failure ends the run as ReadSome's does.
std::size_t ReadSomeAt(const OpenFile& file, std::int64_t offset, char* buffer, std::size_t size,
                       std::string_view where);

// Reads exactly `size` bytes at `offset`; a read that cannot be filled ends the
// run with error 100.
void ReadRecordAt(const OpenFile& file, std::int64_t offset, char* buffer, std::size_t size, std::string_view where);

std::int64_t FileLength(const OpenFile& file, std::string_view where);

void CloseFile(OpenFile& file, std::string_view where);

}  // namespace traffic
