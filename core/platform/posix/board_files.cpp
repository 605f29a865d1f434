// The board's files on a POSIX system.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "board_files.h"
#include "dos_errors.h"
#include "fixed_text.h"
#include "run_end.h"

namespace traffic {
namespace {

// Folds only the letters A to Z, whatever the locale; other bytes, such as those of accented
// letters, must match exactly.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// lstat does not follow a final symbolic link, so a dangling link counts as present. Any failure,
// a directory that may not be searched included, reads as absent.
bool Exists(const SystemPath& path) {
  struct stat st;
  return ::lstat(path.CString(), &st) == 0;
}

// The entry of `directory` that equals `component` ignoring case, first in
// byte order; empty when there is none. An entry's name has at most 255
// bytes.
LineText FindEntryIgnoringCase(const SystemPath& directory, std::string_view component) {
  DIR* dir = ::opendir(directory.Empty() ? "." : directory.CString());
  if (dir == nullptr) return {};
  LineText best;
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name(entry->d_name);
    if (name.size() > kLineCapacity || !EqualIgnoringCase(name, component)) continue;
    // readdir promises no order, so the smallest name is kept to make the choice repeatable: of
    // "LOG.TXT" and "log.txt" the first wins, since 'L' sorts below 'l'.
    if (best.Empty() || name < best.View()) best.Assign(name);
  }
  ::closedir(dir);
  return best;
}

// An empty directory gets no slash, or a relative name would turn into one from the root; "/" gets
// no second one.
void Join(SystemPath& directory, std::string_view component) {
  if (!directory.Empty() && directory.View().back() != '/') directory.Append('/');
  directory.Append(component);
}

}  // namespace

// Cuts behind the last slash or backslash, whichever comes later: "a/b\c" gives "c".
// ResolveBoardName, by contrast, splits at '/' only.
std::string_view FileNameOf(std::string_view path) {
  std::size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : Slice(path, cut + 1);
}

// Resolves one component at a time: an exact name wins, otherwise an entry differing only in case
// is taken. With "/bbs" as the board and "data/log.txt" on disk, "Data//LOG.TXT" becomes
// "/bbs/data/log.txt". A leading slash leaves the board's path out. Components without a match
// stay as given, so a caller can still create the file. The result can be too long, which callers
// have to check.
SystemPath ResolveBoardName(BoardDirectory board, std::string_view name) {
  const bool absolute = !name.empty() && name.front() == '/';
  if (absolute) name.remove_prefix(1);
  SystemPath resolved(absolute ? std::string_view("/") : board.path);
  bool found = true;
  while (!name.empty() && !resolved.TooLong()) {
    std::size_t slash = name.find('/');
    std::string_view component = Slice(name, 0, slash);
    name = slash == std::string_view::npos ? std::string_view() : Slice(name, slash + 1);
    if (component.empty()) continue;
    const std::size_t directoryLength = resolved.View().size();
    Join(resolved, component);
    if (found && component != "." && component != ".." && !resolved.TooLong() && !Exists(resolved)) {
      // Takes off the component and any slash Join added, so that the search runs in the parent
      // directory.
      resolved.CutTo(directoryLength);
      LineText match = FindEntryIgnoringCase(resolved, component);
      Join(resolved, match.Empty() ? component : match.View());
      // Without a match, what follows cannot exist either.
      if (match.Empty()) found = false;
    }
  }
  return resolved;
}

// The old descriptor is closed before the new one is taken over. Without the self check, a
// self-move would close the descriptor and then keep its dead number.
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

// Reports failure in the attempt instead of ending the run, so the caller decides what a file that
// won't open means.
OpenAttempt TryOpenForReading(BoardDirectory board, std::string_view name) {
  OpenAttempt attempt;
  const SystemPath path = ResolveBoardName(board, name);
  if (path.TooLong()) {
    attempt.errorNumber = kPathNotFound;
    return attempt;
  }
  // Non-blocking, so that a FIFO cannot hold the open; only a regular file
  // is then kept: a FIFO would hold the reading, a device never end it.
  int fd = ::open(path.CString(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    attempt.errorNumber = ErrorNumberFor(errno, IoDirection::kOpen);
    return attempt;
  }
  // Owned from here on, so the early returns below close the descriptor.
  OpenFile file(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0 || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    attempt.errorNumber = ErrorNumberFor(errno, IoDirection::kOpen);
    return attempt;
  }
  if (!S_ISREG(st.st_mode)) {
    attempt.errorNumber = kAccessDenied;
    return attempt;
  }
  attempt.file = std::move(file);
  return attempt;
}

// Makes one successful read at the current position, which may bring fewer bytes than asked. A
// return of 0 with `got` at 0 means the end of the file, if `size` was not 0.
int TryReadSome(const OpenFile& file, char* buffer, std::size_t size, std::size_t& got) {
  got = 0;
  for (;;) {
    ssize_t n = ::read(file.Descriptor(), buffer, size);
    if (n >= 0) {
      got = static_cast<std::size_t>(n);
      return 0;
    }
    if (errno != EINTR) return ErrorNumberFor(errno, IoDirection::kRead);
  }
}

// pread leaves the descriptor's position alone, so this does not disturb TryReadSome. At or past
// the end it returns 0; an error ends the run.
std::size_t ReadSomeAt(const OpenFile& file, std::int64_t offset, char* buffer, std::size_t size,
                       std::string_view where) {
  for (;;) {
    ssize_t n = ::pread(file.Descriptor(), buffer, size, static_cast<off_t>(offset));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) EndWithIoError(ErrorNumberFor(errno, IoDirection::kRead), where);
  }
}

// Fills the whole buffer or ends the run. For 128 bytes with 100 left in the file, the first pread
// brings 100, the next 0, and that is reported as a disk read error.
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
  // Released first, so that the destructor cannot close the same number again. An object holding
  // no file passes through without error.
  int fd = file.Release();
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) {
    EndWithIoError(ErrorNumberFor(errno, IoDirection::kRead), where);
  }
}

}  // namespace traffic
