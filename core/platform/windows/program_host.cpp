// The host system's hand-over on Windows. Standard output is written through
// its handle, as bytes: the CR LF line ends go out as they are, never
// translated by the C runtime's text mode.
#include <windows.h>

#include <io.h>

#include <cstdlib>

#include "dos_errors.h"
#include "program_host.h"
#include "text_output.h"
#include "windows_paths.h"

namespace traffic {

std::string_view OwnExecutablePath(int argc, char** argv, ExecutablePathText& storage) {
  WidePath path;
  DWORD length = ::GetModuleFileNameW(nullptr, path.chars, static_cast<DWORD>(WidePath::kChars));
  if (length > 0 && length < WidePath::kChars && NarrowName(std::wstring_view(path.chars, length), storage)) {
    return storage.View();
  }
  // Not expected; the name the program was started by is the next best.
  return argc > 0 && argv[0] != nullptr ? std::string_view(argv[0]) : std::string_view();
}

void ExitProgram(int exitCode) { std::exit(exitCode); }

int FileOutput::Send(std::string_view bytes) {
  // Standard output by the system's own handle, which is there (or null)
  // even when the C runtime did not set up its descriptor 1.
  HANDLE handle =
      fd_ == kStandardOutput ? ::GetStdHandle(STD_OUTPUT_HANDLE) : reinterpret_cast<HANDLE>(::_get_osfhandle(fd_));
  while (!bytes.empty()) {
    DWORD chunk = bytes.size() < (std::size_t{1} << 30) ? static_cast<DWORD>(bytes.size()) : (DWORD{1} << 30);
    DWORD n = 0;
    if (!::WriteFile(handle, bytes.data(), chunk, &n, nullptr)) {
      return ErrorNumberFor(static_cast<int>(::GetLastError()), IoDirection::kWrite);
    }
    if (n == 0) return kDiskWriteError;
    bytes.remove_prefix(n);
  }
  return 0;
}

}  // namespace traffic
