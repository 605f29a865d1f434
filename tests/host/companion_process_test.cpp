// fbb-traffic and sizesrv as whole processes on a scratch board, with the
// programs of this build.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "host_fixture.h"

namespace traffic {
namespace {

using testing::CrLf;
using testing::DirectoryRecordBytes;
using testing::ProcessResult;
using testing::RunCompanionOnce;
using testing::ScratchBoard;
using testing::TodayStamp;

// The layout this build reads. Records in the other layout are made just for the test that expects
// them to be refused.
const DirectoryLayout& kLayout = NativeDirectoryLayout();

// `size` is what the directory record claims. Many tests pass 0 and write a text file, since the
// logged size then comes from the file; the record's size shows up in the log where the text is
// gone.
std::string Record(char type, std::uint64_t number, std::int64_t size, std::string_view area) {
  return DirectoryRecordBytes(kLayout, type, number, size, area);
}

// lstat, so that a symbolic link would show its own mode and not its target's. The mask drops the
// file type and keeps the permission, set-id and sticky bits. A missing path gives 0, which
// matches none of the modes the tests expect.
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// A message whose first line is a 7PLUS header. The logger marks it with kind P in the first
// column, where plain text gets N.
const std::string kCodePart = " go_7+. 001 of 001 X.ZIP 0000420 1F2E (7PLUS v2.2) 4B1A\r\nabc\r\n";

// Three runs on one board: the first sets the starting point, the second catches up, the third
// meets a compacted directory. They share the checkpoint and the log on disk, so the order of the
// steps matters.
TEST(Companion, StartsAfterTheBoardsHistoryThenLogsEachNewMessageOnce) {
  ScratchBoard board;
  board.WriteText(101, "old\r\n");
  board.WriteDirectory(101, Record('B', 101, 5, "WW"));
  ProcessResult first = RunCompanionOnce(board);
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(first.err, "first start: the messages after number 101 are logged; the board's earlier messages are not\n");
  // No log file at all, not merely an empty one: the first start must not run the logger for
  // message 101.
  EXPECT_EQ(board.LogRecords(), "<missing>");
  EXPECT_EQ(ModeOf(board.Stat()), 0750U);
  for (const char* sub : {"/system", "/spool", "/outbox"}) EXPECT_EQ(ModeOf(board.Stat() + sub), 0700U) << sub;

  // Messages while the service was down, one slot not yet written.
  board.WriteText(102, kCodePart);
  board.WriteText(103, "private\r\n");
  board.WriteDirectory(
      103, Record('B', 101, 5, "WW") + Record('B', 102, 0, "EU.EURO") + Record('P', 103, 0, "") + Record(0, 0, 0, ""));
  ProcessResult second = RunCompanionOnce(board);
  ASSERT_EQ(second.exitCode, 0) << second.err;
  std::string today = TodayStamp();
  // A record is the date, the kind, the type, the area in six columns and the size. "EU.EURO" is
  // cut at its dot and gives "PBEU" and four blanks; the private message has no area, so six
  // blanks follow "NP". Its 9 is the length of "private\r\n", although the directory record says
  // 0.
  std::string expected = CrLf({today + "PBEU    " + std::to_string(kCodePart.size()), today + "NP      9"});
  EXPECT_BYTES(expected, board.LogRecords());
  EXPECT_EQ(second.err, "");
  // TRAFLOG.LOG is a symbolic link, and readlink returns the length of its target: 11 is the
  // length of "BYTELOG.log". For a regular file it would return -1.
  EXPECT_EQ(readlink(board.Folder().PathOf("data/stat/TRAFLOG.LOG").c_str(), std::array<char, 64>().data(), 64), 11);

  // Housekeeping compacted the directory: records moved, numbers stayed.
  // A message killed and purged meanwhile is logged from its record.
  board.WriteDirectory(104, Record('P', 103, 0, "") + Record('B', 102, 0, "EU") + Record('B', 104, 4321, "SWE.EU"));
  // Messages 102 and 103 now stand in other slots and must not be logged again, so a new message
  // has to be known by its number and not by its place. No text is written for 104, which leaves
  // the 4321 of its record as the size.
  ProcessResult third = RunCompanionOnce(board);
  ASSERT_EQ(third.exitCode, 0) << third.err;
  EXPECT_BYTES(expected + CrLf({today + "NBSWE   4321"}), board.LogRecords());
  // The last digit of the number picks the directory: message 104 belongs in mail4. A purged text
  // costs a note but not the record, and the run still ends with 0.
  EXPECT_EQ(third.err, "message 104: " + board.Folder().PathOf("mail/mail4/m_000104.mes") +
                           ": cannot open: No such file or directory; logged from its directory record (4321 "
                           "bytes, kind N)\n");
  // No working file may stay behind in the directory made for the logger once the runs are over.
  EXPECT_EQ(board.Folder().List("data/stat/system"), std::vector<std::string>{"DirMes.SYS"});
}

// Three states a kill can leave, all of which must end in the same log. In the first, "at -1" says
// there was no log, so the record found now is that of 101 and just 102 is added. In the second
// nothing was appended, so both are logged. In the third the checkpoint has already moved to 101.
TEST(Companion, AKillDuringAnAppendNeitherLosesNorRepeatsTheMessage) {
  std::string today = TodayStamp();
  std::string header =
      "Log file for BYTELOG for store total mess space on disk.\r\nLog init: " + today + "\r\nBYTELOG.log\r\n\r\n";
  const struct {
    const char* name;
    std::string logBefore;  // what the killed run left
    std::string checkpoint;
  } cases[] = {
      {"killed after the logger's append", header + CrLf({today + "NBWW    7"}),
       "fbb-traffic checkpoint 1\nlast 100\nappending 101 at -1\n"},
      {"killed before the logger ran", "", "fbb-traffic checkpoint 1\nlast 100\nappending 101 at -1\n"},
      {"killed after the checkpoint of the append", header + CrLf({today + "NBWW    7"}),
       "fbb-traffic checkpoint 1\nlast 101\n"},
  };
  for (const auto& c : cases) {
    ScratchBoard board;
    board.WriteText(101, "first\r\n");
    board.WriteText(102, "second\r\n");
    board.WriteDirectory(102, Record('B', 101, 0, "WW") + Record('B', 102, 0, "EU"));
    board.Folder().MakeDirectory("data/stat");
    // Set by hand because the service refuses a statistics directory that its group or others may
    // write to, and the test is not about that.
    ASSERT_EQ(chmod(board.Stat().c_str(), 0750), 0);
    // An empty text means that the file is not there at all, which is what the checkpoint's length
    // of -1 says.
    if (!c.logBefore.empty()) board.Folder().Write("data/stat/BYTELOG.log", c.logBefore);
    board.Folder().Write("data/stat/fbb-traffic.state", c.checkpoint);
    ProcessResult run = RunCompanionOnce(board);
    ASSERT_EQ(run.exitCode, 0) << c.name << ": " << run.err;
    // The sizes are the texts' lengths: "first\r\n" has 7 bytes and "second\r\n" 8.
    EXPECT_BYTES(CrLf({today + "NBWW    7", today + "NBEU    8"}), board.LogRecords()) << c.name;
    // The "appending" line has to be gone; if it stayed, the next start would take the append for
    // an unfinished one.
    EXPECT_EQ(board.Folder().Read("data/stat/fbb-traffic.state"), "fbb-traffic checkpoint 1\nlast 102\n");
  }
}

// A board with one logged message, and a way to hand sizesrv a request on it. The tests then run
// the service with --once, or in the background, to see what becomes of the request.
class CompanionRequests : public ::testing::Test {
 protected:
  // A board whose first message after the service's first start is logged.
  void SetUp() override {
    // This run comes first because a first start takes the messages already there as history. With
    // 101 in the directory from the beginning, it would never be logged and the reports would have
    // no log to draw on.
    board_.WriteDirectory(100, "");
    ProcessResult run = RunCompanionOnce(board_);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    board_.WriteText(101, "first\r\n");
    board_.WriteDirectory(101, Record('B', 101, 0, "WW"));
    run = RunCompanionOnce(board_);
    ASSERT_EQ(run.exitCode, 0) << run.err;
  }

