#include "process_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "board_fixture.h"

extern char** environ;

namespace traffic::testing {
namespace {

// The test's end of a pipe is closed on exec, so that no other child started
// meanwhile holds it open.
void MakePipe(int fds[2]) {
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// What a file holds at most at its end, for a failure message.
std::string FileTail(const std::string& path) {
  constexpr std::streamoff kShown = 4096;
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return "<cannot be read>";
  std::streamoff size = file.tellg();
  file.seekg(size > kShown ? size - kShown : 0);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// Sets up one of the child's standard streams. A stream the test feeds or
// keeps is a pipe: `testEnd` gets the test's end, `childEnds` the child's,
// which the test closes once the child has its copy.
void AddStream(posix_spawn_file_actions_t& actions, int fd, const Stream& stream, int& testEnd,
               std::vector<int>& childEnds) {
  switch (stream.kind) {
    case Stream::Kind::kNull:
      posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
      break;
    case Stream::Kind::kFile:
      posix_spawn_file_actions_addopen(&actions, fd, stream.path.c_str(),
                                       fd == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC, 0644);
      break;
    case Stream::Kind::kSameAsOut:
      posix_spawn_file_actions_adddup2(&actions, 1, fd);
      break;
    case Stream::Kind::kCapture: {
      int ends[2];
      MakePipe(ends);
      int childEnd = fd == 0 ? ends[0] : ends[1];
      testEnd = fd == 0 ? ends[1] : ends[0];
      childEnds.push_back(childEnd);
      posix_spawn_file_actions_adddup2(&actions, childEnd, fd);
      ::fcntl(testEnd, F_SETFL, O_NONBLOCK);
      break;
    }
  }
}

}  // namespace

Child::Child(ChildStart start) : start_(std::move(start)) {
  if (start_.argv.empty()) start_.argv.push_back(start_.executable);
  std::vector<char*> argv;
  for (std::string& arg : start_.argv) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // Feeding a child that stopped reading must not kill the test.
  static const bool kPipeSignalIgnored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
  (void)kPipeSignalIgnored;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::vector<int> childEnds;
  try {
    if (!start_.directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, start_.directory.c_str());
    AddStream(actions, 0, start_.in, inFd_, childEnds);
    AddStream(actions, 1, start_.out, outFd_, childEnds);
    AddStream(actions, 2, start_.err, errFd_, childEnds);
    // Nothing else of the test reaches the child, whatever the test holds
    // open without close-on-exec: a program starts as the init system
    // starts it, with descriptors 0 to 2 alone.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  } catch (...) {
    posix_spawn_file_actions_destroy(&actions);
    for (int& fd : childEnds) CloseFd(fd);
    CloseAll();
    throw;
  }

  // A process group of its own, which the limit kills whole; the signals the
  // test ignores are the child's defaults again.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);

  startedAt_ = std::chrono::steady_clock::now();
  int failed = ::posix_spawn(&pid_, start_.executable.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  for (int& fd : childEnds) CloseFd(fd);
  if (failed != 0) {
    pid_ = -1;
    CloseAll();
    throw std::runtime_error("cannot start " + start_.executable + ": " + std::strerror(failed));
  }
  if (inFd_ >= 0 && start_.in.text.empty()) CloseFd(inFd_);
}

Child::Child(Child&& other) noexcept
    : start_(std::move(other.start_)),
      pid_(std::exchange(other.pid_, -1)),
      startedAt_(other.startedAt_),
      inFd_(std::exchange(other.inFd_, -1)),
      outFd_(std::exchange(other.outFd_, -1)),
      errFd_(std::exchange(other.errFd_, -1)),
      inSent_(other.inSent_),
      out_(std::move(other.out_)),
      err_(std::move(other.err_)),
      ended_(std::exchange(other.ended_, true)),
      ending_(other.ending_) {}

Child::~Child() {
  if (pid_ > 0 && !ended_) KillGroupAndReap();
  CloseAll();
}

void Child::Signal(int signal) const {
  if (pid_ > 0 && !ended_) ::kill(-pid_, signal);
}

void Child::CloseAll() {
  CloseFd(inFd_);
  CloseFd(outFd_);
  CloseFd(errFd_);
}

// The child has ended (it stays a zombie, and so keeps its process group's
// number, until it is reaped).
bool Child::Exited() {
  siginfo_t info{};
  for (;;) {
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0) return info.si_pid == pid_;
    if (errno != EINTR) return true;
  }
}

// Moves input and output until every pipe is closed or `until` has come. A
// child that has ended takes whatever is left of its group with it.
void Child::Pump(std::chrono::steady_clock::time_point until) {
  char buffer[65536];
  for (;;) {
    pollfd fds[3];
    int count = 0;
    if (inFd_ >= 0) fds[count++] = {inFd_, POLLOUT, 0};
    if (outFd_ >= 0) fds[count++] = {outFd_, POLLIN, 0};
    if (errFd_ >= 0) fds[count++] = {errFd_, POLLIN, 0};
    if (count == 0) return;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    int ready = ::poll(fds, static_cast<nfds_t>(count), static_cast<int>(std::min<long long>(left.count(), 100)));
    if (ready < 0 && errno != EINTR) throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
    if (ready == 0 && Exited()) ::kill(-pid_, SIGKILL);
    for (int i = 0; i < count && ready > 0; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == inFd_) {
        const std::string& text = start_.in.text;
        ssize_t n = ::write(inFd_, text.data() + inSent_, text.size() - inSent_);
        if (n > 0) inSent_ += static_cast<std::size_t>(n);
        if ((n < 0 && errno != EAGAIN && errno != EINTR) || inSent_ == text.size()) CloseFd(inFd_);
        continue;
      }
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (fds[i].fd == outFd_ ? out_ : err_).append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        CloseFd(fds[i].fd == outFd_ ? outFd_ : errFd_);
      }
    }
  }
}

void Child::KillGroupAndReap() {
  ::kill(-pid_, SIGKILL);
  int status = 0;
  struct rusage usage {};
  while (::wait4(pid_, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  ended_ = true;
  ending_.peakResidentKiB = usage.ru_maxrss;
  ending_.exited = WIFEXITED(status);
  ending_.exitCode = ending_.exited ? WEXITSTATUS(status) : -1;
  ending_.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

std::string Child::PrintedSoFar() const {
  auto shown = [this](const Stream& stream, const std::string& captured) {
    switch (stream.kind) {
      case Stream::Kind::kCapture:
        return Visible(captured);
      case Stream::Kind::kFile:
        return "(" + stream.path + ") " + Visible(FileTail(stream.path));
      case Stream::Kind::kSameAsOut:
        return std::string("(with standard output)");
      case Stream::Kind::kNull:
        break;
    }
    return std::string("(not kept)");
  };
  return "standard output: " + shown(start_.out, out_) + "\nstandard error: " + shown(start_.err, err_);
}

Ending Child::Wait() {
  if (ended_ || pid_ <= 0) return ending_;
  const auto deadline = startedAt_ + start_.limit;
  Pump(deadline);
  auto pause = std::chrono::microseconds(20);
  bool exited = Exited();
  while (!exited && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(pause);
    if (pause < std::chrono::milliseconds(1)) pause *= 2;
    exited = Exited();
  }
  // Whatever is left of the group goes; then the last of the output.
  ::kill(-pid_, SIGKILL);
  Pump(std::chrono::steady_clock::now() + std::chrono::seconds(2));
  KillGroupAndReap();
  CloseAll();
  if (!exited) {
    ending_ = Ending{};
    ending_.signal = SIGKILL;
    ending_.timedOut = true;
    ADD_FAILURE() << start_.executable << " (in " << (start_.directory.empty() ? "." : start_.directory)
                  << ") did not end within " << start_.limit.count() << " ms; killed with its process group.\n"
                  << PrintedSoFar();
  }
  return ending_;
}

ChildRun RunChild(ChildStart start) {
  Child child(std::move(start));
  ChildRun run;
  run.ending = child.Wait();
  run.out = child.Out();
  run.err = child.Err();
  return run;
}

}  // namespace traffic::testing
