// No message blocks the ones after it: a message the logger cannot log is
// passed, a damaged record of dirmes.sys is never logged nor taken as the
// checkpoint, and a restart after a kill reads only the traffic log's end.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "host_fixture.h"

namespace traffic {
namespace {

using testing::CrLf;
using testing::ProcessResult;
using testing::RunCompanionOnce;
using testing::ScratchBoard;
using testing::TodayStamp;

// The zero given for every record has no part in the sizes the tests expect: those are the byte
// lengths of the texts, so "second\r\n" is logged as 8 and "first\r\n" as 7.
std::string Record(char type, std::uint64_t number, std::string_view area) {
  return testing::DirectoryRecordBytes(NativeDirectoryLayout(), type, number, 0, area);
}

// A board whose service has started once, after message 100.
void StartAfter100(const ScratchBoard& board) {
  // With 100 as the last number given out and no records, this run has nothing to log. It only
  // sets the checkpoint to 100, which makes 101 the first new message for the tests.
  board.WriteDirectory(100, "");
  ProcessResult first = RunCompanionOnce(board);
  ASSERT_EQ(first.exitCode, 0) << first.err;
}

// Returns the whole file, so an "appending" line left behind also makes a comparison fail.
std::string Checkpoint(const ScratchBoard& board) { return board.Folder().Read("data/stat/fbb-traffic.state"); }

// Message 101 fails in each case while 102 is good, so what becomes of 102 shows whether 101 was
// passed or holds up the queue.
TEST(CompanionQueue, AMessageTheLoggerFailsOnIsPassedAndAFailureOfTheLogIsRetried) {
  const std::string passed = "fbb-traffic checkpoint 1\nlast 102\n";
  // The number after "at" is the log's length before the append; -1 goes with a log that does not
  // exist yet.
  const std::string waiting = "fbb-traffic checkpoint 1\nlast 100\nappending 101 at -1\n";
  const std::string second = CrLf({TodayStamp() + "NBEU    8"});
  const struct {
    const char* name;
    std::string failure;  // what the logger says and its exit code for message 101; empty: the real logger
    // The exit code alone does not decide: 100 at ClassifyMessage passes the message, while 100 at
    // AppendTrafficRecord keeps it waiting. The logger's CR LF is expected here as a plain line
    // feed.
    std::string err;
    std::string log;
    std::string checkpoint;
  } cases[] = {
      {"a text of 3 GiB, past the record's size field", "",
       "Runtime error 100 at MessageSize.\nmessage 101: BYTELOG.EXE ended with exit code 100 on the message itself; "
       "it is not logged, and the next message is\n",
       second, passed},
      {"a text the disk cannot read", "printf 'Runtime error 100 at ClassifyMessage.\\r\\n'; exit 100",
       "Runtime error 100 at ClassifyMessage.\nmessage 101: BYTELOG.EXE ended with exit code 100 on the message "
       "itself; it is not logged, and the next message is\n",
       second, passed},
      {"a message file the logger cannot open", "exit 102",
       "message 101: BYTELOG.EXE ended with exit code 102 on the message itself; it is not logged, and the next "
       "message is\n",
       second, passed},
      {"a full disk", "printf 'Runtime error 101 at AppendTrafficRecord.\\r\\n'; exit 101",
       "Runtime error 101 at AppendTrafficRecord.\nmessage 101: BYTELOG.EXE ended with exit code 101; tried again "
       "later\n",
       "<missing>", waiting},
      {"a log that cannot be opened", "printf 'Runtime error 100 at AppendTrafficRecord.\\r\\n'; exit 100",
       "Runtime error 100 at AppendTrafficRecord.\nmessage 101: BYTELOG.EXE ended with exit code 100; tried again "
       "later\n",
       "<missing>", waiting},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchBoard board;
    StartAfter100(board);
    board.WriteText(101, "BAD\r\n");
    board.WriteText(102, "second\r\n");
    board.WriteDirectory(102, Record('B', 101, "WW") + Record('B', 102, "EU"));
    std::string programs = TRAFFIC_BIN_DIR;
    if (c.failure.empty()) {
      // Lengthens the file to 3 GiB without writing the data. The LL matters, since 3 << 30 does
      // not fit a 32-bit int.
      ASSERT_EQ(::truncate(MessageFilePath(board.Folder().PathOf("mail"), 101).c_str(), 3LL << 30), 0);
    } else {
      // A logger that fails as the case says on message 101 alone.
      programs = board.Folder().PathOf("programs");
      // The script looks for BAD in the message on descriptor 3. On Linux, opening /dev/fd/3 for a
      // regular file starts at its own offset, so grep leaves the text unread for the real logger.
      // With exec, that logger keeps the descriptor and arguments, and its exit code reaches the
      // companion.
      board.Folder().Write("programs/BYTELOG.EXE", "#!/bin/sh\nif grep -q BAD /dev/fd/3; then " + c.failure +
                                                       "; fi\nexec " TRAFFIC_BIN_DIR "/BYTELOG.EXE \"$@\"\n");
      ASSERT_EQ(::chmod((programs + "/BYTELOG.EXE").c_str(), 0755), 0);
      // The folder replaces the whole program directory for the run, so the other program has to
      // be found there too.
      ASSERT_EQ(::symlink(TRAFFIC_BIN_DIR "/SIZESRV.EXE", (programs + "/SIZESRV.EXE").c_str()), 0);
    }
    ProcessResult run = RunCompanionOnce(board, programs);
    // A message that fails, passed or waiting, does not make the round itself fail.
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, c.err);
    // In the waiting cases 102 is not logged ahead of 101 either.
    EXPECT_BYTES(c.log, board.LogRecords());
    EXPECT_EQ(Checkpoint(board), c.checkpoint);
    if (c.checkpoint == passed) {
      // Passed for good: the next round has nothing to do.
      ProcessResult again = RunCompanionOnce(board, programs);
      EXPECT_EQ(again.err, "");
      EXPECT_BYTES(c.log, board.LogRecords());
    }
  }
}

TEST(CompanionQueue, ARecordNumberedPastTheLastGivenOutIsNeverLogged) {
  ScratchBoard board;
  StartAfter100(board);
  board.WriteText(101, "first\r\n");
  board.WriteText(102, "second\r\n");
  // The damaged number, 4611686018427387904, stands between two good records, so the test sees
  // that reading goes on after it.
  board.WriteDirectory(102, Record('B', 101, "WW") + Record('B', 1ULL << 62, "XX") + Record('B', 102, "EU"));
  ProcessResult run = RunCompanionOnce(board);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, board.Data() +
                         "/dirmes.sys: record 2 is numbered 4611686018427387904, past the last number given out, 102: "
                         "a damaged record, not logged\n");
  EXPECT_BYTES(CrLf({TodayStamp() + "NBWW    7", TodayStamp() + "NBEU    8"}), board.LogRecords());
  // Had the damaged number become the checkpoint, 103 would lie below it and count as already
  // done.
  EXPECT_EQ(Checkpoint(board), "fbb-traffic checkpoint 1\nlast 102\n");

