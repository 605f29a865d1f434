// The host system's hand-over on POSIX.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "dos_errors.h"
#include "program_host.h"
#include "text_output.h"

namespace traffic {

// The view points into argv, so the storage goes unused. The name is as the caller passed it,
// possibly without a directory.
std::string_view OwnExecutablePath(int argc, char** argv, ExecutablePathText& /*storage*/) {
  return argc > 0 && argv[0] != nullptr ? std::string_view(argv[0]) : std::string_view();
}

void ExitProgram(int exitCode) { std::exit(exitCode); }

// Loops because write may take only part: if 4 of 10 bytes go out, the remaining 6 are sent next.
int FileOutput::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ErrorNumberFor(errno, IoDirection::kWrite);
    if (n == 0) return kDiskWriteError;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace traffic
