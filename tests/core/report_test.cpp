/*
 * Checks the text of the report body in its console and server variants, written into a string
 * instead of a terminal or file. The first test goes the whole way from a log through ScanLogRange
 * and GatherPeriodStatistics to the writer. The others fill LogRange and PeriodStatistics by hand,
 * to reach empty and very large figures without a log. Whole bodies are compared byte for byte;
 * where only some rows matter, the tests search for those rows with their exact spacing.
 */
#include "report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board_fixture.h"
#include "string_output.h"
#include "traffic_log_fixture.h"

namespace traffic {
namespace {

using testing::CrLf;
using testing::TempBoard;

constexpr LogSettings kSettings{"BYTELOG.LOG", "cant find BYTELOG.LOG, halt now.", 0};

TEST(WriteReportBody, ReproducesTheWorkedExampleInBothVariants) {
  TempBoard board;
  board.Write("BYTELOG.LOG", testing::BusyTrafficLog());
  LogRange range = ScanLogRange({board.Path()}, kSettings);
  // The period narrows the statistics only; the range still covers the whole log, so the report
  // names 960502 as its first date although the period is 9606.
  PeriodStatistics statistics = GatherPeriodStatistics({board.Path()}, kSettings, "9606");

  StringOutput console;
  WriteReportBody(console, ReportVariant::kConsole, range, statistics, "9606");
  EXPECT_BYTES(testing::BusyReportBody(), console.Text());

  StringOutput server;
  // Averages are cut, not rounded: 1259523 bytes in 327 messages are 3851.7 and print as 3851. The
  // type rows add up to those totals, and the three area rows add up to the Bulletin row. A row
  // with no messages has no average.
  WriteReportBody(server, ReportVariant::kServer, range, statistics, "9606");
  EXPECT_BYTES(CrLf({"Logg file have data logged from 960502 to 960614.",
                     "Message per day in log is:29",
                     "",
                     "  User's command date is:9606",
                     "Total byte for period is:1259523 in 327 message. (3851)",
                     "",
                     "Area / type  Number     byte (middle)",
                     "   Priority      12    23456 (1954)",
                     "   Bulletin     310  1234567 (3982)",
                     "   Acknowl.       5     1500 (300)",
                     "    NTS (T)       0        0",
                     "",
                     " 1      ALL     120   400000 (3333)",
                     " 2    AMSAT      40    98000 (2450)",
                     " 3              150   736567 (4910)",
                     "Comments: Empty area = local generated text, FBB have not save data yet.",
                     "",
                     "7PLUS information:",
                     "     20 7PLUS :    90000 (4500)",
                     "      3 Info  :     3000 (1000)",
                     "      1 7PCorr:     2000 (2000)",
                     "------------------------------------------------------------------------"}),
               server.Text());
}

// Callers that leave the period at its default do not check the line that prints it.
std::string Body(ReportVariant variant, const LogRange& range, const PeriodStatistics& statistics,
                 std::string_view period = "96") {
  StringOutput out;
  WriteReportBody(out, variant, range, statistics, period);
  return out.Text();
}

TEST(WriteReportBody, AnEmptyPeriodHasNoAreasNoPlusRowsAndNoAverage) {
  LogRange range;  // a log without data lines
  PeriodStatistics none;
  // Both variants must end alike here: with no areas and no 7PLUS messages, the comment and the
  // closing rule follow without any rows between.
  const std::string tail =
      CrLf({"", "Comments: Empty area = local generated text, FBB have not save data yet.", "",
            "7PLUS information:", "------------------------------------------------------------------------"});
  EXPECT_BYTES(CrLf({"Logg file have data logged from 0 to 0.", "Message per day in log is: 0", "",
                     "  User's command date is:9701", "Total byte for period is:0 in 0 message.", "",
                     "Area / type  Numberbyte (middle)", "   Priority       0   0", "   Bulletin       0   0",
                     "   Acknowl.       0   0", "    NTS (T)       0   0"}) +
                   tail,
               Body(ReportVariant::kConsole, range, none, "9701"));
  EXPECT_BYTES(CrLf({"Logg file have data logged from 0 to 0.", "Message per day in log is:0", "",
                     "  User's command date is:9701", "Total byte for period is:0 in 0 message.", "",
                     "Area / type  Numberbyte (middle)", "   Priority       0  0", "   Bulletin       0  0",
                     "   Acknowl.       0  0", "    NTS (T)       0  0"}) +
                   tail,
               Body(ReportVariant::kServer, range, none, "9701"));
}

TEST(WriteReportBody, LaysOutEdgeFigures) {
  LogRange range{960502, 960614, 10, 3};
  PeriodStatistics s;
  // All of the period's bytes in one type, one area and one kind; a kind count
  // wider than the console's field of 4.
  s.totalBytes = 5000000;
  s.typeCount[kTypeSlotBulletin] = 12345;
  s.typeBytes[kTypeSlotBulletin] = 5000000;
  // An empty name still makes a numbered row, with blanks where the name would stand.
  s.areaTable[0] = AreaTally{ShortText(""), 12345, 5000000};
  s.areaCount = 1;
  s.kindCount[kKindSlotErrorReport] = 12345;
  s.kindBytes[kKindSlotErrorReport] = 5000000;

  const std::string console = Body(ReportVariant::kConsole, range, s);
  EXPECT_NE(console.find("Message per day in log is: 3\r\n"), std::string::npos);
  EXPECT_NE(console.find("Total byte for period is:5000000 in 12345 message. (405)\r\n"), std::string::npos);
  // The byte column of the type rows follows the digits of the total: 7 digits and 3 more make 10
  // places on the console, 7 and 2 make 9 on the server. The heading's "byte" is set to the right
  // in the same width, which is why it touches "Number" when the total is 0.
  EXPECT_NE(console.find("Area / type  Number      byte (middle)\r\n"
                         "   Priority       0         0\r\n"
                         "   Bulletin   12345   5000000 (405)\r\n"),
            std::string::npos);
  EXPECT_NE(console.find("\r\n 1            12345 5000000 (405)\r\n"), std::string::npos);
  // The rule straight after this row shows that kinds without messages get no row. The count takes
  // 5 places although its field has 4, pushing the rest to the right rather than losing a digit.
  EXPECT_NE(console.find("7PLUS information:\r\n12345 7PErr : 5000000 (405)\r\n---"), std::string::npos);

  const std::string server = Body(ReportVariant::kServer, range, s);
  EXPECT_NE(server.find("   Bulletin   12345  5000000 (405)\r\n"), std::string::npos);
  EXPECT_NE(server.find("\r\n 1            12345  5000000 (405)\r\n"), std::string::npos);
  EXPECT_NE(server.find("7PLUS information:\r\n  12345 7PErr :  5000000 (405)\r\n---"), std::string::npos);
}

TEST(WriteReportBody, CountsBeyondSixteenBitsStayPositive) {
  LogRange range{960101, 961231, 700000, 365};
  PeriodStatistics s;
  s.totalBytes = 3000000000LL;
  // No kind counts are set, so the 40000 messages in the total line can come only from the types.
  // As a signed 16-bit number 40000 would be -25536, and 3000000000 bytes do not fit a signed
  // 32-bit one.
  s.typeCount[kTypeSlotBulletin] = 40000;
  s.typeBytes[kTypeSlotBulletin] = 3000000000LL;
  const std::string body = Body(ReportVariant::kConsole, range, s);
  // 700000 lines over 365 days are 1917.8, cut to 1917.
  EXPECT_NE(body.find("Message per day in log is: 1917\r\n"), std::string::npos);
  EXPECT_NE(body.find("Total byte for period is:3000000000 in 40000 message. (75000)\r\n"), std::string::npos);
  EXPECT_NE(body.find("   Bulletin   40000   3000000000 (75000)\r\n"), std::string::npos);
}

}  // namespace
}  // namespace traffic
