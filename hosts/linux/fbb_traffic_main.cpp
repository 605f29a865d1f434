// fbb-traffic: logs every message the board daemon stores and answers the
// statistics requests spooled by sizesrv; see fbb-traffic(8).
#include <getopt.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "board_config.h"
#include "run_end.h"
#include "standard_descriptors.h"
#include "sysop_log.h"
#include "traffic_service.h"
#include "trusted_directory.h"
#include "write_all.h"

namespace {

using traffic::SysopLog;

constexpr int kUsageError = 2;  // wrong command line or configuration: a restart mends nothing
constexpr int kRunFailure = 1;  // the service could not go on

constexpr std::string_view kUsage =
    "Usage: fbb-traffic [--once] [--conf FILE] [--programs DIR] [--wait SECONDS]\n"
    "Logs every message the board daemon stores with BYTELOG.EXE, and answers\n"
    "the statistics requests that the server adapter sizesrv spools with\n"
    "SIZESRV.EXE, handing the replies to the daemon's import file.\n"
    "\n"
    "  --once          do what is pending, then exit (tests, cron)\n"
    "  --conf FILE     the daemon's configuration (else $FBBCONF, else\n"
    "                  /etc/ax25/fbb/fbb.conf)\n"
    "  --programs DIR  where BYTELOG.EXE and SIZESRV.EXE are (else found\n"
    "                  from this program's own place)\n"
    "  --wait SECONDS  wait so long, at most, for another running fbb-traffic\n"
    "                  to end (else exit 1 at once)\n"
    "  --help          this text\n"
    "  --version       the version\n"
    "\n"
    "Without --once it runs until SIGTERM. Messages go to standard error.\n"
    "Options take their value as --conf FILE or --conf=FILE; -- ends them.\n";

// Ends the run with `code` after telling the sysop why, whole.
[[noreturn]] void Fail(SysopLog& log, int code, const std::string& why) {
  log.Note("fbb-traffic: " + why);
  traffic::EndRun(code);
}

struct Options {
  bool once = false;
  std::string conf;
  std::string programs;
  int wait = 0;  // seconds, for another running fbb-traffic to end
};

// The installed programs: the bin directory beside this sbin, else this
// program's own directory (the build tree).
std::string FindProgramDir() {
  char self[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return ".";
  std::string own(self, static_cast<std::size_t>(n));
  own = own.substr(0, own.rfind('/'));
  std::string installed = own + "/" TRAFFIC_PROGRAMS_FROM_SBIN;
  if (::access((installed + "/BYTELOG.EXE").c_str(), X_OK) == 0) return installed;
  return own;
}

// Writes a text asked for on the command line to standard output.
void PutOut(SysopLog& log, std::string_view text) {
  if (!traffic::WriteAll(1, text)) Fail(log, kRunFailure, std::string("cannot write: ") + std::strerror(errno));
  traffic::EndRun(0);
}

[[noreturn]] void UsageError(SysopLog& log, const std::string& why) {
  log.Put(kUsage);
  Fail(log, kUsageError, why);
}

// Options as getopt_long reads them: "--conf FILE" or "--conf=FILE", a
// unique beginning of a name for the name, "--" or the first operand
// ending them.
Options ParseOptions(int argc, char** argv, SysopLog& log) {
  enum : int { kOnce = 1, kConf, kPrograms, kWait, kHelp, kVersion };
  static constexpr option kLongOptions[] = {{"once", no_argument, nullptr, kOnce},
                                            {"conf", required_argument, nullptr, kConf},
                                            {"programs", required_argument, nullptr, kPrograms},
                                            {"wait", required_argument, nullptr, kWait},
                                            {"help", no_argument, nullptr, kHelp},
                                            {"version", no_argument, nullptr, kVersion},
                                            {nullptr, 0, nullptr, 0}};
  Options options;
  ::opterr = 0;  // its complaints are said here, in the service's words
  ::optind = 1;
  for (;;) {
    int previous = ::optind;
    int found = ::getopt_long(argc, argv, "+:", kLongOptions, nullptr);
    if (found == -1) break;
    std::string_view arg = argv[previous < argc ? previous : argc - 1];
    std::string value = ::optarg != nullptr ? ::optarg : "";
    switch (found) {
      case kOnce:
        options.once = true;
        break;
      case kConf:
        options.conf = value;
        break;
      case kPrograms:
        options.programs = value;
        break;
      case kWait: {
        auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), options.wait);
        if (error != std::errc() || end != value.data() + value.size() || options.wait < 0 || value.empty()) {
          UsageError(log, "--wait needs a number of seconds, not \"" + value + "\"");
        }
        break;
      }
      case kHelp:
        PutOut(log, kUsage);
        break;
      case kVersion:
        PutOut(log, "fbb-traffic " TRAFFIC_VERSION "\n");
        break;
      case ':':
        UsageError(log, std::string(arg.substr(0, arg.find('='))) + " needs a value");
      default:
        UsageError(log, "unknown argument " + std::string(arg));
    }
  }
  if (::optind < argc) UsageError(log, "unknown argument " + std::string(argv[::optind]));
  return options;
}