  // The daemon's request file, handed to sizesrv as the daemon does.
  ProcessResult Request(std::string_view bytes, std::string_view name = "l_serv01.in") {
    // The file has to lie in the board's data directory, since sizesrv refuses a request from
    // elsewhere.
    board_.Folder().Write("data/" + std::string(name), bytes);
    return testing::RunSizesrv(board_, board_.Data() + "/" + std::string(name));
  }

  ScratchBoard board_;
};

// Follows one request all the way: request file, spool, service, import file. After the first half
// it must be in the spool and nowhere else, after the second in the import file and nowhere else.
TEST_F(CompanionRequests, SizesrvOnlySpoolsTheRequestAndTheServiceAnswersFromTheServer) {
  auto started = std::chrono::steady_clock::now();
  ProcessResult spooled = Request("SP STAT < N0USR\n" + TodayStamp() + "\nPlease.\r\n\n/EX\n");
  double took = Seconds(started);
  ASSERT_EQ(spooled.exitCode, 0) << spooled.err;
  EXPECT_EQ(spooled.out + spooled.err, "");
  // sizesrv copies the request and leaves the tally to the service, so its time must not grow with
  // the work of answering.
  EXPECT_LT(took, 0.5);
  EXPECT_FALSE(board_.Folder().Exists("data/l_serv01.in"));
  std::vector<std::string> spool = board_.Folder().List("data/stat/spool");
  ASSERT_EQ(spool.size(), 1U);
  // The mode lets nobody but the owner read the request or alter it before the service takes it
  // up.
  EXPECT_EQ(ModeOf(board_.Stat() + "/spool/" + spool[0]), 0600U);

  ProcessResult answered = RunCompanionOnce(board_);
  ASSERT_EQ(answered.exitCode, 0) << answered.err;
  std::string import = board_.Folder().Read("mail/mail.in");
  // 49 bytes are the address line of 17, its CR and LF included, and the 32 of the title. Sender
  // and server have changed places: "SP STAT < N0USR" is answered with "SP N0USR < STAT".
  EXPECT_EQ(import.substr(0, 49), "SP N0USR < STAT\r\nInfo/statistic report from STAT.");
  // The last 7 bytes: the end of the text, then the /EX line that closes a message for the
  // daemon's import.
  EXPECT_EQ(import.substr(import.size() - 7), "\r\n/EX\r\n");
  EXPECT_EQ(answered.err, "reply \"SP N0USR < STAT\" handed to " + board_.Import() + "\n");
  // The exact list also proves that neither the lock file nor a half-written import file is left
  // beside mail.in.
  EXPECT_EQ(board_.Folder().List("mail"),
            (std::vector<std::string>{"mail.in", "mail0", "mail1", "mail2", "mail3", "mail4", "mail5", "mail6", "mail7",
                                      "mail8", "mail9"}));
  for (const char* gone : {"data/stat/SERVER.IN", "data/stat/STAT.MSG"}) EXPECT_FALSE(board_.Folder().Exists(gone));
  EXPECT_TRUE(board_.Folder().List("data/stat/spool").empty());
  EXPECT_TRUE(board_.Folder().List("data/stat/outbox").empty());
}

// Answering a server could set two programs writing to each other, so a reply goes to call signs
// alone. STAT1 holds a digit and passes; REQDIR and LONGCALL have none and do not. The control
// byte is shown as the text "\x01" in the note, not as the raw byte.
TEST_F(CompanionRequests, NoReplyToAServerOrToWhatIsNoCallSign) {
  const struct {
    std::string header;
    std::string note;
  } cases[] = {
      {"SP STAT < REQDIR", "the sender \"REQDIR\" is no call sign"},
      {"SP STAT < STAT1", ""},
      {"SP STAT < N0US\x01", "the sender \"N0US\\x01\" holds a control byte"},
      {"SP STAT < LONGCALL", "the sender \"LONGCALL\" is no call sign"},
      {"SP STAT", "the sender \"\" is no call sign"},
  };
  // The cases share one board on purpose: the reply to STAT1 stays in mail.in, where the end of
  // the test can see that no other reply joined it.
  for (const auto& c : cases) {
    ASSERT_EQ(Request(c.header + "\n9605\n/EX\n").exitCode, 0);
    ProcessResult run = RunCompanionOnce(board_);
    // A request that cannot be answered is no failure of the service, so the run still ends with
    // 0.
    ASSERT_EQ(run.exitCode, 0) << run.err;
    if (c.note.empty()) {
      EXPECT_EQ(run.err.substr(0, 21), "reply \"SP STAT1 < STA") << run.err;
      continue;
    }
    EXPECT_NE(run.err.find(" not answered: " + c.note + "\n"), std::string::npos) << run.err;
    // A refused request is taken out of the spool; if it stayed, each later round would refuse it
    // again with the same note.
    EXPECT_TRUE(board_.Folder().List("data/stat/spool").empty());
  }
  // Only the call sign was answered.
  std::string import = board_.Folder().Read("mail/mail.in");
  EXPECT_EQ(import.find("SP STAT1 < STAT\r\n"), 0U);
  // The search starts at 3 to get past the "SP " at the very beginning; any further hit would be a
  // second message.
  EXPECT_EQ(import.find("SP ", 3), std::string::npos);
}

TEST_F(CompanionRequests, AHeldImportLockKeepsTheReplyUntilItIsReleased) {
  // The lock is the existence of the file; its content does not matter, so an empty one holds it.
  board_.Folder().Write("mail/mail.lck", "");
  ASSERT_EQ(Request("SP STAT < N0USR\n9605\n/EX\n").exitCode, 0);
  ProcessResult held = RunCompanionOnce(board_);
  ASSERT_EQ(held.exitCode, 0) << held.err;
  EXPECT_FALSE(board_.Folder().Exists("mail/mail.in"));
  // The reply is already worked out and kept on disk here, so it outlives the end of this run and
  // the next one can hand it over.
  EXPECT_EQ(board_.Folder().List("data/stat/outbox").size(), 1U);
  EXPECT_NE(held.err.find("mail.lck is held by another program; the reply waits until it is released"),
            std::string::npos)
      << held.err;
  // Stands for the other program letting go of the lock.
  unlink(board_.Folder().PathOf("mail/mail.lck").c_str());
  ProcessResult released = RunCompanionOnce(board_);
  ASSERT_EQ(released.exitCode, 0) << released.err;
  EXPECT_EQ(board_.Folder().Read("mail/mail.in").substr(0, 17), "SP N0USR < STAT\r\n");
  // The service takes the same lock while it writes mail.in, and has to give it back or the daemon
  // would be shut out.
  EXPECT_FALSE(board_.Folder().Exists("mail/mail.lck"));

  // The import file the daemon has not read yet: the next replies wait
  // until it is gone, then go in together.
  std::string first = board_.Folder().Read("mail/mail.in");
  ASSERT_EQ(Request("SP STAT < N1USR\n9605\n/EX\n", "l_serv02.in").exitCode, 0);
  ASSERT_EQ(Request("SP STAT < N2USR\n9605\n/EX\n", "l_serv03.in").exitCode, 0);
  ProcessResult unread = RunCompanionOnce(board_);
  // Compared with the copy taken before the two requests: not a byte may be added to a file the
  // daemon may be about to read.
  EXPECT_EQ(board_.Folder().Read("mail/mail.in"), first);
  EXPECT_NE(unread.err.find("mail.in holds messages the daemon has not imported yet; the reply waits until it is gone"),
            std::string::npos)
      << unread.err;
  // Removing the file stands for the daemon having imported it.
  unlink(board_.Import().c_str());
  ProcessResult together = RunCompanionOnce(board_);
  // One note for the whole batch, with the replies in the order in which their requests came in.
  EXPECT_EQ(together.err, "replies \"SP N1USR < STAT\", \"SP N2USR < STAT\" handed to " + board_.Import() + "\n");
  std::string both = board_.Folder().Read("mail/mail.in");
  EXPECT_EQ(both.substr(0, 17), "SP N1USR < STAT\r\n");
  // The second address line follows the first message's /EX directly. A gap or a missing /EX would
  // make the daemon read the two messages as something else.
  EXPECT_NE(both.find("\r\n/EX\r\nSP N2USR < STAT\r\n"), std::string::npos);
}

TEST_F(CompanionRequests, WhatIsNoFileOrNotTheServicesOwnIsRefusedAndNothingHangs) {
  // A FIFO in place of the traffic log: no record, no wait, the sysop told.
  unlink(board_.Folder().PathOf("data/stat/BYTELOG.log").c_str());
  // Opening a FIFO without a reader for writing blocks, so a service that did not look at the
  // file's type first would hang here.
  ASSERT_EQ(mkfifo(board_.Folder().PathOf("data/stat/BYTELOG.log").c_str(), 0600), 0);
  board_.WriteText(102, "second\r\n");
  board_.WriteDirectory(102, Record('B', 101, 0, "WW") + Record('B', 102, 0, "WW"));
  ProcessResult fifo = RunCompanionOnce(board_);
  // A wrong log file ends the round's logging but not the service: the sysop can put it right
  // while the service runs. The open directory below is worse and ends it with 1.
  EXPECT_EQ(fifo.exitCode, 0);
  EXPECT_EQ(fifo.err, board_.Stat() +
                          "/BYTELOG.log: is no regular file (a symbolic link, FIFO or device); nothing is logged until "
                          "it is one\n");
  // A statistics directory that others may write is nobody's to trust.
  ASSERT_EQ(chmod(board_.Stat().c_str(), 0777), 0);
  ProcessResult open = RunCompanionOnce(board_);
  EXPECT_EQ(open.exitCode, 1);
  EXPECT_EQ(open.err, "fbb-traffic: " + board_.Stat() + ": owner " + std::to_string(getuid()) +
                          ", mode 0777: its group or others may write to it; refused (chmod go-w)\n");
  // sizesrv does not spool into it either.
  ProcessResult spool = Request("SP STAT < N0USR\n9605\n/EX\n");
  // The statistics directory is put right again, so that the refusal that follows can come from
  // the spool's own mode alone.
  ASSERT_EQ(chmod(board_.Stat().c_str(), 0750), 0);
  ASSERT_EQ(chmod((board_.Stat() + "/spool").c_str(), 0777), 0);
  spool = Request("SP STAT < N0USR\n9605\n/EX\n");
  EXPECT_EQ(spool.exitCode, 1);
  EXPECT_EQ(spool.err, "sizesrv: " + board_.Stat() + "/spool: owner " + std::to_string(getuid()) +
                           ", mode 0777: its group or others may write to it; refused (chmod go-w)\n");
  // A refused request stays where the daemon put it, so nothing is lost when the mode is
  // corrected.
  EXPECT_TRUE(board_.Folder().Exists("data/l_serv01.in"));
}

TEST(Companion, RefusesTheMessageDirectoryOfADaemonOfAnotherBuild) {
  // Whichever of the two layouts this build does not use, so the test holds on 32-bit and 64-bit
  // builds alike.
  const DirectoryLayout& other = kLayout.recordSize == kLayout64.recordSize ? kLayout32 : kLayout64;
  ScratchBoard board;
  // Three records, so that the file's length does not divide by this build's record size. That
  // remainder is what gives the foreign layout away; with a length that fitted both, the message
  // expected below could not arise.
  board.Folder().Write("data/dirmes.sys", DirectoryRecordBytes(other, 'B', 100, 0, "") +
                                              DirectoryRecordBytes(other, 'B', 101, 5, "WW") +
                                              DirectoryRecordBytes(other, 'B', 102, 5, "WW"));
  ProcessResult run = RunCompanionOnce(board);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, board.Data() + "/dirmes.sys: " + std::to_string(3 * other.recordSize) +
                         " bytes, no whole number of " + std::to_string(kLayout.recordSize) +
                         "-byte records: written by a daemon of another build (" + std::to_string(other.recordSize) +
                         "-byte records?), which this fbb-traffic cannot read; nothing is logged\n");
  // Numbers read through the wrong layout would mean nothing, so no checkpoint may be made from
  // them.
  EXPECT_FALSE(board.Folder().Exists("data/stat/fbb-traffic.state"));
}

TEST(Companion, LogsAMessagePastTheFirstGibibyteOfTheMessageDirectory) {
  // Slots not yet written (a hole) up to beyond 1 GiB, then a message.
  ScratchBoard board;
  board.WriteDirectory(100, "");
  ASSERT_EQ(RunCompanionOnce(board).exitCode, 0);
  std::string path = board.Data() + "/dirmes.sys";
  // The division drops less than one record, and the ten more slots make up for it, so that slot's
  // offset is past 2^30 bytes whatever the record size is.
  std::size_t slots = (std::size_t{1} << 30) / kLayout.recordSize + 10;
  // truncate makes the file longer with a hole, which reads as zeros and takes hardly any disk
  // space. The service sees it as slots with number 0 and has to go on past them instead of
  // stopping at the first.
  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(slots * kLayout.recordSize)), 0);
  std::string record = Record('B', 101, 0, "WW");
  std::string header = Record('B', 101, 0, "");
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_EQ(pwrite(fd, record.data(), record.size(), static_cast<off_t>(slots * kLayout.recordSize)),
            static_cast<ssize_t>(record.size()));
  // The record at offset 0 is rewritten too, with number 101, to agree with the message now
  // standing behind the hole.
  ASSERT_EQ(pwrite(fd, header.data(), header.size(), 0), static_cast<ssize_t>(header.size()));
  close(fd);
  board.WriteText(101, "beyond\r\n");
  ProcessResult run = RunCompanionOnce(board);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_BYTES(CrLf({TodayStamp() + "NBWW    8"}), board.LogRecords());
}

