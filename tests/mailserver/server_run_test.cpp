/*
 * Runs the mail server inside the test process against a temporary board directory and compares
 * what it leaves there byte for byte. A typical test writes TRAFLOG.LOG and SERVER.IN, calls
 * RunInBoard, then checks the exit code, the screen text and the reply file named after the
 * addressed server. The clock is fixed at 25 June 1996, which is why replies carry 960625.
 * Expected replies come from the helpers in server_texts.h or are spelled out in full, so those
 * helpers are themselves held to literal text. The last test skips the server run and calls the
 * report writer directly with extreme figures.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board_fixture.h"
#include "reply_messages.h"
#include "run_end.h"
#include "run_in_place.h"
#include "run_server.h"
#include "server_texts.h"
#include "string_output.h"

namespace traffic {
namespace {

using testing::CrLf;
using testing::EmptyPeriodBody;
using testing::FixedClock;
using testing::HelpReply;
using testing::MayBody;
using testing::ReportReply;
using testing::RequestFile;
using testing::TempBoard;
using testing::TrafficLog;

struct ServerRun {
  int exitCode = -1;
  std::string out;
};

// The clock and the output are locals that the context works with, so the text is fetched only
// after RunInPlace has come back with the exit code. Parameters are views, so the caller's strings
// must last for the whole call; the tests pass literals.
ServerRun RunInBoard(const TempBoard& board, std::vector<std::string_view> parameters = {}) {
  FixedClock clock({1996, 6, 25}, {14, 5, 9});
  StringOutput out;
  ProgramContext context{parameters, "SIZESRV.EXE", clock, {board.Path()}, out};
  ServerRun run;
  run.exitCode = testing::RunInPlace(RunServer, context);
  run.out = out.Text();
  return run;
}

// What a subject leads to: no usable period gives the help text, a period matching the May records
// gives their figures, and a period that is accepted but matches no record gives a report of
// zeros.
enum class Answer { kHelp, kMayReport, kEmptyReport };

// One request and the values expected from it. The period is the text echoed in the report, and
// stays empty in rows that expect help.
struct RequestCase {
  std::string header;
  std::string subject;  // "<none>": SERVER.IN ends after the header line
  std::string replyFile;
  std::string serverName;
  std::string sender;
  std::string period;
  Answer answer;
};

// Names are cut to six characters, so STATISTICS becomes STATIS, and their letter case is kept.
// One character after the separating "<" is skipped whatever it is: "<SENDER" yields ENDER, while
// a tab there is harmless. Leading "<" characters do not count as the separator. In the subject,
// leading blanks are skipped but a tab is not, and six characters are used. "+96" and "$96" pass
// as periods yet match no record, whereas "9", "$" and "$9G" bring the help text.
TEST(RunServer, TakesServerNameSenderAndPeriodFromTheRequest) {
  const RequestCase cases[] = {
      // The header line.
      {"SP STAT < SENDER", "9605", "STAT.MSG", "STAT", "SENDER", "9605", Answer::kMayReport},
      {"SP STAT <   SENDER AND MORE", "9605", "STAT.MSG", "STAT", "SENDER", "9605", Answer::kMayReport},
      {"SP STATISTICS < LONGCALL-1", "9605", "STATIS.MSG", "STATIS", "LONGCA", "9605", Answer::kMayReport},
      {"SP STAT <SENDER", "9605", "STAT.MSG", "STAT", "ENDER", "9605", Answer::kMayReport},
      {"SP STAT <\tSENDER", "9605", "STAT.MSG", "STAT", "SENDER", "9605", Answer::kMayReport},
      {"<<<STAT < N0CALL", "9605", "STAT.MSG", "STAT", "N0CALL", "9605", Answer::kMayReport},
      {"SP stat FOR < sm0xyz", "9605", "stat.MSG", "stat", "sm0xyz", "9605", Answer::kMayReport},
      {"SP S_-$!# < N0CALL", "9605", "S_-$!#.MSG", "S_-$!#", "N0CALL", "9605", Answer::kMayReport},
      {"SP %&'()@ < N0CALL", "9605", "%&'()@.MSG", "%&'()@", "N0CALL", "9605", Answer::kMayReport},
      {"SP ^{}~z9 < N0\xe5+", "9605", "^{}~z9.MSG", "^{}~z9", "N0\xe5+", "9605", Answer::kMayReport},
      // The subject line.
      {"SP STAT < SENDER", "   960502 please", "STAT.MSG", "STAT", "SENDER", "960502", Answer::kMayReport},
      {"SP STAT < SENDER", "960502xy", "STAT.MSG", "STAT", "SENDER", "960502", Answer::kMayReport},
      {"SP STAT < SENDER", "+96", "STAT.MSG", "STAT", "SENDER", "+96", Answer::kEmptyReport},
      {"SP STAT < SENDER", "$96", "STAT.MSG", "STAT", "SENDER", "$96", Answer::kEmptyReport},
      {"SP STAT < SENDER", "9", "STAT.MSG", "STAT", "SENDER", "", Answer::kHelp},
      {"SP STAT < SENDER", "", "STAT.MSG", "STAT", "SENDER", "", Answer::kHelp},
      {"SP STAT < SENDER", "<none>", "STAT.MSG", "STAT", "SENDER", "", Answer::kHelp},
      {"SP STAT < SENDER", "may", "STAT.MSG", "STAT", "SENDER", "", Answer::kHelp},
      {"SP STAT < SENDER", "96-05", "STAT.MSG", "STAT", "SENDER", "", Answer::kHelp},
      {"SP STAT < SENDER", "\t9605", "STAT.MSG", "STAT", "SENDER", "", Answer::kHelp},
      {"SP STAT < SENDER", "$", "STAT.MSG", "STAT", "SENDER", "", Answer::kHelp},
      {"SP STAT < SENDER", "$9G", "STAT.MSG", "STAT", "SENDER", "", Answer::kHelp},
  };
  // Each case needs a fresh board, since replies are appended and one left by an earlier row would
  // come first in the file.
  for (const RequestCase& c : cases) {
    TempBoard board;
    board.Write("TRAFLOG.LOG", TrafficLog());
    board.Write("SERVER.IN", c.subject == "<none>" ? c.header + "\r\n" : RequestFile(c.header, c.subject));
    const std::string label = testing::Visible(c.header + " / " + c.subject);

    ServerRun run = RunInBoard(board);

    EXPECT_EQ(run.exitCode, 0) << label;
    EXPECT_BYTES("", run.out) << label;
    std::string expected;
    switch (c.answer) {
      // The helper's default dates, 960502 and 960614, are the first and last record dates of
      // TrafficLog(), so they hold only for that log.
      case Answer::kHelp:
        expected = HelpReply(c.serverName, c.sender);
        break;
      // Both 9605 and 960502 select the same three records, because the May records all bear the
      // date 960502. Only the echoed period differs between the two bodies.
      case Answer::kMayReport:
        expected = ReportReply(c.serverName, c.sender, "960625", MayBody(c.period));
        break;
      case Answer::kEmptyReport:
        expected = ReportReply(c.serverName, c.sender, "960625", EmptyPeriodBody(c.period));
        break;
    }
    EXPECT_BYTES(expected, board.Read(c.replyFile)) << label;
    // The three files are the log, the request and the reply, so the request must still be there
    // after the run.
    EXPECT_EQ(board.List().size(), 3u) << label << ": only the reply file is added";
  }
}

// The reply is written out here without ReportReply or MayBody, so an error in those helpers
// cannot hide one in the server. The figures follow from the log: 1234 + 750 + 100 = 2084 bytes in
// 3 messages, and 2084 / 3 is cut to 694. The two bulletins make 1984 bytes, 992 on average. The
// private message counts as Priority but gets no area line.
TEST(RunServer, WritesTheWholeReportReply) {
  TempBoard board;
  board.Write("TRAFLOG.LOG", TrafficLog());
  board.Write("SERVER.IN", RequestFile("SP STAT < SM0XYZ", "9605"));
  ServerRun run = RunInBoard(board);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_BYTES("", run.out);
  EXPECT_BYTES(CrLf({"SP SM0XYZ",
                     "Info/statistic report from STAT.",
                     "",
                     "Today is 960625.",
                     "Logg file have data logged from 960502 to 960614.",
                     "Message per day in log is:2",
                     "",
                     "  User's command date is:9605",
                     "Total byte for period is:2084 in 3 message. (694)",
                     "",
                     "Area / type  Number  byte (middle)",
                     "   Priority       1   100 (100)",
                     "   Bulletin       2  1984 (992)",
                     "   Acknowl.       0     0",
                     "    NTS (T)       0     0",
                     "",
                     " 1       WW       1  1234 (1234)",
                     " 2      ALL       1   750 (750)",
                     "Comments: Empty area = local generated text, FBB have not save data yet.",
                     "",
                     "7PLUS information:",
                     "   1 7PLUS :   750 (750)",
                     "------------------------------------------------------------------------",
                     "",
                     "Thank's for using this STAT server, version 960625 by OSPREY.",
                     "",
                     "/EX"}),
               board.Read("STAT.MSG"));
}

// The dates in the help text are read from the log. A log with a header but no records is still a
// valid log: the run succeeds and shows 0 for both dates, unlike a run with no log at all.
TEST(RunServer, WritesTheWholeHelpReply) {
  const std::pair<std::string, std::string> logs[] = {
      {TrafficLog(), "Logged data to use from 960502 to 960614."},
      {testing::HeaderOnlyLog(), "Logged data to use from 0 to 0."},
  };
  for (const auto& [log, datesLine] : logs) {
    TempBoard board;
    board.Write("TRAFLOG.LOG", log);
    board.Write("SERVER.IN", RequestFile("SP STAT < SM0XYZ", "statistics please"));
    ServerRun run = RunInBoard(board);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_BYTES("", run.out);
    EXPECT_BYTES(CrLf({"SP SM0XYZ", "Info from STAT", "",
                       "Used to look at received byte/mess for a period to check local FWD transfer.", "",
                       "Use subject for command. Example: <date> for interesting period.",
                       "For date, use 2-6 character as 96, 9605 or 960502.",
                       "Invalid date give this info. Nothing in body is used.", "", "9605   for stat abt may.",
                       "960502 for day 2 in may.", "", datesLine, "",
                       "Thank's for using this STAT, server, version 960625 by OSPREY.", "", "/EX"}),
                 board.Read("STAT.MSG"));
  }
}

// Lower-case and mixed-case names must be matched to the existing files. The reply for STAT is
// appended to stat.msg after the earlier message, and the final listing proves that no second
// STAT.MSG was created beside it. The program's own parameters have no effect.
TEST(RunServer, FindsItsFilesWithoutRegardToLetterCase) {
  TempBoard board;
  board.Write("traflog.log", TrafficLog());
  board.Write("Server.In", RequestFile("SP STAT < SM0XYZ", "9605"));
  board.Write("stat.msg", CrLf({"SP EARLIER", "/EX"}));
  ServerRun run = RunInBoard(board, {"ignored", "arguments"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_BYTES(CrLf({"SP EARLIER", "/EX"}) + ReportReply("STAT", "SM0XYZ", "960625", MayBody("9605")),
               board.Read("stat.msg"));
  EXPECT_EQ(board.List(), (std::vector<std::string>{"Server.In", "stat.msg", "traflog.log"}));
}

// Both paths need the log, the help text for its dates, so both stop with exit code 2 and a screen
// message. The waiting reply file must come through unchanged, down to its last byte.
TEST(RunServer, EndsWithoutReplyWhenTheTrafficLogIsMissing) {
  const char* subjects[] = {"9605", "may"};  // report path, help path
  for (const char* subject : subjects) {
    TempBoard board;
    board.Write("SERVER.IN", RequestFile("SP STAT < SM0XYZ", subject));
    const std::string earlier = "SP EARLIER\r\n/EX\r\n\x1a";  // a touch would cut the Ctrl-Z
    board.Write("STAT.MSG", earlier);
    ServerRun run = RunInBoard(board);
    EXPECT_EQ(run.exitCode, 2) << subject;
    EXPECT_BYTES("cant find TRAFLOG.LOG, halt now.\r\n", run.out) << subject;
    EXPECT_BYTES(earlier, board.Read("STAT.MSG")) << subject;
  }
}

TEST(RunServer, ReportsAReplyFileThatCannotBeWritten) {
  const std::pair<const char*, const char*> cases[] = {
      {"9605", "Runtime error 101 at WriteReportReply.\r\n"},
      {"may", "Runtime error 101 at WriteHelpReply.\r\n"},
  };
  for (const auto& [subject, report] : cases) {
    TempBoard board;
    board.Write("TRAFLOG.LOG", TrafficLog());
    board.Write("SERVER.IN", RequestFile("SP STAT < SM0XYZ", subject));
    // On Linux /dev/full can be opened but refuses every write with a disk-full error, so the
    // failure strikes while the reply is being written. The name in the error report then tells
    // which of the two writers was at work.
    board.Symlink("/dev/full", "STAT.MSG");
    ServerRun run = RunInBoard(board);
    EXPECT_EQ(run.exitCode, 101) << subject;
    EXPECT_BYTES(report, run.out) << subject;
  }
}

// The report reply is put together in memory before its one append: with
// the area table full and the widest figures a log can give, it still fits
// that room whole.
TEST(RunServer, TheWidestReportReplyFitsItsRoom) {
  TempBoard board;
  PeriodStatistics statistics;
  // INT64_MIN prints as 20 characters with its sign, one more than INT64_MAX, which makes it the
  // widest byte figure.
  statistics.totalBytes = INT64_MIN;
  for (int slot = 0; slot < kKindSlots; ++slot) {
    // A count of 1 keeps the average equal to the total, so the figure in parentheses is as wide
    // as the one before it.
    statistics.kindCount[slot] = 1;
    statistics.kindBytes[slot] = INT64_MIN;
  }
  for (int slot = 0; slot < kTypeSlots; ++slot) {
    // Dividing by the number of slots keeps the counts huge while their sum over all slots still
    // fits in 64 bits.
    statistics.typeCount[slot] = INT64_MAX / kTypeSlots;
    statistics.typeBytes[slot] = INT64_MIN;
  }
  for (std::size_t i = 0; i < kAreaTableSize; ++i) {
    // One digit after five letters gives a full six-character name in every entry. Names repeat
    // after ten entries, which does no harm because the table is filled directly.
    statistics.areaTable[i].name.Assign("ABCDE" + std::to_string(i % 10));
    statistics.areaTable[i].count = 1;
    statistics.areaTable[i].bytes = INT64_MIN;
  }
  statistics.areaCount = kAreaTableSize;
  // INT32_MIN takes eleven characters where an ordinary date takes six.
  const LogRange range{INT32_MIN, INT32_MIN, INT64_MAX, 1};
  Request request;
  request.serverName.Assign("ABCDEF");
  request.sender.Assign("SM0XYZ");
  request.period.Assign("960502");
  // The writer is expected to finish by throwing RunEnd, which RunInPlace does not catch for this
  // direct call. If it merely returned, the code would stay -1 and the check below would fail.
  int exitCode = -1;
  try {
    WriteReportReply({board.Path()}, request, DateStamp("960625"), range, statistics);
  } catch (const RunEnd& end) {
    exitCode = end.exitCode;
  }
  EXPECT_EQ(exitCode, 0);
  const std::string reply = board.Read("ABCDEF.MSG");
  // The lower bound guards the test itself: a reply cut short or lacking the area lines would pass
  // the upper bound without proving anything.
  EXPECT_GT(reply.size(), std::size_t{3000});
  EXPECT_LE(reply.size(), kReplyMessageBytes);
}

}  // namespace
}  // namespace traffic
