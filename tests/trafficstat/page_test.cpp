// The HTML page's charts as a reader meets them: byte figures in decimal
// units, dates at steps of days, weeks, months or years, a title with the
// exact figures on every bar, a single day and quiet days drawn sensibly,
// counts in the singular where they are one, and every text placed so that
// it stays inside its chart (the browser measures it in CI).
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "amounts.h"
#include "day_axis.h"
#include "stat_run.h"

namespace traffic::stat {
namespace {

using stat::testing::RunStat;
using traffic::testing::CrLf;
using traffic::testing::TempBoard;

TEST(TrafficstatPage, BytesInDecimalUnitsToThreeDigits) {
  struct Case {
    std::int64_t bytes;
    std::string text;
  };
  const Case cases[] = {
      {0, "0 bytes"},
      {1, "1 byte"},
      {999, "999 bytes"},
      {1000, "1.00 kB"},
      {8728, "8.73 kB"},
      {9994, "9.99 kB"},
      {9995, "10.0 kB"},
      {99949, "99.9 kB"},
      {99950, "100 kB"},
      {999499, "999 kB"},
      {999500, "1.00 MB"},
      {30100000, "30.1 MB"},
      {1840000000, "1.84 GB"},
      {95127026, "95.1 MB"},
      {-1500, "-1.50 kB"},
      {std::numeric_limits<std::int64_t>::max(), "9.22 EB"},
      {std::numeric_limits<std::int64_t>::min(), "-9.22 EB"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadableBytes(c.bytes), c.text) << c.bytes;
  EXPECT_EQ(CountOf(1, "day", "days"), "1 day");
  EXPECT_EQ(CountOf(0, "day", "days"), "0 days");
  EXPECT_EQ(CountOf(2, "day", "days"), "2 days");
}

TEST(TrafficstatPage, DatesAtStepsAReaderKnows) {
  const auto day = [](std::string_view stamp) { return *DayOfStamp(stamp); };
  struct Case {
    std::string first;
    std::string last;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {"000105", "000105", {"5 Jan"}},
      {"991230", "000103", {"30 Dec", "31 Dec", "1 Jan", "2 Jan", "3 Jan"}},
      // Ten weeks: every other Monday.
      {"991201", "000208", {"6 Dec", "20 Dec", "3 Jan", "17 Jan", "31 Jan"}},
      {"990101", "991231", {"Jan 1999", "Apr 1999", "Jul 1999", "Oct 1999"}},
      {"970301", "010228", {"1998", "1999", "2000", "2001"}},
      {"800101", "791231", {"1980", "2000", "2020", "2040", "2060"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> labels;
    for (const AxisDate& date : AxisDates(day(c.first), day(c.last), 44)) labels.push_back(date.label);
    EXPECT_EQ(labels, c.labels) << c.first << " to " << c.last;
  }
}

// Each <text> of the page's charts, with its position and its anchor.
struct ChartText {
  double x;
  std::string anchor;
  std::string text;
};

std::vector<ChartText> ChartTexts(const std::string& page) {
  std::vector<ChartText> texts;
  const std::regex text(
      R"re(<text( class="[a-z]+")? x="([0-9.]+)" y="[0-9.]+"( text-anchor="([a-z]+)")?>([^<]*)</text>)re");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), text); it != std::sregex_iterator(); ++it) {
    texts.push_back(ChartText{std::stod((*it)[2]), (*it)[4].matched ? (*it)[4].str() : "start", (*it)[5]});
  }
  return texts;
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(TrafficstatPage, ChartsOfLargeFiguresOneDayAndQuietDays) {
  TempBoard board;
  // The busiest area's figure stood past the chart's edge, cut to 9512702.
  board.Write("BYTELOG.LOG",
              CrLf({"", "000105NBWWWWWW95127026", "000105NBALL   1", "000105NAZZ    5", "000107NPALL   300"}));
  const std::string log = board.PathOf("BYTELOG.LOG");
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> present;
    std::vector<std::string> absent;
    std::size_t bars;  // bars of the day charts
  };
  const Case cases[] = {
      {{"--from", "000105", "--to", "000105"},
       {"data from 000105 to 000107, 4 records on 2 days.", "3 messages, 95.1 MB</strong> (95127032 bytes)",
        "<summary>1 day</summary>", "<title>2000-01-05: 3 messages, 95127032 bytes</title>",
        "<title>WWWWWW: 1 message, 95127026 bytes</title>", "<title>ALL: 1 message, 1 byte</title>",
        "text-anchor=\"end\">95.1 MB</text>", "Busiest day: 95.1 MB", "Busiest day: 3 messages",
        "text-anchor=\"middle\">5 Jan</text>"},
       {"1 days", "1 messages", "1 records", "9512702<"},
       2},
      // Days without traffic: no bar, a word instead.
      {{"--from", "000110", "--to", "000112"},
       {"0 messages, 0 bytes</strong>, average 0 bytes.", "No traffic on these days</text>", "<p>No bulletins.</p>",
        "<summary>3 days</summary>"},
       {"Busiest day"},
       0},
      {{"--from", "000111", "--to", "000111"}, {"No traffic on this day</text>"}, {}, 0},
      {{"--period", "00x"},
       {"<p>No day to chart: no counted record names a calendar day.</p>"},
       {"<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 360 146\""},
       0},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {"--format", "html", log});
    const auto run = RunStat(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const std::string& text : c.present)
      EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
    for (const std::string& text : c.absent) EXPECT_EQ(run.out.find(text), std::string::npos) << text;
    // Every bar holds its title.
    EXPECT_EQ(Count(run.out, "<rect "), Count(run.out, "\"><title>"));
    EXPECT_EQ(Count(run.out, "<rect class=\"msg\""), c.bars / 2);
    // A single day's bar keeps a width that reads as one day.
    const std::regex dayBar(R"re(<rect class="msg" x="[0-9.]+" y="[0-9.]+" width="([0-9.]+)")re");
    for (auto it = std::sregex_iterator(run.out.begin(), run.out.end(), dayBar); it != std::sregex_iterator(); ++it)
      EXPECT_LE(std::stod((*it)[1]), 28);
    // Texts begin at the left edge, end at the right one or stand in the
    // middle with room for their characters (7.5 units each at most) on
    // either side: none can run past the 360 units of a chart.
    for (const ChartText& text : ChartTexts(run.out)) {
      const double half = 7.5 * static_cast<double>(text.text.size()) / 2;
      if (text.anchor == "start") {
        EXPECT_EQ(text.x, 2) << text.text;
        EXPECT_LE(7.5 * static_cast<double>(text.text.size()), 356) << text.text;
      } else if (text.anchor == "end") {
        EXPECT_EQ(text.x, 358) << text.text;
        EXPECT_LE(text.text.size(), 9U) << text.text;  // the room right of the bars
      } else {
        EXPECT_GE(text.x - half, 2) << text.text;
        EXPECT_LE(text.x + half, 358) << text.text;
      }
    }
  }
}

}  // namespace
}  // namespace traffic::stat
