// The companion's round, and what it holds from start to stop: at its start
// the data directory is checked, the statistics directory and its system/,
// spool/ and outbox/ are opened and held, the service's lock is taken and
// the checkpoint recovered; each round the directories are checked again,
// then new messages are logged (message_logging.cpp), spooled requests
// answered and the replies handed to the daemon (request_answering.cpp).
#include "traffic_service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "board_files.h"
#include "checkpoint.h"
#include "directory_names.h"
#include "import_handover.h"
#include "run_end.h"
#include "safe_files.h"
#include "service_lock.h"
#include "trusted_directory.h"

namespace traffic {
namespace {

constexpr std::string_view kLockName = "fbb-traffic.lock";
constexpr int kIdleSeconds = 15;     // a round without any event: the slow poll
constexpr int kFailureSeconds = 10;  // after a failure of the logger or its files
constexpr int kLockDescriptor = 10;
constexpr std::time_t kUnfinishedSpoolSeconds = 3600;

// Up to kAppendedBytesRead bytes of the open log from `from` on; none when
// the log ends there or before.
bool ReadAppended(int fd, std::int64_t from, std::string& appended) {
  appended.assign(kAppendedBytesRead, '\0');
  std::size_t got = 0;
  while (got < appended.size()) {
    ssize_t n =
        ::pread(fd, appended.data() + got, appended.size() - got, static_cast<off_t>(from) + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  appended.resize(got);
  return true;
}

void CloseHeld(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

std::string Number(std::uint64_t n) { return std::to_string(n); }

}  // namespace

TrafficService::TrafficService(ServiceSettings settings, SysopLog& log)
    : settings_(std::move(settings)), log_(log), statDir_(StatisticsDirectory(settings_.config)), user_(::geteuid()) {}

TrafficService::~TrafficService() {
  for (int* fd : {&lockFd_, &outboxFd_, &spoolFd_, &systemFd_, &statFd_, &dataFd_}) CloseHeld(*fd);
}

std::string TrafficService::InStat(std::string_view name) const { return JoinPath(statDir_, name); }

std::string TrafficService::SpoolDir() const { return InStat(kSpoolDirectory); }

bool TrafficService::OutboxEmpty() const { return ListNames(outboxFd_).empty(); }

bool TrafficService::Start(std::string& problem) {
  const std::string& data = settings_.config.dataDir;
  struct stat info {};
  if (::stat(data.c_str(), &info) != 0) {
    problem =
        data + ": the board's data directory (\"data\" in " + settings_.config.path + "): " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    problem = data + ": the board's data directory (\"data\" in " + settings_.config.path + ") is no directory";
    return false;
  }
  // The message files are the daemon user's alone (0600); whatever this
  // service writes must be that user's too, for sizesrv and the daemon.
  if (info.st_uid != user_) {
    problem = data + " belongs to user " + std::to_string(info.st_uid) + ", but fbb-traffic runs as user " +
              std::to_string(user_) + ": run it as the data directory's owner (User= and Group= of " +
              "fbb-traffic.service)";
    return false;
  }
  // The programs start in the statistics directory: a relative name of
  // their directory is taken from here, where it was given.
  if (!settings_.programDir.empty() && settings_.programDir.front() != '/') {
    char here[PATH_MAX];
    if (::getcwd(here, sizeof here) != nullptr) settings_.programDir = std::string(here) + "/" + settings_.programDir;
  }
  dataFd_ = OpenTrustedDirectory(data, user_, problem);
  if (dataFd_ < 0 || !CheckBoardDirectories(settings_.config, user_, problem)) return false;
  statFd_ = OpenPrivateDirectoryAt(dataFd_, FileNameOf(statDir_), statDir_, 0750, user_, problem);
  if (statFd_ < 0 || ::fstat(statFd_, &statInfo_) != 0) return false;
  systemFd_ = OpenPrivateDirectoryAt(statFd_, kLoggerDirectory, InStat(kLoggerDirectory), 0700, user_, problem);
  if (systemFd_ < 0) return false;
  spoolFd_ = OpenPrivateDirectoryAt(statFd_, kSpoolDirectory, InStat(kSpoolDirectory), 0700, user_, problem);
  if (spoolFd_ < 0) return false;
  outboxFd_ = OpenPrivateDirectoryAt(statFd_, kOutboxDirectory, InStat(kOutboxDirectory), 0700, user_, problem);
  if (outboxFd_ < 0) return false;

  // The lock is handed on to every program the service starts, so a
  // service started after a crash waits until the programs of the one
  // before have ended, and two services never run at once.
  int opened = OpenRegularFileAt(statFd_, std::string(kLockName), InStat(kLockName), O_RDWR | O_CREAT, 0600, problem);
  if (opened < 0) return false;
  // Above the descriptors a child is given (0 to 3), and without
  // close-on-exec, so that every child holds it.
  lockFd_ = ::fcntl(opened, F_DUPFD, kLockDescriptor);
  ::close(opened);
  if (lockFd_ < 0) {
    problem = InStat(kLockName) + ": " + std::strerror(errno);
    return false;
  }
  if (!TakeServiceLock(lockFd_, InStat(kLockName), settings_.waitForServiceSeconds, log_, problem)) {
    return false;
  }

  std::string path = InStat(kCheckpointName);
  int fd = OpenRegularFileAt(statFd_, std::string(kCheckpointName), path, O_RDONLY, 0, problem);
  if (fd < 0 && errno != ENOENT) return false;
  if (fd >= 0) {
    std::string text;
    bool read = ReadAll(fd, text, 4096);
    ::close(fd);
    if (!read || !ParseCheckpoint(text, checkpoint_)) {
      problem = path + ": not a checkpoint of fbb-traffic; remove it to start after the board's last message";
      return false;
    }
    checkpointKnown_ = true;
  }
  if (checkpointKnown_ && checkpoint_.appending) {
    // Only the log's end past the length recorded before the append, in
    // constant memory however long the log is.
    std::string appended;
    std::string logName = FindIgnoringCase(statFd_, kLogName);
    int logFd = OpenRegularFileAt(statFd_, logName, InStat(logName), O_RDONLY, 0, problem);
    if (logFd < 0 && errno != ENOENT) return false;
    if (logFd >= 0) {
      bool read = ReadAppended(logFd, std::max<std::int64_t>(checkpoint_.logLength, 0), appended);
      ::close(logFd);
      if (!read) {
        problem = InStat(logName) + ": cannot read: " + std::strerror(errno);
        return false;
      }
    }
    Checkpoint recovered = RecoverCheckpoint(checkpoint_, appended);
    log_.Note("stopped while logging message " + Number(checkpoint_.appendingNumber) +
              (recovered.lastLogged == checkpoint_.appendingNumber ? ": it is in the log" : ": it is logged now"));
    checkpoint_ = recovered;
    if (!SaveCheckpoint()) {
      problem = "cannot write " + path;
      return false;
    }
  }
  problem.clear();
  RemoveLeftovers();
  if (RemoveOwnLeftLock(settings_.config.importFile)) {
    log_.Note(ImportLockPath(settings_.config.importFile) + ": left by a stopped fbb-traffic; removed");
  }
  LinkServerLog();
  return true;
}

void TrafficService::CheckDirectories() {
  // Someone who may write the data directory, or one above it, could move
  // the statistics directory away and put another (or a link) in its place;
  // the service goes on in the one it holds only while nobody can.
  std::string problem;
  int data = OpenTrustedDirectory(settings_.config.dataDir, user_, problem);
  if (data >= 0) {
    struct stat now {};
    std::string name(FileNameOf(statDir_));
    if (::fstatat(data, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(now, statInfo_)) {
      problem = statDir_ + ": is no longer the directory that fbb-traffic opened when it started (moved, replaced " +
                "or removed while it ran); refused";
    } else if (::fstat(statFd_, &now) != 0) {
      problem = statDir_ + ": cannot examine the directory: " + std::strerror(errno);
    } else {
      problem = UnprivateDirectoryReason(statDir_, now, user_);
    }
    if (problem.empty()) CheckBoardDirectories(settings_.config, user_, problem);
  }
  if (!problem.empty()) {
    if (data >= 0) ::close(data);
    log_.Note("fbb-traffic: " + problem);
    EndRun(1);
  }
  CloseHeld(dataFd_);
  dataFd_ = data;
}

void TrafficService::RemoveLeftovers() {
  // Temporary files of a service killed while writing one: only a service
  // holding the lock writes them, so none of them is still being written.
  for (int directory : {statFd_, systemFd_, outboxFd_}) {
    for (const std::string& name : ListNames(directory, true)) {
      if (name.rfind(".tmp.", 0) == 0 || name.rfind(".standin.", 0) == 0) RemoveName(directory, name);
    }
  }
  // A request that sizesrv began to spool and never finished; one younger
  // than an hour may still be on its way.
  for (const std::string& name : ListNames(spoolFd_, true)) {
    struct stat info {};
    if (name.rfind(".in.", 0) == 0 && ::fstatat(spoolFd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        std::time(nullptr) - info.st_mtime > kUnfinishedSpoolSeconds) {
      RemoveName(spoolFd_, name);
    }
  }
}

bool TrafficService::SaveCheckpoint() {
  std::string problem;
  if (ReplaceFileAt(statFd_, statDir_, kCheckpointName, FormatCheckpoint(checkpoint_), problem)) {
    log_.Clear("checkpoint");
    return true;
  }
  log_.NoteOnce("checkpoint", problem + "; nothing is logged until it can be written");
  return false;
}

int TrafficService::RunRound() {
  CheckDirectories();
  int wait = kIdleSeconds;
  if (!LogNewMessages(wait)) wait = std::min(wait, kFailureSeconds);
  AnswerRequests();
  if (!HandOverReplies()) wait = kSoonSeconds;
  return wait;
}

}  // namespace traffic