// "programs" is relative to the directory the service is started in. The logger runs in the
// statistics directory, where that name leads nowhere, so the service has to settle the path
// before it changes directory for the logger.
TEST(Companion, FindsTheProgramsByARelativeDirectoryThoughTheyStartInTheStatisticsDirectory) {
  ScratchBoard board;
  board.WriteDirectory(100, "");
  ASSERT_EQ(RunCompanionOnce(board).exitCode, 0);
  board.Folder().Symlink(TRAFFIC_BIN_DIR, "programs");
  board.WriteText(101, "first\r\n");
  board.WriteDirectory(101, Record('B', 101, 0, "WW"));
  ProcessResult run = RunCompanionOnce(board, "programs");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_BYTES(CrLf({TodayStamp() + "NBWW    7"}), board.LogRecords());
}

TEST(Companion, TellsWhichKeyOfTheConfigurationIsMissing) {
  ScratchBoard board;
  // The messages line is left out while data and import are there, so the complaint has to be
  // about that key.
  board.Folder().Write("conf/fbb.conf", "data = " + board.Data() + "\nimport = " + board.Import() + "\n");
  ProcessResult run = RunCompanionOnce(board);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err, "fbb-traffic: " + board.Conf() +
                         ": no \"messages\" (the directory of the message files) line; add it with the board's real "
                         "path\n");
  // Both --version and --help print to standard output and end with 0, and neither needs --conf.
  ProcessResult version = testing::RunProcess(testing::CompanionPath(), {"--version"}, board.Folder().Path());
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "fbb-traffic " TRAFFIC_VERSION "\n");
  ProcessResult help = testing::RunProcess(testing::CompanionPath(), {"--help"}, board.Folder().Path());
  EXPECT_EQ(help.exitCode, 0);
  // 58 is the length of the text compared, so whatever follows it in the help is free to change.
  EXPECT_EQ(help.out.substr(0, 58), "Usage: fbb-traffic [--once] [--conf FILE] [--programs DIR]");
}

