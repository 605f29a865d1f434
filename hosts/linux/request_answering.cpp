// Answering the requests of the server STAT: a request that sizesrv spooled
// is checked, handed to SIZESRV.EXE in the statistics directory, and its
// reply addressed and kept in outbox/ until it is handed, with every other
// waiting reply, to the daemon's import file in one write.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "child_process.h"
#include "directory_names.h"
#include "import_handover.h"
#include "request_rules.h"
#include "safe_files.h"
#include "traffic_service.h"

namespace traffic {
namespace {

constexpr std::string_view kServerInName = "SERVER.IN";
constexpr std::size_t kMostRequestBytes = 1 << 20;
// A reply as SIZESRV.EXE wrote it (read up to kMostRequestBytes), with the
// server's name added to its address line.
constexpr std::size_t kMostReplyBytes = kMostRequestBytes + 80;

}  // namespace

void TrafficService::AnswerRequests() {
  for (const std::string& name : ListNames(spoolFd_)) AnswerRequest(name);
}

void TrafficService::AnswerRequest(const std::string& name) {
  std::string spooled = JoinPath(SpoolDir(), name);
  std::string outbox = InStat(kOutboxDirectory);
  // Answered already, and stopped before the request was taken away.
  if (Exists(outboxFd_, name)) {
    RemoveName(spoolFd_, name);
    return;
  }
  std::string problem;
  int fd = OpenRegularFileAt(spoolFd_, name, spooled, O_RDONLY, 0, problem);
  if (fd < 0) {
    log_.Note(problem + "; removed unanswered");
    RemoveName(spoolFd_, name);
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
    RemoveName(spoolFd_, name);
    return;
  }

  // SIZESRV.EXE reads SERVER.IN and appends to NAME.MSG, both in the
  // statistics directory; neither is left there once the request is done.
  std::string replyName = names.serverName + ".MSG";
  for (int left = 0; left < 100 && Exists(statFd_, FindIgnoringCase(statFd_, replyName)); ++left) {
    RemoveName(statFd_, FindIgnoringCase(statFd_, replyName));
  }
  if (!ReplaceFileAt(statFd_, statDir_, kServerInName, ServerInFromRequest(request), problem, false)) {
    log_.NoteOnce("request", problem + "; the request waits");
    return;
  }
  LinkServerLog();
  ChildRun run;
  run.program = JoinPath(settings_.programDir, "SIZESRV.EXE");
  run.directory = statFd_;
  int code = RunChild(run, problem);
  RemoveName(statFd_, std::string(kServerInName));
  std::string replyPath = InStat(replyName);
  std::string reply;
  bool haveReply = false;
  if (code == 0) {
    fd = OpenRegularFileAt(statFd_, replyName, replyPath, O_RDONLY, 0, problem);
    haveReply = fd >= 0 && ReadAll(fd, reply, kMostRequestBytes);
    if (fd >= 0) ::close(fd);
  }
  RemoveName(statFd_, replyName);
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
  RemoveName(spoolFd_, name);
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
    std::string path = JoinPath(outbox, name);
    std::string problem;
    int fd = OpenRegularFileAt(outboxFd_, name, path, O_RDONLY, 0, problem);
    if (fd < 0) {
      log_.Note(problem + "; removed");
      RemoveName(outboxFd_, name);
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
      RemoveName(outboxFd_, name);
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
  for (const std::string& name : taken) RemoveName(outboxFd_, name);
  log_.Note((taken.size() == 1 ? "reply " : "replies ") + addresses + " handed to " + settings_.config.importFile);
  return OutboxEmpty();
}

}  // namespace traffic
