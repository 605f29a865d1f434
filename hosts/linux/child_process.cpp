#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "sysop_log.h"

extern char** environ;

namespace traffic {
namespace {

constexpr int kChildDescriptor = 3;

class SpawnSettings {
 public:
  SpawnSettings() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
  }
  ~SpawnSettings() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

// A pipe from the child to the service. Both ends lie above descriptor 3,
// so that no dup2 of the child's replaces one before it is put in place; the
// child's end blocks as a standard output does, the service's end is read
// only as far as it holds (a program the child leaves running with the
// child's end open must not hold the service once the child has ended).
class ChildPipe {
 public:
  ChildPipe() = default;
  ~ChildPipe() { Close(); }
  ChildPipe(const ChildPipe&) = delete;
  ChildPipe& operator=(const ChildPipe&) = delete;

  // False with `problem` when it cannot be made.
  bool Open(const std::string& program, std::string& problem) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) == 0) {
      read_ = ::fcntl(ends[0], F_DUPFD_CLOEXEC, kChildDescriptor + 1);
      write_ = ::fcntl(ends[1], F_DUPFD_CLOEXEC, kChildDescriptor + 1);
      ::close(ends[0]);
      ::close(ends[1]);
      if (read_ >= 0 && write_ >= 0 && ::fcntl(read_, F_SETFL, O_NONBLOCK) == 0) return true;
    }
    problem = "cannot make a pipe for " + program + ": " + std::strerror(errno);
    Close();
    return false;
  }
  [[nodiscard]] int ChildEnd() const { return write_; }
  [[nodiscard]] int ReadEnd() const { return read_; }
  // After the start: only the child holds its end, so the pipe ends with it.
  void CloseChildEnd() {
    if (write_ >= 0) ::close(write_);
    write_ = -1;
  }
  // What the pipe holds now, at most `room` bytes into `bytes`: how many;
  // 0 when nothing is there for the moment, or when the pipe has ended or
  // failed (the service's end is then closed).
  std::size_t Read(char* bytes, std::size_t room) {
    while (read_ >= 0) {
      ssize_t n = ::read(read_, bytes, room);
      if (n > 0) return static_cast<std::size_t>(n);
      if (n < 0 && errno == EINTR) continue;
      if (n == 0 || errno != EAGAIN) CloseReadEnd();
      break;
    }
    return 0;
  }
  void Close() {
    CloseReadEnd();
    CloseChildEnd();
  }

 private:
  void CloseReadEnd() {
    if (read_ >= 0) ::close(read_);
    read_ = -1;
  }
  int read_ = -1;
  int write_ = -1;
};

// Reads what the pipe holds now, keeping the first kMostKeptOutput bytes.
// True when nothing more is there for the moment, or the pipe has ended;
// false when a full buffer was read and more may wait.
bool DrainKept(ChildPipe& pipe, std::string& kept) {
  char buffer[4096];
  std::size_t n = pipe.Read(buffer, sizeof buffer);
  std::size_t room = kMostKeptOutput - std::min(kept.size(), kMostKeptOutput);
  kept.append(buffer, std::min(room, n));
  return n < sizeof buffer;
}

// The child's standard output and error on their way into the sysop's log,
// where that log is a file of its own (LinesNeedDates): through a pipe, each
// line dated as the service's own lines are. Elsewhere (the journal, a
// terminal, a pipe) the child writes into the log itself.
class DatedOutput {
 public:
  ChildPipe pipe;

  // Copies what the pipe holds into the log, dated; at the end of the
  // child's output (or when `last`), ends a line it left open.
  void Drain(bool last) {
    char bytes[4096];
    while (std::size_t n = pipe.Read(bytes, sizeof bytes)) {
      std::string date = LineDate(std::time(nullptr)) + " ";
      WriteAll(2, LogLines(std::string_view(bytes, n), date, atLineStart_));
    }
    if ((last || pipe.ReadEnd() < 0) && !atLineStart_) {
      WriteAll(2, "\n");
      atLineStart_ = true;
    }
  }

 private:
  bool atLineStart_ = true;
};

double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

