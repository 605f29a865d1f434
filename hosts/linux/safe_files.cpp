/*
 * Files are judged by the descriptor after opening, and replaced by writing a temporary file and
 * renaming it. The path versions are thin fronts: OpenRegularFile passes the current directory on,
 * and ReplaceFile opens the directory for ReplaceFileAt. Both openers and both replacers report
 * failure through `problem`, while MakeTemporaryFileAt and ReadAll leave the reason in errno, so
 * their callers must use it before another call changes it.
 */
#include "safe_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace traffic {
namespace {

std::string Problem(const std::string& path, std::string_view what, int error) {
  return path + ": " + std::string(what) + ": " + std::strerror(error);
}

}  // namespace

int OpenRegularFile(const std::string& path, int flags, mode_t mode, std::string& problem) {
  return OpenRegularFileAt(AT_FDCWD, path, path, flags, mode, problem);
}

int OpenRegularFileAt(int directory, const std::string& name, const std::string& shown, int flags, mode_t mode,
                      std::string& problem) {
  // O_NONBLOCK keeps the open from waiting on a FIFO with no partner. O_NOFOLLOW guards the last
  // component of the name only, not the directories before it.
  int fd = ::openat(directory, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) {
    // Building the message can change errno, so it is saved here and put back before returning.
    int error = errno;
    if (error == ELOOP) {
      problem = shown + ": is a symbolic link; refused";
    } else if (error == ENXIO) {
      // A FIFO without a reader, opened for writing without blocking.
      problem = shown + ": is no regular file (a FIFO, device or directory); refused";
      error = EINVAL;
    } else {
      problem = Problem(shown, "cannot open", error);
    }
    errno = error;
    return -1;
  }
  struct stat info {};
  // The check looks at the opened file, not the name, so exchanging the name after the open makes
  // no difference.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    problem = shown + ": is no regular file (a FIFO, device or directory); refused";
    errno = EINVAL;
    return -1;
  }
  int status = ::fcntl(fd, F_GETFL);
  if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  return fd;
}

int MakeTemporaryFileAt(int directory, std::string_view prefix, std::string& name) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[6];
    if (::getentropy(random, sizeof random) != 0) return -1;
    name.assign(prefix);
    // The 1 taken off leaves out the closing NUL, giving 62 letters. Uniqueness rests on O_EXCL
    // below, not on these letters.
    for (unsigned char byte : random) name += kLetters[byte % (sizeof kLetters - 1)];
    int fd = ::openat(directory, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Only a name already in use is worth another try; any other error would come again.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// A result of exactly `most` bytes does not tell whether the file goes on. HandOverReplies
// therefore asks for one byte more than it accepts. After a failure `bytes` may hold a part of the
// file.
bool ReadAll(int fd, std::string& bytes, std::size_t most) {
  bytes.clear();
  char block[65536];
  while (bytes.size() < most) {
    std::size_t want = most - bytes.size() < sizeof block ? most - bytes.size() : sizeof block;
    ssize_t got = ::read(fd, block, want);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    bytes.append(block, static_cast<std::size_t>(got));
  }
  return true;
}

bool ReplaceFile(const std::string& directory, std::string_view name, std::string_view bytes, std::string& problem,
                 bool durable) {
  int dirFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) {
    problem = Problem(directory, "cannot open the directory", errno);
    return false;
  }
  bool replaced = ReplaceFileAt(dirFd, directory, name, bytes, problem, durable);
  ::close(dirFd);
  return replaced;
}

bool ReplaceFileAt(int directory, const std::string& shown, std::string_view name, std::string_view bytes,
                   std::string& problem, bool durable) {
  std::string target(name);
  std::string temporary;
  int fd = MakeTemporaryFileAt(directory, ".tmp.", temporary);
  if (fd < 0) {
    problem = Problem(shown, "cannot make a temporary file", errno);
    return false;
  }
  // The flush comes before the rename, so that the name does not point to content that a system
  // crash could still lose.
  bool written = WriteAll(fd, bytes) && (!durable || ::fsync(fd) == 0);
  int error = errno;
  // A write error may surface only at close. It counts only when nothing failed earlier, so the
  // first error is the one reported.
  if (::close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written || ::renameat(directory, temporary.c_str(), directory, target.c_str()) != 0) {
    if (written) error = errno;
    ::unlinkat(directory, temporary.c_str(), 0);
    problem = Problem(shown + "/" + target, "cannot write", error);
    return false;
  }
  if (durable) ::fsync(directory);
  return true;
}

std::string DirectoryOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // "/lock" needs its own case, since cutting at the slash would leave an empty path; "/a/b" gives
  // "/a".
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace traffic
