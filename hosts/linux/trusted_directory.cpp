/*
 * Checks who may write to the board's directories and program files before the service uses them.
 * OpenAlongTrustedWay walks from / to the target one component at a time, and KeepIfAllowed
 * applies a rule to each descriptor, keeping it or closing it. A rule returns an empty string to
 * accept or a complete message to refuse, and that text travels up to the caller in `problem`. The
 * target itself is judged by a rule the caller picks, stricter for the board's own directories
 * than for the directories above them.
 */
#include "trusted_directory.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "safe_files.h"

namespace traffic {
namespace {

// The mask drops the file type and keeps the permission, set-ID and sticky bits, so st_mode 041777
// prints as "mode 1777" and 040755 as "mode 0755".
std::string OwnerAndMode(const struct stat& info) {
  char mode[16];
  static_cast<void>(std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777)));
  return "owner " + std::to_string(info.st_uid) + ", mode " + mode;
}

std::string Users(uid_t user) { return user == 0 ? std::string("root") : "root and user " + std::to_string(user); }

using DirectoryRule = std::string (*)(const std::string& path, const struct stat& info, uid_t user);

// Keeps the open directory `fd` when `rule` finds nothing against it; else
// closes it and returns -1 with `problem` (errno EPERM).
int KeepIfAllowed(int fd, const std::string& shown, DirectoryRule rule, uid_t user, std::string& problem) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    // Closing the descriptor or building the text may change errno, so it is saved here and put
    // back for the caller.
    int error = errno;
    problem = shown + ": cannot examine the directory: " + std::strerror(error);
    ::close(fd);
    errno = error;
    return -1;
  }
  problem = rule(shown, info, user);
  if (!problem.empty()) {
    ::close(fd);
    // The refusal comes from a rule and not from a failed call, so errno is set by hand after the
    // close.
    errno = EPERM;
    return -1;
  }
  return fd;
}

// A directory on the way that is the board's own: trusted, and not sticky
// for others either, for whoever may create entries in it could put a file
// of theirs under a name the board uses.
std::string UnsharedDirectoryReason(const std::string& path, const struct stat& info, uid_t user) {
  std::string reason = UntrustedDirectoryReason(path, info, user);
  // This adds to the general rule only the sticky case: mode 1777 passes UntrustedDirectoryReason
  // but fails here, while 0755 passes both.
  if (reason.empty() && (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    reason = path + ": " + OwnerAndMode(info) + ": users other than " + Users(user) +
             " may create files in it, sticky or not, and it holds the board's own files; refused (chmod go-w)";
  }
  return reason;
}

}  // namespace

std::string UntrustedDirectoryReason(const std::string& path, const struct stat& info, uid_t user) {
  if (!S_ISDIR(info.st_mode)) return path + ": is no directory; refused";
  // Root is accepted beside `user` because it could change the directory whatever its owner.
  if (info.st_uid != 0 && info.st_uid != user) {
    return path + ": " + OwnerAndMode(info) + ": it belongs to a user other than " + Users(user) +
           ", who could change what it holds; refused";
  }
  // Group and other write bits are tolerated only together with the sticky bit: 1777 passes, 0777
  // and 0775 do not.
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0) {
    return path + ": " + OwnerAndMode(info) + ": users other than " + Users(user) +
           " may write to it; refused (chmod go-w, or chmod +t where others must create files in it)";
  }
  return {};
}

std::string UnprivateDirectoryReason(const std::string& path, const struct stat& info, uid_t user) {
  if (!S_ISDIR(info.st_mode)) return path + ": is no directory; refused";
  // Stricter than the other rules: a directory owned by root is refused too, unless the service
  // itself runs as root.
  if (info.st_uid != user) {
    return path + ": " + OwnerAndMode(info) + ": it belongs to user " + std::to_string(info.st_uid) +
           ", not to the statistics service's user " + std::to_string(user) + "; refused";
  }
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return path + ": " + OwnerAndMode(info) + ": its group or others may write to it; refused (chmod go-w)";
  }
  return {};
}

