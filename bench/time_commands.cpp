// time-commands ROUNDS COMMAND [::: COMMAND ...]: runs the commands one after
// the other, round after round, and prints the median wall time of each, in
// seconds, one line per command in the order given. The first round is a
// warm-up and is not counted. Taking turns within each round, the commands
// see the same state of the machine, so their ratios hold even when the
// machine is busy.
//
// A command is a program and its arguments, started directly (no shell), with
// standard output thrown away. A command that begins with @N is run N times in
// a row and timed as one. A command may begin with a preparation, a program
// and its arguments ended by `::`, that is run before each run of the command
// and not timed (a folder emptied, say). Any run that does not end with exit
// code 0 stops the whole measurement.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Command {
  int repeat = 1;
  std::vector<char*> prepare;  // ends with nullptr when there is a preparation
  std::vector<char*> argv;     // ends with nullptr
  std::vector<double> seconds;
};

double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void RunOnce(const std::vector<char*>& argv, const posix_spawn_file_actions_t& actions) {
  pid_t pid = 0;
  int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  if (error != 0) {
    std::fprintf(stderr, "time-commands: cannot start %s: %s\n", argv[0], std::strerror(error));
    std::exit(2);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      std::perror("time-commands: waitpid");
      std::exit(2);
    }
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "time-commands: %s failed (status %d)\n", argv[0], status);
    std::exit(2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: time-commands ROUNDS COMMAND [::: COMMAND ...]\n");
    return 2;
  }
  const int rounds = std::atoi(argv[1]);
  if (rounds < 2) {
    std::fprintf(stderr, "time-commands: ROUNDS must be at least 2 (one warm-up)\n");
    return 2;
  }
  std::vector<Command> commands(1);
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], ":::") == 0) {
      commands.emplace_back();
      continue;
    }
    Command& command = commands.back();
    if (std::strcmp(argv[i], "::") == 0) {
      if (!command.prepare.empty() || command.argv.empty()) {
        std::fprintf(stderr, "time-commands: a preparation is one program before the command\n");
        return 2;
      }
      command.prepare = std::move(command.argv);
      command.prepare.push_back(nullptr);
      command.argv.clear();
      continue;
    }
    if (command.argv.empty() && argv[i][0] == '@') {
      command.repeat = std::atoi(argv[i] + 1);
      continue;
    }
    command.argv.push_back(argv[i]);
  }
  for (Command& command : commands) {
    if (command.argv.empty() || command.repeat < 1) {
      std::fprintf(stderr, "time-commands: empty command\n");
      return 2;
    }
    command.argv.push_back(nullptr);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

  for (int round = 0; round < rounds; ++round) {
    for (Command& command : commands) {
      double elapsed = 0;
      if (command.prepare.empty()) {
        const double start = Now();
        for (int r = 0; r < command.repeat; ++r) RunOnce(command.argv, actions);
        elapsed = Now() - start;
      } else {
        for (int r = 0; r < command.repeat; ++r) {
          RunOnce(command.prepare, actions);
          const double start = Now();
          RunOnce(command.argv, actions);
          elapsed += Now() - start;
        }
      }
      if (round > 0) command.seconds.push_back(elapsed);
    }
  }
  for (Command& command : commands) {
    std::vector<double>& s = command.seconds;
    std::sort(s.begin(), s.end());
    const std::size_t n = s.size();
    const double median = n % 2 == 1 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
    std::printf("%.6f\n", median);
  }
  posix_spawn_file_actions_destroy(&actions);
  return 0;
}
