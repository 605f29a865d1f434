// trafficstat --period P --format json against the reporters' own reading
// of the same log: on random logs and random periods, the JSON figures
// rebuilt into the report body give the very bytes that the report body of
// ScanLogRange and GatherPeriodStatistics gives.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <random>
#include <regex>
#include <string>

#include "fixed_text.h"
#include "log_reader.h"
#include "plain_lines.h"
#include "report.h"
#include "stat_run.h"
#include "string_output.h"
#include "whole_number.h"

namespace traffic::stat {
namespace {

using stat::testing::PlainLines;
using stat::testing::RunStat;
using traffic::testing::TempBoard;

constexpr LogSettings kSettings{"BYTELOG.LOG", "cant find BYTELOG.LOG, halt now.", 0};

// A log with what a long-lived board's log holds: records over a turn of the
// century and a month of 1996, more than 40 areas, every kind and type letter
// and a few others, junk and short lines, bad sizes, long lines, a header
// that may be missing or may hold lines that look like records, line ends of
// every sort and now and then a Ctrl-Z.
std::string RandomLog(std::mt19937& random) {
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const std::vector<std::string> dates = {"991230", "991231", "000101", "000102", "960501", "960502",
                                          "960531", "960614", "000000", "9605ab", "  9605", "$1A2B3"};
  const std::string kinds = "NNNNNPPICEXn";
  const std::string types = "BBBBBPPATXb";
  std::string log;
  switch (pick(4)) {
    case 0:
      break;  // no header at all: the first empty line comes later, or never
    case 1:
      log += "Log file for BYTELOG for store total mess space on disk.\r\nLog init: 991230\r\nBYTELOG.log\r\n\r\n";
      break;
    default:
      log += "991230NBALL   77\r\n9605 header\r\nLog init\r\n\r\n";
      break;
  }
  const int lines = 1 + pick(400);
  std::string date = dates[static_cast<std::size_t>(pick(static_cast<int>(dates.size())))];
  for (int i = 0; i < lines; ++i) {
    if (pick(12) == 0) date = dates[static_cast<std::size_t>(pick(static_cast<int>(dates.size())))];
    std::string line;
    switch (pick(40)) {
      case 0:
        line = "junk line";
        break;
      case 1:
        line = date.substr(0, static_cast<std::size_t>(1 + pick(6)));
        break;
      case 2:
        line = date + "NB" + std::string(300, 'x');
        break;
      case 3:
        line = date + "PB";  // no area, no size
        break;
      default: {
        line = date;
        line += kinds[static_cast<std::size_t>(pick(static_cast<int>(kinds.size())))];
        line += types[static_cast<std::size_t>(pick(static_cast<int>(types.size())))];
        std::string area = pick(10) == 0 ? "" : "A" + std::to_string(pick(55));
        if (pick(20) == 0) area = "ALL xx";
        area.resize(6, ' ');
        line += area;
        switch (pick(20)) {
          case 0:
            line += "12a";
            break;
          case 1:
            line += "$FF";
            break;
          case 2:
            line += "4000000000";
            break;
          default:
            line += std::to_string(pick(20) == 0 ? pick(3000000) : pick(9000));
        }
      }
    }
    log += line;
    switch (pick(30)) {
      case 0:
        log += "\r";
        break;
      case 1:
        log += "\n\r\n";
        break;
      default:
        log += "\r\n";
    }
  }
  if (pick(8) == 0)
    log +=
        "\x1A"
        "000101NBLATE  999\r\n";
  return log;
}

// A period as the programs take it: a prefix of a date in the log, or
// something odd.
std::string RandomPeriod(std::mt19937& random) {
  const std::vector<std::string> odd = {"9", "0", "99", "00", "L", "Log", "$", " ", "9605a", "96050", "000000"};
  if (random() % 4 == 0) return odd[random() % odd.size()];
  const std::vector<std::string> dates = {"991230", "991231", "000101", "000102", "960501", "960614"};
  const std::string& date = dates[random() % dates.size()];
  return date.substr(0, 1 + random() % 6);
}

std::int64_t Number(const std::string& text) { return std::stoll(text); }

// A JSON string's text back as the log's bytes: the escapes trafficstat
// writes, and UTF-8 of the Latin-1 characters that stand for single bytes.
std::string Unescape(const std::string& text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\\' && text[i + 1] == 'u') {
      bytes += static_cast<char>(std::stoi(text.substr(i + 2, 4), nullptr, 16));
      i += 5;
    } else if (c == '\\') {
      bytes += text[++i];
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < text.size()) {
      bytes += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F));
    } else {
      bytes += static_cast<char>(c);
    }
  }
  return bytes;
}

