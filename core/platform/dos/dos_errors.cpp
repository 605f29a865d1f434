// Error numbers on DOS: the programs report DOS's own numbers as they are.
#include "dos_errors.h"

namespace traffic {

int ErrorNumberFor(int systemError, IoDirection direction) {
  if (systemError > 0) return systemError;
  return direction == IoDirection::kWrite ? kDiskWriteError : kDiskReadError;
}

}  // namespace traffic
