// The host system's hand-over on Windows. Standard output is written through
// its handle, as bytes: the CR LF line ends go out as they are, never
// translated by the C runtime's text mode.
#include <windows.h>

#include <io.h>

#include <vector>

#include "dos_errors.h"
#include "program_host.h"
#include "run_end.h"
#include "text_output.h"
#include "windows_paths.h"

namespace traffic {

std::string OwnExecutablePath(int argc, char** argv) {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) break;
    if (length < path.size()) return NarrowName(std::wstring_view(path.data(), length));
    if (path.size() >= 32768) break;
    path.resize(path.size() * 2);
  }
  // Not expected; the name the program was started by is the next best.
  return argc > 0 && argv[0] != nullptr ? std::string(argv[0]) : std::string();
}

void FileOutput::Send(std::string_view bytes) {
  // Standard output by the system's own handle, which is there (or null)
  // even when the C runtime did not set up its descriptor 1.
  HANDLE handle =
      fd_ == kStandardOutput ? ::GetStdHandle(STD_OUTPUT_HANDLE) : reinterpret_cast<HANDLE>(::_get_osfhandle(fd_));
  while (!bytes.empty()) {
    DWORD chunk = bytes.size() < (std::size_t{1} << 30) ? static_cast<DWORD>(bytes.size()) : (DWORD{1} << 30);
    DWORD n = 0;
    if (!::WriteFile(handle, bytes.data(), chunk, &n, nullptr)) {
      EndWithIoError(ErrorNumberFor(static_cast<int>(::GetLastError()), IoDirection::kWrite), where_);
    }
    if (n == 0) EndWithIoError(kDiskWriteError, where_);
    bytes.remove_prefix(n);
  }
}

}  // namespace traffic