// The statistics and the log range as the JSON gives them, put into the
// reporters' records: the four types and four kinds the report shows, and
// the areas in the order of `order` (the report's own table).
struct JsonFigures {
  LogRange range;
  PeriodStatistics statistics;
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> areas;
  std::int64_t areaBytes = 0;
};

// The member `name` of the JSON object text: the text between its braces.
std::string Member(const std::string& json, const std::string& name) {
  const std::size_t start = json.find("\"" + name + "\": {");
  EXPECT_NE(start, std::string::npos) << name;
  const std::size_t open = json.find('{', start);
  return json.substr(open, json.find("\n  }", open) - open);
}

JsonFigures ReadJson(const std::string& json, const PeriodStatistics& order) {
  JsonFigures figures;
  std::smatch m;
  static const std::regex log(
      R"re("log": \{"path": "[^"]*", "first": (null|"(\d{6})"), "last": (null|"(\d{6})"), "records": (\d+), "days": (\d+)\})re");
  EXPECT_TRUE(std::regex_search(json, m, log)) << json;
  figures.range.firstDate = m[2].matched ? static_cast<std::int32_t>(Number(m[2])) : 0;
  figures.range.lastDate = m[4].matched ? static_cast<std::int32_t>(Number(m[4])) : 0;
  figures.range.dataLineCount = Number(m[5]);
  figures.range.dayCount = Number(m[6]);
  static const std::regex total(R"re("total": \{"count": (\d+), "bytes": (-?\d+)\})re");
  EXPECT_TRUE(std::regex_search(json, m, total));
  figures.statistics.totalBytes = Number(m[2]);

  static const std::regex letter(R"re("(.)": \{"count": (\d+), "bytes": (-?\d+)\})re");
  const std::string types = Member(json, "types");
  for (auto it = std::sregex_iterator(types.begin(), types.end(), letter); it != std::sregex_iterator(); ++it) {
    for (int t = 0; t < kTypeSlots; ++t) {
      if ((*it)[1].str()[0] != kTypeLetters[t]) continue;
      figures.statistics.typeCount[t] = Number((*it)[2]);
      figures.statistics.typeBytes[t] = Number((*it)[3]);
    }
  }
  const std::string kinds = Member(json, "kinds");
  for (auto it = std::sregex_iterator(kinds.begin(), kinds.end(), letter); it != std::sregex_iterator(); ++it) {
    for (int k = 0; k < kKindSlots; ++k) {
      if ((*it)[1].str()[0] != kKindLetters[k]) continue;
      figures.statistics.kindCount[k] = Number((*it)[2]);
      figures.statistics.kindBytes[k] = Number((*it)[3]);
    }
  }
  static const std::regex area(R"re(\{"name": "((?:[^"\\]|\\.)*)", "count": (\d+), "bytes": (-?\d+)\})re");
  for (auto it = std::sregex_iterator(json.begin(), json.end(), area); it != std::sregex_iterator(); ++it) {
    figures.areas[Unescape((*it)[1])] = {Number((*it)[2]), Number((*it)[3])};
    figures.areaBytes += Number((*it)[3]);
  }
  // The report's table holds the first 40 areas in order of appearance: the
  // same names, with the JSON's figures.
  figures.statistics.areaCount = order.areaCount;
  for (std::size_t i = 0; i < order.areaCount; ++i) {
    AreaTally& entry = figures.statistics.areaTable[i];
    entry.name = order.areaTable[i].name;
    const auto found = figures.areas.find(std::string(entry.name.View()));
    EXPECT_TRUE(found != figures.areas.end()) << "[" << entry.name.View() << "]\n" << json;
    if (found == figures.areas.end()) continue;
    entry.count = found->second.first;
    entry.bytes = found->second.second;
  }
  return figures;
}

std::string Body(const LogRange& range, const PeriodStatistics& statistics, std::string_view period) {
  StringOutput out;
  WriteReportBody(out, ReportVariant::kConsole, range, statistics, period);
  return out.Text();
}

TEST(TrafficstatExactness, JsonFiguresGiveTheReportOfEveryPeriod) {
  std::mt19937 random(20261223);
  int compared = 0;
  for (int round = 0; round < 100; ++round) {
    TempBoard board;
    const std::string log = RandomLog(random);
    board.Write("BYTELOG.LOG", log);
    const LogRange range = ScanLogRange(BoardDirectory{board.Path()}, kSettings);
    for (int p = 0; p < 4; ++p) {
      const std::string period = RandomPeriod(random);
      const PeriodStatistics expected = GatherPeriodStatistics(BoardDirectory{board.Path()}, kSettings, period);
      const auto run = RunStat({"--period", period, "--format", "json", board.PathOf("BYTELOG.LOG")});
      ASSERT_EQ(run.exitCode, 0) << run.err;
      const JsonFigures figures = ReadJson(run.out, expected);
      SCOPED_TRACE("round " + std::to_string(round) + " period '" + period + "'\n" + traffic::testing::Visible(log));
      EXPECT_EQ(Body(figures.range, figures.statistics, period), Body(range, expected, period));
      // Every area, the 41st and later too, adds up to the bulletins.
      EXPECT_EQ(figures.areaBytes, expected.typeBytes[kTypeSlotBulletin]);
      ++compared;
    }
  }
  EXPECT_EQ(compared, 400);
}

// yymmdd as a day of the calendar, years 80-99 in the 1900s; 0 for none.
int PlainDay(const std::string& text) {
  if (text.size() != 6 || text.find_first_not_of("0123456789") != std::string::npos) return 0;
  const int yy = std::stoi(text.substr(0, 2));
  const std::chrono::year_month_day date{std::chrono::year{yy >= 80 ? 1900 + yy : 2000 + yy},
                                         std::chrono::month{static_cast<unsigned>(std::stoi(text.substr(2, 2)))},
                                         std::chrono::day{static_cast<unsigned>(std::stoi(text.substr(4, 2)))}};
  return date.ok()
             ? static_cast<int>(date.year()) * 10000 + static_cast<int>(static_cast<unsigned>(date.month())) * 100 +
                   static_cast<int>(static_cast<unsigned>(date.day()))
             : 0;
}

// The days of a run's JSON that hold traffic, and its total, as text.
std::string JsonDays(const std::string& json) {
  static const std::regex day(R"re(\{"date": "(\d{6})", "count": (\d+), "bytes": (-?\d+)\})re");
  static const std::regex total(R"re("total": \{"count": (\d+), "bytes": (-?\d+)\})re");
  std::string text;
  for (auto it = std::sregex_iterator(json.begin(), json.end(), day); it != std::sregex_iterator(); ++it) {
    if ((*it)[2] != "0") text += (*it)[1].str() + " " + (*it)[2].str() + " " + (*it)[3].str() + "\n";
  }
  std::smatch m;
  EXPECT_TRUE(std::regex_search(json, m, total));
  return text + "total " + m[1].str() + " " + m[2].str() + "\n";
}

// The same from the plain lines: the data lines after the header, each in
// the day its date text names, when it names one between `from` and `to`
// (yyyymmdd); with no range every data line counts in the total.
std::string PlainDays(const std::string& log, int from, int to) {
  std::map<int, std::pair<std::int64_t, std::int64_t>> days;
  std::int64_t count = 0;
  std::int64_t bytes = 0;
  bool header = true;
  for (const std::string& line : PlainLines(log)) {
    if (header) {
      header = !line.empty();
      continue;
    }
    if (!ConvertWholeNumber(std::string_view(line).substr(0, 6)).Converted()) continue;
    const int day = PlainDay(line.substr(0, 6));
    const bool whole = from == 0;
    if (!whole && (day == 0 || day < from || day > to)) continue;
    const std::int64_t size = line.size() > 14 ? ConvertWholeNumber(std::string_view(line).substr(14)).value : 0;
    ++count;
    bytes += size;
    if (day == 0) continue;
    days[day].first += 1;
    days[day].second += size;
  }
  std::string text;
  for (const auto& [day, figures] : days) {
    const std::string stamp = std::to_string(day);
    text += stamp.substr(2) + " " + std::to_string(figures.first) + " " + std::to_string(figures.second) + "\n";
  }
  return text + "total " + std::to_string(count) + " " + std::to_string(bytes) + "\n";
}

TEST(TrafficstatExactness, DaysHoldTheDataLinesOfTheirDates) {
  std::mt19937 random(19991231);
  for (int round = 0; round < 100; ++round) {
    TempBoard board;
    const std::string log = RandomLog(random);
    board.Write("BYTELOG.LOG", log);
    SCOPED_TRACE("round " + std::to_string(round) + "\n" + traffic::testing::Visible(log));
    auto run = RunStat({"--format", "json", board.PathOf("BYTELOG.LOG")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(JsonDays(run.out), PlainDays(log, 0, 0));
    // A range across the turn of the century, or in May and June 1996.
    const bool century = random() % 2 == 0;
    const int from = century ? 19991225 + static_cast<int>(random() % 7) : 19960501 + static_cast<int>(random() % 20);
    const int to = century ? 20000101 + static_cast<int>(random() % 4) : 19960601 + static_cast<int>(random() % 20);
    run = RunStat({"--from", std::to_string(from).substr(2), "--to", std::to_string(to).substr(2), "--format", "json",
                   board.PathOf("BYTELOG.LOG")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(JsonDays(run.out), PlainDays(log, from, to)) << from << " " << to;
  }
}

}  // namespace
}  // namespace traffic::stat
