/*
 * Runs the statistics program inside the test process on a temporary board and checks its two
 * outputs, the screen text and the usage log PG.LOG, along with the exit code. RunPg supplies a
 * fixed clock, so the stamps can be compared literally. The tests pin down the order of a run: the
 * report or help screen first, then the usage line, then, for a report, the closing line. A
 * failure at one step must therefore leave the earlier output in place and the later output
 * absent. DisplayName is also tested alone, since its result appears in the help screen, the
 * closing line and the usage log header.
 */
#include "run_pg_program.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "board_fixture.h"
#include "run_in_place.h"
#include "string_output.h"
#include "traffic_log_fixture.h"

namespace traffic {
namespace {

using testing::BusyReportBody;
using testing::BusyTrafficLog;
using testing::CrLf;
using testing::FixedClock;
using testing::TempBoard;
using testing::TrafficLogHeader;
using testing::TrafficRecordLine;

// The default program path; its file name up to the dot gives the TALLYMAN seen in the expected
// texts.
constexpr const char* kOwnPath = "C:\\BBS\\TALLYMAN.EXE";

struct PgRun {
  int exitCode = -1;
  std::string out;
};

// One whole run on 15 June 1996 at 14:03:27.
PgRun RunPg(const TempBoard& board, const std::vector<std::string>& arguments, std::string_view ownPath = kOwnPath) {
  // These views point into the caller's strings, which stay alive until RunPg returns, even when
  // the vector is a temporary.
  std::vector<std::string_view> parameters(arguments.begin(), arguments.end());
  FixedClock clock({1996, 6, 15}, {14, 3, 27});
  StringOutput out;
  ProgramContext context{parameters, ownPath, clock, {board.Path()}, out};
  PgRun run;
  run.exitCode = testing::RunInPlace(RunPgProgram, context);
  run.out = out.Text();
  return run;
}

// Exactly five parameters select a report, and the fifth is the period. The other four only show
// up in the usage line.
const std::vector<std::string> kReportParameters = {"NOCALL", "ab", "cde", "f", "9606"};

std::string ReportTitle() {
  return CrLf({"Result from BYTELOG.LOG file, 960615.", "----------------------------------"});
}
const std::string kClosingLine = "End of TALLYMAN, version 960614 by OSPREY.\r\n";
// Written only when the run has to create PG.LOG; an existing file, even an empty one, gets just
// the usage line.
const std::string kNewUsageLogHeader = CrLf({"", "\"TALLYMAN\" Log init: 960615", ""});
// The first parameter is padded on the right to 10 places, the others on the left to 4, 6, 6 and
// 12, followed by one space and the stamp. "NOCALL" thus has four blanks of padding and "ab" two
// more before it.
const std::string kReportUsageLine = "Tallyman:NOCALL      ab   cde     f        9606 15/06 1996 14:03:27\r\n";
// With no parameters recorded, the columns stay blank: 10 + 4 + 6 + 6 + 12 places and the
// separating space make 39.
const std::string kHelpUsageLine = "Tallyman:" + std::string(39, ' ') + "15/06 1996 14:03:27\r\n";

// Kept apart from the date line because a help run shows this much before it looks for the traffic
// log, and ends here when the log is missing.
std::string HelpIntroduction(std::string_view name) {
  const std::string n(name);
  return CrLf({"", n + ", version 960614. Thank's for using OSPREY utility.", "", "Use: " + n + " <date>",
               " ex: " + n + " 9605", ""});
}
std::string HelpScreen(std::string_view name, std::string_view dates) {
  return HelpIntroduction(name) + CrLf({"Logg date from " + std::string(dates) + ".", ""});
}

TEST(DisplayName, IsTheFileNameUpToItsFirstDot) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\BBS\\TALLYMAN.EXE", "TALLYMAN"},
      {"C:\\BBS\\PG\\tallyman.exe", "tallyman"},
      {"/home/bbs/bin/TALLYMAN.EXE", "TALLYMAN"},
      {"TALLYMAN.EXE", "TALLYMAN"},
      {"STATS.V2.EXE", "STATS"},
      {"C:\\BBS\\TALLYMAN", ""},
      {"C:\\BBS.V2\\TALLYMAN", ""},
      {"./tallyman", ""},
      {".EXE", ""},
      {"", ""},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(DisplayName(path).View(), name) << path;
}

TEST(RunPgProgram, AReportRunShowsTitleBodyAndClosingLineAndLogsTheRun) {
  TempBoard board;
  board.Write("BYTELOG.LOG", BusyTrafficLog());
  PgRun run = RunPg(board, kReportParameters);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_BYTES(ReportTitle() + BusyReportBody() + kClosingLine, run.out);
  EXPECT_BYTES(kNewUsageLogHeader + kReportUsageLine, board.Read("PG.LOG"));
  // The traffic log is input only, and a report must leave its bytes as they were.
  EXPECT_BYTES(BusyTrafficLog(), board.Read("BYTELOG.LOG"));
}

// Four or six parameters count the same as none, even with a valid period among them. Help is a
// normal result, so the exit code is 0.
TEST(RunPgProgram, AnyOtherNumberOfParametersShowsTheHelpScreen) {
  const std::vector<std::string> cases[] = {
      {},
      {"NOCALL", "ab", "cde", "9606"},
      {"NOCALL", "ab", "cde", "f", "9606", "extra"},
  };
  for (const auto& parameters : cases) {
    TempBoard board;
    board.Write("BYTELOG.LOG", BusyTrafficLog());
    PgRun run = RunPg(board, parameters);
    EXPECT_EQ(run.exitCode, 0) << parameters.size();
    EXPECT_BYTES(HelpScreen("TALLYMAN", "960502 to 960614"), run.out) << parameters.size();
    // The parameters of a help run are not recorded.
    EXPECT_BYTES(kNewUsageLogHeader + kHelpUsageLine, board.Read("PG.LOG")) << parameters.size();
  }
}

// The log exists but its only line after the header is not a record, so the run carries on and
// shows 0 for both dates.
TEST(RunPgProgram, AHelpRunOverALogWithoutDataLinesShowsZeroDates) {
  TempBoard board;
  board.Write("BYTELOG.LOG", TrafficLogHeader() + "no record here\r\n");
  PgRun run = RunPg(board, {});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_BYTES(HelpScreen("TALLYMAN", "0 to 0"), run.out);
}

// A small log: one record before the period, two in it.
std::string SmallTrafficLog() {
  return TrafficLogHeader() + TrafficRecordLine("960614", 'N', 'B', "ALL", 1000) +
         TrafficRecordLine("960615", 'N', 'P', "WW", 300) + TrafficRecordLine("960615", 'N', 'B', "ALL", 2000);
}

// "9606151" is cut to 960615 and takes the last two records: 2300 bytes, 1150 on average. "96"
// works as a prefix and takes all three: 3300 bytes, 1100 on average. The log has three records on
// two dates, and its messages per day appear as 1, without a fraction. The usage line keeps the
// fifth parameter uncut, all seven characters of it.
TEST(RunPgProgram, ThePeriodIsTheFirstSixCharactersOfParameterFive) {
  struct Case {
    std::string parameter;
    std::string body;
    std::string usageLine;
  };
  const Case cases[] = {
      {"9606151",
       CrLf({
           "Logg file have data logged from 960614 to 960615.",
           "Message per day in log is: 1",
           "",
           "  User's command date is:960615",
           "Total byte for period is:2300 in 2 message. (1150)",
           "",
           "Area / type  Number   byte (middle)",
           "   Priority       1    300 (300)",
           "   Bulletin       1   2000 (2000)",
           "   Acknowl.       0      0",
           "    NTS (T)       0      0",
           "",
           " 1      ALL       1 2000 (2000)",
           "Comments: Empty area = local generated text, FBB have not save data yet.",
           "",
           "7PLUS information:",
           std::string(72, '-'),
       }),
       "Tallyman:NOCALL      ab   cde     f     9606151 15/06 1996 14:03:27\r\n"},
      {"96",
       CrLf({
           "Logg file have data logged from 960614 to 960615.",
           "Message per day in log is: 1",
           "",
           "  User's command date is:96",
           "Total byte for period is:3300 in 3 message. (1100)",
           "",
           "Area / type  Number   byte (middle)",
           "   Priority       1    300 (300)",
           "   Bulletin       2   3000 (1500)",
           "   Acknowl.       0      0",
           "    NTS (T)       0      0",
           "",
           " 1      ALL       2 3000 (1500)",
           "Comments: Empty area = local generated text, FBB have not save data yet.",
           "",
           "7PLUS information:",
           std::string(72, '-'),
       }),
       "Tallyman:NOCALL      ab   cde     f          96 15/06 1996 14:03:27\r\n"},
  };
  for (const Case& c : cases) {
    TempBoard board;
    board.Write("BYTELOG.LOG", SmallTrafficLog());
    PgRun run = RunPg(board, {"NOCALL", "ab", "cde", "f", c.parameter});
    EXPECT_EQ(run.exitCode, 0) << c.parameter;
    EXPECT_BYTES(ReportTitle() + c.body + kClosingLine, run.out) << c.parameter;
    EXPECT_BYTES(kNewUsageLogHeader + c.usageLine, board.Read("PG.LOG")) << c.parameter;
  }
}

// The limit applies to each parameter as a whole: "96" plus 300 letters keeps 253 of the letters.
// Column widths are minimums, so the long values push the rest of the line to the right instead of
// being cut to fit.
TEST(RunPgProgram, ParametersAreKeptToTheirFirst255Characters) {
  TempBoard board;
  board.Write("BYTELOG.LOG", SmallTrafficLog());
  // An empty usage log already in place keeps the header out, so the expected file is the usage
  // line alone.
  board.Write("PG.LOG", "");
  const std::string longText(300, 'x');
  PgRun run = RunPg(board, {"N", longText, "c", "d", "96" + longText});
  EXPECT_EQ(run.exitCode, 0);
  // Only the period line matters here: six characters of the same parameter that fills 255 in the
  // usage log.
  EXPECT_NE(run.out.find("  User's command date is:96xxxx\r\n"), std::string::npos) << run.out;
  EXPECT_BYTES("Tallyman:N         " + std::string(255, 'x') + "     c     d96" + std::string(253, 'x') +
                   " 15/06 1996 14:03:27\r\n",
               board.Read("PG.LOG"));
}

// In the usage log each control byte becomes one "?", which keeps the columns aligned. A raw CR
// could break the line in two, and a raw Ctrl-Z could mark the end of the text in the middle of
// it.
TEST(RunPgProgram, ControlBytesOfTheParametersAreShownOnlyInTheUsageLog) {
  TempBoard board;
  board.Write("BYTELOG.LOG", SmallTrafficLog());
  board.Write("PG.LOG", "");
  PgRun run = RunPg(board, {"N0\rX", "a", "b", "c", "96\x1a"});
  EXPECT_EQ(run.exitCode, 0);
  // The report shows the period as the user gave it.
  EXPECT_NE(run.out.find("  User's command date is:96\x1a\r\n"), std::string::npos) << testing::Visible(run.out);
  EXPECT_BYTES("Tallyman:N0?X         a     b     c         96? 15/06 1996 14:03:27\r\n", board.Read("PG.LOG"));
}

// Both runs share one board. The first creates PG.LOG with an empty name between the quotes, and
// the second adds its line without another header. The "Tallyman:" that starts a usage line is
// fixed text and does not depend on the display name.
TEST(RunPgProgram, ADisplayNameWithoutADotLeavesItsPlacesEmpty) {
  TempBoard board;
  board.Write("BYTELOG.LOG", BusyTrafficLog());
  PgRun report = RunPg(board, kReportParameters, "C:\\BBS\\TALLYMAN");
  EXPECT_EQ(report.exitCode, 0);
  EXPECT_BYTES(ReportTitle() + BusyReportBody() + "End of , version 960614 by OSPREY.\r\n", report.out);
  PgRun help = RunPg(board, {}, "C:\\BBS\\TALLYMAN");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_BYTES(CrLf({"", ", version 960614. Thank's for using OSPREY utility.", "", "Use:  <date>", " ex:  9605", "",
                     "Logg date from 960502 to 960614.", ""}),
               help.out);
  EXPECT_BYTES(CrLf({"", "\"\" Log init: 960615", ""}) + kReportUsageLine + kHelpUsageLine, board.Read("PG.LOG"));
}

TEST(RunPgProgram, FindsItsFilesWithoutRegardToLetterCase) {
  TempBoard board;
  board.Write("bytelog.log", BusyTrafficLog());
  // The trailing Ctrl-Z is an old end-of-text mark. The new line must take its place, since text
  // after it would be lost to a reader that stops there.
  board.Write("pg.log", "earlier\r\n\x1a");
  PgRun run = RunPg(board, kReportParameters, "/home/bbs/tallyman.exe");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_BYTES(ReportTitle() + BusyReportBody() + "End of tallyman, version 960614 by OSPREY.\r\n", run.out);
  EXPECT_BYTES("earlier\r\n" + kReportUsageLine, board.Read("pg.log"));
  EXPECT_EQ(board.List(), (std::vector<std::string>{"bytelog.log", "pg.log"}));
}

// Halting over a missing log still gives exit code 0, so only the message tells it from a
// completed run. A report run prints nothing but the message, while a help run has its
// introduction on screen by then.
TEST(RunPgProgram, WithoutATrafficLogTheRunHaltsWithExitCodeZero) {
  const std::string message = "cant find BYTELOG.LOG, halt now.\r\n";
  struct Case {
    const char* what;
    std::vector<std::string> parameters;
    std::string out;
  };
  const Case cases[] = {
      {"report run", kReportParameters, message},
      {"help run", {}, HelpIntroduction("TALLYMAN") + message},
  };
  for (const Case& c : cases) {
    // A directory that bears the log's name must be treated just like no log at all.
    for (bool logIsDirectory : {false, true}) {
      TempBoard board;
      if (logIsDirectory) board.MakeDirectory("BYTELOG.LOG");
      PgRun run = RunPg(board, c.parameters);
      EXPECT_EQ(run.exitCode, 0) << c.what;
      EXPECT_BYTES(c.out, run.out) << c.what;
      EXPECT_FALSE(board.Exists("PG.LOG")) << c.what << ": no usage line";
    }
    // The same halt with a usage log already present, which must be neither extended nor
    // rewritten.
    TempBoard board;
    board.Write("PG.LOG", "earlier\r\n");
    EXPECT_BYTES(c.out, RunPg(board, c.parameters).out) << c.what;
    EXPECT_BYTES("earlier\r\n", board.Read("PG.LOG")) << c.what;
  }
}

// A usage log that fails: the report (or help screen) stays in place, the
// closing line does not follow, and the error number is the exit code.
TEST(RunPgProgram, AFailingUsageLogEndsWithTheRuntimeErrorReport) {
  struct Case {
    const char* what;
    std::vector<std::string> parameters;
    std::string out;
  };
  // The expected report stops before kClosingLine, because the usage line is written first and its
  // failure ends the run.
  const Case cases[] = {
      {"report run", kReportParameters, ReportTitle() + BusyReportBody()},
      {"help run", {}, HelpScreen("TALLYMAN", "960502 to 960614")},
  };
  for (const Case& c : cases) {
    {
      TempBoard board;
      board.Write("BYTELOG.LOG", BusyTrafficLog());
      // Opening /dev/full works on Linux and writing to it fails, which gives error 101, unlike
      // the directory case below that gives 5.
      board.Symlink("/dev/full", "PG.LOG");
      PgRun run = RunPg(board, c.parameters);
      EXPECT_EQ(run.exitCode, 101) << c.what;
      EXPECT_BYTES(c.out + "Runtime error 101 at AppendUsageLine.\r\n", run.out) << c.what;
    }
    {
      // A "PG.LOG" that exists but takes no lines is left as it is.
      TempBoard board;
      board.Write("BYTELOG.LOG", BusyTrafficLog());
      board.MakeDirectory("PG.LOG");
      PgRun run = RunPg(board, c.parameters);
      EXPECT_EQ(run.exitCode, 5) << c.what;
      EXPECT_BYTES(c.out + "Runtime error 5 at AppendUsageLine.\r\n", run.out) << c.what;
      // The two listings show that no substitute file was made, either beside the directory or
      // within it.
      EXPECT_EQ(board.List(), (std::vector<std::string>{"BYTELOG.LOG", "PG.LOG"})) << c.what;
      EXPECT_EQ(board.List("PG.LOG"), std::vector<std::string>{}) << c.what;
    }
  }
}

TEST(RunPgProgram, AnUnreadableUsageLogIsNeverReplaced) {
  // The superuser can read and write a file whatever its mode, so the refusal this test depends on
  // would never happen.
  if (::geteuid() == 0) GTEST_SKIP() << "file permissions do not bind the superuser";
  TempBoard board;
  board.Write("BYTELOG.LOG", BusyTrafficLog());
  board.Write("PG.LOG", "the sysop's only copy\r\n");
  // Fatal on failure, because with the file still accessible the rest would test nothing. The mode
  // is restored right after the run so that the content can be read back for the last check.
  ASSERT_EQ(::chmod(board.PathOf("PG.LOG").c_str(), 0), 0);
  PgRun run = RunPg(board, {});
  ::chmod(board.PathOf("PG.LOG").c_str(), 0644);
  EXPECT_EQ(run.exitCode, 5);
  EXPECT_BYTES(HelpScreen("TALLYMAN", "960502 to 960614") + "Runtime error 5 at AppendUsageLine.\r\n", run.out);
  EXPECT_BYTES("the sysop's only copy\r\n", board.Read("PG.LOG"));
}

}  // namespace
}  // namespace traffic
