#include "spool_request.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <tuple>

#include "board_files.h"
#include "request_rules.h"
#include "safe_files.h"
#include "trusted_directory.h"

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

// Closes a descriptor when it goes.
struct Held {
  int fd = -1;
  Held() = default;
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::string SpoolDirectoryFor(const std::string& requestFile) { return DirectoryOf(requestFile) + "/stat/spool"; }

namespace {

// Why the opened request file `fd` is not the daemon's request to one of
// the board's servers, or empty. The daemon makes it anew for each request;
// a file with another owner or a second name was put there by someone else
// (a hard link to a file they could not read themselves).
std::string RequestRefusal(int fd, const std::string& requestFile, const BoardConfig& config) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return requestFile + ": cannot examine: " + std::strerror(errno);
  if (info.st_nlink != 1) {
    return requestFile + ": has " + std::to_string(info.st_nlink) +
           " names (links), not one as the daemon's request has; refused";
  }
  if (info.st_uid != ::geteuid()) {
    return requestFile + ": belongs to user " + std::to_string(info.st_uid) + ", not to the daemon's user " +
           std::to_string(::geteuid()) + "; refused";
  }
  // The first line, "SP NAME < SENDER", names the server.
  char head[256];
  ssize_t got = ::pread(fd, head, sizeof head, 0);
  if (got < 0) return requestFile + ": cannot read: " + std::strerror(errno);
  std::string_view line(head, static_cast<std::size_t>(got));
  line = line.substr(0, line.find('\n'));
  RequestNames names = ReadRequestNames(line);
  if (!IsBoardServer(config, names.serverName)) {
    return requestFile + ": a request to \"" + VisibleText(names.serverName) + "\", which " + config.path +
           " declares no server; refused";
  }
  return {};
}

}  // namespace

bool SpoolRequest(const std::string& requestFile, const BoardConfig& config, std::string& problem) {
  // The spool must be the service's own, and so must be the way to it: the
  // data directory and every directory above it may be written by nobody
  // but root and the service's user, the owner of the data directory.
  std::string data = DirectoryOf(requestFile);
  std::string statistics = data + "/stat";
  std::string spool = SpoolDirectoryFor(requestFile);
  struct stat dataInfo {};
  if (::stat(data.c_str(), &dataInfo) != 0) {
    problem = data + ": " + std::strerror(errno);
    return false;
  }
  uid_t user = dataInfo.st_uid;
  Held dataFd;
  Held statFd;
  Held spoolFd;
  dataFd.fd = OpenTrustedDirectory(data, user, problem);
  if (dataFd.fd < 0) return false;
  for (auto [parent, name, shown, held] :
       {std::tuple{&dataFd, "stat", &statistics, &statFd}, std::tuple{&statFd, "spool", &spool, &spoolFd}}) {
    held->fd = OpenPrivateDirectoryAt(parent->fd, name, *shown, 0, user, problem);
    if (held->fd < 0) {
      if (errno == ENOENT) problem += " (fbb-traffic makes it when it starts)";
      return false;
    }
  }
  struct stat spoolInfo {};
  if (::fstat(spoolFd.fd, &spoolInfo) != 0) {
    problem = spool + ": cannot examine the directory: " + std::strerror(errno);
    return false;
  }
  // The daemon writes its requests into the data directory it is configured with.
  struct stat configured {};
  struct stat held {};
  if (::stat(config.dataDir.c_str(), &configured) != 0 || ::fstat(dataFd.fd, &held) != 0 ||
      !SameFile(configured, held)) {
    problem = requestFile + ": not in the board's data directory " + config.dataDir + " (\"data\" in " + config.path +
              "); refused";
    return false;
  }
  std::string requestName(FileNameOf(requestFile));
  int from = OpenRegularFileAt(dataFd.fd, requestName, requestFile, O_RDONLY, 0, problem);
  if (from < 0) return false;
  problem = RequestRefusal(from, requestFile, config);
  if (!problem.empty()) {
    ::close(from);
    return false;
  }
  std::string temporary;
  int to = MakeTemporaryFileAt(spoolFd.fd, ".in.", temporary);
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
  static_cast<void>(std::snprintf(name, sizeof name, "r%012lld.%09ld.%d", static_cast<long long>(now.tv_sec),
                                  now.tv_nsec, static_cast<int>(::getpid())));
  if (!copied || ::renameat(spoolFd.fd, temporary.c_str(), spoolFd.fd, name) != 0) {
    if (copied) error = errno;
    ::unlinkat(spoolFd.fd, temporary.c_str(), 0);
    problem = spool + ": cannot spool " + requestFile + ": " + std::strerror(error);
    return false;
  }
  if (::unlinkat(dataFd.fd, requestName.c_str(), 0) != 0 && errno != ENOENT) {
    // Spooled: the request is answered; the daemon's file is only left over.
    problem = requestFile + ": spooled, but cannot be removed: " + std::strerror(errno);
  }
  return true;
}

}  // namespace traffic