// A service started in the background; stopped by SIGTERM when it goes.
class RunningCompanion {
 public:
  // Returns as soon as the process is forked, long before the service is ready. A test has to wait
  // for a sign of it, such as its state file, before it changes the board or sends a signal.
  RunningCompanion(const ScratchBoard& board, const std::string& programs) {
    std::string err = board.Folder().PathOf("companion.err");
    pid_ = fork();
    if (pid_ == 0) {
      // Its messages go to a file, where each line starts with a date; the tests strip that before
      // they compare.
      int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      dup2(fd, 2);
      std::string program = testing::CompanionPath();
      std::string conf = board.Conf();
      execl(program.c_str(), program.c_str(), "--conf", conf.c_str(), "--programs", programs.c_str(), nullptr);
      // Reached only when execl fails. _exit, because a plain exit would run the test program's
      // own exit handlers and flush its buffers a second time from the child. 127 is what shells
      // give for a command they cannot run.
      _exit(127);
    }
  }
  void Signal(int signal) const { kill(pid_, signal); }
  // Its exit code once it ends by itself within `seconds`; -1 otherwise.
  int Exit(int seconds) {
    int status = 0;
    // Twenty looks a second, 50 ms apart: Exit(20) looks 400 times. WNOHANG keeps waitpid from
    // blocking past that limit.
    for (int i = 0; i < seconds * 20; ++i) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        // The child is reaped and its number may go to another process, so the destructor must not
        // signal it any more.
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      usleep(50000);
    }
    // Still running: pid_ stays set, and the destructor will stop the process.
    return -1;
  }
  // SIGKILL, as a crash would stop it; the programs it started go on.
  void Kill() {
    // SIGKILL cannot be caught, so the service gets no chance to tidy up its checkpoint or
    // temporary files.
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  // Asks with SIGTERM and allows 200 looks 50 ms apart, about ten seconds, before it uses force. A
  // failed test thus leaves no service running on a board that is about to be removed.
  ~RunningCompanion() {
    if (pid_ < 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 200 && waitpid(pid_, &status, WNOHANG) == 0; ++i) usleep(50000);
    // If the loop above has reaped the child, this call finds none and returns -1. It returns 0
    // just for a child still running, so SIGKILL cannot hit a number that is no longer ours.
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
  }
  // A copy would own the same process, and both destructors would try to stop and reap it.
  RunningCompanion(const RunningCompanion&) = delete;
  RunningCompanion& operator=(const RunningCompanion&) = delete;

 private:
  // Negative once the child has been reaped, and also when fork failed; the destructor then has
  // nothing to do.
  pid_t pid_ = -1;
};

// A logger that takes its time: it marks that it runs, waits, then logs.
std::string SlowPrograms(const ScratchBoard& board) {
  std::string slow = board.Folder().PathOf("slow");
  // The marker file tells the test that the logger has started but not yet written. exec then puts
  // the real logger in the shell's place, with the same process number and arguments.
  board.Folder().Write("slow/BYTELOG.EXE",
                       "#!/bin/sh\n: > " + slow + "/running\nsleep 2\nexec " TRAFFIC_BIN_DIR "/BYTELOG.EXE \"$@\"\n");
  // EXPECT and not ASSERT, since ASSERT returns from the function without a value and cannot be
  // used in one that returns a string.
  EXPECT_EQ(chmod((slow + "/BYTELOG.EXE").c_str(), 0755), 0);
  // The real SIZESRV.EXE stands beside it, so the directory is complete and just the logger is
  // slow.
  EXPECT_EQ(symlink(TRAFFIC_BIN_DIR "/SIZESRV.EXE", (slow + "/SIZESRV.EXE").c_str()), 0);
  return slow;
}

bool AwaitFile(const ScratchBoard& board, const std::string& name) {
  // At most 100 waits of 50 ms, five seconds in all. The look after the loop decides, so a file
  // that turns up during the last wait still counts.
  for (int i = 0; i < 100 && !board.Folder().Exists(name); ++i) usleep(50000);
  return board.Folder().Exists(name);
}

