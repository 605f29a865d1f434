#include "traffic_service.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "board_files.h"
#include "child_process.h"
#include "import_handover.h"
#include "request_rules.h"
#include "safe_files.h"

namespace traffic {
namespace {

constexpr std::string_view kLogName = "BYTELOG.log";
constexpr std::string_view kServerLogName = "TRAFLOG.LOG";
constexpr std::string_view kLockName = "fbb-traffic.lock";
constexpr std::string_view kServerInName = "SERVER.IN";
constexpr std::size_t kMostRequestBytes = 1 << 20;
constexpr std::size_t kMostDirectoryBytes = std::size_t{1} << 30;

constexpr int kIdleSeconds = 15;     // a round without any event: the slow poll
constexpr int kSoonSeconds = 1;      // a record being written, a reply waiting for the lock
constexpr int kFailureSeconds = 10;  // after a failure of the logger or its files
constexpr int kLockWaitSeconds = 150;
constexpr int kLockDescriptor = 10;
constexpr std::time_t kUnfinishedSpoolSeconds = 3600;
constexpr int kPartialRoundsRefused = 5;  // rounds in a row that find it cut short at one length

// The names in a directory, sorted, leaving out those that begin with "."
// (temporary files on their way in) unless `hidden` asks for those alone.
std::vector<std::string> ListNames(const std::string& directory, bool hidden = false) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if ((name.front() == '.') == hidden) names.emplace_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// A file of the statistics directory as the programs find it: the exact
// name, else one equal to it ignoring letter case, else the name itself.
// A path too long for the programs' room is joined as it stands; the
// system then refuses it as they would.
std::string FindIgnoringCase(const std::string& directory, std::string_view name) {
  const SystemPath resolved = ResolveBoardName(BoardDirectory{directory}, name);
  if (resolved.TooLong()) return directory + "/" + std::string(name);
  return std::string(resolved.View());
}

bool Exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

std::string Join(const std::string& directory, std::string_view name) { return directory + "/" + std::string(name); }

// A file whose text is gone, standing in for it with the size of the
// directory record and no 7PLUS marker: the logger gives it kind N. It has
// no name, so nothing is left behind.
int StandInFile(const std::string& directory, std::int64_t size) {
  int fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::string path = directory + "/.standin.XXXXXX";
    fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    ::unlink(path.c_str());
  }
  // A size must fit the traffic record's field, as the logger measures it.
  size = std::clamp<std::int64_t>(size, 0, INT32_MAX);
  if (::ftruncate(fd, size) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string Number(std::uint64_t n) { return std::to_string(n); }

}  // namespace

TrafficService::TrafficService(ServiceSettings settings, SysopLog& log)
    : settings_(std::move(settings)), log_(log), statDir_(StatisticsDirectory(settings_.config)) {}

TrafficService::~TrafficService() {
  if (lockFd_ >= 0) ::close(lockFd_);
}

std::string TrafficService::SpoolDir() const { return Join(statDir_, kSpoolDirectory); }

bool TrafficService::OutboxEmpty() const { return ListNames(Join(statDir_, kOutboxDirectory)).empty(); }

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
  if (info.st_uid != ::geteuid()) {
    problem = data + " belongs to user " + std::to_string(info.st_uid) + ", but fbb-traffic runs as user " +
              std::to_string(::geteuid()) + ": run it as the data directory's owner (User= and Group= of " +
              "fbb-traffic.service)";
    return false;
  }
  if (!EnsurePrivateDirectory(statDir_, 0750, problem)) return false;
  for (std::string_view sub : {kLoggerDirectory, kSpoolDirectory, kOutboxDirectory}) {
    if (!EnsurePrivateDirectory(Join(statDir_, sub), 0700, problem)) return false;
  }

