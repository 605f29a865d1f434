/*
 * Maps errno values to the DOS error numbers a run reports; the direction counts only for values
 * the switch does not list.
 */
#include "dos_errors.h"

#include <cerrno>

namespace traffic {

int ErrorNumberFor(int systemError, IoDirection direction) {
  switch (systemError) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
      return kAccessDenied;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return kDiskWriteError;
    default:
      break;
  }
  // An open counts as reading here: EIO from one gives kDiskReadError.
  return direction == IoDirection::kWrite ? kDiskWriteError : kDiskReadError;
}

}  // namespace traffic
