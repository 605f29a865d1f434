// Writing a whole buffer to a descriptor (POSIX): the board's files and the
// companion's files are both written this way.
#pragma once

#include <string_view>

namespace traffic {

// Writes every byte, going on after short and interrupted writes; false with
// errno on failure (ENOSPC for a write that took nothing).
bool WriteAll(int fd, std::string_view bytes);

}  // namespace traffic