  // The lock is handed on to every program the service starts, so a
  // service started after a crash waits until the programs of the one
  // before have ended, and two services never run at once.
  int opened = OpenRegularFile(Join(statDir_, kLockName), O_RDWR | O_CREAT, 0600, problem);
  if (opened < 0) return false;
  // Above the descriptors a child is given (0 to 3), and without
  // close-on-exec, so that every child holds it.
  lockFd_ = ::fcntl(opened, F_DUPFD, kLockDescriptor);
  ::close(opened);
  if (lockFd_ < 0) {
    problem = Join(statDir_, kLockName) + ": " + std::strerror(errno);
    return false;
  }
  for (int waited = 0; ::flock(lockFd_, LOCK_EX | LOCK_NB) != 0; ++waited) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      problem = Join(statDir_, kLockName) + ": cannot lock: " + std::strerror(errno);
      return false;
    }
    if (waited == 0) log_.Note("waiting for another fbb-traffic, or a program it started, to end");
    if (waited >= kLockWaitSeconds * 10) {
      problem = Join(statDir_, kLockName) + ": another fbb-traffic keeps it locked";
      return false;
    }
    ::usleep(100000);
  }

  std::string path = Join(statDir_, kCheckpointName);
  int fd = OpenRegularFile(path, O_RDONLY, 0, problem);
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
    std::string log;
    std::string logPath = FindIgnoringCase(statDir_, kLogName);
    int logFd = OpenRegularFile(logPath, O_RDONLY, 0, problem);
    if (logFd < 0 && errno != ENOENT) return false;
    if (logFd >= 0) {
      bool read = ReadAll(logFd, log, SIZE_MAX);
      ::close(logFd);
      if (!read) {
        problem = logPath + ": cannot read: " + std::strerror(errno);
        return false;
      }
    }
    Checkpoint recovered = RecoverCheckpoint(checkpoint_, log);
    log_.Note("stopped while logging message " + Number(checkpoint_.appendingNumber) +
              (recovered.lastLogged == checkpoint_.appendingNumber ? ": it is in the log" : ": it is logged now"));
    checkpoint_ = recovered;
    if (!SaveCheckpoint()) {
      problem = "cannot write " + path;
      return false;
    }
  }
  RemoveLeftovers();
  if (RemoveOwnLeftLock(settings_.config.importFile)) {
    log_.Note(ImportLockPath(settings_.config.importFile) + ": left by a stopped fbb-traffic; removed");
  }
  LinkServerLog();
  return true;
}

void TrafficService::RemoveLeftovers() {
  // Temporary files of a service killed while writing one: only a service
  // holding the lock writes them, so none of them is still being written.
  for (std::string_view sub : {std::string_view(), kLoggerDirectory, kOutboxDirectory}) {
    std::string directory = sub.empty() ? statDir_ : Join(statDir_, sub);
    for (const std::string& name : ListNames(directory, true)) {
      if (name.rfind(".tmp.", 0) == 0 || name.rfind(".standin.", 0) == 0) ::unlink(Join(directory, name).c_str());
    }
  }
  // A request that sizesrv began to spool and never finished; one younger
  // than an hour may still be on its way.
  std::string spool = SpoolDir();
  for (const std::string& name : ListNames(spool, true)) {
    struct stat info {};
    std::string path = Join(spool, name);
    if (name.rfind(".in.", 0) == 0 && ::lstat(path.c_str(), &info) == 0 &&
        std::time(nullptr) - info.st_mtime > kUnfinishedSpoolSeconds) {
      ::unlink(path.c_str());
    }
  }
}

bool TrafficService::SaveCheckpoint() {
  std::string problem;
  if (ReplaceFile(statDir_, kCheckpointName, FormatCheckpoint(checkpoint_), problem)) {
    log_.Clear("checkpoint");
    return true;
  }
  log_.NoteOnce("checkpoint", problem + "; nothing is logged until it can be written");
  return false;
}

int TrafficService::RunRound() {
  int wait = kIdleSeconds;
  if (!LogNewMessages(wait)) wait = std::min(wait, kFailureSeconds);
  AnswerRequests();
  if (!HandOverReplies()) wait = kSoonSeconds;
  return wait;
}

