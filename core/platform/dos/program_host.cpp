// The host system's hand-over on DOS: standard output is handle 1, written
// with int 21h AH=40h, bytes as they are.
#include "program_host.h"

#include "dos_errors.h"
#include "dos_files.h"
#include "run_end.h"
#include "text_output.h"

namespace traffic {

void FileOutput::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    const dos::CountResult n = dos::WriteHandle(fd_, bytes.data(), bytes.size());
    if (n.errorNumber != 0) EndWithIoError(ErrorNumberFor(n.errorNumber, IoDirection::kWrite), where_);
    // A disk that is full takes fewer bytes than it is given.
    if (n.count == 0) EndWithIoError(kDiskWriteError, where_);
    bytes.remove_prefix(n.count);
  }
}

}  // namespace traffic
