#include "statistics_owner.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "trusted_directory.h"

namespace traffic {
namespace {

constexpr mode_t kStatisticsMode = 0750;

// Becomes `user` with `group` alone. Root gives up everything; any other
// process must be that user already.
bool BecomeOwner(uid_t user, gid_t group, const std::string& shown, std::string& problem) {
  if (::geteuid() != 0) {
    if (::geteuid() == user) return true;
    problem = shown + ": belongs to user " + std::to_string(user) + ", and tallyman runs as user " +
              std::to_string(::geteuid()) + ", who cannot run TALLYMAN.EXE as its owner; refused";
    return false;
  }
  if (user == 0) return true;  // root's own directory
  if (::setgroups(0, nullptr) != 0 || ::setresgid(group, group, group) != 0 || ::setresuid(user, user, user) != 0) {
    problem = "cannot become user " + std::to_string(user) + " (group " + std::to_string(group) + "), the owner of " +
              shown + ": " + std::strerror(errno);
    return false;
  }
  // No way back to root: a process that still could would not have given it up.
  if (::setresuid(0, 0, 0) == 0) {
    problem = "still root after becoming user " + std::to_string(user) + "; refused";
    return false;
  }
  return true;
}

}  // namespace

bool EnterStatisticsDirectory(const std::string& data, StatisticsEntry& entry, std::string& problem) {
  struct stat info {};
  if (::stat(data.c_str(), &info) != 0) {
    problem = data + ": " + std::strerror(errno);
    return false;
  }
  entry.user = info.st_uid;
  entry.group = info.st_gid;
  int dataFd = OpenTrustedDirectory(data, entry.user, problem);
  if (dataFd < 0) return false;
  std::string shown = data == "/" ? "/stat" : data + "/stat";
  // The directory's own group when it is there; else the one it will get,
  // that of the data directory.
  struct stat statInfo {};
  if (::fstatat(dataFd, "stat", &statInfo, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(statInfo.st_mode)) {
    entry.group = statInfo.st_gid;
  }
  bool entered = BecomeOwner(entry.user, entry.group, shown, problem);
  if (entered) {
    entry.directory = OpenPrivateDirectoryAt(dataFd, "stat", shown, kStatisticsMode, entry.user, problem);
    entered = entry.directory >= 0;
  }
  ::close(dataFd);
  return entered;
}

}  // namespace traffic