bool TrafficService::LogNewMessages(int& wait) {
  std::string path = Join(settings_.config.dataDir, "dirmes.sys");
  std::string problem;
  int fd = OpenRegularFile(path, O_RDONLY, 0, problem);
  if (fd < 0) {
    log_.NoteOnce("directory",
                  errno == ENOENT ? path + ": not there yet; waiting for the board's first message" : problem);
    return errno == ENOENT;
  }
  log_.Clear("directory");
  std::string bytes;
  if (!ReadAll(fd, bytes, kMostDirectoryBytes)) {
    log_.NoteOnce("directory", path + ": cannot read: " + std::strerror(errno));
    ::close(fd);
    return false;
  }
  const DirectoryLayout& layout = *settings_.layout;
  DirectoryScan scan;
  if (!ScanDirectory(bytes, layout, scan)) {
    ::close(fd);
    wait = kSoonSeconds;
    return true;
  }
  // A record on its way in: the daemon appends an empty slot, writes the
  // text, then the record. A file that stays cut short between records was
  // written by a daemon of another build, whose records this build would
  // misread: it is refused.
  std::size_t count = bytes.size() / layout.recordSize;
  if (bytes.size() % layout.recordSize != 0) {
    partialRounds_ = bytes.size() == partialSize_ ? partialRounds_ + 1 : 1;
    partialSize_ = bytes.size();
    const DirectoryLayout& other = layout.recordSize == kLayout64.recordSize ? kLayout32 : kLayout64;
    if (bytes.size() % other.recordSize == 0 || partialRounds_ >= kPartialRoundsRefused) {
      log_.NoteOnce("layout", path + ": " + std::to_string(bytes.size()) + " bytes, no whole number of " +
                                  std::to_string(layout.recordSize) + "-byte records: written by a daemon of " +
                                  "another build (" + std::to_string(other.recordSize) +
                                  "-byte records?), which this fbb-traffic cannot read; nothing is logged");
      ::close(fd);
      return false;
    }
    wait = kSoonSeconds;
  } else {
    partialRounds_ = 0;
    log_.Clear("layout");
  }
  if (count > 1 && bytes[(count - 1) * layout.recordSize] == 0) wait = kSoonSeconds;
  if (!checkpointKnown_) {
    checkpoint_ = Checkpoint{};
    checkpoint_.lastLogged = scan.lastNumber;
    checkpointKnown_ = true;
    if (!SaveCheckpoint()) {
      checkpointKnown_ = false;
      ::close(fd);
      return false;
    }
    log_.Note("first start: the messages after number " + Number(scan.lastNumber) +
              " are logged; the board's earlier messages are not");
  }
  if (scan.lastNumber < checkpoint_.lastLogged) {
    log_.NoteOnce("numbers", path + ": its last message number " + Number(scan.lastNumber) +
                                 " is below the last one logged, " + Number(checkpoint_.lastLogged) +
                                 "; if the board was set up anew, remove " + Join(statDir_, kCheckpointName));
  }
  bool logged = true;
  std::string again(layout.recordSize, '\0');
  for (const DirectoryRecord& record : MessagesAfter(scan, checkpoint_.lastLogged)) {
    // The record once more, just before it is used: one that changed since
    // the scan was being written then, and waits for the next round.
    auto offset = static_cast<off_t>(record.position * layout.recordSize);
    if (::pread(fd, again.data(), again.size(), offset) != static_cast<ssize_t>(again.size()) ||
        again != std::string_view(bytes).substr(record.position * layout.recordSize, layout.recordSize)) {
      wait = kSoonSeconds;
      break;
    }
    if (!LogMessage(record)) {
      logged = false;
      break;
    }
  }
  ::close(fd);
  return logged;
}

