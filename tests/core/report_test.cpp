#include "report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board_fixture.h"

namespace traffic {
namespace {

using testing::CrLf;
using testing::TempBoard;

constexpr LogSettings kSettings{"BYTELOG.LOG", "cant find BYTELOG.LOG, halt now.", 0};

// Adds `count` records whose sizes add up to `bytes`.
void AddRecords(std::vector<std::string>& records, char kind, char type, std::string area, int count,
                std::int64_t bytes) {
  area.resize(6, ' ');
  for (int i = 0; i < count; ++i) {
    std::int64_t size = bytes / count + (i == count - 1 ? bytes % count : 0);
    records.push_back(std::string(1, kind) + type + area + std::to_string(size));
  }
}

// A traffic log whose figures are those of the report's worked example: data
// from 960502 to 960614, 1234 data lines on 42 days, and for period 9606 the
// type, area and 7PLUS figures below.
std::string WorkedExampleLog() {
  std::vector<std::string> june;
  AddRecords(june, 'N', 'P', "", 12, 23456);
  AddRecords(june, 'P', 'B', "ALL", 20, 90000);
  AddRecords(june, 'I', 'B', "ALL", 3, 3000);
  AddRecords(june, 'C', 'B', "ALL", 1, 2000);
  AddRecords(june, 'N', 'B', "ALL", 96, 400000 - 95000);
  AddRecords(june, 'N', 'B', "AMSAT", 40, 98000);
  AddRecords(june, 'N', 'B', "", 150, 736567);
  AddRecords(june, 'N', 'A', "", 5, 1500);

  std::string log =
      CrLf({"Log file for BYTELOG for store total mess space on disk.", "Log init: 960502", "BYTELOG.log", ""});
  // 907 May records on 28 days (the 2nd, then the 5th to the 31st), then the
  // 327 June records on the 1st to the 14th.
  const int mayDays[28] = {2,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17,
                           18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
  for (int i = 0; i < 907; ++i) {
    char date[24];
    std::snprintf(date, sizeof date, "9605%02d", mayDays[i * 28 / 907]);
    log += std::string(date) + "NBWW    777\r\n";
  }
  for (std::size_t i = 0; i < june.size(); ++i) {
    char date[24];
    std::snprintf(date, sizeof date, "9606%02d", static_cast<int>(1 + i * 14 / june.size()));
    log += std::string(date) + june[i] + "\r\n";
  }
  return log;
}

TEST(WriteReportBody, ReproducesTheWorkedExampleInBothVariants) {
  TempBoard board;
  board.Write("BYTELOG.LOG", WorkedExampleLog());
  LogRange range = ScanLogRange({board.Path()}, kSettings);
  PeriodStatistics statistics = GatherPeriodStatistics({board.Path()}, kSettings, "9606");

  StringOutput console;
  WriteReportBody(console, ReportVariant::kConsole, range, statistics, "9606");
  EXPECT_BYTES(CrLf({"Logg file have data logged from 960502 to 960614.",
                     "Message per day in log is: 29",
                     "",
                     "  User's command date is:9606",
                     "Total byte for period is:1259523 in 327 message. (3851)",
                     "",
                     "Area / type  Number      byte (middle)",
                     "   Priority      12     23456 (1954)",
                     "   Bulletin     310   1234567 (3982)",
                     "   Acknowl.       5      1500 (300)",
                     "    NTS (T)       0         0",
                     "",
                     " 1      ALL     120  400000 (3333)",
                     " 2    AMSAT      40   98000 (2450)",
                     " 3              150  736567 (4910)",
                     "Comments: Empty area = local generated text, FBB have not save data yet.",
                     "",
                     "7PLUS information:",
                     "  20 7PLUS :   90000 (4500)",
                     "   3 Info  :    3000 (1000)",
                     "   1 7PCorr:    2000 (2000)",
                     "------------------------------------------------------------------------"}),
               console.Text());

  StringOutput server;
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

std::string Body(ReportVariant variant, const LogRange& range, const PeriodStatistics& statistics,
                 std::string_view period = "96") {
  StringOutput out;
  WriteReportBody(out, variant, range, statistics, period);
  return out.Text();
}

TEST(WriteReportBody, AnEmptyPeriodHasNoAreasNoPlusRowsAndNoAverage) {
  LogRange range;  // a log without data lines
  PeriodStatistics none;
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
  s.areaTable[0] = AreaTally{ShortText(""), 12345, 5000000};
  s.areaCount = 1;
  s.kindCount[kKindSlotErrorReport] = 12345;
  s.kindBytes[kKindSlotErrorReport] = 5000000;

  const std::string console = Body(ReportVariant::kConsole, range, s);
  EXPECT_NE(console.find("Message per day in log is: 3\r\n"), std::string::npos);
  EXPECT_NE(console.find("Total byte for period is:5000000 in 12345 message. (405)\r\n"), std::string::npos);
  EXPECT_NE(console.find("Area / type  Number      byte (middle)\r\n"
                         "   Priority       0         0\r\n"
                         "   Bulletin   12345   5000000 (405)\r\n"),
            std::string::npos);
  EXPECT_NE(console.find("\r\n 1            12345 5000000 (405)\r\n"), std::string::npos);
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
  s.typeCount[kTypeSlotBulletin] = 40000;
  s.typeBytes[kTypeSlotBulletin] = 3000000000LL;
  const std::string body = Body(ReportVariant::kConsole, range, s);
  EXPECT_NE(body.find("Message per day in log is: 1917\r\n"), std::string::npos);
  EXPECT_NE(body.find("Total byte for period is:3000000000 in 40000 message. (75000)\r\n"), std::string::npos);
  EXPECT_NE(body.find("   Bulletin   40000   3000000000 (75000)\r\n"), std::string::npos);
}

}  // namespace
}  // namespace traffic
