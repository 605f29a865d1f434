/*
 * Finds the traffic log to read when none is named, and opens a log or ends the run.
 * DefaultLogPath does not check that its fallback in the current directory exists; that shows only
 * when OpenTrafficLog opens it.
 */
#include "default_log.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "run_end.h"

namespace traffic::stat {
namespace {

constexpr int kUnreadableLog = 1;

// lstat does not follow a link, so a symbolic link to a regular file gives false, as does a path
// that cannot be examined.
bool IsRegularFile(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

[[noreturn]] void CannotOpen(const std::string& path, int error) {
  EndRun(kUnreadableLog, "cannot open '" + path + "': " + std::strerror(error));
}

// The name as the board's programs find it; a path too long for their room
// is joined as it stands, for the system to refuse.
std::string Resolved(const std::string& directory, std::string_view name) {
  const SystemPath resolved = ResolveBoardName(BoardDirectory{directory}, name);
  if (!resolved.TooLong()) return std::string(resolved.View());
  return directory.empty() ? std::string(name) : directory + "/" + std::string(name);
}

}  // namespace

std::string DefaultLogPath(const std::optional<std::string>& statisticsDirectory) {
  if (statisticsDirectory && !statisticsDirectory->empty()) {
    std::string path = Resolved(*statisticsDirectory, "BYTELOG.log");
    if (IsRegularFile(path)) return path;
  }
  return Resolved(std::string(), "BYTELOG.LOG");
}

OpenFile OpenTrafficLog(const std::string& path, bool named) {
  // For a log not named, a symbolic link as the last part of the path makes the open fail.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | (named ? 0 : O_NOFOLLOW));
  if (fd < 0) CannotOpen(path, errno);
  OpenFile file(fd);
  struct stat st;
  // Examines the open descriptor, not the path, so the file checked is the one read.
  if (::fstat(fd, &st) != 0) CannotOpen(path, errno);
  // Opening a directory for reading succeeds, so it is refused here.
  if (S_ISDIR(st.st_mode)) CannotOpen(path, EISDIR);
  if (!named && !S_ISREG(st.st_mode)) CannotOpen(path, EINVAL);
  return file;
}

}  // namespace traffic::stat