bool TrafficService::LogMessage(const DirectoryRecord& record) {
  std::string logPath = FindIgnoringCase(statDir_, kLogName);
  struct stat info {};
  std::int64_t length = -1;
  if (::lstat(logPath.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) {
      log_.NoteOnce("log", logPath + ": is no regular file (a symbolic link, FIFO or device); nothing is logged " +
                               "until it is one");
      return false;
    }
    length = info.st_size;
  } else if (errno != ENOENT) {
    log_.NoteOnce("log", logPath + ": cannot examine: " + std::strerror(errno));
    return false;
  }
  log_.Clear("log");

  checkpoint_.appending = true;
  checkpoint_.appendingNumber = record.number;
  checkpoint_.logLength = length;
  if (!SaveCheckpoint()) return false;

  std::string problem;
  std::string loggerDir = Join(statDir_, kLoggerDirectory);
  if (!ReplaceFile(loggerDir, "DirMes.SYS", LoggerDirectoryRecord(record), problem, false)) {
    log_.NoteOnce("logger", problem);
    return false;
  }
  std::string textPath = MessageFilePath(settings_.config.messDir, record.number);
  int text = OpenRegularFile(textPath, O_RDONLY, 0, problem);
  if (text < 0) {
    log_.Note("message " + Number(record.number) + ": " + problem + "; logged from its directory record (" +
              std::to_string(record.size) + " bytes, kind N)");
    text = StandInFile(loggerDir, record.size);
    if (text < 0) {
      log_.NoteOnce("logger", loggerDir + ": cannot make a file for message " + Number(record.number) + ": " +
                                  std::strerror(errno));
      return false;
    }
  }
  // The type letter goes into a fixed column of the traffic record.
  char type = record.type > ' ' && record.type < 127 ? record.type : '?';
  ChildRun run;
  run.program = Join(settings_.programDir, "BYTELOG.EXE");
  // The message file is the one checked above, handed on open: parameters
  // 3 and 4 are not used by the logger, and record 0 is the one record of
  // its message directory.
  run.args = {"/dev/fd/3", std::string(1, type), "-", "-", "0"};
  run.directory = statDir_;
  run.descriptor3 = text;
  int code = RunChild(run, problem);
  ::close(text);
  if (code != 0) {
    log_.NoteOnce("logger", "message " + Number(record.number) + ": " +
                                (code < 0 ? problem : "BYTELOG.EXE ended with exit code " + std::to_string(code)) +
                                "; tried again later");
    return false;
  }
  if (::lstat(logPath.c_str(), &info) != 0 || info.st_size <= length) {
    log_.NoteOnce("logger", "message " + Number(record.number) + ": BYTELOG.EXE added nothing to " + logPath +
                                "; tried again later");
    return false;
  }
  log_.Clear("logger");
  checkpoint_.lastLogged = record.number;
  checkpoint_.appending = false;
  checkpoint_.logLength = -1;
  SaveCheckpoint();  // told if it fails; the next append announces itself anew
  if (length < 0) LinkServerLog();
  return true;
}

void TrafficService::LinkServerLog() {
  std::string log = FindIgnoringCase(statDir_, kLogName);
  if (!Exists(log)) return;
  if (Exists(FindIgnoringCase(statDir_, kServerLogName))) return;  // the sysop's own, or linked before
  log = FileNameOf(log);
  if (::symlink(log.c_str(), Join(statDir_, kServerLogName).c_str()) != 0) {
    log_.Note(Join(statDir_, kServerLogName) + ": cannot link it to " + log + ": " + std::strerror(errno));
  }
}

void TrafficService::AnswerRequests() {
  std::string spool = SpoolDir();
  for (const std::string& name : ListNames(spool)) AnswerRequest(name);
}

