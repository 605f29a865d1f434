// Logging the board's new messages: dirmes.sys is read a batch of the
// lowest numbers at a time from where the last round stopped, and each
// message is handed to BYTELOG.EXE on its own, with a one-record message
// directory of its own, the checkpoint announcing every append before it
// is made.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

#include "board_files.h"
#include "child_process.h"
#include "directory_names.h"
#include "safe_files.h"
#include "traffic_service.h"

namespace traffic {
namespace {

constexpr std::size_t kBatchMessages = 256;  // messages taken from dirmes.sys at a time
constexpr int kPartialRoundsRefused = 5;     // rounds in a row that find it cut short at one length
constexpr int kMessageFileMissing = 102;     // BYTELOG.EXE's exit code when it cannot open the message

// A file whose text is gone, standing in for it with the size of the
// directory record and no 7PLUS marker: the logger gives it kind N. It has
// no name, so nothing is left behind.
int StandInFile(int directory, std::int64_t size) {
  int fd = ::openat(directory, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::string name;
    fd = MakeTemporaryFileAt(directory, ".standin.", name);
    if (fd < 0) return -1;
    RemoveName(directory, name);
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

// Whether a failed run of the logger failed on the message itself: it
// could not open the message file (exit code 102), or it ended with an
// input/output failure while it measured or classified the message (the
// run-time error report names MessageSize or ClassifyMessage): a text too
// long for the record's size field (past 2 GiB), or one the disk cannot
// read. A failure on the traffic log, the logger's own directory or the
// disk's room is none of these.
bool FailedOnTheMessage(int code, std::string_view output) {
  if (code == kMessageFileMissing) return true;
  for (std::string_view where : {"MessageSize", "ClassifyMessage"}) {
    std::string report = "Runtime error " + std::to_string(code) + " at " + std::string(where) + ".";
    if (output.find(report) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

bool TrafficService::LogNewMessages(int& wait) {
  std::string path = JoinPath(settings_.config.dataDir, "dirmes.sys");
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
    if (read.beyond) {
      log_.NoteOnce("beyond", path + ": record " + Number(read.firstBeyond.position) + " is numbered " +
                                  Number(read.firstBeyond.number) + ", past the last number given out, " +
                                  Number(read.lastNumber) + ": a damaged record, not logged");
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
  run.program = JoinPath(settings_.programDir, "BYTELOG.EXE");
  // The message file is the one checked above, handed on open: parameters
  // 3 and 4 are not used by the logger, and record 0 is the one record of
  // its message directory.
  run.args = {"/dev/fd/3", std::string(1, type), "-", "-", "0"};
  run.directory = statFd_;
  run.descriptor3 = text;
  std::string output;
  run.output = &output;
  int code = RunChild(run, problem);
  ::close(text);
  ForwardOutput(output);
  if (code > 0 && FailedOnTheMessage(code, output)) {
    // Run again it would fail again, and every later message would wait.
    log_.Note("message " + Number(record.number) + ": BYTELOG.EXE ended with exit code " + std::to_string(code) +
              " on the message itself; it is not logged, and the next message is");
    checkpoint_.lastLogged = record.number;
    checkpoint_.appending = false;
    checkpoint_.logLength = -1;
    SaveCheckpoint();
    return true;
  }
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

void TrafficService::ForwardOutput(std::string_view output) {
  // The logger's lines end in CR LF; the sysop's log takes each as a note.
  while (!output.empty()) {
    std::size_t end = output.find('\n');
    std::string_view line = output.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    log_.Note(line);
    if (end == std::string_view::npos) break;
    output.remove_prefix(end + 1);
  }
}

void TrafficService::LinkServerLog() {
  std::string log = FindIgnoringCase(statFd_, kLogName);
  if (!Exists(statFd_, log)) return;
  if (Exists(statFd_, FindIgnoringCase(statFd_, kServerLogName))) return;  // the sysop's own, or linked before
  if (::symlinkat(log.c_str(), statFd_, std::string(kServerLogName).c_str()) != 0) {
    log_.Note(InStat(kServerLogName) + ": cannot link it to " + log + ": " + std::strerror(errno));
  }
}

}  // namespace traffic
