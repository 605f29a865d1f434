#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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
  posix_spawn_file_actions_adddup2(&settings.actions_, 2, 1);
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
  if (error != 0) {
    problem = "cannot start " + run.program + ": " + std::strerror(error);
    return -1;
  }
  // Waits with a bound: a child that hangs must not stop the service for ever.
  // Its pidfd wakes the wait the moment it ends; without one (an older
  // kernel), the wait looks again at growing intervals.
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
      return -1;
    }
    double left = deadline - Now();
    if (left < 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      problem = run.program + " ran for more than " + std::to_string(run.seconds) + " s and was stopped";
      if (pidfd >= 0) ::close(pidfd);
      return -1;
    }
    if (pidfd >= 0) {
      pollfd ended{pidfd, POLLIN, 0};
      ::poll(&ended, 1, static_cast<int>(left * 1000) + 1);
      continue;
    }
    timespec wait{0, pause};
    nanosleep(&wait, nullptr);
    if (pause < 20000000) pause *= 2;
  }
  if (pidfd >= 0) ::close(pidfd);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  problem = run.program + " ended by signal " + std::to_string(WTERMSIG(status));
  return -1;
}

}  // namespace traffic