void TrafficService::AnswerRequest(const std::string& name) {
  std::string spooled = Join(SpoolDir(), name);
  std::string outbox = Join(statDir_, kOutboxDirectory);
  // Answered already, and stopped before the request was taken away.
  if (Exists(Join(outbox, name))) {
    ::unlink(spooled.c_str());
    return;
  }
  std::string problem;
  int fd = OpenRegularFile(spooled, O_RDONLY, 0, problem);
  if (fd < 0) {
    log_.Note(problem + "; removed unanswered");
    ::unlink(spooled.c_str());
    return;
  }
  std::string request;
  bool read = ReadAll(fd, request, kMostRequestBytes);
  ::close(fd);
  if (!read) {
    log_.NoteOnce("request", spooled + ": cannot read: " + std::strerror(errno));
    return;
  }
  RequestNames names = ReadRequestNames(request);
  std::string refusal = RefusalReason(names, settings_.config);
  if (!refusal.empty()) {
    log_.Note("request " + name + " not answered: " + refusal);
    ::unlink(spooled.c_str());
    return;
  }

  // SIZESRV.EXE reads SERVER.IN and appends to NAME.MSG, both in the
  // statistics directory; neither is left there once the request is done.
  std::string replyName = names.serverName + ".MSG";
  for (int left = 0; left < 100 && Exists(FindIgnoringCase(statDir_, replyName)); ++left) {
    ::unlink(FindIgnoringCase(statDir_, replyName).c_str());
  }
  if (!ReplaceFile(statDir_, kServerInName, ServerInFromRequest(request), problem, false)) {
    log_.NoteOnce("request", problem + "; the request waits");
    return;
  }
  LinkServerLog();
  ChildRun run;
  run.program = Join(settings_.programDir, "SIZESRV.EXE");
  run.directory = statDir_;
  int code = RunChild(run, problem);
  ::unlink(Join(statDir_, kServerInName).c_str());
  std::string replyPath = Join(statDir_, replyName);
  std::string reply;
  bool haveReply = false;
  if (code == 0) {
    fd = OpenRegularFile(replyPath, O_RDONLY, 0, problem);
    haveReply = fd >= 0 && ReadAll(fd, reply, kMostRequestBytes);
    if (fd >= 0) ::close(fd);
  }
  ::unlink(replyPath.c_str());
  std::string addressed;
  if (code != 0) {
    log_.Note("request " + name + " of " + names.sender +
              " not answered: " + (code < 0 ? problem : "SIZESRV.EXE ended with exit code " + std::to_string(code)));
  } else if (!haveReply) {
    log_.Note("request " + name + " of " + names.sender + " not answered: " + replyPath + ": " + problem);
  } else if (!AddressReply(reply, names, addressed, problem)) {
    log_.Note("request " + name + " of " + names.sender + " not answered: " + problem);
  } else if (!ReplaceFile(outbox, name, addressed, problem)) {
    log_.NoteOnce("request", problem + "; the request waits");
    return;
  }
  log_.Clear("request");
  ::unlink(spooled.c_str());
}

bool TrafficService::HandOverReplies() {
  // Every waiting reply goes into one import file, in one write: the daemon
  // takes one import file a pass, so replies handed over one by one would
  // wait a pass each.
  std::string outbox = Join(statDir_, kOutboxDirectory);
  std::vector<std::string> taken;
  std::string replies;
  std::string addresses;
  for (const std::string& name : ListNames(outbox)) {
    std::string path = Join(outbox, name);
    std::string problem;
    int fd = OpenRegularFile(path, O_RDONLY, 0, problem);
    if (fd < 0) {
      log_.Note(problem + "; removed");
      ::unlink(path.c_str());
      continue;
    }
    std::string reply;
    bool read = ReadAll(fd, reply, kMostRequestBytes);
    ::close(fd);
    if (!read) {
      log_.NoteOnce("import", path + ": cannot read: " + std::strerror(errno));
      break;
    }
    if (!replies.empty() && replies.size() + reply.size() > kMostRequestBytes) break;
    replies += reply;
    addresses += (addresses.empty() ? "\"" : ", \"") + VisibleText(reply.substr(0, reply.find('\r'))) + "\"";
    taken.push_back(path);
  }
  if (taken.empty()) return true;
  std::string problem;
  HandOver result = HandOverReply(settings_.config.importFile, replies, std::time(nullptr), problem);
  if (result == HandOver::kLockBusy) {
    log_.NoteOnce("import", ImportLockPath(settings_.config.importFile) +
                                " is held by another program; the reply waits until it is released");
    return false;
  }
  if (result == HandOver::kNotYetRead) {
    log_.NoteOnce("import", settings_.config.importFile +
                                " holds messages the daemon has not imported yet; the reply waits until it is gone");
    return false;
  }
  if (result == HandOver::kFailed) {
    log_.NoteOnce("import", problem + "; the reply waits");
    return false;
  }
  log_.Clear("import");
  for (const std::string& path : taken) ::unlink(path.c_str());
  log_.Note((taken.size() == 1 ? "reply " : "replies ") + addresses + " handed to " + settings_.config.importFile);
  return OutboxEmpty();
}

}  // namespace traffic