  // The board's next message is logged.
  board.WriteText(103, "third\r\n");
  // The damaged record is still in the directory, so it has to be skipped on each round.
  board.WriteDirectory(
      103, Record('B', 101, "WW") + Record('B', 1ULL << 62, "XX") + Record('B', 102, "EU") + Record('B', 103, "WW"));
  run = RunCompanionOnce(board);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The first two records appear once: the second round adds only 103.
  EXPECT_BYTES(CrLf({TodayStamp() + "NBWW    7", TodayStamp() + "NBEU    8", TodayStamp() + "NBWW    7"}),
               board.LogRecords());
  EXPECT_EQ(Checkpoint(board), "fbb-traffic checkpoint 1\nlast 103\n");
}

// A service killed while the logger appended to a traffic log of 1 GiB (a
// sparse file): the restart tells from the log's end that the append
// happened, without taking the log into memory.
TEST(CompanionQueue, ARestartAfterAKillReadsOnlyTheLogsEnd) {
  // A quarter of the log's 1048576 KiB, so holding the whole log in memory would exceed it.
  constexpr long kMostKiB = 256 * 1024;
  constexpr std::int64_t kLogLength = 1LL << 30;
  ScratchBoard board;
  board.WriteText(101, "first\r\n");
  board.WriteDirectory(101, Record('B', 101, "WW"));
  board.Folder().MakeDirectory("data/stat");
  ASSERT_EQ(::chmod(board.Stat().c_str(), 0750), 0);
  std::string log = board.Stat() + "/BYTELOG.log";
  board.Folder().Write("data/stat/BYTELOG.log", "Log file for BYTELOG for store total mess space on disk.\r\n");
  // The header line stays at the start, and the rest up to 1 GiB reads as zeros.
  ASSERT_EQ(::truncate(log.c_str(), kLogLength), 0);
  int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // The same record the logger would write for 101, area WW and 7 bytes, placed by O_APPEND right
  // at kLogLength.
  std::string record = CrLf({TodayStamp() + "NBWW    7"});
  ASSERT_EQ(::write(fd, record.data(), record.size()), static_cast<ssize_t>(record.size()));
  ::close(fd);
  // The state left by a kill between the append and the checkpoint's update: 100 is done, and 101
  // was begun when the log was kLogLength long. The log is now longer by one record, which is the
  // evidence the restart needs.
  board.Folder().Write("data/stat/fbb-traffic.state",
                       "fbb-traffic checkpoint 1\nlast 100\nappending 101 at " + std::to_string(kLogLength) + "\n");

  // Started through RunChild because its ending also reports the peak memory checked below.
  testing::ChildRun run = testing::RunChild(
      testing::ProgramStart(testing::CompanionPath(), {"--once", "--conf", board.Conf(), "--programs", TRAFFIC_BIN_DIR},
                            board.Folder().Path()));
  ASSERT_TRUE(run.ending.exited);
  EXPECT_EQ(run.ending.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "stopped while logging message 101: it is in the log\n");
  // The checkpoint moves to 101 on the strength of the record found.
  EXPECT_EQ(Checkpoint(board), "fbb-traffic checkpoint 1\nlast 101\n");
  EXPECT_LT(run.ending.peakResidentKiB, kMostKiB);
}

}  // namespace
}  // namespace traffic
