#include "default_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "run_end.h"

namespace traffic::stat {
namespace {

constexpr int kUnreadableLog = 1;

[[noreturn]] void CannotOpen(const std::string& path, std::string_view cause) {
  EndRun(kUnreadableLog, "cannot open '" + path + "': " + std::string(cause));
}

[[noreturn]] void CannotOpen(const std::string& path, int error) { CannotOpen(path, std::strerror(error)); }

constexpr std::string_view kNotRegular = "not a regular file (give - to read standard input)";

// Standard input as the log, whatever it is but a directory.
OpenFile OpenStandardInput() {
  const std::string name = "standard input";
  const int fd = ::fcntl(0, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) CannotOpen(name, errno);
  OpenFile file(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) CannotOpen(name, errno);
  if (S_ISDIR(st.st_mode)) CannotOpen(name, EISDIR);
  return file;
}

// The name as the board's programs find it; a path too long for their room
// is joined as it stands, for the system to refuse.
std::string Resolved(const std::string& directory, std::string_view name) {
  const SystemPath resolved = ResolveBoardName(BoardDirectory{directory}, name);
  if (!resolved.TooLong()) return std::string(resolved.View());
  return directory.empty() ? std::string(name) : directory + "/" + std::string(name);
}

}  // namespace

DefaultLog FindDefaultLog(const BoardLogDirectory& board) {
  DefaultLog log;
  if (board.statistics && !board.statistics->empty()) {
    std::string path = Resolved(*board.statistics, "BYTELOG.log");
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
      log.boardProblem = "cannot open '" + path + "': " + std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
      log.boardProblem = "cannot open '" + path + "': " + std::string(kNotRegular);
    } else {
      log.path = std::move(path);
      return log;
    }
  } else if (!board.problem.empty()) {
    log.boardProblem = "no traffic log: no BYTELOG.LOG in the current directory, and " + board.problem;
  }
  log.path = Resolved(std::string(), "BYTELOG.LOG");
  return log;
}

OpenFile OpenTrafficLog(const std::string& path, bool named, std::string_view boardProblem) {
  if (named && path == kStandardInput) return OpenStandardInput();
  // A FIFO or a device is refused before it is opened: opening a FIFO waits
  // for a writer, and opening a device may act on it.
  struct stat st;
  const int found = named ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (found != 0 && errno == ENOENT && !boardProblem.empty()) EndRun(kUnreadableLog, std::string(boardProblem));
  if (found == 0 && S_ISDIR(st.st_mode)) CannotOpen(path, EISDIR);
  if (found == 0 && !S_ISREG(st.st_mode)) CannotOpen(path, kNotRegular);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (named ? 0 : O_NOFOLLOW));
  if (fd < 0) CannotOpen(path, errno);
  OpenFile file(fd);
  // What was opened may have been put in place of what was looked at.
  if (::fstat(fd, &st) != 0) CannotOpen(path, errno);
  if (S_ISDIR(st.st_mode)) CannotOpen(path, EISDIR);
  if (!S_ISREG(st.st_mode)) CannotOpen(path, kNotRegular);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) CannotOpen(path, errno);
  return file;
}

}  // namespace traffic::stat
