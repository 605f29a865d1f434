#include "import_handover.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <cerrno>
#include <cstring>

#include "safe_files.h"

namespace traffic {
namespace {

std::int64_t Nanoseconds(const timespec& at) { return static_cast<std::int64_t>(at.tv_sec) * 1000000000 + at.tv_nsec; }

// True when the lock someone else holds was left behind: too old by its
// date, or seen unchanged for too long. A lock not seen before, or changed
// since, starts the steady count anew.
bool IsStale(const struct stat& info, LockClocks now, SeenLock& seen) {
  if (now.date - info.st_mtime > kStaleLockSeconds) return true;
  SeenLock current;
  current.known = true;
  current.device = info.st_dev;
  current.inode = info.st_ino;
  current.modified = Nanoseconds(info.st_mtim);
  current.changed = Nanoseconds(info.st_ctim);
  current.size = info.st_size;
  current.firstSeen = now.steady;
  if (!seen.known || seen.device != current.device || seen.inode != current.inode ||
      seen.modified != current.modified || seen.changed != current.changed || seen.size != current.size) {
    seen = current;
    return false;
  }
  return now.steady - seen.firstSeen >= kStaleLockSeconds;
}

// Creates the lock; false with errno EEXIST when someone holds it.
bool TakeLock(const std::string& lock, LockClocks now, SeenLock& seen) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      // Signed, so that a service killed while holding it knows it again.
      static_cast<void>(WriteAll(fd, kLockMark));
      ::close(fd);
      return true;
    }
    if (errno != EEXIST) return false;
    struct stat info {};
    if (attempt > 0 || ::lstat(lock.c_str(), &info) != 0 || !IsStale(info, now, seen)) {
      errno = EEXIST;
      return false;
    }
    // Left behind by a program that ended without removing it.
    ::unlink(lock.c_str());
    seen = SeenLock{};
  }
  errno = EEXIST;
  return false;
}

// Creates the import file holding the reply; false with errno EEXIST when
// it is still there. A file that could not be written whole is removed
// again, while the lock is still held, so the daemon never sees it.
bool WriteWhole(const std::string& importFile, std::string_view reply, std::string& problem) {
  int fd = OpenRegularFile(importFile, O_WRONLY | O_CREAT | O_EXCL, 0600, problem);
  if (fd < 0) return false;
  ssize_t n = ::write(fd, reply.data(), reply.size());
  int error = n < 0 ? errno : ENOSPC;
  bool written = n == static_cast<ssize_t>(reply.size());
  if (::close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written) {
    ::unlink(importFile.c_str());
    problem = importFile + ": cannot write the reply: " + std::strerror(error);
    errno = error;
  }
  return written;
}

}  // namespace

LockClocks ClocksNow() {
  timespec steady{};
  ::clock_gettime(CLOCK_MONOTONIC, &steady);
  return LockClocks{std::time(nullptr), static_cast<std::int64_t>(steady.tv_sec)};
}

bool RemoveOwnLeftLock(const std::string& importFile) {
  std::string lock = ImportLockPath(importFile);
  std::string problem;
  int fd = OpenRegularFile(lock, O_RDONLY, 0, problem);
  if (fd < 0) return false;
  std::string bytes;
  bool ours = ReadAll(fd, bytes, kLockMark.size() + 1) && bytes == kLockMark;
  ::close(fd);
  return ours && ::unlink(lock.c_str()) == 0;
}

std::string ImportLockPath(const std::string& importFile) {
  std::size_t slash = importFile.rfind('/');
  std::size_t dot = importFile.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return importFile + ".lck";
  return importFile.substr(0, dot) + ".lck";
}

HandOver HandOverReply(const std::string& importFile, std::string_view reply, LockClocks now, SeenLock& seen,
                       std::string& problem) {
  std::string lock = ImportLockPath(importFile);
  // Not even the lock is taken while the daemon has not done with the
  // import file: the shorter the lock is held, the less a kill can leave.
  struct stat existing {};
  if (::lstat(importFile.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) return HandOver::kNotYetRead;
  if (!TakeLock(lock, now, seen)) {
    if (errno == EEXIST) return HandOver::kLockBusy;
    problem = lock + ": cannot create the import lock: " + std::strerror(errno);
    return HandOver::kFailed;
  }
  bool done = WriteWhole(importFile, reply, problem);
  int error = errno;
  ::unlink(lock.c_str());
  if (done) return HandOver::kDone;
  if (error != EEXIST) return HandOver::kFailed;
  struct stat info {};
  if (::lstat(importFile.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    problem = importFile + (S_ISLNK(info.st_mode) ? ": is a symbolic link; refused"
                                                  : ": is no regular file (a FIFO, device or directory); refused");
    return HandOver::kFailed;
  }
  return HandOver::kNotYetRead;
}

}  // namespace traffic