TEST(Companion, AServiceStartedAfterACrashWaitsForTheLoggerItLeftRunning) {
  ScratchBoard board;
  board.WriteDirectory(100, "");
  ASSERT_EQ(RunCompanionOnce(board).exitCode, 0);
  board.WriteText(101, "first\r\n");
  board.WriteDirectory(101, Record('B', 101, 0, "WW"));
  std::string slow = SlowPrograms(board);
  {
    RunningCompanion service(board, slow);
    ASSERT_TRUE(AwaitFile(board, "slow/running"));
    // The marker is there, so the logger is in its two seconds of sleep: the checkpoint says that
    // 101 is being appended, and the record is not written yet. The logger survives the kill and
    // appends the record on its own.
    service.Kill();
  }
  // A temporary file the killed service was writing.
  board.Folder().Write("data/stat/.tmp.AbC123", "fbb-traffic checkpoint 1\n");
  ProcessResult after = RunCompanionOnce(board);
  ASSERT_EQ(after.exitCode, 0) << after.err;
  // The first line shows the new run waiting for the orphaned logger; had it looked at the log at
  // once, it would have found no record and logged 101 again. The second shows the open append
  // settled from the log.
  EXPECT_EQ(after.err,
            "waiting for another fbb-traffic, or a program it started, to end\n"
            "stopped while logging message 101: it is in the log\n");
  EXPECT_BYTES(CrLf({TodayStamp() + "NBWW    7"}), board.LogRecords());
  // A file left half-written by a killed service is cleared away by the next start.
  EXPECT_FALSE(board.Folder().Exists("data/stat/.tmp.AbC123"));
}

// What someone who may write the data directory does to a running service:
// the statistics directory moved away, and a link or a directory of their
// own put in its place. The service stops at its next round, before it
// writes anything, and tells the sysop why.
TEST(CompanionTrust, AStatisticsDirectoryMovedOrOpenedToOthersEndsTheService) {
  // The texts hold marks that are filled in below, because the paths and user numbers are known
  // only once the board exists: %s the statistics directory, %d the data directory, %u the user,
  // %w the users who may write.
  const struct {
    const char* name;
    const char* shown;  // what the sysop is told, after "fbb-traffic: "; "%s" the statistics directory
  } cases[] = {
      {"link",
       "%s: is no longer the directory that fbb-traffic opened when it started (moved, replaced or "
       "removed while it ran); refused"},
      {"directory",
       "%s: is no longer the directory that fbb-traffic opened when it started (moved, replaced or "
       "removed while it ran); refused"},
      {"loose data",
       "%d: owner %u, mode 0777: users other than %w may write to it; refused (chmod go-w, or "
       "chmod +t where others must create files in it)"},
  };
  // Run as root, the service has one permitted owner and its messages name root alone; otherwise
  // they name root and its own user.
  std::string users = geteuid() == 0 ? "root" : "root and user " + std::to_string(geteuid());
  for (const auto& c : cases) {
    ScratchBoard board;
    board.WriteDirectory(100, "");
    RunningCompanion service(board, TRAFFIC_BIN_DIR);
    // The state file shows that the first start is over, so the service has opened its directory
    // before the test moves it.
    ASSERT_TRUE(AwaitFile(board, "data/stat/fbb-traffic.state")) << c.name;
    std::string name = c.name;
    std::string elsewhere = board.Folder().PathOf("elsewhere");
    board.Folder().MakeDirectory("elsewhere");
    if (name == "loose data") {
      ASSERT_EQ(chmod(board.Data().c_str(), 0777), 0);
    } else {
      // A rename does not disturb a directory that is already open: the service still holds the
      // old one, while the path now leads elsewhere. It has to compare the two to notice.
      ASSERT_EQ(rename(board.Stat().c_str(), (board.Data() + "/moved").c_str()), 0);
      if (name == "link") {
        ASSERT_EQ(symlink(elsewhere.c_str(), board.Stat().c_str()), 0);
      } else {
        board.Folder().MakeDirectory("data/stat");
        // A mode the service accepts, so that the replacement can be told by its identity alone
        // and not by its permissions.
        ASSERT_EQ(chmod(board.Stat().c_str(), 0750), 0);
      }
    }
    board.WriteText(101, "first\r\n");
    board.WriteDirectory(101, Record('B', 101, 0, "WW"));
    // SIGHUP starts a round at once, so the test need not wait for the next one to come by itself.
    service.Signal(SIGHUP);
    EXPECT_EQ(service.Exit(20), 1) << c.name;
    std::string shown = c.shown;
    for (auto [mark, value] :
         {std::pair{std::string("%s"), board.Stat()}, std::pair{std::string("%d"), board.Data()},
          std::pair{std::string("%u"), std::to_string(geteuid())}, std::pair{std::string("%w"), users}}) {
      // Each search starts from the front again, until no mark is left, so a value must not
      // contain its own mark or the loop would not end.
      for (std::size_t at = shown.find(mark); at != std::string::npos; at = shown.find(mark)) {
        shown.replace(at, 2, value);
      }
    }
    std::string err = testing::WithoutLineDates(board.Folder().Read("companion.err"));
    // The next check looks back from size() - 2, which would wrap round to a huge number on a
    // shorter text.
    ASSERT_GE(err.size(), 2U);
    // Takes the last line: the search starts before the final line end and finds the one that
    // closes the line above. In "a\nb\n" it starts at 2, finds 1 and yields "b\n". With a single
    // line nothing is found, npos + 1 is 0 and the whole text is compared.
    EXPECT_EQ(err.substr(err.rfind('\n', err.size() - 2) + 1), "fbb-traffic: " + shown + "\n") << c.name;
    // Nothing was written outside the directory the service opened, nor
    // anything in it after the change.
    EXPECT_TRUE(board.Folder().List("elsewhere").empty()) << c.name;
    // After a rename the directory the service had opened is found under data/moved; with just the
    // mode changed it is still in its place.
    std::string opened = name == "loose data" ? "data/stat" : "data/moved";
    EXPECT_FALSE(board.Folder().Exists(opened + "/BYTELOG.log")) << c.name;
    if (name == "directory") {
      // The replacement stands at the very path the service was told to use, and must stay empty
      // all the same.
      EXPECT_TRUE(board.Folder().List("data/stat").empty());
    }
  }
}

