/*
 * Runs the built SIZESRV as a process of its own on a temporary board directory and judges it by
 * exit code, output and the files it leaves. A test lays out TRAFLOG.LOG and usually a request in
 * SERVER.IN, starts the server, then looks at the board. An answered request gives code 0 and a
 * reply added to the .MSG file named after the server in the request; otherwise the code is 2 and
 * no file appears. Report replies carry the day, so those tests call Today() on both sides of the
 * run.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "board_fixture.h"
#include "date_stamps.h"
#include "server_texts.h"

namespace traffic {
namespace {

using testing::CrLf;
using testing::HelpReply;
using testing::MayBody;
using testing::ProcessResult;
using testing::ReportReply;
using testing::RequestFile;
using testing::TempBoard;
using testing::TrafficLog;

const std::string kServer = testing::ProgramPath("SIZESRV");

// The arguments name no directory, so the board path passed here is what leads the server to this
// board's SERVER.IN.
ProcessResult RunServerIn(const TempBoard& board, const std::vector<std::string>& args = {}) {
  return testing::RunProcess(kServer, args, board.Path());
}

std::string Today() {
  SystemClock clock;
  return std::string(MakeDateStamp(clock).View());
}

// The report reply as the server writes it today; a run across midnight may
// show either day.
void ExpectReportReplyOfToday(const std::string& before, const std::string& after, const std::string& earlier,
                              const std::string& actual) {
  std::string expected = earlier + ReportReply("STAT", "SM0XYZ", before, MayBody("9605"));
  // Switches to the later day only when the date changed during the run and the first text does
  // not match, so on an ordinary day a wrong stamp still fails.
  if (before != after && actual != expected) expected = earlier + ReportReply("STAT", "SM0XYZ", after, MayBody("9605"));
  EXPECT_BYTES(expected, actual);
}

TEST(SizesrvProcess, AppendsTheHelpReplyAndIgnoresItsArguments) {
  // The second set would ask for a report if the server read its arguments. SERVER.IN says "may",
  // which is no valid period, so both runs must give the help reply.
  const std::vector<std::string> argumentSets[] = {{}, {"9605", "STAT", "SM0XYZ"}};
  for (const auto& args : argumentSets) {
    TempBoard board;
    board.Write("TRAFLOG.LOG", TrafficLog());
    board.Write("SERVER.IN", RequestFile("SP STAT < SM0XYZ", "may"));
    ProcessResult result = RunServerIn(board, args);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_BYTES("", result.out);
    EXPECT_BYTES("", result.err);
    EXPECT_BYTES(HelpReply("STAT", "SM0XYZ"), board.Read("STAT.MSG"));
  }
}

TEST(SizesrvProcess, AppendsTheReportReplyOfToday) {
  TempBoard board;
  board.Write("TRAFLOG.LOG", TrafficLog());
  board.Write("SERVER.IN", RequestFile("SP STAT < SM0XYZ", "9605"));
  // The two stamps have to enclose the run: whenever the server reads the clock, its day is then
  // one of them.
  std::string before = Today();
  ProcessResult result = RunServerIn(board);
  std::string after = Today();
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_BYTES("", result.out);
  ExpectReportReplyOfToday(before, after, "", board.Read("STAT.MSG"));
  EXPECT_EQ(board.List(), (std::vector<std::string>{"SERVER.IN", "STAT.MSG", "TRAFLOG.LOG"}));
}

TEST(SizesrvProcess, AddsToTheReplyFileAndKeepsEarlierMessages) {
  const std::string earlier = CrLf({"SP OH2ABC", "Info from STAT", "", "/EX"});
  const std::string far(200, 'x');
  const std::string help = HelpReply("STAT", "SM0XYZ");
  struct ReplyFileCase {
    const char* label;
    bool exists;
    std::string before;
    std::string after;
  };
  // The reply goes in at the first Ctrl-Z within the last 128 bytes, else at the end of the file.
  // In the "further back" case 202 bytes follow the Ctrl-Z, so it stays as content. In the last
  // case it is exactly the 128th byte from the end, so the X before it lies outside that range and
  // must still be looked at to see that the line is unended.
  const ReplyFileCase cases[] = {
      {"no reply file yet", false, "", help},
      {"earlier messages", true, earlier, earlier + help},
      {"empty reply file", true, "", help},
      {"Ctrl-Z at the end", true, earlier + "\x1a", earlier + help},
      {"first Ctrl-Z of the last 128 bytes", true,
       earlier + "\x1a"
                 "junk\x1a"
                 "more",
       earlier + help},
      {"Ctrl-Z further back", true, "SP A\x1a" + far + "\r\n", "SP A\x1a" + far + "\r\n" + help},
      // A last line without its line end (an editor saved the file so, a
      // power cut tore it) is ended first: the reply starts a line of its
      // own, where the board finds its address line.
      {"a last line without CR LF", true, "SP OH2ABC\r\n/EX", "SP OH2ABC\r\n/EX\r\n" + help},
      {"a last line ended by a CR alone", true, "SP OH2ABC\r\n/EX\r", "SP OH2ABC\r\n/EX\r" + help},
      {"a last line ended by an LF alone", true, "SP OH2ABC\r\n/EX\n", "SP OH2ABC\r\n/EX\n\r\n" + help},
      {"an unended line before a Ctrl-Z", true, "SP OH2ABC\r\n/EX\x1a", "SP OH2ABC\r\n/EX\r\n" + help},
      {"an unended line 128 bytes from the end, before a Ctrl-Z", true, "/EX\x1a" + std::string(127, 'j'),
       "/EX\r\n" + help},
  };
  for (const ReplyFileCase& c : cases) {
    TempBoard board;
    board.Write("TRAFLOG.LOG", TrafficLog());
    // 9 is no valid period, so the answer is the help reply, whose expected text needs no date.
    board.Write("SERVER.IN", RequestFile("SP STAT < SM0XYZ", "9"));
    // Tells a missing reply file from an empty one, which the before text alone cannot.
    if (c.exists) board.Write("STAT.MSG", c.before);
    ProcessResult result = RunServerIn(board);
    EXPECT_EQ(result.exitCode, 0) << c.label;
    EXPECT_BYTES(c.after, board.Read("STAT.MSG")) << c.label;
    EXPECT_EQ(board.List(), (std::vector<std::string>{"SERVER.IN", "STAT.MSG", "TRAFLOG.LOG"})) << c.label;
  }
}

TEST(SizesrvProcess, TwoRunsLeaveTwoMessages) {
  TempBoard board;
  board.Write("TRAFLOG.LOG", TrafficLog());
  board.Write("SERVER.IN", RequestFile("SP STAT < SM0XYZ", "9605"));
  std::string before = Today();
  ASSERT_EQ(RunServerIn(board).exitCode, 0);
  std::string after = Today();
  // Kept from before the second run, which must leave these bytes as they are and put its own
  // reply after them.
  const std::string first = board.Read("STAT.MSG");
  ExpectReportReplyOfToday(before, after, "", first);

  board.Write("SERVER.IN", RequestFile("SP STAT < OH2ABC", "help"));
  ASSERT_EQ(RunServerIn(board).exitCode, 0);
  EXPECT_BYTES(first + HelpReply("STAT", "OH2ABC"), board.Read("STAT.MSG"));
}

TEST(SizesrvProcess, EndsSilentlyWhenServerInCannotBeOpened) {
  TempBoard missing;
  missing.Write("TRAFLOG.LOG", TrafficLog());
  TempBoard directory;
  directory.Write("TRAFLOG.LOG", TrafficLog());
  // The name exists on this board but is no file to read, and the run must end just as it does
  // without it.
  directory.MakeDirectory("SERVER.IN");
  for (const TempBoard* board : {&missing, &directory}) {
    std::vector<std::string> before = board->List();
    ProcessResult result = RunServerIn(*board);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_BYTES("", result.out);
    EXPECT_EQ(board->List(), before);
    EXPECT_BYTES(TrafficLog(), board->Read("TRAFLOG.LOG"));
  }
}

TEST(SizesrvProcess, TakesAnUnreadableServerInForAnEmptyRequest) {
  // Opening the process's own memory works, reading it from offset 0 fails:
  // the request counts as empty, which names no server to answer.
  if (::access("/proc/self/mem", R_OK) != 0) GTEST_SKIP() << "no /proc/self/mem here";
  TempBoard board;
  board.Write("TRAFLOG.LOG", TrafficLog());
  // The link is followed when the server opens it, so "self" is then the server process, not the
  // test.
  board.Symlink("/proc/self/mem", "SERVER.IN");
  ProcessResult result = RunServerIn(board);
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_BYTES("", result.out);
  EXPECT_EQ(board.List(), (std::vector<std::string>{"SERVER.IN", "TRAFLOG.LOG"}));
}

TEST(SizesrvProcess, WritesNothingForARequestItCannotAddressSafely) {
  // The server name begins at the fourth character and ends up in a file name, so characters that
  // could lead to another place are refused. The < counts only after the first three characters,
  // and the sender behind it needs something other than spaces and no control byte. The "may"
  // cases show that a help reply has to pass the same checks.
  const std::pair<const char*, std::string> cases[] = {
      {"a path upwards", RequestFile("SP ../x < CALL", "9605")},
      {"a path upwards with a bad period", RequestFile("SP ../x < CALL", "may")},
      {"a directory", RequestFile("SP A/B < CALL", "9605")},
      {"a DOS directory", RequestFile("SP A\\B < CALL", "9605")},
      {"a drive", RequestFile("SP A:B < CALL", "9605")},
      {"a dot", RequestFile("SP A.B < CALL", "9605")},
      {"a wildcard", RequestFile("SP * < CALL", "9605")},
      {"a tab", RequestFile("SP \tSTAT < CALL", "9605")},
      {"a byte beyond ASCII", RequestFile("SP \xe5X < CALL", "9605")},
      {"two spaces before the name", RequestFile("SP  STAT < CALL", "9605")},
      {"a short header line", RequestFile("SP ", "9605")},
      {"an empty header line", RequestFile("", "9605")},
      {"an empty request", ""},
      {"no <", RequestFile("SP STAT CALL", "9605")},
      {"a < only in the first three characters", RequestFile("S<P STAT CALL", "9605")},
      {"nothing after <", RequestFile("SP STAT <", "9605")},
      {"only spaces after <", RequestFile("SP STAT <     ", "may")},
      {"an LF in the sender", RequestFile("SP STAT < AB\nCD", "9605")},
      {"an LF as the sender's first byte", RequestFile("SP STAT < \nSP X", "9605")},
      // No call sign holds a control byte.
      {"a byte 0 in the sender", RequestFile(std::string("SP STAT < AB\0CD", 16), "9605")},
      {"a tab as the sender's first byte", RequestFile("SP STAT <\t\tSENDER", "9605")},
      {"an escape sequence as the sender", RequestFile("SP STAT < \x1b[2J", "9605")},
      {"a DEL in the sender", RequestFile("SP STAT < AB\x7f", "9605")},
      {"a control byte in the sender of a help request", RequestFile("SP STAT < A\x01", "may")},
  };
  for (const auto& [label, request] : cases) {
    TempBoard board;
    board.Write("TRAFLOG.LOG", TrafficLog());
    board.Write("SERVER.IN", request);
    ProcessResult result = RunServerIn(board);
    EXPECT_EQ(result.exitCode, 2) << label;
    EXPECT_BYTES("", result.out) << label;
    EXPECT_EQ(board.List(), (std::vector<std::string>{"SERVER.IN", "TRAFLOG.LOG"})) << label;
    // This path lies outside the board directory, so the listing above would not show a reply
    // written there.
    EXPECT_FALSE(board.Exists("../x.MSG")) << label;
  }
}

}  // namespace
}  // namespace traffic