int RunChild(const ChildRun& run, std::string& problem) {
  SpawnSettings settings;
  // The child enters its directory before any descriptor is put in place:
  // the directory held open may itself be one of 0 to 3 (a service started
  // with only 0 to 2 open holds its first file as 3), and a dup2 onto it
  // would leave fchdir a message file instead.
  posix_spawn_file_actions_addfchdir_np(&settings.actions_, run.directory);
  posix_spawn_file_actions_addopen(&settings.actions_, 0, "/dev/null", O_RDONLY, 0);
  // Where the sysop's log is a file of its own, what the child says reaches
  // it dated, through a pipe; what it writes on its standard output and is
  // kept for the caller is dated when the caller notes it.
  ChildPipe kept;
  DatedOutput dated;
  const bool needDates = LinesNeedDates(2, std::getenv("JOURNAL_STREAM"));
  if (needDates) {
    if (!dated.pipe.Open(run.program, problem)) return -1;
    posix_spawn_file_actions_adddup2(&settings.actions_, dated.pipe.ChildEnd(), 2);
  }
  if (run.output != nullptr) {
    run.output->clear();
    if (!kept.Open(run.program, problem)) return -1;
    posix_spawn_file_actions_adddup2(&settings.actions_, kept.ChildEnd(), 1);
  } else if (needDates) {
    posix_spawn_file_actions_adddup2(&settings.actions_, dated.pipe.ChildEnd(), 1);
  } else {
    posix_spawn_file_actions_adddup2(&settings.actions_, 2, 1);
  }
  int copy = -1;
  if (run.descriptor3 >= 0) {
    // dup2 onto itself would keep its close-on-exec flag: go by a copy.
    copy = ::fcntl(run.descriptor3, F_DUPFD_CLOEXEC, kChildDescriptor + 1);
    if (copy < 0) {
      problem = std::string("cannot hand a file to ") + run.program + ": " + std::strerror(errno);
      return -1;
    }
    posix_spawn_file_actions_adddup2(&settings.actions_, copy, kChildDescriptor);
  }
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&settings.attributes_, &none);
  posix_spawnattr_setsigdefault(&settings.attributes_, &all);
  posix_spawnattr_setflags(&settings.attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(run.program.c_str()));
  for (const std::string& arg : run.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  int error = posix_spawn(&pid, run.program.c_str(), &settings.actions_, &settings.attributes_, argv.data(), environ);
  if (copy >= 0) ::close(copy);
  kept.CloseChildEnd();
  dated.pipe.CloseChildEnd();
  if (error != 0) {
    problem = "cannot start " + run.program + ": " + std::strerror(error);
    return -1;
  }
  // Waits with a bound: a child that hangs must not stop the service for ever.
  // Its pidfd wakes the wait the moment it ends; without one (an older
  // kernel), the wait looks again at growing intervals. What the child
  // prints meanwhile is copied into the log as it comes.
  double deadline = Now() + run.seconds;
  int status = 0;
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  long pause = 1000000;  // 1 ms, growing to 20 ms
  for (;;) {
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      problem = "cannot wait for " + run.program + ": " + std::strerror(errno);
      if (pidfd >= 0) ::close(pidfd);
      dated.Drain(true);
      return -1;
    }
    double left = deadline - Now();
    if (left < 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      problem = run.program + " ran for more than " + std::to_string(run.seconds) + " s and was stopped";
      if (pidfd >= 0) ::close(pidfd);
      dated.Drain(true);
      return -1;
    }
    if (kept.ReadEnd() >= 0 && !DrainKept(kept, *run.output)) continue;  // more may be there at once
    pollfd waiting[3];
    nfds_t count = 0;
    if (pidfd >= 0) waiting[count++] = {pidfd, POLLIN, 0};
    if (kept.ReadEnd() >= 0) waiting[count++] = {kept.ReadEnd(), POLLIN, 0};
    if (dated.pipe.ReadEnd() >= 0) waiting[count++] = {dated.pipe.ReadEnd(), POLLIN, 0};
    // Without a pidfd the pipes are watched, and the end looked for at the
    // growing intervals.
    int wait = pidfd >= 0 ? static_cast<int>(left * 1000) + 1 : static_cast<int>(pause / 1000000);
    if (count > 0) {
      ::poll(waiting, count, wait);
      dated.Drain(false);
    } else {
      timespec nap{0, pause};
      nanosleep(&nap, nullptr);
    }
    if (pidfd < 0 && pause < 20000000) pause *= 2;
  }
  if (pidfd >= 0) ::close(pidfd);
  // What the child wrote before it ended (at most what a pipe holds); a
  // program it left running that holds the pipe is not waited for.
  for (int left = 64; kept.ReadEnd() >= 0 && left > 0 && !DrainKept(kept, *run.output); --left) {
  }
  dated.Drain(true);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  problem = run.program + " ended by signal " + std::to_string(WTERMSIG(status));
  return -1;
}

}  // namespace traffic