// sizesrv, often run as root by the daemon, writes into the spool only along
// a way that nobody but root and the service's user can change.
TEST(CompanionTrust, SizesrvSpoolsOnlyAlongAWayNobodyElseCanChange) {
  std::string users = geteuid() == 0 ? "root" : "root and user " + std::to_string(geteuid());
  // The sticky bit keeps users from removing each other's files but not from creating new ones, so
  // a sticky data directory is refused as well, with a wording of its own.
  const struct {
    const char* name;
    const char* link;   // made a link to elsewhere/ (which holds a spool), or empty
    std::string shown;  // after the board's path
  } cases[] = {
      {"loose data", "",
       "/data: owner " + std::to_string(geteuid()) + ", mode 0777: users other than " + users +
           " may write to it; refused (chmod go-w, or chmod +t where others must create files in "
           "it)"},
      {"sticky data", "",
       "/data: owner " + std::to_string(geteuid()) + ", mode 1777: users other than " + users +
           " may create files in it, sticky or not, and it holds the board's own files; refused "
           "(chmod go-w)"},
      {"statistics directory a link", "data/stat", "/data/stat: is no directory (a symbolic link or a file); refused"},
      {"spool a link", "data/stat/spool", "/data/stat/spool: is no directory (a symbolic link or a file); refused"},
  };
  for (const auto& c : cases) {
    ScratchBoard board;
    board.WriteDirectory(100, "");
    // This run creates the statistics directory and its spool with proper modes; the case then
    // spoils one thing.
    ASSERT_EQ(RunCompanionOnce(board).exitCode, 0);
    // When data/stat becomes a link to elsewhere/, a program that followed it would find a spool
    // there and write into it. Without this directory it would fail for want of a spool, and the
    // test would prove nothing.
    board.Folder().MakeDirectory("elsewhere/spool");
    std::string link = c.link;
    if (link.empty()) {
      ASSERT_EQ(chmod(board.Data().c_str(), std::string(c.name) == "sticky data" ? 01777 : 0777), 0);
    } else {
      std::string path = board.Folder().PathOf(link);
      // The real directory is moved aside, not removed, to free the name for the link.
      ASSERT_EQ(rename(path.c_str(), (path + ".moved").c_str()), 0);
      ASSERT_EQ(symlink(board.Folder().PathOf("elsewhere").c_str(), path.c_str()), 0);
    }
    board.Folder().Write("data/l_serv01.in", "SP STAT < N0USR\n9605\n/EX\n");
    ProcessResult spool = testing::RunSizesrv(board, board.Data() + "/l_serv01.in");
    EXPECT_EQ(spool.exitCode, 1) << c.name;
    EXPECT_EQ(spool.err, "sizesrv: " + board.Folder().Path() + c.shown + "\n") << c.name;
    // The request must still be there, as it was not spooled and would otherwise be lost.
    EXPECT_TRUE(board.Folder().Exists("data/l_serv01.in")) << c.name;
    EXPECT_TRUE(board.Folder().List("elsewhere/spool").empty()) << c.name;
  }
}

// Every other path the service takes from its configuration or command
// line: the messages directory and the import file's directory are held to
// the data directory's rule, the configuration and the programs (with their
// directory) to the same owners, none of them writable by others.
TEST(CompanionTrust, EveryPathTheServiceUsesIsCheckedAsTheDataDirectory) {
  const uid_t me = geteuid();
  const std::string users = me == 0 ? "root" : "root and user " + std::to_string(me);
  // Two wordings for two faults: this one for a path that others may write to with no sticky bit,
  // the next one for a directory that is sticky but holds the board's own files.
  const std::string loose = ": users other than " + users +
                            " may write to it; refused (chmod go-w, or chmod +t where others must create files in it)";
  const std::string shared = ": users other than " + users +
                             " may create files in it, sticky or not, and it holds the board's own files; refused "
                             "(chmod go-w)";
  const struct {
    const char* name;
    const char* path;  // in the board's folder; "programs" is a copy of this build's programs
    mode_t mode;
    uid_t owner;  // changed only as root
    // 1 where the data, messages or import directory is refused, 2 where the configuration, the
    // programs or the directory of either is.
    int exitCode;
    std::string told;  // after "fbb-traffic: " and the path; "%c" the configuration
  } cases[] = {
      {"data sticky", "data", 01777, 0, 1, ": owner %u, mode 1777" + shared},
      {"messages loose", "mail", 0777, 0, 1,
       ": owner %u, mode 0777" + loose + " (the messages directory, \"messages\" in %c)"},
      {"messages sticky", "mail", 01777, 0, 1,
       ": owner %u, mode 1777" + shared + " (the messages directory, \"messages\" in %c)"},
      {"messages of another", "mail", 0755, 65534, 1,
       ": owner 65534, mode 0755: it belongs to a user other than " + users +
           ", who could change what it holds; refused (the messages directory, \"messages\" in %c)"},
      {"import directory below loose", "mail/in", 0770, 0, 1,
       ": owner %u, mode 0770" + loose + " (the import file's directory, \"import\" in %c)"},
      {"configuration writable", "conf/fbb.conf", 0664, 0, 2,
       ": owner %u, mode 0664: users other than " + users + " may write to it; refused (chmod go-w)"},
      {"configuration's directory loose", "conf", 0777, 0, 2, ": owner %u, mode 0777" + loose},
      {"programs' directory sticky", "programs", 01777, 0, 2,
       ": owner %u, mode 1777" + shared + " (the programs' directory); fbb-traffic cannot go on without it"},
      {"a program writable", "programs/BYTELOG.EXE", 0775, 0, 2,
       ": owner %u, mode 0775: users other than " + users +
           " may write to it; refused (chmod go-w); fbb-traffic cannot go on without it"},
  };
  for (const auto& c : cases) {
    // Giving a file to another user takes root, so this case is left out for anybody else.
    if (c.owner != 0 && me != 0) continue;
    ScratchBoard board;
    board.WriteDirectory(100, "");
    // The import file gets a directory of its own below mail, so that its mode can be wrong while
    // that of the messages directory is right.
    board.Folder().MakeDirectory("mail/in");
    board.Folder().Write("conf/fbb.conf", "data = " + board.Data() + "\nmessages = " + board.Folder().PathOf("mail") +
                                              "\nimport = " + board.Folder().PathOf("mail/in/mail.in") + "\n");
    board.Folder().MakeDirectory("programs");
    for (const char* program : {"BYTELOG.EXE", "SIZESRV.EXE"}) {
      // The programs are copied, not linked: chmod follows a symbolic link and would change the
      // mode of the build's own files.
      std::ifstream built(std::string(TRAFFIC_BIN_DIR "/") + program, std::ios::binary);
      board.Folder().Write(std::string("programs/") + program,
                           std::string(std::istreambuf_iterator<char>(built), std::istreambuf_iterator<char>()));
      ASSERT_EQ(chmod(board.Folder().PathOf(std::string("programs/") + program).c_str(), 0755), 0);
    }
    std::string path = board.Folder().PathOf(c.path);
    // The one fault is made last, when everything else is in place, so that the refusal can have
    // no other cause.
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0) << c.name;
    if (c.owner != 0) {
      ASSERT_EQ(chown(path.c_str(), c.owner, c.owner), 0) << c.name;
    }
    ProcessResult run = RunCompanionOnce(board, board.Folder().PathOf("programs"));
    EXPECT_EQ(run.exitCode, c.exitCode) << c.name;
    std::string told = c.told;
    for (auto [mark, value] :
         {std::pair{std::string("%u"), std::to_string(me)}, std::pair{std::string("%c"), board.Conf()}}) {
      for (std::size_t at = told.find(mark); at != std::string::npos; at = told.find(mark)) told.replace(at, 2, value);
    }
    EXPECT_EQ(run.err, "fbb-traffic: " + path + told + "\n") << c.name;
    // The refusal comes before the first start is recorded, so no checkpoint is left.
    EXPECT_FALSE(board.Folder().Exists("data/stat/fbb-traffic.state")) << c.name;
  }
}

