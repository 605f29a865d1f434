// The host system's hand-over on POSIX.
#include <unistd.h>

#include <cerrno>

#include "dos_errors.h"
#include "program_host.h"
#include "run_end.h"
#include "text_output.h"

namespace traffic {

std::string OwnExecutablePath(int argc, char** argv) {
  return argc > 0 && argv[0] != nullptr ? std::string(argv[0]) : std::string();
}

void FileOutput::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) EndWithIoError(n < 0 ? ErrorNumberFor(errno, IoDirection::kWrite) : kDiskWriteError, where_);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace traffic