// The programs the service runs; a service whose programs went (the package
// removed while it ran) would try again for ever, so it ends. They and
// their directory must be such that nobody but root and the service's user
// can change them, as the data directory.
void CheckPrograms(const std::string& programDir, SysopLog& log) {
  std::string problem;
  if (!traffic::CheckTrustedDirectory(programDir, ::geteuid(), problem)) {
    Fail(log, kUsageError, problem + " (the programs' directory); fbb-traffic cannot go on without it");
  }
  for (const char* name : {"BYTELOG.EXE", "SIZESRV.EXE"}) {
    std::string path = programDir + "/" + name;
    if (::access(path.c_str(), X_OK) != 0) {
      Fail(log, kUsageError, path + ": " + std::strerror(errno) + "; fbb-traffic cannot go on without it");
    }
    if (!traffic::CheckTrustedFile(path, ::geteuid(), problem)) {
      Fail(log, kUsageError, problem + "; fbb-traffic cannot go on without it");
    }
  }
}

// Wakes the service when the daemon writes its message directory or sizesrv
// spools a request. Where inotify is missing the slow poll does the work.
class Watch {
 public:
  Watch(const std::string& dataDir, const std::string& spoolDir) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return;
    dataWatch_ = ::inotify_add_watch(fd_, dataDir.c_str(), IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO | IN_CREATE);
    ::inotify_add_watch(fd_, spoolDir.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
  }
  ~Watch() {
    if (fd_ >= 0) ::close(fd_);
  }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;
  [[nodiscard]] int Descriptor() const { return fd_; }
  [[nodiscard]] bool Working() const { return fd_ >= 0 && dataWatch_ >= 0; }

  // Reads the events; true when one of them concerns the service.
  bool Drain() {
    bool wanted = false;
    alignas(inotify_event) char buffer[16384];
    for (;;) {
      ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) return wanted;
      for (char* at = buffer; at < buffer + n;) {
        auto* event = reinterpret_cast<inotify_event*>(at);
        // In the data directory only the message directory matters.
        if (event->wd != dataWatch_ || (event->len > 0 && std::strcmp(event->name, "dirmes.sys") == 0)) {
          wanted = true;
        }
        at += sizeof(inotify_event) + event->len;
      }
    }
  }

 private:
  int fd_ = -1;
  int dataWatch_ = -1;
};

std::int64_t NowMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void Serve(traffic::TrafficService& service, const traffic::BoardConfig& config, const std::string& programDir,
           SysopLog& log) {
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGHUP);
  sigprocmask(SIG_BLOCK, &stops, nullptr);
  int signals = ::signalfd(-1, &stops, SFD_NONBLOCK | SFD_CLOEXEC);
  if (signals < 0) Fail(log, kRunFailure, std::string("cannot wait for signals: ") + std::strerror(errno));
  Watch watch(config.dataDir, service.SpoolDir());
  if (!watch.Working()) log.Note("inotify is not at hand; looking for new messages every 5 s instead");
  log.Note("fbb-traffic " TRAFFIC_VERSION " watching " + config.dataDir + "/dirmes.sys");
  std::int64_t next = 0;  // when the next round is due without an event, in ms
  for (bool due = true;;) {
    if (due) {
      CheckPrograms(programDir, log);
      int wait = service.RunRound();
      if (!watch.Working() && wait > 5) wait = 5;
      next = NowMilliseconds() + wait * 1000;
    }
    pollfd waiting[2] = {{signals, POLLIN, 0}, {watch.Descriptor(), POLLIN, 0}};
    std::int64_t left = next - NowMilliseconds();
    int ready = ::poll(waiting, watch.Descriptor() >= 0 ? 2 : 1, left > 0 ? static_cast<int>(left) : 0);
    // A round when the time is up, on SIGHUP, or when the message directory
    // or the spool changed; other files of the data directory do not count.
    due = ready == 0;
    if (ready > 0 && (waiting[0].revents & POLLIN) != 0) {
      signalfd_siginfo info{};
      if (::read(signals, &info, sizeof info) == sizeof info && info.ssi_signo != SIGHUP) break;
      due = true;
    }
    if (ready > 0 && (waiting[1].revents & POLLIN) != 0 && watch.Drain()) due = true;
  }
  ::close(signals);
  log.Note("fbb-traffic stopped");
}

int Run(int argc, char** argv) {
  SysopLog log(2);
  return traffic::RunGuarded(log, [&] {
    Options options = ParseOptions(argc, argv, log);
    traffic::ServiceSettings settings;
    std::string problem;
    std::string path = traffic::BoardConfigPath(options.conf, std::getenv("FBBCONF"));
    // Whoever may change the configuration chooses every path the service
    // writes to: it must be as safe from others as the data directory.
    // (One that is not there is told of by the reading.)
    if ((::access(path.c_str(), F_OK) == 0 && !traffic::CheckTrustedFile(path, ::geteuid(), problem)) ||
        !traffic::ReadBoardConfig(path, settings.config, problem)) {
      Fail(log, kUsageError, problem);
    }
    settings.programDir = options.programs.empty() ? FindProgramDir() : options.programs;
    settings.waitForServiceSeconds = options.wait;
    CheckPrograms(settings.programDir, log);
    traffic::BoardConfig config = settings.config;
    std::string programDir = settings.programDir;
    traffic::TrafficService service(std::move(settings), log);
    if (!service.Start(problem)) Fail(log, kRunFailure, problem);
    if (options.once) {
      service.RunRound();
      if (!service.OutboxEmpty()) log.Note("a reply still waits for the import lock; it goes on the next run");
      return;
    }
    Serve(service, config, programDir, log);
  });
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything is opened: a held directory must never take the number
  // of standard output or error (see standard_descriptors.h). Should that
  // fail there is nobody to tell: the exit code says it.
  if (!traffic::OpenStandardDescriptors()) return 1;
  // The statistics directory's files (the traffic log first) are readable
  // by its group at most, however the service is started (cron's umask is
  // 0022).
  ::umask(::umask(0) | 027);
  return Run(argc, argv);
}