// The same directories, changed while the service runs: it ends at its next
// round, before it hands anything to the daemon.
TEST(CompanionTrust, AMessagesDirectoryOpenedToOthersWhileItRunsEndsTheService) {
  ScratchBoard board;
  board.WriteDirectory(100, "");
  RunningCompanion service(board, TRAFFIC_BIN_DIR);
  ASSERT_TRUE(AwaitFile(board, "data/stat/fbb-traffic.state"));
  // The mode is changed after the service has checked it once and accepted it, so a check made
  // just at the start would miss this.
  ASSERT_EQ(chmod(board.Folder().PathOf("mail").c_str(), 01777), 0);
  service.Signal(SIGHUP);
  EXPECT_EQ(service.Exit(20), 1);
  std::string err = testing::WithoutLineDates(board.Folder().Read("companion.err"));
  ASSERT_GE(err.size(), 2U);
  // The message also says which key of the configuration names the directory, since the path alone
  // need not tell the sysop where it comes from.
  EXPECT_EQ(err.substr(err.rfind('\n', err.size() - 2) + 1),
            "fbb-traffic: " + board.Folder().PathOf("mail") + ": owner " + std::to_string(geteuid()) +
                ", mode 1777: users other than " +
                (geteuid() == 0 ? std::string("root") : "root and user " + std::to_string(geteuid())) +
                " may create files in it, sticky or not, and it holds the board's own files; refused (chmod go-w) "
                "(the messages directory, \"messages\" in " +
                board.Conf() + ")\n");
}

// sizesrv copies what it spools into a file of the service's user: only the
// daemon's own request goes, never a file someone else put in its place.
TEST(CompanionTrust, SizesrvTakesOnlyTheDaemonsOwnRequestToADeclaredServer) {
  const std::string request = "SP STAT < N0USR\n9605\n/EX\n";
  // One fault for each case, and one request in order apart from its letters: "reqdir" must match
  // the declared REQDIR, as server names are compared without regard to case.
  const struct {
    const char* name;
    std::string bytes;
    std::string told;  // after "sizesrv: " and the request file's path; empty: spooled
  } cases[] = {
      {"hard link", request, ": has 2 names (links), not one as the daemon's request has; refused"},
      {"another owner", request, ": belongs to user 65534, not to the daemon's user %u; refused"},
      {"undeclared server", "SP OTHER < N0USR\n9605\n/EX\n",
       ": a request to \"OTHER\", which %c declares no server; refused"},
      {"declared server in other letters", "SP reqdir < N0USR\n9605\n/EX\n", ""},
      {"no header", "", ": a request to \"\", which %c declares no server; refused"},
      {"another data directory", request, ": not in the board's data directory %d (\"data\" in %c); refused"},
  };
  for (const auto& c : cases) {
    std::string name = c.name;
    if (name == "another owner" && geteuid() != 0) continue;
    ScratchBoard board;
    board.WriteDirectory(100, "");
    ASSERT_EQ(RunCompanionOnce(board).exitCode, 0);
    std::string file = board.Data() + "/l_serv01.in";
    if (name == "another data directory") {
      // A second board of the same user, which this configuration does not name.
      board.Folder().MakeDirectory("data2/stat/spool");
      // Both modes are as sizesrv wants them, so the second board is refused for its place and
      // nothing else.
      ASSERT_EQ(chmod(board.Folder().PathOf("data2/stat/spool").c_str(), 0700), 0);
      ASSERT_EQ(chmod(board.Folder().PathOf("data2/stat").c_str(), 0750), 0);
      file = board.Folder().PathOf("data2/l_serv01.in");
      board.Folder().Write("data2/l_serv01.in", c.bytes);
    } else if (name == "hard link") {
      board.Folder().Write("secret", c.bytes);
      ASSERT_EQ(chmod(board.Folder().PathOf("secret").c_str(), 0600), 0);
      // The hard link shares the owner and mode of the file it names, so neither can give it away.
      // What does is the count of names, 2 where a file the daemon has just written has 1.
      ASSERT_EQ(link(board.Folder().PathOf("secret").c_str(), file.c_str()), 0);
    } else {
      board.Folder().Write("data/l_serv01.in", c.bytes);
      if (name == "another owner") {
        ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
      }
    }
    ProcessResult spool = testing::RunSizesrv(board, file);
    std::vector<std::string> spooled = board.Folder().List("data/stat/spool");
    // An empty text marks the one case that has to succeed: exactly one file in the spool.
    if (c.told.empty()) {
      EXPECT_EQ(spool.exitCode, 0) << name << ": " << spool.err;
      EXPECT_EQ(spooled.size(), 1U) << name;
      continue;
    }
    std::string told = c.told;
    for (auto [mark, value] :
         {std::pair{std::string("%u"), std::to_string(geteuid())}, std::pair{std::string("%c"), board.Conf()},
          std::pair{std::string("%d"), board.Data()}}) {
      for (std::size_t at = told.find(mark); at != std::string::npos; at = told.find(mark)) told.replace(at, 2, value);
    }
    EXPECT_EQ(spool.exitCode, 1) << name;
    EXPECT_EQ(spool.err, "sizesrv: " + file + told + "\n") << name;
    EXPECT_TRUE(spooled.empty()) << name;
    if (name == "another data directory") {
      // The request must not go to the spool beside it either, although that one is in order.
      EXPECT_TRUE(board.Folder().List("data2/stat/spool").empty()) << name;
    }
    // Whatever was refused is left in place: sizesrv removes a request file only after it has
    // spooled it.
    EXPECT_EQ(::access(file.c_str(), F_OK), 0) << name;
  }
  // Without a configuration it can trust, it spools nothing.
  ScratchBoard board;
  board.WriteDirectory(100, "");
  ASSERT_EQ(RunCompanionOnce(board).exitCode, 0);
  board.Folder().Write("data/l_serv01.in", request);
  // The request itself is in order and lies in the right directory; the configuration's mode is
  // the one fault. Whoever can write that file can name another data directory or declare a
  // server.
  ASSERT_EQ(chmod(board.Conf().c_str(), 0666), 0);
  ProcessResult spool = testing::RunSizesrv(board, board.Data() + "/l_serv01.in");
  EXPECT_EQ(spool.exitCode, 1);
  EXPECT_EQ(spool.err, "sizesrv: " + board.Conf() + ": owner " + std::to_string(geteuid()) +
                           ", mode 0666: users other than " +
                           (geteuid() == 0 ? std::string("root") : "root and user " + std::to_string(geteuid())) +
                           " may write to it; refused (chmod go-w)\n");
  EXPECT_TRUE(board.Folder().List("data/stat/spool").empty());
}

