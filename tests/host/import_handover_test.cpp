#include "import_handover.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "board_fixture.h"

namespace traffic {
namespace {

using testing::TempBoard;

constexpr std::string_view kReply = "SP N0USR < STAT\r\nInfo from STAT\r\n\r\n/EX\r\n";

TEST(ImportHandOver, TheLockIsTheImportFilesNameWithLck) {
  EXPECT_EQ(ImportLockPath("/var/lib/ax25/fbb/mail/mail.in"), "/var/lib/ax25/fbb/mail/mail.lck");
  EXPECT_EQ(ImportLockPath("/srv/fbb.d/import"), "/srv/fbb.d/import.lck");
  EXPECT_EQ(ImportLockPath("mail.in"), "mail.lck");
}

TEST(ImportHandOver, WritesAnImportFileUnderTheLockAndRemovesIt) {
  TempBoard board;
  std::string problem;
  EXPECT_EQ(HandOverReply(board.PathOf("mail.in"), kReply, time(nullptr), problem), HandOver::kDone) << problem;
  EXPECT_EQ(board.Read("mail.in"), kReply);
  EXPECT_EQ(board.List(), std::vector<std::string>{"mail.in"});
  // One the daemon has not done with yet may be deleted unread at the end
  // of its pass: the reply waits for the next.
  EXPECT_EQ(HandOverReply(board.PathOf("mail.in"), kReply, time(nullptr), problem), HandOver::kNotYetRead);
  EXPECT_EQ(board.Read("mail.in"), kReply);
  EXPECT_EQ(board.List(), std::vector<std::string>{"mail.in"});
}

TEST(ImportHandOver, ALockHeldByAnotherMeansLaterUnlessItIsStale) {
  TempBoard board;
  board.Write("mail.lck", "");
  std::string problem;
  time_t now = time(nullptr);
  EXPECT_EQ(HandOverReply(board.PathOf("mail.in"), kReply, now, problem), HandOver::kLockBusy);
  EXPECT_EQ(board.List(), std::vector<std::string>{"mail.lck"});
  // 300 s old is still the daemon's; older is left behind, and the daemon
  // itself would delete it.
  timeval times[2] = {{now - 300, 0}, {now - 300, 0}};
  ASSERT_EQ(utimes(board.PathOf("mail.lck").c_str(), times), 0);
  EXPECT_EQ(HandOverReply(board.PathOf("mail.in"), kReply, now, problem), HandOver::kLockBusy);
  times[0].tv_sec = times[1].tv_sec = now - 301;
  ASSERT_EQ(utimes(board.PathOf("mail.lck").c_str(), times), 0);
  EXPECT_EQ(HandOverReply(board.PathOf("mail.in"), kReply, now, problem), HandOver::kDone) << problem;
  EXPECT_EQ(board.Read("mail.in"), kReply);
  EXPECT_FALSE(board.Exists("mail.lck"));
}

TEST(ImportHandOver, OnlyALockTheServiceMadeIsTakenBackAfterACrash) {
  TempBoard board;
  std::string problem;
  board.Write("mail.lck", "");  // the daemon's
  EXPECT_FALSE(RemoveOwnLeftLock(board.PathOf("mail.in")));
  EXPECT_TRUE(board.Exists("mail.lck"));
  board.Write("mail.lck", kLockMark);
  EXPECT_TRUE(RemoveOwnLeftLock(board.PathOf("mail.in")));
  EXPECT_FALSE(board.Exists("mail.lck"));
  EXPECT_FALSE(RemoveOwnLeftLock(board.PathOf("mail.in")));
}

TEST(ImportHandOver, AnImportFileThatIsNoFileIsRefusedAtOnce) {
  TempBoard board;
  ASSERT_EQ(mkfifo(board.PathOf("mail.in").c_str(), 0600), 0);
  board.Write("elsewhere", "");
  board.Symlink(board.PathOf("elsewhere"), "link.in");
  std::string problem;
  EXPECT_EQ(HandOverReply(board.PathOf("mail.in"), kReply, time(nullptr), problem), HandOver::kFailed);
  EXPECT_EQ(problem, board.PathOf("mail.in") + ": is no regular file (a FIFO, device or directory); refused");
  EXPECT_EQ(HandOverReply(board.PathOf("link.in"), kReply, time(nullptr), problem), HandOver::kFailed);
  EXPECT_EQ(problem, board.PathOf("link.in") + ": is a symbolic link; refused");
  EXPECT_EQ(board.Read("elsewhere"), "");
  EXPECT_FALSE(board.Exists("mail.lck"));
  EXPECT_FALSE(board.Exists("link.lck"));
}

}  // namespace
}  // namespace traffic
