#include "trusted_directory.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace traffic {
namespace {

std::string OwnerAndMode(const struct stat& info) {
  char mode[16];
  static_cast<void>(std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777)));
  return "owner " + std::to_string(info.st_uid) + ", mode " + mode;
}

std::string Users(uid_t user) { return user == 0 ? std::string("root") : "root and user " + std::to_string(user); }

}  // namespace

std::string UntrustedDirectoryReason(const std::string& path, const struct stat& info, uid_t user) {
  if (!S_ISDIR(info.st_mode)) return path + ": is no directory; refused";
  if (info.st_uid != 0 && info.st_uid != user) {
    return path + ": " + OwnerAndMode(info) + ": it belongs to a user other than " + Users(user) +
           ", who could change what it holds; refused";
  }
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0) {
    return path + ": " + OwnerAndMode(info) + ": users other than " + Users(user) +
           " may write to it; refused (chmod go-w, or chmod +t where others must create files in it)";
  }
  return {};
}

std::string UnprivateDirectoryReason(const std::string& path, const struct stat& info, uid_t user) {
  if (!S_ISDIR(info.st_mode)) return path + ": is no directory; refused";
  if (info.st_uid != user) {
    return path + ": " + OwnerAndMode(info) + ": it belongs to user " + std::to_string(info.st_uid) +
           ", not to the statistics service's user " + std::to_string(user) + "; refused";
  }
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return path + ": " + OwnerAndMode(info) + ": its group or others may write to it; refused (chmod go-w)";
  }
  return {};
}

int OpenTrustedDirectory(const std::string& path, uid_t user, std::string& problem) {
  // Symbolic links are resolved first; the directories on the resolved way
  // are then opened one inside the other, never through a link, so that
  // each one checked is the one the next is found in.
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) {
    problem = path + ": " + std::strerror(errno);
    return -1;
  }
  std::string_view rest(resolved);
  std::string shown = "/";
  int fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  for (;;) {
    if (fd < 0) {
      problem = shown + ": cannot open the directory: " + std::strerror(errno);
      return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
      problem = shown + ": cannot examine the directory: " + std::strerror(errno);
      ::close(fd);
      return -1;
    }
    problem = UntrustedDirectoryReason(shown, info, user);
    if (!problem.empty()) {
      ::close(fd);
      return -1;
    }
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    if (rest.empty()) break;
    std::size_t slash = rest.find('/');
    std::string name(rest.substr(0, slash));
    rest.remove_prefix(name.size());
    shown += (shown.size() > 1 ? "/" : "") + name;
    int next = ::openat(fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(fd);
    fd = next;
  }
  // A descriptor that lists the directory and opens files in it.
  int opened = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (opened < 0) problem = shown + ": cannot open the directory: " + std::strerror(errno);
  ::close(fd);
  return opened;
}

int OpenPrivateDirectoryAt(int parent, std::string_view name, const std::string& shown, mode_t mode, uid_t user,
                           std::string& problem) {
  std::string entry(name);
  if (mode != 0 && ::mkdirat(parent, entry.c_str(), mode) != 0 && errno != EEXIST) {
    problem = shown + ": cannot create the directory: " + std::strerror(errno);
    return -1;
  }
  int fd = ::openat(parent, entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    int error = errno;
    if (error == ELOOP || error == ENOTDIR) {
      problem = shown + ": is no directory (a symbolic link or a file); refused";
    } else {
      problem = shown + ": cannot open the directory: " + std::strerror(error);
    }
    errno = error;
    return -1;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    problem = shown + ": cannot examine the directory: " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  problem = UnprivateDirectoryReason(shown, info, user);
  if (!problem.empty()) {
    ::close(fd);
    errno = EPERM;
    return -1;
  }
  return fd;
}

}  // namespace traffic
