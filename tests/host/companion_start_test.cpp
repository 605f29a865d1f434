// fbb-traffic started as the init system starts it: descriptors 0 to 2
// alone (the process runner closes every other one), so the directories the
// service holds take the lowest numbers, 3 among them, whatever the depth of
// the board's data directory. Each depth logs a message and answers a STAT
// request.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "host_fixture.h"

namespace traffic {
namespace {

using testing::CrLf;
using testing::DirectoryRecordBytes;
using testing::ProcessResult;
using testing::RunCompanionOnce;
using testing::ScratchBoard;
using testing::TempBoard;
using testing::TodayStamp;

std::size_t PathParts(const std::string& path) {
  return static_cast<std::size_t>(std::count(path.begin(), path.end(), '/'));
}

// The data directory's name in a scratch board's folder that gives it
// `parts` path parts ("/var/lib/ax25/fbb" has 4); empty when the folder
// itself lies too deep for so few.
std::string DataNameOfParts(std::size_t parts) {
  TempBoard probe;
  std::size_t folderParts = PathParts(probe.Path());
  if (parts <= folderParts) return "";
  std::string name;
  for (std::size_t level = folderParts + 1; level < parts; ++level) name += "d" + std::to_string(level) + "/";
  return name + "data";
}

TEST(CompanionStart, LogsAndAnswersWithTheDataDirectoryAtAnyDepth) {
  const DirectoryLayout& layout = NativeDirectoryLayout();
  for (std::size_t parts = 3; parts <= 7; ++parts) {
    std::string dataName = DataNameOfParts(parts);
    if (dataName.empty()) {
      ADD_FAILURE() << "the temporary directory lies too deep for a data directory of " << parts
                    << " parts; set TMPDIR=/tmp";
      continue;
    }
    ScratchBoard board(dataName);
    ASSERT_EQ(PathParts(board.Data()), parts);
    SCOPED_TRACE(board.Data());
    board.WriteDirectory(100, "");
    ProcessResult first = RunCompanionOnce(board);
    ASSERT_EQ(first.exitCode, 0) << first.err;

    board.WriteText(101, "first\r\n");
    board.WriteDirectory(101, DirectoryRecordBytes(layout, 'B', 101, 0, "WW"));
    ProcessResult logged = RunCompanionOnce(board);
    ASSERT_EQ(logged.exitCode, 0) << logged.err;
    EXPECT_EQ(logged.err, "");
    EXPECT_BYTES(CrLf({TodayStamp() + "NBWW    7"}), board.LogRecords());

    // The daemon hands the request to sizesrv, which spools it; the
    // service's next round answers it from the log.
    board.Folder().Write(dataName + "/l_serv01.in", "SP STAT < N0USR\n" + TodayStamp() + "\nPlease.\r\n\n/EX\n");
    ProcessResult spooled = testing::RunSizesrv(board, board.Data() + "/l_serv01.in");
    ASSERT_EQ(spooled.exitCode, 0) << spooled.err;
    ProcessResult answered = RunCompanionOnce(board);
    ASSERT_EQ(answered.exitCode, 0) << answered.err;
    EXPECT_EQ(answered.err, "reply \"SP N0USR < STAT\" handed to " + board.Import() + "\n");
    std::string reply = board.Folder().Read("mail/mail.in");
    EXPECT_EQ(reply.substr(0, 49), "SP N0USR < STAT\r\nInfo/statistic report from STAT.");
    // Answered from the one message logged above.
    EXPECT_NE(reply.find("\r\nTotal byte for period is:7 in 1 message. (7)\r\n"), std::string::npos)
        << testing::Visible(reply);
  }
}

// A service started with 0, 1 and 2 closed (as `fbb-traffic <&- >&- 2>&-`)
// holds none of its files or directories there: the logger it starts gets
// /dev/null as its input and error, and the service's pipe as its output,
// never a file of the board.
TEST(CompanionStart, StartedWithoutStandardDescriptorsItHandsNoFileAsOne) {
  ScratchBoard board("d/data");
  board.WriteDirectory(100, "");
  ASSERT_EQ(RunCompanionOnce(board).exitCode, 0);
  board.WriteText(101, "first\r\n");
  board.WriteDirectory(101, DirectoryRecordBytes(NativeDirectoryLayout(), 'B', 101, 0, "WW"));
  std::string programs = board.Folder().PathOf("programs");
  std::string seen = board.Folder().PathOf("seen");
  // A logger that notes what its standard streams are (no redirection
  // before the test, which would change them), then logs.
  board.Folder().Write("programs/BYTELOG.EXE",
                       "#!/bin/sh\nr=\nfor n in 0 1 2; do\n"
                       "  if [ /proc/$$/fd/$n -ef /dev/null ]; then r=\"$r$n:null \"\n"
                       "  elif [ -p /proc/$$/fd/$n ]; then r=\"$r$n:pipe \"; else r=\"$r$n:other \"; fi\n"
                       "done\necho \"$r\" > " +
                           seen + "\nexec " TRAFFIC_BIN_DIR "/BYTELOG.EXE \"$@\"\n");
  ASSERT_EQ(::chmod((programs + "/BYTELOG.EXE").c_str(), 0755), 0);
  ASSERT_EQ(::symlink(TRAFFIC_BIN_DIR "/SIZESRV.EXE", (programs + "/SIZESRV.EXE").c_str()), 0);
  ProcessResult run = testing::RunProcess("/bin/sh",
                                          {"-c", "exec \"$0\" --once --conf \"$1\" --programs \"$2\" <&- >&- 2>&-",
                                           testing::CompanionPath(), board.Conf(), programs},
                                          board.Folder().Path());
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_EQ(board.Folder().Read("seen"), "0:null 1:pipe 2:null \n");
  EXPECT_BYTES(CrLf({TodayStamp() + "NBWW    7"}), board.LogRecords());
}

}  // namespace
}  // namespace traffic
