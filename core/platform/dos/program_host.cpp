// The host system's hand-over on DOS: standard output is handle 1, written
// with int 21h AH=40h, bytes as they are.
#include "program_host.h"

#include "dos_calls.h"
#include "dos_errors.h"
#include "dos_files.h"
#include "text_output.h"

namespace traffic {

// The start-up code hands the path from the end of the environment in as
// argv[0] (dos_start.cpp).
std::string_view OwnExecutablePath(int argc, char** argv, ExecutablePathText& /*storage*/) {
  return argc > 0 && argv[0] != nullptr ? std::string_view(argv[0]) : std::string_view();
}

void ExitProgram(int exitCode) { dos::EndProcess(exitCode); }

int FileOutput::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    const dos::CountResult n = dos::WriteHandle(fd_, bytes.data(), bytes.size());
    if (n.errorNumber != 0) return ErrorNumberFor(n.errorNumber, IoDirection::kWrite);
    // A disk that is full takes fewer bytes than it is given.
    if (n.count == 0) return kDiskWriteError;
    bytes.remove_prefix(n.count);
  }
  return 0;
}

}  // namespace traffic
