// Error numbers as the board's programs report them ("Runtime error N"),
// the numbers DOS gives for the same failures.
#pragma once

namespace traffic {

inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kDiskReadError = 100;
inline constexpr int kDiskWriteError = 101;

enum class IoDirection { kOpen, kRead, kWrite };

// Maps a system error met while doing `direction` to its number: errno on
// POSIX, GetLastError() on Windows, whose own numbers for these failures are
// the DOS ones.
int ErrorNumberFor(int systemError, IoDirection direction);

}  // namespace traffic
