// What the board's files do alike on every system, on top of each system's
// own reads (platform/<system>/board_files.cpp).
#include "board_files.h"

#include "run_end.h"

namespace traffic {

std::size_t ReadSome(const OpenFile& file, char* buffer, std::size_t size, std::string_view where) {
  std::size_t got = 0;
  if (int failure = TryReadSome(file, buffer, size, got); failure != 0) EndWithIoError(failure, where);
  return got;
}

}  // namespace traffic
