// Error numbers on Windows. Its system error codes for failed opens are the
// DOS ones already (2, 3, 4, 5); the rest fold into the read and write
// failures, as on DOS.
#include <windows.h>

#include "dos_errors.h"

namespace traffic {

int ErrorNumberFor(int systemError, IoDirection direction) {
  switch (systemError) {
    case ERROR_FILE_NOT_FOUND:
      return kFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_CANT_RESOLVE_FILENAME:
      return kPathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES:
      return kTooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_CANNOT_MAKE:
      return kAccessDenied;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
    case ERROR_FILE_TOO_LARGE:
      return kDiskWriteError;
    case ERROR_HANDLE_EOF:
      return kDiskReadError;
    default:
      break;
  }
  return direction == IoDirection::kWrite ? kDiskWriteError : kDiskReadError;
}

}  // namespace traffic
