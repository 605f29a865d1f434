#include "spool_request.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "safe_files.h"

namespace traffic {
namespace {

bool CopyAll(int from, int to) {
  char block[65536];
  for (;;) {
    ssize_t got = ::read(from, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    if (!WriteAll(to, std::string_view(block, static_cast<std::size_t>(got)))) return false;
  }
}

// The spool must be the service's own: a directory, no symbolic link, that
// neither group nor others may write.
bool CheckSpool(const std::string& spool, struct stat& info, std::string& problem) {
  if (::lstat(spool.c_str(), &info) != 0) {
    problem = spool + ": " + std::strerror(errno) + " (fbb-traffic makes it when it starts)";
    return false;
  }
  if (!S_ISDIR(info.st_mode) || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    problem = spool + ": not a directory that only the statistics service may write; refused";
    return false;
  }
  return true;
}

}  // namespace

std::string SpoolDirectoryFor(const std::string& requestFile) { return DirectoryOf(requestFile) + "/stat/spool"; }

bool SpoolRequest(const std::string& requestFile, std::string& problem) {
  std::string spool = SpoolDirectoryFor(requestFile);
  struct stat spoolInfo {};
  if (!CheckSpool(spool, spoolInfo, problem)) return false;
  int from = OpenRegularFile(requestFile, O_RDONLY, 0, problem);
  if (from < 0) return false;
  std::string temporary = spool + "/.in.XXXXXX";
  int to = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (to < 0) {
    problem = spool + ": cannot make a file: " + std::strerror(errno);
    ::close(from);
    return false;
  }
  bool copied = CopyAll(from, to);
  int error = errno;
  ::close(from);
  // The daemon may run as root while the service runs as the data
  // directory's owner: the request becomes the service's.
  if (copied && ::geteuid() == 0 && spoolInfo.st_uid != 0 && ::fchown(to, spoolInfo.st_uid, spoolInfo.st_gid) != 0) {
    copied = false;
    error = errno;
  }
  if (::close(to) != 0 && copied) {
    copied = false;
    error = errno;
  }
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  char name[80];
  static_cast<void>(std::snprintf(name, sizeof name, "/r%012lld.%09ld.%d", static_cast<long long>(now.tv_sec),
                                  now.tv_nsec, static_cast<int>(::getpid())));
  if (!copied || ::rename(temporary.c_str(), (spool + name).c_str()) != 0) {
    if (copied) error = errno;
    ::unlink(temporary.c_str());
    problem = spool + ": cannot spool " + requestFile + ": " + std::strerror(error);
    return false;
  }
  if (::unlink(requestFile.c_str()) != 0 && errno != ENOENT) {
    // Spooled: the request is answered; the daemon's file is only left over.
    problem = requestFile + ": spooled, but cannot be removed: " + std::strerror(errno);
  }
  return true;
}

}  // namespace traffic
