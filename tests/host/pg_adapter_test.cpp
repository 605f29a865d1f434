// The PG adapter tallyman as the daemon runs it (as root, with the user's
// words as arguments, the last one ending in CR on a later call): it runs
// TALLYMAN.EXE in the statistics directory as that directory's owner, tells
// the sysop of a failure, and always takes the user back to the board.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include <gtest/gtest.h>

#include "host_fixture.h"

namespace traffic {
namespace {

using testing::ProcessResult;
using testing::ScratchBoard;

const std::string kLog =
    "Log file for BYTELOG for store total mess space on disk.\r\nLog init: 960501\r\nBYTELOG.log\r\n\r\n"
    "960502NBWW    120\r\n960503PBEU    4000\r\n";

// The daemon waits for the adapter: a run that takes seconds holds the board.
ProcessResult RunAdapter(const ScratchBoard& board, const std::vector<std::string>& words) {
  std::vector<std::string> args = {"FBBCONF=" + board.Conf(), TRAFFIC_PG_ADAPTER};
  args.insert(args.end(), words.begin(), words.end());
  testing::ChildStart start = testing::ProgramStart("/usr/bin/env", args, board.Folder().Path());
  start.limit = std::chrono::seconds(20);
  return testing::RunProcess(std::move(start));
}

// The statistics directory as the companion makes it, with a traffic log.
void MakeStatistics(const ScratchBoard& board) {
  board.Folder().Write("data/stat/BYTELOG.log", kLog);
  ASSERT_EQ(chmod(board.Stat().c_str(), 0750), 0);
}

TEST(PgAdapter, ShowsTallymansReportWithTheUsersWordsAndAlwaysReturnsToTheBoard) {
  ScratchBoard board;
  MakeStatistics(board);
  // TALLYMAN.EXE itself, in the statistics directory, with the words as the user meant them.
  ProcessResult direct =
      testing::RunProcess(TRAFFIC_BIN_DIR "/TALLYMAN.EXE", {"N0USR-0", "0", "0", "12", "9605"}, board.Stat());
  ASSERT_EQ(direct.exitCode, 0);
  ASSERT_NE(direct.out.find("Total byte for period is:4120 in 2 message."), std::string::npos) << direct.out;
  ASSERT_EQ(unlink((board.Stat() + "/PG.LOG").c_str()), 0);
  for (const char* last : {"9605", "9605\r"}) {
    ProcessResult shown = RunAdapter(board, {"N0USR-0", "0", "0", "12", last});
    EXPECT_EQ(shown.exitCode, 0);
    EXPECT_BYTES(direct.out, shown.out);
    EXPECT_EQ(shown.err, "");
  }
  // A failure of TALLYMAN.EXE goes to the sysop; the user is back on the board.
  ASSERT_EQ(unlink((board.Stat() + "/PG.LOG").c_str()), 0);
  board.Folder().MakeDirectory("data/stat/PG.LOG");
  ProcessResult failed = RunAdapter(board, {"N0USR-0", "0", "0", "12", "9605\r"});
  EXPECT_EQ(failed.exitCode, 0);
  // (The report's last line follows the usage log's.)
  const std::string report = direct.out.substr(0, direct.out.find("End of TALLYMAN"));
  EXPECT_BYTES(report + "Runtime error 5 at AppendUsageLine.\r\n", failed.out);
  EXPECT_EQ(failed.err, "tallyman: TALLYMAN.EXE ended with exit code 5\n");
}

// What the owner of the statistics directory puts there reaches nothing they
// could not reach themselves: a link to a file of root's, a FIFO as the log.
TEST(PgAdapter, RunsTallymanAsTheStatisticsDirectorysOwnerAndNothingHoldsIt) {
  ScratchBoard board;
  MakeStatistics(board);
  const bool root = geteuid() == 0;
  if (root) {
    for (const char* path : {"data", "data/stat", "data/stat/BYTELOG.log"}) {
      ASSERT_EQ(chown(board.Folder().PathOf(path).c_str(), 65534, 65534), 0) << path;
    }
  }
  if (root) {
    // Run by root for the owner 65534: root's file is not the owner's to
    // write, and the usage log cannot be opened.
    board.Folder().Write("roots", "root's own\n");
    ASSERT_EQ(chmod(board.Folder().PathOf("roots").c_str(), 0600), 0);
    board.Folder().Symlink(board.Folder().PathOf("roots"), "data/stat/PG.LOG");
    ProcessResult linked = RunAdapter(board, {"N0USR-0", "0", "0", "12", "9605\r"});
    EXPECT_EQ(linked.exitCode, 0);
    EXPECT_EQ(board.Folder().Read("roots"), "root's own\n");
    EXPECT_EQ(linked.err, "tallyman: TALLYMAN.EXE ended with exit code 5\n");
    ASSERT_EQ(unlink((board.Stat() + "/PG.LOG").c_str()), 0);
    ASSERT_EQ(RunAdapter(board, {"N0USR-0", "0", "0", "12", "9605\r"}).exitCode, 0);
    struct stat info {};
    ASSERT_EQ(lstat((board.Stat() + "/PG.LOG").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534U);
    EXPECT_EQ(info.st_gid, 65534U);
  }
  // A FIFO as the traffic log is a log that cannot be opened, at once.
  ASSERT_EQ(unlink((board.Stat() + "/BYTELOG.log").c_str()), 0);
  ASSERT_EQ(mkfifo((board.Stat() + "/BYTELOG.log").c_str(), 0600), 0);
  if (root) {
    ASSERT_EQ(chown((board.Stat() + "/BYTELOG.log").c_str(), 65534, 65534), 0);
  }
  auto started = std::chrono::steady_clock::now();
  ProcessResult fifo = RunAdapter(board, {"N0USR-0", "0", "0", "12", "9605\r"});
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_EQ(fifo.exitCode, 0);
  EXPECT_BYTES("cant find BYTELOG.LOG, halt now.\r\n", fifo.out);
}

// The way to the statistics directory is checked as sizesrv checks it;
// TALLYMAN.EXE does not run where someone else could change it.
TEST(PgAdapter, RefusesAStatisticsDirectoryOthersCouldChange) {
  const uid_t me = geteuid();
  const std::string users = me == 0 ? "root" : "root and user " + std::to_string(me);
  const struct {
    const char* path;
    mode_t mode;
    std::string told;  // after "tallyman: " and the path
  } cases[] = {
      {"data/stat", 0770, ": owner %u, mode 0770: its group or others may write to it; refused (chmod go-w)"},
      {"data", 0777,
       ": owner %u, mode 0777: users other than " + users +
           " may write to it; refused (chmod go-w, or chmod +t where others must create files in it)"},
  };
  for (const auto& c : cases) {
    ScratchBoard board;
    MakeStatistics(board);
    ASSERT_EQ(chmod(board.Folder().PathOf(c.path).c_str(), c.mode), 0);
    ProcessResult run = RunAdapter(board, {"N0USR-0", "0", "0", "12", "9605\r"});
    EXPECT_EQ(run.exitCode, 0) << c.path;
    EXPECT_EQ(run.out, "") << c.path;
    std::string told = c.told;
    told.replace(told.find("%u"), 2, std::to_string(me));
    EXPECT_EQ(run.err, "tallyman: " + board.Folder().PathOf(c.path) + told + "\n") << c.path;
    EXPECT_FALSE(board.Folder().Exists("data/stat/PG.LOG")) << c.path;
  }
  // Made, as the owner's, where the companion has not made it yet.
  ScratchBoard fresh;
  ProcessResult run = RunAdapter(fresh, {"N0USR-0", "0", "0", "12", "9605\r"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_BYTES("cant find BYTELOG.LOG, halt now.\r\n", run.out);
  struct stat info {};
  ASSERT_EQ(stat(fresh.Stat().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0750U);
}

// The files the board's own programs make in the statistics directory are
// its group's to read at most, whatever umask they are started with (the
// daemon's and cron's are 0022): the usage log the first PG run makes, and
// the traffic log the first message makes.
TEST(BoardFileModes, AFileMadeUnderAnOpenUmaskIsTheGroupsToReadAtMost) {
  const mode_t before = umask(022);
  ScratchBoard board;
  MakeStatistics(board);
  ASSERT_EQ(RunAdapter(board, {"N0USR-0", "0", "0", "12", "9605"}).exitCode, 0);
  board.WriteDirectory(100, "");
  ProcessResult first = testing::RunCompanionOnce(board);
  ASSERT_EQ(first.exitCode, 0) << first.err;
  ASSERT_EQ(unlink((board.Stat() + "/BYTELOG.log").c_str()), 0);
  board.WriteText(101, "first\r\n");
  board.WriteDirectory(101, testing::DirectoryRecordBytes(NativeDirectoryLayout(), 'B', 101, 0, "WW"));
  ProcessResult logged = testing::RunCompanionOnce(board);
  umask(before);
  ASSERT_EQ(logged.exitCode, 0) << logged.err;
  for (const char* name : {"PG.LOG", "BYTELOG.log"}) {
    struct stat info {};
    ASSERT_EQ(lstat((board.Stat() + "/" + name).c_str(), &info), 0) << name;
    EXPECT_EQ(info.st_mode & 07777, 0640U) << name;
  }
}

}  // namespace
}  // namespace traffic
