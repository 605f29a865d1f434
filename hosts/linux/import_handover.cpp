#include "import_handover.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "safe_files.h"

namespace traffic {
namespace {

// Creates the lock; false with errno EEXIST when someone holds it.
bool TakeLock(const std::string& lock, std::time_t now) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
    if (errno != EEXIST) return false;
    struct stat info {};
    if (attempt > 0 || ::lstat(lock.c_str(), &info) != 0 || now - info.st_mtime <= kStaleLockSeconds) {
      errno = EEXIST;
      return false;
    }
    // Left behind by a program that ended without removing it.
    ::unlink(lock.c_str());
  }
  errno = EEXIST;
  return false;
}

bool AppendWhole(const std::string& importFile, std::string_view reply, std::string& problem) {
  int fd = OpenRegularFile(importFile, O_WRONLY | O_APPEND | O_CREAT, 0600, problem);
  if (fd < 0) return false;
  struct stat before {};
  bool written = ::fstat(fd, &before) == 0;
  if (written) {
    ssize_t n = ::write(fd, reply.data(), reply.size());
    written = n == static_cast<ssize_t>(reply.size());
    if (!written) {
      int error = n < 0 ? errno : ENOSPC;
      if (::ftruncate(fd, before.st_size) != 0) {
        // nothing more to be done: the daemon will see a torn tail
      }
      problem = importFile + ": cannot append the reply: " + std::strerror(error);
    }
  } else {
    problem = importFile + ": cannot examine: " + std::strerror(errno);
  }
  if (::close(fd) != 0 && written) {
    problem = importFile + ": cannot append the reply: " + std::strerror(errno);
    written = false;
  }
  return written;
}

}  // namespace

std::string ImportLockPath(const std::string& importFile) {
  std::size_t slash = importFile.rfind('/');
  std::size_t dot = importFile.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return importFile + ".lck";
  return importFile.substr(0, dot) + ".lck";
}

HandOver HandOverReply(const std::string& importFile, std::string_view reply, std::time_t now, std::string& problem) {
  std::string lock = ImportLockPath(importFile);
  if (!TakeLock(lock, now)) {
    if (errno == EEXIST) return HandOver::kLockBusy;
    problem = lock + ": cannot create the import lock: " + std::strerror(errno);
    return HandOver::kFailed;
  }
  bool done = AppendWhole(importFile, reply, problem);
  ::unlink(lock.c_str());
  return done ? HandOver::kDone : HandOver::kFailed;
}

}  // namespace traffic
