// tallyman: the board daemon's PG program "TALLYMAN", which shows a user the
// traffic statistics with TALLYMAN.EXE. Installed as "tallyman" in the
// daemon's pg directory.
//
// The daemon runs it as: ./tallyman <call-ssid> <level> <flags> <record> <words...>
// (PG TALLYMAN 9605 gives five arguments) and shows its standard output to
// the user. On a later call the last word still carries the CR of the user's
// line end; it is taken off. The exit code tells the daemon what to do next
// (1 call again, 2 disconnect, 3 and 4 run the output as board commands), so
// TALLYMAN.EXE's own exit code, an error number, goes to the sysop's log
// (standard error) and the user is always taken back to the board (0).
//
// The daemon runs it as root; TALLYMAN.EXE runs in the statistics directory
// as the directory's owner (see statistics_owner.h). The user's words are
// handed on as arguments and never reach a shell here. (The stock daemon
// hands them to the shell on its own line, "cd <pg> ; ./tallyman ... <words>",
// whether or not any PG program is installed: this adapter opens no new
// hole there, and closes none.)
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "board_config.h"
#include "statistics_owner.h"
#include "sysop_log.h"

extern char** environ;

namespace {

constexpr std::size_t kMostSettingBytes = 4096;

// The installed programs, found from this adapter's own place (links
// followed): the bin directory of the same prefix, else the adapter's own
// directory (the build tree).
std::string ProgramDir() {
  char self[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  std::string own(self, static_cast<std::size_t>(n));
  own = own.substr(0, own.rfind('/'));
  char installed[PATH_MAX];
  std::string relative = own + "/" TRAFFIC_ADAPTER_TO_PROGRAMS;
  if (::realpath(relative.c_str(), installed) != nullptr &&
      ::access((std::string(installed) + "/TALLYMAN.EXE").c_str(), X_OK) == 0) {
    return installed;
  }
  return own;
}

// fbbgetconf, which knows the file FBBCONF names and the daemon's defaults:
// on the PATH, else in /usr/sbin. Empty when there is none.
std::string FindFbbgetconf() {
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "";
  while (!rest.empty()) {
    std::string_view entry = rest.substr(0, rest.find(':'));
    rest.remove_prefix(entry.size() < rest.size() ? entry.size() + 1 : rest.size());
    if (entry.empty() || entry.front() != '/') continue;
    std::string candidate = std::string(entry) + "/fbbgetconf";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return ::access("/usr/sbin/fbbgetconf", X_OK) == 0 ? "/usr/sbin/fbbgetconf" : "";
}

// What `fbbgetconf KEY` prints, its first line; false when it fails.
bool AskFbbgetconf(const std::string& program, const char* key, std::string& value) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(key), nullptr};
  pid_t pid = 0;
  int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  value.clear();
  if (error == 0) {
    char block[512];
    for (;;) {
      ssize_t got = ::read(out[0], block, sizeof block);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      if (value.size() < kMostSettingBytes) value.append(block, static_cast<std::size_t>(got));
    }
  }
  ::close(out[0]);
  int status = 0;
  if (error != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  value = value.substr(0, value.find('\n'));
  return true;
}

// The host's data directory, read the way the daemon reads it: by
// fbbgetconf, else from the "data" line of its configuration. Trailing
// blanks (a CR included) and slashes are not part of the path.
bool HostDataDirectory(std::string& data) {
  std::string getconf = FindFbbgetconf();
  if (!getconf.empty()) {
    if (!AskFbbgetconf(getconf, "data", data)) return false;
  } else {
    traffic::BoardConfig config;
    std::string problem;
    if (!traffic::ReadBoardConfig(traffic::BoardConfigPath("", std::getenv("FBBCONF")), config, problem)) return false;
    data = config.dataDir;
  }
  while (!data.empty() && (data.back() == ' ' || data.back() == '\t' || data.back() == '\r')) data.pop_back();
  while (data.size() > 1 && data.back() == '/') data.pop_back();
  return !data.empty();
}

// Runs TALLYMAN.EXE in the statistics directory with the user's words, its
// standard streams this adapter's; its exit code, or -1 when it could not be
// started or ended by a signal (`problem` then says so).
int RunTallyman(const std::string& program, int directory, std::vector<std::string> words, std::string& problem) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) {
    problem = std::string("cannot start TALLYMAN.EXE: ") + std::strerror(errno);
    return -1;
  }
  if (pid == 0) {
    // PG.LOG is made by the first run: readable by the statistics' group at
    // most, whatever umask the daemon has (0022 as it comes).
    ::umask(::umask(0) | 027);
    if (::fchdir(directory) == 0) ::execve(program.c_str(), argv.data(), environ);
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      problem = std::string("cannot wait for TALLYMAN.EXE: ") + std::strerror(errno);
      return -1;
    }
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  problem = "TALLYMAN.EXE ended by signal " + std::to_string(WTERMSIG(status));
  return -1;
}

void Report(int argc, char** argv, traffic::SysopLog& log) {
  std::vector<std::string> words(argv + 1, argv + argc);
  if (!words.empty() && !words.back().empty() && words.back().back() == '\r') words.back().pop_back();
  std::string bin = ProgramDir();
  if (bin.empty()) {
    log.Note("tallyman: cannot find the installed programs");
    return;
  }
  std::string data;
  if (!HostDataDirectory(data)) {
    log.Note("tallyman: cannot read the host's configuration");
    return;
  }
  traffic::StatisticsEntry entry;
  std::string problem;
  if (!traffic::EnterStatisticsDirectory(data, entry, problem)) {
    if (entry.directory >= 0) ::close(entry.directory);
    log.Note("tallyman: " + problem);
    return;
  }
  int code = RunTallyman(bin + "/TALLYMAN.EXE", entry.directory, std::move(words), problem);
  ::close(entry.directory);
  if (code < 0) {
    log.Note("tallyman: " + problem);
  } else if (code != 0) {
    log.Note("tallyman: TALLYMAN.EXE ended with exit code " + std::to_string(code));
  }
}

}  // namespace

int main(int argc, char** argv) {
  traffic::SysopLog log(2);
  Report(argc, argv, log);
  return 0;
}