namespace {

// The way to `path` as OpenTrustedDirectory takes it, the last directory
// judged by `last`.
int OpenAlongTrustedWay(const std::string& path, uid_t user, DirectoryRule last, std::string& problem) {
  // Symbolic links are resolved first; the directories on the resolved way
  // are then opened one inside the other, never through a link, so that
  // each one checked is the one the next is found in.
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) {
    problem = path + ": " + std::strerror(errno);
    return -1;
  }
  // realpath gives an absolute path without links, "." or "..". This view of it shrinks as the
  // walk goes down, while `shown` grows to name the directory now open.
  std::string_view rest(resolved);
  std::string shown = "/";
  // O_PATH needs no read permission on the directories passed through, yet its descriptor serves
  // for fstat and as the base of the next openat.
  int fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  for (;;) {
    // Tests both the open of / and the openat at the end of the previous pass.
    if (fd < 0) {
      problem = shown + ": cannot open the directory: " + std::strerror(errno);
      return -1;
    }
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    // An empty rest means the target is reached, so `last` judges it. For /var/mail, / and /var
    // get the general rule and /var/mail gets `last`; for / alone, `last` applies at once. On
    // refusal the descriptor is already closed.
    if (KeepIfAllowed(fd, shown, rest.empty() ? last : UntrustedDirectoryReason, user, problem) < 0) return -1;
    if (rest.empty()) break;
    std::size_t slash = rest.find('/');
    std::string name(rest.substr(0, slash));
    // The slash after the name stays in front and is stripped on the next pass. With no slash
    // left, the name is the whole rest and this empties it.
    rest.remove_prefix(name.size());
    // The size test keeps the first step from giving "//var".
    shown += (shown.size() > 1 ? "/" : "") + name;
    // O_NOFOLLOW makes the walk fail if a component has become a symbolic link since realpath ran.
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

}  // namespace

int OpenTrustedDirectory(const std::string& path, uid_t user, std::string& problem) {
  return OpenAlongTrustedWay(path, user, UnsharedDirectoryReason, problem);
}

bool CheckTrustedDirectory(const std::string& path, uid_t user, std::string& problem) {
  int fd = OpenTrustedDirectory(path, user, problem);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool CheckTrustedFile(const std::string& path, uid_t user, std::string& problem) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) {
    problem = path + ": " + std::strerror(errno);
    return false;
  }
  std::string shown(resolved);
  std::size_t slash = shown.rfind('/');
  // A file directly below / has its slash at position 0, where the plain substr would give an
  // empty directory name.
  std::string directory = slash == 0 ? std::string("/") : shown.substr(0, slash);
  // The general rule is used for the file's own directory as well, so a sticky one is accepted
  // here.
  int fd = OpenAlongTrustedWay(directory, user, UntrustedDirectoryReason, problem);
  if (fd < 0) return false;
  struct stat info {};
  // The entry is looked up in the directory just checked. A link put there since realpath is
  // examined as a link and fails the regular file test.
  bool examined = ::fstatat(fd, shown.c_str() + slash + 1, &info, AT_SYMLINK_NOFOLLOW) == 0;
  int error = errno;
  ::close(fd);
  if (!examined) {
    problem = shown + ": " + std::strerror(error);
  } else if (!S_ISREG(info.st_mode)) {
    problem = shown + ": is no regular file; refused";
  } else if (info.st_uid != 0 && info.st_uid != user) {
    problem = shown + ": " + OwnerAndMode(info) + ": it belongs to a user other than " + Users(user) +
              ", who could change it; refused";
  } else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    problem = shown + ": " + OwnerAndMode(info) + ": users other than " + Users(user) +
              " may write to it; refused (chmod go-w)";
  } else {
    problem.clear();
  }
  // When links led elsewhere, the message starts with the path the caller gave and puts the
  // resolved one in parentheses.
  if (path != shown && !problem.empty()) problem = path + " (" + problem + ")";
  return problem.empty();
}

int OpenPrivateDirectoryAt(int parent, std::string_view name, const std::string& shown, mode_t mode, uid_t user,
                           std::string& problem) {
  std::string entry(name);
  // EEXIST is no failure: whatever already has the name goes through the same open and checks as a
  // new directory.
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
    // Restored after the message is built, so that the caller can tell a missing directory
    // (ENOENT) from other failures.
    errno = error;
    return -1;
  }
  return KeepIfAllowed(fd, shown, UnprivateDirectoryReason, user, problem);
}

bool CheckBoardDirectories(const BoardConfig& config, uid_t user, std::string& problem) {
  const struct {
    std::string path;
    const char* what;
  } directories[] = {{config.messDir, "the messages directory, \"messages\""},
                     {DirectoryOf(config.importFile), "the import file's directory, \"import\""}};
  for (const auto& directory : directories) {
    if (!CheckTrustedDirectory(directory.path, user, problem)) {
      // Stops at the first directory that fails and adds which setting of which configuration file
      // led to it.
      problem += " (" + std::string(directory.what) + " in " + config.path + ")";
      return false;
    }
  }
  problem.clear();
  return true;
}

}  // namespace traffic
