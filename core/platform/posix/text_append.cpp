#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "dos_errors.h"
#include "run_end.h"
#include "text_append.h"
#include "text_output.h"
#include "write_all.h"

namespace traffic {
namespace {

[[noreturn]] void Fail(int systemError, IoDirection direction, std::string_view where) {
  EndWithIoError(ErrorNumberFor(systemError, direction), where);
}

// The header goes into a file that has no name until it is linked to the
// log's name (O_TMPFILE), so that a run killed on the way leaves nothing
// behind. False where the system or the file system offers no such file;
// the named temporary file below is used then.
bool CreateUnnamedWithHeader(const SystemPath& path, std::string_view header, std::string_view where) {
#ifdef O_TMPFILE
  SystemPath directory = path;
  directory.CutTo(path.View().size() - FileNameOf(path.View()).size());
  int fd = ::open(directory.Empty() ? "." : directory.CString(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return false;
    Fail(errno == ENOENT ? ENOTDIR : errno, IoDirection::kWrite, where);
  }
  OpenFile file(fd);
  if (!WriteAll(fd, header)) Fail(errno, IoDirection::kWrite, where);
  SystemPath self("/proc/self/fd/");
  self.Append(DecimalText(fd).View());
  if (::linkat(AT_FDCWD, self.CString(), AT_FDCWD, path.CString(), AT_SYMLINK_FOLLOW) != 0 && errno != EEXIST) {
    int linkError = errno;
    // No /proc to name the file by, or no hard links on this file system.
    if ((linkError == ENOENT && ::access("/proc/self/fd", F_OK) != 0) || linkError == EPERM ||
        linkError == EOPNOTSUPP) {
      return false;
    }
    Fail(linkError, IoDirection::kWrite, where);
  }
  if (::close(file.Release()) != 0 && errno != EINTR) Fail(errno, IoDirection::kWrite, where);
  return true;
#else
  (void)path;
  (void)header;
  (void)where;
  return false;
#endif
}

// Puts a new file with its header in place only if the name is still free:
// the header is written to a temporary file beside it, which is then linked
// to the name. When another run got there first, its file is used.
void CreateWithHeader(const SystemPath& path, std::string_view header, std::string_view where) {
  if (CreateUnnamedWithHeader(path, header, where)) return;
  std::string_view name = FileNameOf(path.View());
  SystemPath temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    temporary = SystemPath(Slice(path.View(), 0, path.View().size() - name.size()));
    temporary.Append('.');
    temporary.Append(name);
    temporary.Append('.');
    temporary.Append(DecimalText(::getpid()).View());
    temporary.Append('.');
    temporary.Append(DecimalText(attempt).View());
    temporary.Append(".new");
    if (temporary.TooLong()) Fail(ENAMETOOLONG, IoDirection::kWrite, where);
    fd = ::open(temporary.CString(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || attempt > 100)) {
      Fail(errno == ENOENT ? ENOTDIR : errno, IoDirection::kWrite, where);
    }
  }
  bool written = WriteAll(fd, header);
  int writeError = errno;
  if (::close(fd) != 0 && written) {
    written = false;
    writeError = errno;
  }
  if (!written) {
    ::unlink(temporary.CString());
    Fail(writeError, IoDirection::kWrite, where);
  }
  if (::link(temporary.CString(), path.CString()) == 0 || errno == EEXIST) {
    ::unlink(temporary.CString());
    return;
  }
  int linkError = errno;
  if (linkError != EPERM && linkError != ENOTSUP && linkError != EOPNOTSUPP) {
    ::unlink(temporary.CString());
    Fail(linkError, IoDirection::kWrite, where);
  }
  // A file system without hard links: move the finished file into place
  // unless a file of that name has appeared meanwhile. Not atomic there, but
  // it still never replaces an existing log.
  if (::access(path.CString(), F_OK) == 0) {
    ::unlink(temporary.CString());
    return;
  }
  if (::rename(temporary.CString(), path.CString()) != 0) {
    int renameError = errno;
    ::unlink(temporary.CString());
    Fail(renameError, IoDirection::kWrite, where);
  }
}

// What the Ctrl-Z cut took off the end of the file, so that a record that
// then fails to be written leaves the file exactly as it was.
struct CutTail {
  off_t at = -1;  // -1: nothing was cut
  std::size_t length = 0;
  char bytes[kCtrlZWindow];
};

// Reads the end of the file, cuts it before the first Ctrl-Z among its last
// 128 bytes, and tells whether what is left ends inside a line.
AppendEnd MeetEndOfFile(int fd, CutTail& cut, std::string_view where) {
  struct stat st;
  if (::fstat(fd, &st) != 0) Fail(errno, IoDirection::kRead, where);
  if (!S_ISREG(st.st_mode) || st.st_size == 0) return {};
  std::size_t wanted =
      st.st_size < static_cast<off_t>(kAppendTailBytes) ? static_cast<std::size_t>(st.st_size) : kAppendTailBytes;
  char tail[kAppendTailBytes];
  off_t start = st.st_size - static_cast<off_t>(wanted);
  std::size_t got = 0;
  while (got < wanted) {
    ssize_t n = ::pread(fd, tail + got, wanted - got, start + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail(errno, IoDirection::kRead, where);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  const AppendEnd end = PlanAppendEnd(std::string_view(tail, got));
  if (end.keep < got) {
    cut.at = start + static_cast<off_t>(end.keep);
    cut.length = got - end.keep;
    std::memcpy(cut.bytes, tail + end.keep, cut.length);
    if (::ftruncate(fd, cut.at) != 0) Fail(errno, IoDirection::kWrite, where);
  }
  return end;
}

// Takes back a record that could not be written whole: cuts off what reached
// the file, and puts back what the Ctrl-Z cut removed.
void TakeBackRecord(int fd, std::size_t written, const CutTail& cut) {
  if (written > 0) {
    off_t end = ::lseek(fd, 0, SEEK_CUR);
    if (end >= static_cast<off_t>(written)) {
      // Best effort: the failure that follows reports the record as lost either way.
      [[maybe_unused]] const int cutBack = ::ftruncate(fd, end - static_cast<off_t>(written));
    }
  }
  if (cut.at >= 0) (void)WriteAll(fd, std::string_view(cut.bytes, cut.length));
}

}  // namespace

void AppendText(BoardDirectory board, std::string_view name, std::string_view header, AppendBytes lines,
                std::string_view where) {
  const SystemPath path = ResolveBoardName(board, name);
  if (path.TooLong()) Fail(ENAMETOOLONG, IoDirection::kOpen, where);

  // Only a file that does not exist is created; one that exists but cannot be
  // read is never replaced.
  // Every open is non-blocking: a FIFO in the log's place must not hold
  // the run (and the board that waits for it).
  int probe = ::open(path.CString(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  bool created = false;
  if (probe >= 0) {
    ::close(probe);
  } else if (errno != ENOENT) {
    Fail(errno, IoDirection::kOpen, where);
  } else if (!header.empty()) {
    CreateWithHeader(path, header, where);
  } else {
    created = true;
  }

  int flags = O_RDWR | O_APPEND | O_NONBLOCK | O_CLOEXEC | (created ? O_CREAT : 0);
  int fd = ::open(path.CString(), flags, 0666);
  if (fd < 0) Fail(errno == ENOENT && created ? ENOTDIR : errno, IoDirection::kWrite, where);
  OpenFile file(fd);
  // A regular file, or a device written on purpose (/dev/null; /dev/full
  // fails in the write); a FIFO or socket takes no log and cannot be opened.
  struct stat opened;
  if (::fstat(fd, &opened) != 0) Fail(errno, IoDirection::kWrite, where);
  if (!S_ISREG(opened.st_mode) && !S_ISCHR(opened.st_mode)) EndWithIoError(kAccessDenied, where);
  if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) Fail(errno, IoDirection::kWrite, where);

  // Runs that append at the same moment take turns from the Ctrl-Z cut to
  // the end of the write: a cut made for the end of the file as one run saw
  // it would otherwise take off the record another run has just written
  // there. The lock is advisory and goes with the close; where the system
  // offers none, the run goes on without it.
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }

  CutTail cut;
  const std::string_view record = BytesToAppend(MeetEndOfFile(fd, cut, where), lines);

  // One write, so that the record stays whole beside other writers.
  for (;;) {
    ssize_t n = ::write(fd, record.data(), record.size());
    if (n == static_cast<ssize_t>(record.size())) break;
    if (n < 0 && errno == EINTR) continue;
    int writeError = n < 0 ? errno : ENOSPC;
    TakeBackRecord(fd, n > 0 ? static_cast<std::size_t>(n) : 0, cut);
    Fail(writeError, IoDirection::kWrite, where);
  }
  if (::close(file.Release()) != 0 && errno != EINTR) Fail(errno, IoDirection::kWrite, where);
}

}  // namespace traffic
