/*
 * The flock on the open descriptor decides which process is the service; the process ID in the
 * file only tells a waiting one whom it waits for and how long to be patient. TakeServiceLock
 * tries the lock, asks LockHolder and IsRunningService about its holder after each busy try, and
 * signs the file once it has the lock. The caller must keep the descriptor open, as closing it can
 * release the lock.
 */
#include "service_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "safe_files.h"

namespace traffic {
namespace {

constexpr int kTriesPerSecond = 10;

// Writes this process's ID as the whole content of the lock file.
bool SignLock(int fd) {
  // Emptying the file first matters when the new number is shorter: "99\n" written over "12345\n"
  // would leave "99\n45\n".
  std::string pid = std::to_string(::getpid()) + "\n";
  return ::ftruncate(fd, 0) == 0 && ::pwrite(fd, pid.data(), pid.size(), 0) == static_cast<ssize_t>(pid.size());
}

}  // namespace

pid_t LockHolder(int fd) {
  char bytes[24];
  ssize_t n = ::pread(fd, bytes, sizeof bytes - 1, 0);
  if (n <= 0) return 0;
  pid_t pid = 0;
  auto [end, error] = std::from_chars(bytes, bytes + n, pid);
  // The LF must follow the digits, so a number cut short is not taken for a process ID.
  if (error != std::errc() || pid <= 0 || end == bytes + n || *end != '\n') return 0;
  return pid;
}

bool IsRunningService(pid_t pid) {
  // Signal 0 delivers nothing and only tests for the process; EPERM means it exists under another
  // user.
  if (pid <= 0 || (::kill(pid, 0) != 0 && errno != EPERM)) return false;
  // A number given out anew after the service ended names another program.
  std::string problem;
  int fd = OpenRegularFile("/proc/" + std::to_string(pid) + "/comm", O_RDONLY, 0, problem);
  if (fd < 0) return true;  // no /proc: the number is all there is to go by
  std::string name;
  bool read = ReadAll(fd, name, 64);
  ::close(fd);
  return !read || name == "fbb-traffic\n";
}

bool TakeServiceLock(int fd, const std::string& path, int waitForServiceSeconds, SysopLog& log, std::string& problem) {
  bool toldWait = false;
  for (std::int64_t tries = 0;; ++tries) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    if (errno != EWOULDBLOCK && errno != EINTR) {
      problem = path + ": cannot lock: " + std::strerror(errno);
      return false;
    }
    // The holder is read anew on each try, because the lock may change hands and with it the time
    // limit.
    pid_t holder = LockHolder(fd);
    bool service = IsRunningService(holder);
    std::int64_t most = service ? waitForServiceSeconds : kLeftProgramsWaitSeconds;
    // A limit of 5 seconds allows 50 pauses of a tenth of a second; a limit of 0 gives up after
    // the first busy try.
    if (tries >= most * kTriesPerSecond) {
      problem = service ? "another fbb-traffic is running (PID " + std::to_string(holder) + ")"
                        : path + ": another fbb-traffic keeps it locked";
      return false;
    }
    if (!toldWait) {
      log.Note(service ? "waiting for another fbb-traffic (PID " + std::to_string(holder) + ") to end"
                       : "waiting for another fbb-traffic, or a program it started, to end");
      toldWait = true;
    }
    ::usleep(1000000 / kTriesPerSecond);
  }
  if (!SignLock(fd)) {
    problem = path + ": cannot write the service's process ID: " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace traffic
