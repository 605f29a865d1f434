#include "traffic_service.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "board_files.h"
#include "child_process.h"
#include "import_handover.h"
#include "request_rules.h"
#include "run_end.h"
#include "safe_files.h"
#include "service_lock.h"
#include "trusted_directory.h"

namespace traffic {
namespace {

constexpr std::string_view kLogName = "BYTELOG.log";
constexpr std::string_view kServerLogName = "TRAFLOG.LOG";
constexpr std::string_view kLockName = "fbb-traffic.lock";
constexpr std::string_view kServerInName = "SERVER.IN";
constexpr std::size_t kMostRequestBytes = 1 << 20;
// A reply as SIZESRV.EXE wrote it (read up to kMostRequestBytes), with the
// server's name added to its address line.
constexpr std::size_t kMostReplyBytes = kMostRequestBytes + 80;
constexpr std::size_t kBatchMessages = 256;  // messages taken from dirmes.sys at a time

constexpr int kIdleSeconds = 15;     // a round without any event: the slow poll
constexpr int kSoonSeconds = 1;      // a record being written, a reply waiting for the lock
constexpr int kFailureSeconds = 10;  // after a failure of the logger or its files
constexpr int kLockDescriptor = 10;
constexpr std::time_t kUnfinishedSpoolSeconds = 3600;
constexpr int kPartialRoundsRefused = 5;  // rounds in a row that find it cut short at one length

// The names in an open directory, sorted, leaving out those that begin
// with "." (temporary files on their way in) unless `hidden` asks for those
// alone.
std::vector<std::string> ListNames(int directory, bool hidden = false) {
  std::vector<std::string> names;
  int fd = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return names;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return names;
  }
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if ((name.front() == '.') == hidden) names.emplace_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

bool Exists(int directory, const std::string& name) {
  struct stat info {};
  return ::fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// A file of the statistics directory as the programs find it: the exact
// name, else the first in byte order equal to it ignoring letter case, else
// the name itself.
std::string FindIgnoringCase(int directory, std::string_view name) {
  std::string exact(name);
  if (Exists(directory, exact)) return exact;
  for (std::string& entry : ListNames(directory)) {
    if (EqualIgnoringCase(entry, name)) return entry;
  }
  return exact;
}

void Remove(int directory, const std::string& name) { ::unlinkat(directory, name.c_str(), 0); }

std::string Join(const std::string& directory, std::string_view name) { return directory + "/" + std::string(name); }

// A file whose text is gone, standing in for it with the size of the
// directory record and no 7PLUS marker: the logger gives it kind N. It has
// no name, so nothing is left behind.
int StandInFile(int directory, std::int64_t size) {
  int fd = ::openat(directory, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::string name;
    fd = MakeTemporaryFileAt(directory, ".standin.", name);
    if (fd < 0) return -1;
    Remove(directory, name);
  }
  // A size must fit the traffic record's field, as the logger measures it.
  size = std::clamp<std::int64_t>(size, 0, INT32_MAX);
  if (::ftruncate(fd, size) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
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

std::string TrafficService::InStat(std::string_view name) const { return Join(statDir_, name); }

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
    std::string log;
    std::string logName = FindIgnoringCase(statFd_, kLogName);
    int logFd = OpenRegularFileAt(statFd_, logName, InStat(logName), O_RDONLY, 0, problem);
    if (logFd < 0 && errno != ENOENT) return false;
    if (logFd >= 0) {
      bool read = ReadAll(logFd, log, SIZE_MAX);
      ::close(logFd);
      if (!read) {
        problem = InStat(logName) + ": cannot read: " + std::strerror(errno);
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
      if (name.rfind(".tmp.", 0) == 0 || name.rfind(".standin.", 0) == 0) Remove(directory, name);
    }
  }
  // A request that sizesrv began to spool and never finished; one younger
  // than an hour may still be on its way.
  for (const std::string& name : ListNames(spoolFd_, true)) {
    struct stat info {};
    if (name.rfind(".in.", 0) == 0 && ::fstatat(spoolFd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        std::time(nullptr) - info.st_mtime > kUnfinishedSpoolSeconds) {
      Remove(spoolFd_, name);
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

bool TrafficService::LogNewMessages(int& wait) {
  std::string path = Join(settings_.config.dataDir, "dirmes.sys");
  std::string problem;
  int fd = OpenRegularFileAt(dataFd_, "dirmes.sys", path, O_RDONLY, 0, problem);
  if (fd < 0) {
    log_.NoteOnce("directory",
                  errno == ENOENT ? path + ": not there yet; waiting for the board's first message" : problem);
    return errno == ENOENT;
  }
  log_.Clear("directory");
  OpenFile file(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    log_.NoteOnce("directory", path + ": cannot examine: " + std::strerror(errno));
    return false;
  }
  const DirectoryLayout& layout = *settings_.layout;
  // A record on its way in: the daemon appends an empty slot, writes the
  // text, then the record. A file that stays cut short between records was
  // written by a daemon of another build, whose records this build would
  // misread: it is refused.
  auto length = static_cast<std::size_t>(info.st_size);
  if (length % layout.recordSize != 0) {
    partialRounds_ = length == partialSize_ ? partialRounds_ + 1 : 1;
    partialSize_ = length;
    const DirectoryLayout& other = layout.recordSize == kLayout64.recordSize ? kLayout32 : kLayout64;
    if (length % other.recordSize == 0 || partialRounds_ >= kPartialRoundsRefused) {
      log_.NoteOnce("layout", path + ": " + std::to_string(length) + " bytes, no whole number of " +
                                  std::to_string(layout.recordSize) + "-byte records: written by a daemon of " +
                                  "another build (" + std::to_string(other.recordSize) +
                                  "-byte records?), which this fbb-traffic cannot read; nothing is logged");
      return false;
    }
    wait = kSoonSeconds;
  } else {
    partialRounds_ = 0;
    log_.Clear("layout");
  }
  DirectoryRead read;
  if (!checkpointKnown_) {
    // The first start: everything up to the last number given out counts
    // as the board's history.
    if (!ReadNewRecords(fd, info, layout, DirectoryCursor{}, UINT64_MAX, 0, read)) {
      if (errno == 0) {
        wait = kSoonSeconds;
        return true;
      }
      log_.NoteOnce("directory", path + ": cannot read: " + std::strerror(errno));
      return false;
    }
    checkpoint_ = Checkpoint{};
    checkpoint_.lastLogged = read.lastNumber;
    checkpointKnown_ = true;
    if (!SaveCheckpoint()) {
      checkpointKnown_ = false;
      return false;
    }
    log_.Note("first start: the messages after number " + Number(read.lastNumber) +
              " are logged; the board's earlier messages are not");
  }
  // A batch of the lowest numbers at a time, in constant memory however many
  // messages came in while the service was stopped.
  for (;;) {
    if (!ReadNewRecords(fd, info, layout, cursor_, checkpoint_.lastLogged, kBatchMessages, read)) {
      if (errno == 0) {
        wait = kSoonSeconds;
        return true;
      }
      log_.NoteOnce("directory", path + ": cannot read: " + std::strerror(errno));
      return false;
    }
    if (read.lastNumber < checkpoint_.lastLogged) {
      log_.NoteOnce("numbers", path + ": its last message number " + Number(read.lastNumber) +
                                   " is below the last one logged, " + Number(checkpoint_.lastLogged) +
                                   "; if the board was set up anew, remove " + InStat(kCheckpointName));
    }
    if (read.writing) wait = kSoonSeconds;
    bool logged = true;
    if (!LogBatch(fd, read, wait, logged)) return logged;
    if (!read.more) {
      cursor_ = read.next;
      return true;
    }
  }
}

bool TrafficService::LogBatch(int directory, const DirectoryRead& read, int& wait, bool& logged) {
  const DirectoryLayout& layout = *settings_.layout;
  std::string again(layout.recordSize, '\0');
  for (const DirectoryRecord& record : read.pending) {
    if (record.number <= checkpoint_.lastLogged) continue;  // a second record of a number just logged
    // The record once more, just before it is used: one that changed since
    // it was read is being written, and waits for the next round.
    auto offset = static_cast<off_t>(record.position * layout.recordSize);
    if (::pread(directory, again.data(), again.size(), offset) != static_cast<ssize_t>(again.size()) ||
        !SameMessage(ParseRecord(again, layout, record.position), record)) {
      wait = kSoonSeconds;
      return false;
    }
    if (!LogMessage(record)) {
      logged = false;
      return false;
    }
  }
  return true;
}

bool TrafficService::LogMessage(const DirectoryRecord& record) {
  std::string logName = FindIgnoringCase(statFd_, kLogName);
  std::string logPath = InStat(logName);
  struct stat info {};
  std::int64_t length = -1;
  if (::fstatat(statFd_, logName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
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
  std::string loggerDir = InStat(kLoggerDirectory);
  if (!ReplaceFileAt(systemFd_, loggerDir, "DirMes.SYS", LoggerDirectoryRecord(record), problem, false)) {
    log_.NoteOnce("logger", problem);
    return false;
  }
  std::string textPath = MessageFilePath(settings_.config.messDir, record.number);
  int text = OpenRegularFile(textPath, O_RDONLY, 0, problem);
  if (text < 0) {
    log_.Note("message " + Number(record.number) + ": " + problem + "; logged from its directory record (" +
              std::to_string(record.size) + " bytes, kind N)");
    text = StandInFile(systemFd_, record.size);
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
  run.directory = statFd_;
  run.descriptor3 = text;
  int code = RunChild(run, problem);
  ::close(text);
  if (code != 0) {
    log_.NoteOnce("logger", "message " + Number(record.number) + ": " +
                                (code < 0 ? problem : "BYTELOG.EXE ended with exit code " + std::to_string(code)) +
                                "; tried again later");
    return false;
  }
  logName = FindIgnoringCase(statFd_, kLogName);
  if (::fstatat(statFd_, logName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || info.st_size <= length) {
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
  std::string log = FindIgnoringCase(statFd_, kLogName);
  if (!Exists(statFd_, log)) return;
  if (Exists(statFd_, FindIgnoringCase(statFd_, kServerLogName))) return;  // the sysop's own, or linked before
  if (::symlinkat(log.c_str(), statFd_, std::string(kServerLogName).c_str()) != 0) {
    log_.Note(InStat(kServerLogName) + ": cannot link it to " + log + ": " + std::strerror(errno));
  }
}

void TrafficService::AnswerRequests() {
  for (const std::string& name : ListNames(spoolFd_)) AnswerRequest(name);
}

void TrafficService::AnswerRequest(const std::string& name) {
  std::string spooled = Join(SpoolDir(), name);
  std::string outbox = InStat(kOutboxDirectory);
  // Answered already, and stopped before the request was taken away.
  if (Exists(outboxFd_, name)) {
    Remove(spoolFd_, name);
    return;
  }
  std::string problem;
  int fd = OpenRegularFileAt(spoolFd_, name, spooled, O_RDONLY, 0, problem);
  if (fd < 0) {
    log_.Note(problem + "; removed unanswered");
    Remove(spoolFd_, name);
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
    Remove(spoolFd_, name);
    return;
  }

  // SIZESRV.EXE reads SERVER.IN and appends to NAME.MSG, both in the
  // statistics directory; neither is left there once the request is done.
  std::string replyName = names.serverName + ".MSG";
  for (int left = 0; left < 100 && Exists(statFd_, FindIgnoringCase(statFd_, replyName)); ++left) {
    Remove(statFd_, FindIgnoringCase(statFd_, replyName));
  }
  if (!ReplaceFileAt(statFd_, statDir_, kServerInName, ServerInFromRequest(request), problem, false)) {
    log_.NoteOnce("request", problem + "; the request waits");
    return;
  }
  LinkServerLog();
  ChildRun run;
  run.program = Join(settings_.programDir, "SIZESRV.EXE");
  run.directory = statFd_;
  int code = RunChild(run, problem);
  Remove(statFd_, std::string(kServerInName));
  std::string replyPath = InStat(replyName);
  std::string reply;
  bool haveReply = false;
  if (code == 0) {
    fd = OpenRegularFileAt(statFd_, replyName, replyPath, O_RDONLY, 0, problem);
    haveReply = fd >= 0 && ReadAll(fd, reply, kMostRequestBytes);
    if (fd >= 0) ::close(fd);
  }
  Remove(statFd_, replyName);
  std::string addressed;
  if (code != 0) {
    log_.Note("request " + name + " of " + names.sender +
              " not answered: " + (code < 0 ? problem : "SIZESRV.EXE ended with exit code " + std::to_string(code)));
  } else if (!haveReply) {
    log_.Note("request " + name + " of " + names.sender + " not answered: " + replyPath + ": " + problem);
  } else if (!AddressReply(reply, names, addressed, problem)) {
    log_.Note("request " + name + " of " + names.sender + " not answered: " + problem);
  } else if (!ReplaceFileAt(outboxFd_, outbox, name, addressed, problem)) {
    log_.NoteOnce("request", problem + "; the request waits");
    return;
  }
  log_.Clear("request");
  Remove(spoolFd_, name);
}

bool TrafficService::HandOverReplies() {
  // Every waiting reply goes into one import file, in one write: the daemon
  // takes one import file a pass, so replies handed over one by one would
  // wait a pass each.
  std::string outbox = InStat(kOutboxDirectory);
  std::vector<std::string> taken;
  std::string replies;
  std::string addresses;
  for (const std::string& name : ListNames(outboxFd_)) {
    std::string path = Join(outbox, name);
    std::string problem;
    int fd = OpenRegularFileAt(outboxFd_, name, path, O_RDONLY, 0, problem);
    if (fd < 0) {
      log_.Note(problem + "; removed");
      Remove(outboxFd_, name);
      continue;
    }
    std::string reply;
    struct stat info {};
    bool read = ::fstat(fd, &info) == 0 && ReadAll(fd, reply, kMostReplyBytes + 1);
    ::close(fd);
    if (!read) {
      log_.NoteOnce("import", path + ": cannot read: " + std::strerror(errno));
      break;
    }
    // Only what this service wrote goes to the daemon, which takes the
    // import file's messages as the board's own.
    std::string refusal;
    if (info.st_uid != user_ || (info.st_mode & 07777) != 0600) {
      char mode[16];
      static_cast<void>(std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777)));
      refusal = "owner " + std::to_string(info.st_uid) + ", mode " + mode + ": not written by this fbb-traffic";
    } else if (reply.size() > kMostReplyBytes) {
      refusal = "longer than any reply";
    } else {
      refusal = HandOverRefusal(reply, settings_.config);
    }
    if (!refusal.empty()) {
      log_.Note(path + ": " + refusal + "; refused and removed, never handed to the daemon");
      Remove(outboxFd_, name);
      continue;
    }
    if (!replies.empty() && replies.size() + reply.size() > kMostRequestBytes) break;
    replies += reply;
    addresses += (addresses.empty() ? "\"" : ", \"") + VisibleText(reply.substr(0, reply.find('\r'))) + "\"";
    taken.push_back(name);
  }
  if (taken.empty()) return true;
  std::string problem;
  HandOver result = HandOverReply(settings_.config.importFile, replies, ClocksNow(), importLock_, problem);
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
  for (const std::string& name : taken) Remove(outboxFd_, name);
  log_.Note((taken.size() == 1 ? "reply " : "replies ") + addresses + " handed to " + settings_.config.importFile);
  return OutboxEmpty();
}

}  // namespace traffic
