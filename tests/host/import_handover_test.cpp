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

// The clocks as they stand, and a hand-over that remembers nothing.
HandOver HandOverNow(const std::string& importFile, std::string& problem) {
  SeenLock seen;
  return HandOverReply(importFile, kReply, ClocksNow(), seen, problem);
}

void SetLockDate(const TempBoard& board, time_t date) {
  timeval times[2] = {{date, 0}, {date, 0}};
  ASSERT_EQ(utimes(board.PathOf("mail.lck").c_str(), times), 0);
}

TEST(ImportHandOver, TheLockIsTheImportFilesNameWithLck) {
  EXPECT_EQ(ImportLockPath("/var/lib/ax25/fbb/mail/mail.in"), "/var/lib/ax25/fbb/mail/mail.lck");
  EXPECT_EQ(ImportLockPath("/srv/fbb.d/import"), "/srv/fbb.d/import.lck");
  EXPECT_EQ(ImportLockPath("mail.in"), "mail.lck");
}

TEST(ImportHandOver, WritesAnImportFileUnderTheLockAndRemovesIt) {
  TempBoard board;
  std::string problem;
  EXPECT_EQ(HandOverNow(board.PathOf("mail.in"), problem), HandOver::kDone) << problem;
  EXPECT_EQ(board.Read("mail.in"), kReply);
  EXPECT_EQ(board.List(), std::vector<std::string>{"mail.in"});
  // One the daemon has not done with yet may be deleted unread at the end
  // of its pass: the reply waits for the next.
  EXPECT_EQ(HandOverNow(board.PathOf("mail.in"), problem), HandOver::kNotYetRead);
  EXPECT_EQ(board.Read("mail.in"), kReply);
  EXPECT_EQ(board.List(), std::vector<std::string>{"mail.in"});
}

TEST(ImportHandOver, ALockHeldByAnotherMeansLaterUnlessItIsStale) {
  TempBoard board;
  board.Write("mail.lck", "");
  std::string problem;
  SeenLock seen;
  LockClocks now{time(nullptr), 1000};
  EXPECT_EQ(HandOverReply(board.PathOf("mail.in"), kReply, now, seen, problem), HandOver::kLockBusy);
  EXPECT_EQ(board.List(), std::vector<std::string>{"mail.lck"});
  // 300 s old is still the daemon's; older is left behind, and the daemon
  // itself would delete it.
  SetLockDate(board, now.date - 300);
  EXPECT_EQ(HandOverReply(board.PathOf("mail.in"), kReply, now, seen, problem), HandOver::kLockBusy);
  SetLockDate(board, now.date - 301);
  EXPECT_EQ(HandOverReply(board.PathOf("mail.in"), kReply, now, seen, problem), HandOver::kDone) << problem;
  EXPECT_EQ(board.Read("mail.in"), kReply);
  EXPECT_FALSE(board.Exists("mail.lck"));
}

TEST(ImportHandOver, ALockDatedInTheFutureIsStaleOnceSeenUnchangedFor300Seconds) {
  // The date was set back at boot: by it the lock is hours from being made.
  const struct {
    const char* name;
    time_t dateAhead;  // the lock's date after the system's
  } cases[] = {{"an hour ahead", 3600}, {"a year ahead", 366 * 86400}, {"just made", 0}};
  for (const auto& c : cases) {
    TempBoard board;
    board.Write("mail.lck", "");
    LockClocks now{time(nullptr), 5000};
    SetLockDate(board, now.date + c.dateAhead);
    std::string problem;
    SeenLock seen;
    EXPECT_EQ(HandOverReply(board.PathOf("mail.in"), kReply, now, seen, problem), HandOver::kLockBusy) << c.name;
    // The steady clock goes on while the date stays (or steps back again).
    now.steady += 299;
    now.date -= 7200;
    EXPECT_EQ(HandOverReply(board.PathOf("mail.in"), kReply, now, seen, problem), HandOver::kLockBusy) << c.name;
    now.steady += 1;
    EXPECT_EQ(HandOverReply(board.PathOf("mail.in"), kReply, now, seen, problem), HandOver::kDone) << c.name;
    EXPECT_EQ(board.Read("mail.in"), kReply) << c.name;
    EXPECT_FALSE(board.Exists("mail.lck")) << c.name;
  }
}

TEST(ImportHandOver, ALockThatChangesOrIsMadeAnewIsCountedFromWhenItWasSeenSo) {
  TempBoard board;
  board.Write("mail.lck", "");
  LockClocks now{time(nullptr), 0};
  SetLockDate(board, now.date + 3600);
  std::string problem;
  SeenLock seen;
  EXPECT_EQ(HandOverReply(board.PathOf("mail.in"), kReply, now, seen, problem), HandOver::kLockBusy);
  // The daemon released it and took it again: another file.
  ASSERT_EQ(unlink(board.PathOf("mail.lck").c_str()), 0);
  board.Write("other", "");  // so that the new lock cannot get the old one's inode
  board.Write("mail.lck", "");
  SetLockDate(board, now.date + 3600);
  now.steady = 250;
  EXPECT_EQ(HandOverReply(board.PathOf("mail.in"), kReply, now, seen, problem), HandOver::kLockBusy);
  now.steady = 400;
  EXPECT_EQ(HandOverReply(board.PathOf("mail.in"), kReply, now, seen, problem), HandOver::kLockBusy);
  // Written to (a new date): the count starts again.
  SetLockDate(board, now.date + 3601);
  now.steady = 549;
  EXPECT_EQ(HandOverReply(board.PathOf("mail.in"), kReply, now, seen, problem), HandOver::kLockBusy);
  now.steady = 700;
  EXPECT_EQ(HandOverReply(board.PathOf("mail.in"), kReply, now, seen, problem), HandOver::kLockBusy);
  now.steady = 1000;
  EXPECT_EQ(HandOverReply(board.PathOf("mail.in"), kReply, now, seen, problem), HandOver::kDone) << problem;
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
  EXPECT_EQ(HandOverNow(board.PathOf("mail.in"), problem), HandOver::kFailed);
  EXPECT_EQ(problem, board.PathOf("mail.in") + ": is no regular file (a FIFO, device or directory); refused");
  EXPECT_EQ(HandOverNow(board.PathOf("link.in"), problem), HandOver::kFailed);
  EXPECT_EQ(problem, board.PathOf("link.in") + ": is a symbolic link; refused");
  EXPECT_EQ(board.Read("elsewhere"), "");
  EXPECT_FALSE(board.Exists("mail.lck"));
  EXPECT_FALSE(board.Exists("link.lck"));
}

}  // namespace
}  // namespace traffic
