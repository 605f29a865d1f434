/*
 * Checks the log scans and the figures they return by writing small logs into a temporary board
 * directory. ScanLogRange looks at the whole log behind its header, while GatherPeriodStatistics
 * takes the lines that begin with a given period, header lines included. Most tests are tables of
 * cases: the two Describe overloads flatten a result into one line of text, so that one string
 * comparison covers all its figures. A log that cannot be opened leaves either scan through a
 * RunEnd exception, which carries the message and exit code from the settings.
 */
#include "log_reader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "board_fixture.h"
#include "run_end.h"

namespace traffic {
namespace {

using testing::CrLf;
using testing::TempBoard;

// The second and third values come back as message and exit code in the RunEnd that the
// missing-log test catches.
constexpr LogSettings kSettings{"TRAFFIC.LOG", "cant find TRAFFIC.LOG, halt now.", 7};

// The empty last line closes the header for ScanLogRange; without it no record put behind the
// header would count. None of these lines begins with a period used below, so they add nothing to
// the statistics.
const std::string kHeader =
    CrLf({"Log file for BYTELOG for store total mess space on disk.", "Log init: 960501", "BYTELOG.log", ""});

// The dates are printed as numbers, so leading zeros vanish and the date 000000 shows as 0. A
// range without days must give 0 per day.
std::string Describe(const LogRange& range) {
  std::ostringstream text;
  text << range.firstDate << ".." << range.lastDate << " lines " << range.dataLineCount << " days " << range.dayCount
       << " per day " << messagesPerDay(range);
  return text.str();
}

// The figures of a period in one line: total, kinds P E C I, types P B A T,
// then the area table.
std::string Describe(const PeriodStatistics& s) {
  std::ostringstream text;
  text << "total " << s.totalBytes << " kinds";
  for (int k = 0; k < kKindSlots; ++k) text << ' ' << kKindLetters[k] << s.kindCount[k] << '/' << s.kindBytes[k];
  text << " types";
  for (int t = 0; t < kTypeSlots; ++t) text << ' ' << kTypeLetters[t] << s.typeCount[t] << '/' << s.typeBytes[t];
  text << " areas";
  // Only the first areaCount entries are read. The brackets keep the area with the empty name
  // visible, as [].
  for (std::size_t i = 0; i < s.areaCount; ++i) {
    text << " [" << s.areaTable[i].name.View() << "]" << s.areaTable[i].count << '/' << s.areaTable[i].bytes;
  }
  return text.str();
}

TEST(ScanLogRange, FindsTheDatesTheLogCovers) {
  struct RangeCase {
    std::string name;
    std::string log;
    std::string range;
  };
  // The last date is that of the last data line, not the greatest. Days are changes from one data
  // line to the next: 960502, 960502, 960614, 960502 give 3 days, and 4 lines over 3 days are cut
  // to 1 per day. The dates are compared as text, since " 96050" and "+96050" both convert to
  // 96050 yet count as two days. A leading 000000 still counts as a line and a day, though the
  // first date waits for one that is not 0.
  const RangeCase cases[] = {
      {"empty log", "", "0..0 lines 0 days 0 per day 0"},
      {"header only", kHeader, "0..0 lines 0 days 0 per day 0"},
      {"header not closed", CrLf({"header", "960502NBWW    10", "960503NBWW    10"}), "0..0 lines 0 days 0 per day 0"},
      {"day changes, not distinct days",
       kHeader + CrLf({"960502NBWW    1", "960502NBWW    1", "960614NBWW    1", "960502NBWW    1"}),
       "960502..960502 lines 4 days 3 per day 1"},
      {"a text line changes nothing", kHeader + CrLf({"960502NB  1", "no record here", "960502NB  2"}),
       "960502..960502 lines 2 days 1 per day 2"},
      {"9605ab is no data line", kHeader + CrLf({"960501NB1", "9605ab", "960503NB1"}),
       "960501..960503 lines 2 days 2 per day 1"},
      {"96 alone is a data line", kHeader + CrLf({"960501NB1", "96"}), "960501..96 lines 2 days 2 per day 1"},
      {"date 000000 is no first date", kHeader + CrLf({"000000NB1", "000000NB1", "960503NB1", "000000NB1"}),
       "960503..0 lines 4 days 3 per day 1"},
      {"lines before the header's end do not count", CrLf({"960101NB1", "", "960502NB1"}),
       "960502..960502 lines 1 days 1 per day 1"},
      {"last line without line end", kHeader + "960502NB1\r\n960503NB1", "960502..960503 lines 2 days 2 per day 1"},
      {"Ctrl-Z ends the log", kHeader + CrLf({"960502NB1"}) + "\x1a" + CrLf({"960503NB1"}),
       "960502..960502 lines 1 days 1 per day 1"},
      {"signs and hex convert", kHeader + CrLf({" 96050x", "+96050", "$1F"}), "96050..31 lines 3 days 3 per day 1"},
      {"empty lines after the header are no data lines", kHeader + CrLf({"", "960502NB1", ""}),
       "960502..960502 lines 1 days 1 per day 1"},
  };
  for (const auto& c : cases) {
    TempBoard board;
    // The name on disk differs in letter case from the one in kSettings, so every case also relies
    // on the lookup ignoring case.
    board.Write("traffic.log", c.log);
    EXPECT_EQ(Describe(ScanLogRange({board.Path()}, kSettings)), c.range) << c.name;
  }
}

TEST(GatherPeriodStatistics, CountsTheRecordsThatBeginWithThePeriod) {
  struct PeriodCase {
    std::string name;
    std::string records;
    std::string period;
    std::string figures;
  };
  // A record is six characters of date, one of kind, one of type, six of area, then the size. So
  // "960502NBALL XY20" has the area field "ALL XY", cut to ALL, and the size 20. A size must
  // convert as a whole: "12 " with its trailing space gives 0, while "$10" is hexadecimal and
  // gives 16. Such records still count as messages, and one that stops after the type goes to the
  // empty area. In the large case 40000 and twice 2147483647 make 4295007294, which no 32-bit sum
  // holds.
  const PeriodCase cases[] = {
      {"only the period's records, the last line too",
       CrLf({"960502NBWW    100", "960503PPWW    50"}) + "960614NBWW    7", "9605",
       "total 150 kinds P1/50 E0/0 C0/0 I0/0 types P1/50 B1/100 A0/0 T0/0 areas [WW]1/100"},
      {"the last line counts when it passes", CrLf({"960614NBWW    1"}) + "960502NAWW    7", "9605",
       "total 7 kinds P0/0 E0/0 C0/0 I0/0 types P0/0 B0/0 A1/7 T0/0 areas"},
      {"no line passes", CrLf({"960502NBWW    100"}), "9701",
       "total 0 kinds P0/0 E0/0 C0/0 I0/0 types P0/0 B0/0 A0/0 T0/0 areas"},
      {"areas cut before their first space", CrLf({"960502NBALL   10", "960502NBALL XY20", "960502NBALLXYZ30"}), "96",
       "total 60 kinds P0/0 E0/0 C0/0 I0/0 types P0/0 B3/60 A0/0 T0/0 areas [ALL]2/30 [ALLXYZ]1/30"},
      {"six spaces are the empty area", CrLf({"960502NB      10", "960502NBWW    5", "960502NB      1"}), "96",
       "total 16 kinds P0/0 E0/0 C0/0 I0/0 types P0/0 B3/16 A0/0 T0/0 areas []2/11 [WW]1/5"},
      {"letter case makes two areas", CrLf({"960502NBSALE  1", "960502NBsale  2"}), "96",
       "total 3 kinds P0/0 E0/0 C0/0 I0/0 types P0/0 B2/3 A0/0 T0/0 areas [SALE]1/1 [sale]1/2"},
      {"only bulletins have areas", CrLf({"960502NPWW    1", "960502NTWW    2", "960502NAWW    4"}), "96",
       "total 7 kinds P0/0 E0/0 C0/0 I0/0 types P1/1 B0/0 A1/4 T1/2 areas"},
      {"kind N and unknown letters count only in the total and their other group",
       CrLf({"960502NXWW    1", "960502PXWW    2", "960502xBWW    4", "960502Nb      8"}), "96",
       "total 15 kinds P1/2 E0/0 C0/0 I0/0 types P0/0 B1/4 A0/0 T0/0 areas [WW]1/4"},
      {"each kind letter", CrLf({"960502PBWW    1", "960502EBWW    2", "960502CBWW    4", "960502IBWW    8"}), "96",
       "total 15 kinds P1/1 E1/2 C1/4 I1/8 types P0/0 B4/15 A0/0 T0/0 areas [WW]4/15"},
      {"a size that is no number counts as 0",
       CrLf({"960502PBWW    abc", "960502PBWW", "960502PB", "960502", "960502PBWW    12 ", "960502PBWW    $10"}), "96",
       "total 16 kinds P5/16 E0/0 C0/0 I0/0 types P0/0 B5/16 A0/0 T0/0 areas [WW]4/16 []1/0"},
      {"large sizes count whole", CrLf({"960502NBWW    40000", "960502NBWW    2147483647", "960502NBWW    2147483647"}),
       "96", "total 4295007294 kinds P0/0 E0/0 C0/0 I0/0 types P0/0 B3/4295007294 A0/0 T0/0 areas [WW]3/4295007294"},
      {"a line shorter than the period does not pass", CrLf({"9605", "960"}), "9605",
       "total 0 kinds P0/0 E0/0 C0/0 I0/0 types P0/0 B0/0 A0/0 T0/0 areas"},
      {"the period is compared as text, sign and all", CrLf({"+96050NBWW    5", "960502NBWW    3"}), "+96",
       "total 5 kinds P0/0 E0/0 C0/0 I0/0 types P0/0 B1/5 A0/0 T0/0 areas [WW]1/5"},
      {"Ctrl-Z ends the log", CrLf({"960502NBWW    1"}) + "\x1a" + CrLf({"960502NBWW    1"}), "96",
       "total 1 kinds P0/0 E0/0 C0/0 I0/0 types P0/0 B1/1 A0/0 T0/0 areas [WW]1/1"},
  };
  for (const auto& c : cases) {
    TempBoard board;
    board.Write("TRAFFIC.LOG", kHeader + c.records);
    EXPECT_EQ(Describe(GatherPeriodStatistics({board.Path()}, kSettings, c.period)), c.figures) << c.name;
  }
}

TEST(GatherPeriodStatistics, HeaderLinesMeetThePeriodTestToo) {
  TempBoard board;
  board.Write("TRAFFIC.LOG", CrLf({"960501NBHEAD  5", "", "960502NBWW    10"}));
  EXPECT_EQ(Describe(GatherPeriodStatistics({board.Path()}, kSettings, "9605")),
            "total 15 kinds P0/0 E0/0 C0/0 I0/0 types P0/0 B2/15 A0/0 T0/0 areas [HEAD]1/5 [WW]1/10");
  // The same log gives two records above but one here: the 960501 line stands before the empty
  // line that closes the header.
  EXPECT_EQ(Describe(ScanLogRange({board.Path()}, kSettings)), "960502..960502 lines 1 days 1 per day 1");
}

TEST(GatherPeriodStatistics, KeepsFortyAreasAndCountsTheRestElsewhere) {
  for (int areas : {40, 41, 45}) {
    std::string records;
    for (int i = 0; i < areas; ++i) {
      char area[16];
      // Three characters and three spaces fill the six places of the area field, so the 10
      // appended next is read as the size.
      std::snprintf(area, sizeof area, "A%02d   ", i);
      records += "960502NB" + std::string(area) + "10\r\n";
    }
    // A00 comes once more after the table may have filled up: an area already in it must still be
    // found and added to, giving 2 messages and 15 bytes. With 45 areas, A40 to A44 get no entry,
    // but the type count is still 46 and the total 455.
    records += "960502NBA00   5\r\n";
    TempBoard board;
    board.Write("TRAFFIC.LOG", kHeader + records);
    PeriodStatistics s = GatherPeriodStatistics({board.Path()}, kSettings, "96");
    ASSERT_EQ(s.areaCount, 40U) << areas;
    EXPECT_EQ(s.areaTable[0].name.View(), "A00");
    EXPECT_EQ(s.areaTable[0].count, 2);
    EXPECT_EQ(s.areaTable[0].bytes, 15);
    EXPECT_EQ(s.areaTable[39].name.View(), "A39");
    EXPECT_EQ(s.typeCount[kTypeSlotBulletin], areas + 1);
    EXPECT_EQ(s.totalBytes, areas * 10 + 5);
  }
}

TEST(GatherPeriodStatistics, LongRunsOfOneCellSumPastThirtyTwoBits) {
  // Many more records of one kind, type and area than a quick sum holds
  // before it is made a number, each of the largest quick size.
  constexpr int kRecords = 50000;
  std::string records;
  for (int i = 0; i < kRecords; ++i) records += "960502NBWW    99999999\r\n";
  records += "960502NBWW    1\r\n";
  TempBoard board;
  board.Write("TRAFFIC.LOG", kHeader + records);
  // One factor is made 64 bits wide before the multiplication, as the product 4999999950000 would
  // overflow an int.
  const std::int64_t bytes = std::int64_t{kRecords} * 99999999 + 1;
  const std::string sum = std::to_string(kRecords + 1) + "/" + std::to_string(bytes);
  EXPECT_EQ(Describe(GatherPeriodStatistics({board.Path()}, kSettings, "96")),
            "total " + std::to_string(bytes) + " kinds P0/0 E0/0 C0/0 I0/0 types P0/0 B" + sum +
                " A0/0 T0/0 areas [WW]" + sum);
}

TEST(LogReader, AMissingLogEndsTheRunWithTheProgramsMessage) {
  TempBoard board;
  board.MakeDirectory("traffic.LOG");  // a directory cannot be opened as the log
  for (int operation = 0; operation < 2; ++operation) {
    // FAIL leaves the test at once, so a first scan that returns normally also keeps the second
    // from being tried.
    try {
      if (operation == 0) ScanLogRange({board.Path()}, kSettings);
      if (operation == 1) GatherPeriodStatistics({board.Path()}, kSettings, "96");
      FAIL() << "no end of run";
    } catch (const RunEnd& end) {
      EXPECT_EQ(end.exitCode, 7);
      EXPECT_EQ(end.message.View(), "cant find TRAFFIC.LOG, halt now.");
    }
  }
}

TEST(LogReader, FindsTheLogWithoutRegardToLetterCase) {
  TempBoard board;
  board.Write("Traffic.Log", kHeader + CrLf({"960502NBWW    10"}));
  EXPECT_EQ(ScanLogRange({board.Path()}, kSettings).dataLineCount, 1);
}

}  // namespace
}  // namespace traffic
