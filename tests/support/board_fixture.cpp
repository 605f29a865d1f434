#include "board_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace traffic::testing {
namespace fs = std::filesystem;

TempBoard::TempBoard() {
  std::string pattern = (fs::temp_directory_path() / "board-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempBoard::~TempBoard() {
  std::error_code ignored;
  // Leave nothing behind, even files a test made read-only.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

std::string TempBoard::PathOf(std::string_view name) const { return path_ + "/" + std::string(name); }

void TempBoard::Write(std::string_view name, std::string_view bytes) const {
  fs::path target = PathOf(name);
  fs::create_directories(target.parent_path());
  std::ofstream file(target, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write " + target.string());
}

std::string TempBoard::Read(std::string_view name) const {
  std::ifstream file(PathOf(name), std::ios::binary);
  if (!file) return "<missing>";
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

bool TempBoard::Exists(std::string_view name) const {
  std::error_code ignored;
  return fs::symlink_status(PathOf(name), ignored).type() != fs::file_type::not_found;
}

void TempBoard::MakeDirectory(std::string_view name) const { fs::create_directories(PathOf(name)); }

void TempBoard::Symlink(std::string_view target, std::string_view name) const {
  fs::create_symlink(std::string(target), PathOf(name));
}

std::vector<std::string> TempBoard::List(std::string_view directory) const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory.empty() ? path_ : PathOf(directory))) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

void Drain(int outFd, int errFd, std::string& out, std::string& err) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  int open = 2;
  char buf[65536];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        fds[i].fd = -1;
        --open;
        continue;
      }
      (i == 0 ? out : err).append(buf, static_cast<std::size_t>(n));
    }
  }
}

}  // namespace

std::string ProgramPath(std::string_view boardName) {
  const char* directory = std::getenv("TRAFFIC_BIN_DIR");
  const char* suffix = std::getenv("TRAFFIC_PROGRAM_SUFFIX");
  return std::string(directory != nullptr && *directory != '\0' ? directory : TRAFFIC_BIN_DIR) + "/" +
         std::string(boardName) + (suffix != nullptr && *suffix != '\0' ? suffix : TRAFFIC_PROGRAM_SUFFIX);
}

ProcessStart StartOf(const std::string& program, const std::vector<std::string>& args, const std::string& argv0) {
  ProcessStart start;
  std::string absolute = fs::absolute(program).string();
  const char* runner = std::getenv("TRAFFIC_PROGRAM_RUNNER");
  if (runner != nullptr && *runner != '\0') {
    start.executable = runner;
    start.argv = {runner, absolute};
  } else {
    start.executable = absolute;
    start.argv = {argv0.empty() ? absolute : argv0};
  }
  start.argv.insert(start.argv.end(), args.begin(), args.end());
  return start;
}

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args, const std::string& directory,
                         const std::string& argv0) {
  int outPipe[2];
  int errPipe[2];
  if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) throw std::runtime_error("pipe failed");
  ProcessStart start = StartOf(program, args, argv0);
  const std::string& absolute = start.executable;
  std::vector<std::string>& argvStrings = start.argv;
  std::vector<char*> argv;
  for (auto& a : argvStrings) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    ::close(errPipe[0]);
    ::close(errPipe[1]);
    int devNull = ::open("/dev/null", O_RDONLY);
    if (devNull >= 0) ::dup2(devNull, 0);
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    ::execv(absolute.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  ProcessResult result;
  Drain(outPipe[0], errPipe[0], result.out, result.err);
  ::close(outPipe[0]);
  ::close(errPipe[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string Visible(std::string_view bytes) {
  std::string shown;
  for (char byte : bytes) {
    auto c = static_cast<unsigned char>(byte);
    switch (c) {
      case '\r':
        shown += "\\r";
        break;
      case '\n':
        shown += "\\n\n";
        break;
      case '\\':
        shown += "\\\\";
        break;
      default:
        if (c < 32 || c >= 127) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02x", c);
          shown += hex;
        } else {
          shown += static_cast<char>(c);
        }
    }
  }
  return shown;
}

std::string TodayStamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[16];
  std::strftime(stamp, sizeof stamp, "%y%m%d", &local);
  return stamp;
}

std::string CrLf(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) {
    text.append(line);
    text.append("\r\n");
  }
  return text;
}

}  // namespace traffic::testing
