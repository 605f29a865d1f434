// fbb-traffic, the companion of the board daemon: it logs every message the
// board stores, once, with BYTELOG.EXE, and answers the requests that the
// server adapter sizesrv has spooled with SIZESRV.EXE, handing the replies
// to the daemon's import file. It runs beside the daemon, never inside it:
// nothing the daemon starts waits for it, and no shell takes part.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>
#include <string>

#include "board_config.h"
#include "checkpoint.h"
#include "directory_records.h"
#include "import_handover.h"
#include "sysop_log.h"

namespace traffic {

// The directories below the statistics directory, each written by the
// service alone (mode 0700): the one-record message directory the logger
// reads, the spool that sizesrv fills, and the replies waiting for the
// import file.
inline constexpr std::string_view kLoggerDirectory = "system";
inline constexpr std::string_view kSpoolDirectory = "spool";
inline constexpr std::string_view kOutboxDirectory = "outbox";

// The traffic log as BYTELOG.EXE names it, and the name SIZESRV.EXE reads
// it by (a link to it, made by the service unless the sysop put one there).
inline constexpr std::string_view kLogName = "BYTELOG.log";
inline constexpr std::string_view kServerLogName = "TRAFLOG.LOG";

// The wait before the next round when something is due soon: a record
// being written, a reply waiting for the import lock.
inline constexpr int kSoonSeconds = 1;

struct ServiceSettings {
  BoardConfig config;
  std::string programDir;  // holds BYTELOG.EXE and SIZESRV.EXE
  const DirectoryLayout* layout = &NativeDirectoryLayout();
  int waitForServiceSeconds = 0;  // for another running fbb-traffic to end (0: fail at once)
};

class TrafficService {
 public:
  TrafficService(ServiceSettings settings, SysopLog& log);
  ~TrafficService();
  TrafficService(const TrafficService&) = delete;
  TrafficService& operator=(const TrafficService&) = delete;

  // Checks the data directory and every directory above it (see
  // trusted_directory.h), prepares the statistics directory and holds it
  // open, takes the service's lock (waiting, bounded, for programs a killed
  // service left running) and recovers the checkpoint. False with `problem`.
  // Every file of the statistics directory is reached from the descriptor
  // held here, never by its path again.
  bool Start(std::string& problem);

  // Does what is pending: logs new messages, answers spooled requests and
  // hands waiting replies to the daemon. Returns the seconds after which the
  // next round is due even when nothing wakes the service: short while a
  // reply waits for the import lock or a record is being written. Checks the
  // directories first as Start does, and that the statistics directory is
  // still the one held open; when they fail, ends the run (EndRun, exit
  // code 1) after telling the sysop why.
  int RunRound();

  [[nodiscard]] const std::string& StatisticsDir() const { return statDir_; }
  // How far dirmes.sys has been read (benchmarks, tests).
  [[nodiscard]] const DirectoryCursor& Cursor() const { return cursor_; }
  [[nodiscard]] std::string SpoolDir() const;
  // True when no reply waits to be handed over.
  [[nodiscard]] bool OutboxEmpty() const;

 private:
  void CheckDirectories();
  bool LogNewMessages(int& wait);
  bool LogMessage(const DirectoryRecord& record);
  bool SaveCheckpoint();
  void RemoveLeftovers();
  void AnswerRequests();
  void AnswerRequest(const std::string& name);
  bool HandOverReplies();
  void LinkServerLog();
  void ForwardOutput(std::string_view output);

  bool LogBatch(int directory, const DirectoryRead& read, int& wait, bool& logged);
  [[nodiscard]] std::string InStat(std::string_view name) const;

  ServiceSettings settings_;
  SysopLog& log_;
  std::string statDir_;
  uid_t user_;
  int dataFd_ = -1;  // the data directory, checked and opened again every round
  int statFd_ = -1;  // the statistics directory, opened once
  struct stat statInfo_ {};
  int systemFd_ = -1;  // its system/, spool/ and outbox/
  int spoolFd_ = -1;
  int outboxFd_ = -1;
  Checkpoint checkpoint_;
  bool checkpointKnown_ = false;
  DirectoryCursor cursor_;
  int lockFd_ = -1;
  std::size_t partialSize_ = 0;  // dirmes.sys's length when it last ended inside a record
  int partialRounds_ = 0;        // rounds in a row that found it so
  SeenLock importLock_;          // the import lock as this service has seen it held
};

}  // namespace traffic
