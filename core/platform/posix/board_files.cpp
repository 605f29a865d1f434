// The board's files on a POSIX system.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "board_files.h"
#include "dos_errors.h"
#include "run_end.h"

namespace traffic {
namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// The entry of `directory` that equals `component` ignoring case, first in
// byte order; empty when there is none.
std::string FindEntryIgnoringCase(const std::string& directory, std::string_view component) {
  DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return {};
  std::string best;
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name(entry->d_name);
    if (!EqualIgnoringCase(name, component)) continue;
    if (best.empty() || name < best) best.assign(name);
  }
  ::closedir(dir);
  return best;
}

std::string Join(const std::string& directory, std::string_view component) {
  if (directory.empty()) return std::string(component);
  if (directory.back() == '/') return directory + std::string(component);
  return directory + "/" + std::string(component);
}

}  // namespace

std::string_view FileNameOf(std::string_view path) {
  std::size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

std::string ResolveBoardName(BoardDirectory board, std::string_view name) {
  const bool absolute = !name.empty() && name.front() == '/';
  if (absolute) name.remove_prefix(1);
  std::string resolved = absolute ? std::string(1, '/') : std::string(board.path);
  bool found = true;
  while (!name.empty()) {
    std::size_t slash = name.find('/');
    std::string_view component = name.substr(0, slash);
    name = slash == std::string_view::npos ? std::string_view() : name.substr(slash + 1);
    if (component.empty()) continue;
    std::string exact = Join(resolved, component);
    if (found && component != "." && component != ".." && !Exists(exact)) {
      std::string match = FindEntryIgnoringCase(resolved, component);
      if (!match.empty()) {
        resolved = Join(resolved, match);
        continue;
      }
      found = false;  // what follows cannot exist either
    }
    resolved = std::move(exact);
  }
  return resolved;
}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.Release();
  }
  return *this;
}

OpenFile::~OpenFile() {
  if (fd_ >= 0) ::close(fd_);
}

OpenAttempt TryOpenForReading(BoardDirectory board, std::string_view name) {
  OpenAttempt attempt;
  std::string path = ResolveBoardName(board, name);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    attempt.errorNumber = ErrorNumberFor(errno, IoDirection::kOpen);
    return attempt;
  }
  OpenFile file(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    attempt.errorNumber = ErrorNumberFor(errno, IoDirection::kOpen);
    return attempt;
  }
  if (S_ISDIR(st.st_mode)) {
    attempt.errorNumber = kAccessDenied;
    return attempt;
  }
  attempt.file = std::move(file);
  return attempt;
}

std::size_t ReadSome(const OpenFile& file, char* buffer, std::size_t size, std::string_view where) {
  for (;;) {
    ssize_t n = ::read(file.Descriptor(), buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) EndWithIoError(ErrorNumberFor(errno, IoDirection::kRead), where);
  }
}

std::size_t ReadSomeAt(const OpenFile& file, std::int64_t offset, char* buffer, std::size_t size,
                       std::string_view where) {
  for (;;) {
    ssize_t n = ::pread(file.Descriptor(), buffer, size, static_cast<off_t>(offset));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) EndWithIoError(ErrorNumberFor(errno, IoDirection::kRead), where);
  }
}

void ReadRecordAt(const OpenFile& file, std::int64_t offset, char* buffer, std::size_t size, std::string_view where) {
  if (offset < 0) EndWithIoError(kDiskReadError, where);
  std::size_t got = 0;
  while (got < size) {
    ssize_t n =
        ::pread(file.Descriptor(), buffer + got, size - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) EndWithIoError(ErrorNumberFor(errno, IoDirection::kRead), where);
    if (n == 0) EndWithIoError(kDiskReadError, where);
    got += static_cast<std::size_t>(n);
  }
}

std::int64_t FileLength(const OpenFile& file, std::string_view where) {
  struct stat st;
  if (::fstat(file.Descriptor(), &st) != 0) EndWithIoError(ErrorNumberFor(errno, IoDirection::kRead), where);
  return static_cast<std::int64_t>(st.st_size);
}

void CloseFile(OpenFile& file, std::string_view where) {
  int fd = file.Release();
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) {
    EndWithIoError(ErrorNumberFor(errno, IoDirection::kRead), where);
  }
}

}  // namespace traffic