// A link where the traffic log belongs (put there by the service's own user:
// nobody else may write the statistics directory): the logger is not run.
TEST(CompanionTrust, TheLogIsNeverAppendedThroughALink) {
  ScratchBoard board;
  board.WriteDirectory(100, "");
  // Without this first start, message 101 would be history, the logger would not be due, and the
  // test would pass for the wrong reason.
  ASSERT_EQ(RunCompanionOnce(board).exitCode, 0);
  board.Folder().Write("victim", "root's own\n");
  board.Folder().Symlink(board.Folder().PathOf("victim"), "data/stat/BYTELOG.log");
  board.WriteText(101, "first\r\n");
  board.WriteDirectory(101, Record('B', 101, 0, "WW"));
  ProcessResult run = RunCompanionOnce(board);
  // As with the FIFO, the service carries on and waits for the log to be put right.
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, board.Stat() +
                         "/BYTELOG.log: is no regular file (a symbolic link, FIFO or device); nothing is logged until "
                         "it is one\n");
  // The target of the link keeps its bytes, so neither a log header nor a record went through.
  EXPECT_EQ(board.Folder().Read("victim"), "root's own\n");
}

// Files in the outbox that the service did not write there are never
// handed to the daemon, whose import file takes them as the board's own.
TEST_F(CompanionRequests, OnlyRepliesTheServiceWroteAreHandedOver) {
  const std::string reply = "SP N0USR < STAT\r\nInfo\r\nfigures\r\n/EX\r\n";
  // Each file breaks one rule, apart from r6. r1 and r2 have a mode or owner the service does not
  // give its replies. In r4 the /EX in the middle would end the first message and let a second one
  // follow that nobody checked. r5 names no server.
  const struct {
    const char* name;
    std::string bytes;
    mode_t mode;
    uid_t owner;  // changed only as root
    std::string refusal;
  } cases[] = {
      {"r1", reply, 0644, 0, "owner %u, mode 0644: not written by this fbb-traffic"},
      {"r2", reply, 0600, 65534, "owner 65534, mode 0600: not written by this fbb-traffic"},
      {"r3", "SP SYSOP < STAT\r\nForged\r\nsend me\r\n/EX\r\n", 0600, 0, "the sender \"SYSOP\" is no call sign"},
      {"r4", reply + "SP N0SYS\r\nForged\r\n/EX\r\n", 0600, 0, "a line of the reply would end the message early"},
      {"r5", "SP N0USR\r\nInfo\r\n/EX\r\n", 0600, 0, "its first line \"SP N0USR\" is no address \"SP CALL < SERVER\""},
      {"r6", "SP N0USR < REQDIR\r\nInfo\r\n/EX\r\n", 0600, 0, ""},
      {"r7", "SP REQDIR < STAT\r\nInfo\r\n/EX\r\n", 0600, 0, "the sender \"REQDIR\" is no call sign"},
  };
  // The expected notes, gathered in the order of the table. The names r1 to r7 sort the same way,
  // which is the order in which the service takes the files.
  std::string told;
  for (const auto& c : cases) {
    if (c.owner != 0 && geteuid() != 0) continue;
    std::string path = board_.Stat() + "/outbox/" + c.name;
    board_.Folder().Write("data/stat/outbox/" + std::string(c.name), c.bytes);
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    if (c.owner != 0) {
      ASSERT_EQ(chown(path.c_str(), c.owner, c.owner), 0);
    }
    // r6 is the reply that gets through. It shows that the service judges each file by itself and
    // does not give up the outbox over a bad neighbour.
    if (c.refusal.empty()) continue;
    std::string refusal = c.refusal;
    if (refusal.find("%u") != std::string::npos) refusal.replace(refusal.find("%u"), 2, std::to_string(geteuid()));
    told += path + ": " + refusal + "; refused and removed, never handed to the daemon\n";
  }
  ProcessResult run = RunCompanionOnce(board_);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The note on r6 comes after the refusal of r7: the whole outbox is sorted out first, and what
  // is left is then handed over together.
  EXPECT_EQ(run.err, told + "reply \"SP N0USR < REQDIR\" handed to " + board_.Import() + "\n");
  EXPECT_EQ(board_.Folder().Read("mail/mail.in"), "SP N0USR < REQDIR\r\nInfo\r\n/EX\r\n");
  // Refused files are removed as well; otherwise the next round would find them and report them
  // again.
  EXPECT_TRUE(board_.Folder().List("data/stat/outbox").empty());
}

TEST_F(CompanionRequests, SizesrvNeverWaitsForTheService) {
  // Stopped: the request waits in the spool.
  auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(Request("SP STAT < N0USR\n9605\n/EX\n").exitCode, 0);
  EXPECT_LT(Seconds(started), 0.5);

  // Busy: a logger that takes its time while the service waits for it,
  // and the import lock held by someone else.
  std::string slow = board_.Folder().PathOf("slow");
  // The same kind of logger as SlowPrograms makes, but with three seconds of sleep, to leave time
  // for three requests while the service is waiting for it.
  board_.Folder().Write("slow/BYTELOG.EXE",
                        "#!/bin/sh\n: > " + slow + "/running\nsleep 3\nexec " TRAFFIC_BIN_DIR "/BYTELOG.EXE \"$@\"\n");
  ASSERT_EQ(chmod((slow + "/BYTELOG.EXE").c_str(), 0755), 0);
  ASSERT_EQ(symlink(TRAFFIC_BIN_DIR "/SIZESRV.EXE", (slow + "/SIZESRV.EXE").c_str()), 0);
  board_.Folder().Write("mail/mail.lck", "");
  board_.WriteText(102, "second\r\n");
  board_.WriteDirectory(102, Record('B', 101, 0, "WW") + Record('B', 102, 0, "WW"));
  RunningCompanion service(board_, slow);
  for (int i = 0; i < 100 && !board_.Folder().Exists("slow/running"); ++i) usleep(50000);
  // The marker proves that the service is now in the middle of its round; requests sent earlier
  // would show nothing about a busy service.
  ASSERT_TRUE(board_.Folder().Exists("slow/running"));
  for (const char* name : {"l_serv02.in", "l_serv03.in", "l_serv04.in"}) {
    started = std::chrono::steady_clock::now();
    ProcessResult spooled = Request("SP STAT < N0USR\n9605\n/EX\n", name);
    EXPECT_EQ(spooled.exitCode, 0) << spooled.err;
    // If sizesrv took a lock that the service holds while its logger runs, it would come near the
    // three seconds of sleep and miss this limit.
    EXPECT_LT(Seconds(started), 0.5) << name;
  }
  // At least three, not four: the service may or may not have taken up the request from the start
  // of the test by now.
  EXPECT_GE(board_.Folder().List("data/stat/spool").size(), 3U);
}

}  // namespace
}  // namespace traffic
