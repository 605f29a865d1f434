// The tally's quick ways against a plain tally written straight from the
// line rules: on random logs that cross the reader's blocks, with runs of one
// date, sizes of every length and odd ones, and more distinct columns than
// the column sums have places, every figure of every selection is the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "calendar.h"
#include "plain_lines.h"
#include "stat_run.h"
#include "traffic_tally.h"
#include "traffic_tally_pieces.h"
#include "whole_number.h"

namespace traffic::stat {
namespace {

using stat::testing::PlainLines;
using traffic::testing::TempBoard;

bool StartsWith(const std::string& line, const std::string& lead) { return line.compare(0, lead.size(), lead) == 0; }

// The figures of a tally as text, every sum that is not 0.
std::string Describe(const TrafficTally& t) {
  std::ostringstream text;
  text << "log " << t.log.firstDate << ".." << t.log.lastDate << " records " << t.log.records << " days " << t.log.days
       << "\ntotal " << t.total.count << '/' << t.total.bytes << "\ntypes";
  for (int c = 0; c <= kNoLetter; ++c) {
    if (t.types[c].count != 0) text << ' ' << c << ':' << t.types[c].count << '/' << t.types[c].bytes;
  }
  text << "\nkinds";
  for (int c = 0; c <= kNoLetter; ++c) {
    if (t.kinds[c].count != 0) text << ' ' << c << ':' << t.kinds[c].count << '/' << t.kinds[c].bytes;
  }
  text << "\nareas";
  for (const AreaFigures& area : t.areas)
    text << " [" << area.name << "]" << area.figures.count << '/' << area.figures.bytes;
  text << "\ndays";
  for (std::size_t day = 0; day < t.days.size(); ++day) {
    if (t.days[day].count != 0) {
      text << ' ' << StampOf(static_cast<DayNumber>(day)) << ':' << t.days[day].count << '/' << t.days[day].bytes;
    }
  }
  text << "\nspan " << t.firstDay << ".." << t.lastDay;
  return text.str();
}

// The same tally, line by line by the rules.
TrafficTally PlainTally(const std::string& log, const Selection& selection) {
  TrafficTally t;
  t.days.assign(kDayCount, Figures{});
  std::map<std::string, std::size_t> areaIndex;
  auto count = [&](const std::string& line, std::optional<DayNumber> day) {
    const std::int64_t size = line.size() > 14 ? ConvertWholeNumber(std::string_view(line).substr(14)).value : 0;
    auto add = [&](Figures& f) {
      ++f.count;
      f.bytes += size;
    };
    add(t.total);
    add(t.kinds[line.size() > 6 ? static_cast<unsigned char>(line[6]) : kNoLetter]);
    const int type = line.size() > 7 ? static_cast<unsigned char>(line[7]) : kNoLetter;
    add(t.types[type]);
    if (type == 'B') {
      std::string area = line.size() > 8 ? line.substr(8, 6) : std::string();
      area = area.substr(0, area.find(' '));
      if (areaIndex.emplace(area, t.areas.size()).second) t.areas.push_back(AreaFigures{area, {}});
      add(t.areas[areaIndex[area]].figures);
    }
    if (day) add(t.days[static_cast<std::size_t>(*day)]);
  };
  const std::vector<std::string> lines = PlainLines(log);
  std::size_t i = 0;
  for (; i < lines.size() && !lines[i].empty(); ++i) {
    if (selection.kind == Selection::Kind::kPeriod && StartsWith(lines[i], selection.period)) {
      count(lines[i], DayOfStamp(lines[i].substr(0, 6)));
    }
  }
  std::string previous;
  bool first = true;
  for (++i; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const std::string date = line.substr(0, 6);
    const WholeNumber number = ConvertWholeNumber(date);
    const bool dataLine = number.Converted();
    const std::optional<DayNumber> day = DayOfStamp(date);
    if (dataLine) {
      ++t.log.records;
      if (first || date != previous) ++t.log.days;
      if (t.log.firstDate == 0) t.log.firstDate = number.value;
      t.log.lastDate = number.value;
      previous = date;
      first = false;
    }
    switch (selection.kind) {
      case Selection::Kind::kWholeLog:
        if (dataLine) count(line, day);
        break;
      case Selection::Kind::kPeriod:
        if (StartsWith(line, selection.period)) count(line, dataLine ? day : std::nullopt);
        break;
      case Selection::Kind::kDays:
        if (dataLine && day && *day >= selection.from && *day <= selection.to) count(line, day);
        break;
    }
  }
  for (DayNumber day = 0; day < kDayCount; ++day) {
    if (t.days[static_cast<std::size_t>(day)].count == 0) continue;
    if (t.firstDay < 0) t.firstDay = day;
    t.lastDay = day;
  }
  return t;
}

// A random log: long runs of one date (the quick way's common case) broken
// by lines of every sort, sizes of one to ten digits and odd ones, sometimes
// thousands of distinct areas, and line ends of every kind.
std::string RandomLog(std::mt19937& random, std::size_t records, bool withCtrlZ = true) {
  auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
  const char* const dates[] = {"960501", "960502", "960614", "991231", "000101", "000000",
                               "9605ab", "96",     " 96050", "$1F",    "200101", "991230"};
  const char* const odd[] = {"", " 12", "+12", "-5", "$FF", "12a", "1 2", "00000000", "123456789", "4000000000"};
  const bool manyAreas = pick(3) == 0;
  std::string log;
  switch (pick(4)) {
    case 0:
      break;  // all the log is header until an empty line comes, if ever
    case 1:
      log += "Log file for BYTELOG for store total mess space on disk.\r\nLog init: 960501\r\nBYTELOG.log\r\n\r\n";
      break;
    default:
      log += "960501NBWW    77\r\n9605 header\r\n\r\n";
  }
  std::string date = dates[0];
  for (std::size_t i = 0; i < records; ++i) {
    if (pick(200) == 0) date = dates[pick(12)];
    const std::uint32_t shape = pick(100);
    if (shape < 2) {
      log += "-- no record --";
    } else if (shape < 3) {
      log += date + "NB" + std::string(pick(300), '7');
    } else if (shape < 4 && pick(4) == 0) {
      log += date + "NBWW    " + std::string(250 + pick(20), '8');
    } else if (shape < 4) {
      log += date.substr(0, pick(16));
    } else if (shape < 5 && pick(20) == 0) {
      log += date + "NBWW    1\x1A" + date + "NBALL   2";
    } else {
      log += date;
      log += "NNNNPPICEXn"[pick(11)];
      log += "BBBBPPATXb"[pick(10)];
      if (manyAreas) {
        for (int c = 0; c < 4; ++c) log += static_cast<char>('A' + pick(26));
        log += pick(2) == 0 ? "  " : " Z";
      } else {
        const char* const areas[] = {"WW    ", "ALL   ", "ALL XY", "      ", "SALE  ", "AMSAT ", "A     "};
        log += areas[pick(7)];
      }
      if (pick(10) == 0) {
        log += odd[pick(10)];
      } else {
        log += std::to_string(pick(10) == 0 ? random() : random() % 100000).substr(0, 1 + pick(10));
      }
    }
    const std::uint32_t end = pick(60);
    log += end < 56 ? "\r\n" : end < 58 ? "\r" : end < 59 ? "\n\r\n" : "\r\r\n";
  }
  if (withCtrlZ && pick(6) == 0)
    log +=
        "\x1A"
        "960502NBWW    99\r\n";
  return log;
}

TEST(TrafficTally, QuickWaysGiveThePlainFiguresOfEverySelection) {
  std::mt19937 random(1223);
  TempBoard board;
  for (int round = 0; round < 24; ++round) {
    // Every fourth log crosses several of the reader's blocks.
    const std::string log = RandomLog(random, round % 4 == 3 ? 60000 : random() % 600);
    board.Write("BYTELOG.LOG", log);
    std::vector<Selection> selections = {Selection{}};
    for (const char* period : {"9", "96", "9605", "960502", "0", "00010", " 9", "$"}) {
      selections.push_back(Selection{Selection::Kind::kPeriod, period, 0, 0});
    }
    const DayNumber may = *DayOfStamp("960501");
    const DayNumber turn = *DayOfStamp("991231");
    selections.push_back(Selection{Selection::Kind::kDays, "", may, may + 1});
    selections.push_back(Selection{Selection::Kind::kDays, "", turn, turn + 1});
    selections.push_back(Selection{Selection::Kind::kDays, "", 0, kDayCount - 1});
    for (const Selection& selection : selections) {
      OpenAttempt file = TryOpenForReading(BoardDirectory{board.Path()}, "BYTELOG.LOG");
      ASSERT_TRUE(file.file.IsOpen());
      ASSERT_EQ(Describe(TallyTrafficLog(file.file, selection)), Describe(PlainTally(log, selection)))
          << "round " << round << ", selection " << static_cast<int>(selection.kind) << " [" << selection.period << "] "
          << selection.from << ".." << selection.to;
    }
  }
}

// The selections the tests count: the whole log, periods of every length and
// odd ones, and days around the logs' dates.
std::vector<Selection> Selections() {
  std::vector<Selection> selections = {Selection{}};
  for (const char* period : {"9", "96", "9605", "960502", "0", "00010", " 9", "$"}) {
    selections.push_back(Selection{Selection::Kind::kPeriod, period, 0, 0});
  }
  const DayNumber may = *DayOfStamp("960501");
  const DayNumber turn = *DayOfStamp("991231");
  selections.push_back(Selection{Selection::Kind::kDays, "", may, may + 1});
  selections.push_back(Selection{Selection::Kind::kDays, "", turn, turn + 1});
  selections.push_back(Selection{Selection::Kind::kDays, "", 0, kDayCount - 1});
  return selections;
}

// Where a piece's edge is awkward: between a CR and its LF, on a CR, on and
// after a Ctrl-Z, inside a line longer than 255 characters, inside the
// header, at the start and at and beyond the end.
std::vector<std::int64_t> AwkwardPlaces(const std::string& log) {
  std::vector<std::int64_t> places = {0, 1, static_cast<std::int64_t>(log.size()),
                                      static_cast<std::int64_t>(log.size()) + 10};
  const std::size_t header = log.find("\r\n\r\n");
  for (std::size_t i = 1; i < log.size() && (header == std::string::npos || i < header + 4); i += 7) {
    places.push_back(static_cast<std::int64_t>(i));
  }
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < log.size(); ++i) {
    const auto at = static_cast<std::int64_t>(i);
    if (log[i] == '\r') {
      places.push_back(at);
      places.push_back(at + 1);
      if (i - lineStart > 255) places.push_back(static_cast<std::int64_t>(lineStart + 128));
      lineStart = i + 1;
    } else if (log[i] == '\x1A') {
      places.push_back(at);
      places.push_back(at + 1);
    }
  }
  return places;
}

TEST(TrafficTally, PiecesGiveTheOneThreadFiguresWhereverTheirEdgesFall) {
  std::mt19937 random(2512);
  TempBoard board;
  for (int round = 0; round < 40; ++round) {
    const std::string log = RandomLog(random, round % 8 == 7 ? 20000 : random() % 400);
    board.Write("BYTELOG.LOG", log);
    const std::vector<std::int64_t> places = AwkwardPlaces(log);
    // The one-thread tally reads from where the file stands, so each tally
    // opens it anew.
    auto openLog = [&] { return TryOpenForReading(BoardDirectory{board.Path()}, "BYTELOG.LOG").file; };
    for (const Selection& selection : Selections()) {
      const std::string oneThread = Describe(TallyTrafficLog(openLog(), selection));
      for (int cutting = 0; cutting < 6; ++cutting) {
        std::vector<std::int64_t> cuts;
        const std::size_t count = 1 + random() % 6;
        for (std::size_t i = 0; i < count; ++i) cuts.push_back(places[random() % places.size()]);
        std::sort(cuts.begin(), cuts.end());
        std::ostringstream shown;
        for (const std::int64_t cut : cuts) shown << ' ' << cut;
        ASSERT_EQ(Describe(TallyTrafficLogInPieces(openLog(), selection, cuts)), oneThread)
            << "round " << round << ", selection " << static_cast<int>(selection.kind) << " [" << selection.period
            << "], cuts" << shown.str();
      }
    }
  }
}

// A log long enough to be split: every format and table of every selection
// comes out the same, byte for byte, whatever the jobs.
TEST(TrafficTally, ALongLogSplitIntoJobsGivesTheSameOutput) {
  std::mt19937 random(77);
  TempBoard board;
  std::string log =
      "Log file for BYTELOG for store total mess space on disk.\r\nLog init: 960501\r\nBYTELOG.log\r\n\r\n" +
      RandomLog(random, 200000, false);
  // Long runs of data lines behind, with a Ctrl-Z in the last part of the log
  // in every other round.
  while (log.size() < 2 * static_cast<std::size_t>(kSmallestSplitLog)) log += "960502NBWW    1234\r\n";
  const std::string path = board.PathOf("BYTELOG.LOG");
  for (int round = 0; round < 2; ++round) {
    board.Write("BYTELOG.LOG",
                round == 0 ? log : log.substr(0, log.size() - 100000) + "\x1A" + log.substr(log.size() - 100000));
    const std::vector<std::vector<std::string>> ways = {
        {"--format=text"},
        {"--format=json"},
        {"--format=html"},
        {"--format=csv"},
        {"--format=csv", "--table=areas"},
        {"--format=csv", "--table=types"},
        {"--format=csv", "--table=kinds"},
        {"--format=csv", "--table=total"},
        {"--period=96", "--format=json"},
        {"--from=960501", "--to=960502", "--format=json"},
    };
    for (const std::vector<std::string>& way : ways) {
      std::vector<std::string> arguments = way;
      arguments.push_back(path);
      arguments.push_back("--jobs=1");
      const testing::StatRun one = testing::RunStat(arguments);
      ASSERT_EQ(one.exitCode, 0) << one.err;
      for (const char* jobs : {"--jobs=2", "--jobs=3", "--jobs=8"}) {
        arguments.back() = jobs;
        const testing::StatRun many = testing::RunStat(arguments);
        EXPECT_EQ(many.exitCode, 0) << many.err;
        EXPECT_TRUE(many.out == one.out) << way[0] << " " << jobs << ", round " << round;
      }
    }
  }
}

// A tally by months: each month holds what a tally of its days alone
// holds (total, types, kinds, its areas in the order the month first shows
// them), the whole log's figures stay those of a tally without months, and
// the months come out the same in pieces, wherever their edges fall. The
// random logs turn from month to month and back, so that the column sums
// change their cells again and again.
TEST(TrafficTally, MonthsHoldTheFiguresOfTheirDays) {
  const auto describeMonth = [](const Figures& total, const Figures(&types)[kNoLetter + 1],
                                const Figures(&kinds)[kNoLetter + 1], const std::vector<AreaFigures>& areas) {
    TrafficTally t;
    t.total = total;
    std::copy(std::begin(types), std::end(types), std::begin(t.types));
    std::copy(std::begin(kinds), std::end(kinds), std::begin(t.kinds));
    t.areas = areas;
    std::string text = Describe(t);
    return text.substr(text.find("\ntotal"), text.find("\ndays") - text.find("\ntotal"));
  };
  const auto describeMonths = [&](const TrafficTally& t) {
    std::string text;
    for (const MonthFigures& m : t.months) {
      text += MonthStamp(m.month) + describeMonth(m.total, m.types, m.kinds, m.areas) + "\n";
    }
    return text;
  };
  std::mt19937 random(1996);
  TempBoard board;
  for (int round = 0; round < 30; ++round) {
    const std::string log = RandomLog(random, round % 6 == 5 ? 20000 : random() % 3000);
    board.Write("BYTELOG.LOG", log);
    auto openLog = [&] { return TryOpenForReading(BoardDirectory{board.Path()}, "BYTELOG.LOG").file; };
    Selection byMonth;
    byMonth.byMonth = true;
    const TrafficTally tally = TallyTrafficLog(openLog(), byMonth);
    ASSERT_EQ(Describe(tally), Describe(TallyTrafficLog(openLog(), Selection{}))) << "round " << round;

    std::string expected;
    for (MonthNumber month = 0; month < kMonthCount; ++month) {
      Selection days;
      days.kind = Selection::Kind::kDays;
      days.from = FirstDayOf(month);
      days.to = days.from + DaysIn(month) - 1;
      // The plain tally only for months whose days hold records.
      if (std::none_of(tally.days.begin() + days.from, tally.days.begin() + days.to + 1,
                       [](const Figures& f) { return f.count != 0; })) {
        continue;
      }
      const TrafficTally plain = PlainTally(log, days);
      if (plain.total.count == 0) continue;
      expected += MonthStamp(month) + describeMonth(plain.total, plain.types, plain.kinds, plain.areas) + "\n";
    }
    ASSERT_EQ(describeMonths(tally), expected) << "round " << round;

    const std::vector<std::int64_t> places = AwkwardPlaces(log);
    for (int cutting = 0; cutting < 4; ++cutting) {
      std::vector<std::int64_t> cuts;
      for (std::size_t i = 0, n = 1 + random() % 6; i < n; ++i) cuts.push_back(places[random() % places.size()]);
      std::sort(cuts.begin(), cuts.end());
      ASSERT_EQ(describeMonths(TallyTrafficLogInPieces(openLog(), byMonth, cuts)), expected) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace traffic::stat
