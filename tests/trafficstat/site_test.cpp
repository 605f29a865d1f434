// A month against the month before and a year before, worked by hand, in
// text and JSON and on the site; the site's pages, their links, and pages
// left as they are when their figures did not change; the site's folder
// opened safely.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "month_comparison.h"
#include "stat_run.h"

namespace traffic::stat {
namespace {

using stat::testing::RunStat;
using traffic::testing::TempBoard;

// Worked by hand, for January 2000 on 10 January 2000:
//   9812: 1 message, 50 bytes
//   9901: 2 messages, 400 bytes       (a year before: +1 = +50.0%, +200 = +50.0%)
//   9912: 4 messages, 1000 bytes      (the month before: -1 = -25.0%, -400 = -40.0%)
//   0001: 3 messages, 600 bytes so far; 31 days, 10 gone: 3 * 31 / 10 = 9
//         messages, 600 * 31 / 10 = 1860 bytes for the whole month.
// December 1999 against November (none) and December 1998: +3 = +300.0%,
// +950 = +1900.0%.
const std::string kMonthLog =
    "Log file for BYTELOG for store total mess space on disk.\r\nBYTELOG.log\r\n\r\n"
    "981215NBWW    50\r\n"
    "990105NBWW    100\r\n990120PP      300\r\n"
    "991201NBWW    250\r\n991201NBALL   250\r\n991215NPALL   250\r\n991231NBWW    250\r\n"
    "000103NBWW    200\r\n000103PP      100\r\n000110NBSALE  300\r\n";
const CalendarDate kToday{2000, 1, 10};

TEST(TrafficstatComparison, ChangesRoundedToTenthsOfAPercent) {
  struct Case {
    std::int64_t now, before;
    std::string text;  // "" for no percentage
  };
  const Case cases[] = {
      {4, 3, "+33.3%"},       {2, 3, "-33.3%"},  {9, 8, "+12.5%"},        {7, 8, "-12.5%"},
      {5, 5, "0.0%"},         {0, 5, "-100.0%"}, {10005, 10000, "+0.1%"}, {9995, 10000, "-0.1%"},
      {10004, 10000, "0.0%"}, {1, 0, ""},        {1000, 50, "+1900.0%"},  {1, 6, "-83.3%"},
  };
  for (const Case& c : cases) {
    const auto tenths = ChangeTenths(c.now, c.before);
    EXPECT_EQ(tenths ? PercentText(*tenths) : "", c.text) << c.now << " against " << c.before;
  }
  EXPECT_EQ(ChangeText(3, 4, "message", "messages"), "-1 message (-25.0%)");
  EXPECT_EQ(ChangeText(7, 0, "byte", "bytes"), "+7 bytes");
  EXPECT_EQ(ChangeText(2, 2, "message", "messages"), "0 messages (0.0%)");
}

// The lines of the text between "Counted:" and the first table.
std::string CountedLines(const std::string& text) {
  const std::size_t from = text.find("Counted:");
  return text.substr(from, text.find("\n\n", from) - from + 1);
}

TEST(TrafficstatComparison, AMonthAgainstTheMonthBeforeAndAYearBefore) {
  TempBoard board;
  board.Write("BYTELOG.LOG", kMonthLog);
  const std::string log = board.PathOf("BYTELOG.LOG");
  struct Case {
    std::vector<std::string> options;
    std::string lines;
  };
  const Case cases[] = {
      {{"--month"},
       "Counted: the days from 000101 to 000110\n"
       "  3 messages, 600 bytes, average 200\n"
       "  against 9912: -1 message (-25.0%), -400 bytes (-40.0%)\n"
       "  against 9901: +1 message (+50.0%), +200 bytes (+50.0%)\n"
       "  estimate for the whole month: 9 messages, 1860 bytes (from 10 of 31 days)\n"},
      // The same month as a period, and as its days.
      {{"--period=0001"},
       "Counted: period 0001, from 000101 to 000131\n"
       "  3 messages, 600 bytes, average 200\n"
       "  against 9912: -1 message (-25.0%), -400 bytes (-40.0%)\n"
       "  against 9901: +1 message (+50.0%), +200 bytes (+50.0%)\n"
       "  estimate for the whole month: 9 messages, 1860 bytes (from 10 of 31 days)\n"},
      // No month before in the log; a month gone by has no estimate.
      {{"--period", "9912"},
       "Counted: period 9912, from 991201 to 991231\n"
       "  4 messages, 1000 bytes, average 250\n"
       "  against 9812: +3 messages (+300.0%), +950 bytes (+1900.0%)\n"},
      {{"--from", "9901", "--to", "9901"},
       "Counted: the days from 990101 to 990131\n"
       "  2 messages, 400 bytes, average 200\n"
       "  against 9812: +1 message (+100.0%), +350 bytes (+700.0%)\n"},
      // Nothing before at all.
      {{"--period", "9812"}, "Counted: period 9812, from 981201 to 981231\n  1 message, 50 bytes, average 50\n"},
      // What is no month has no comparison.
      {{"--period", "99"}, "Counted: period 99, from 990101 to 991231\n  6 messages, 1400 bytes, average 233\n"},
      {{"--from", "991201", "--to", "991230"},
       "Counted: the days from 991201 to 991230\n  3 messages, 750 bytes, average 250\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.options;
    arguments.push_back(log);
    const auto run = RunStat(arguments, kToday);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(CountedLines(run.out), c.lines) << c.options.front();
  }
}

TEST(TrafficstatComparison, JsonGivesTheMonthLast) {
  TempBoard board;
  board.Write("BYTELOG.LOG", kMonthLog);
  const std::string log = board.PathOf("BYTELOG.LOG");
  const std::string january =
      ",\n  \"month\": {\"month\": \"0001\", \"count\": 3, \"bytes\": 600,\n"
      "    \"monthBefore\": {\"month\": \"9912\", \"count\": 4, \"bytes\": 1000, \"change\": {\"count\": -1, "
      "\"countPercent\": -25.0, \"bytes\": -400, \"bytesPercent\": -40.0}},\n"
      "    \"yearBefore\": {\"month\": \"9901\", \"count\": 2, \"bytes\": 400, \"change\": {\"count\": 1, "
      "\"countPercent\": 50.0, \"bytes\": 200, \"bytesPercent\": 50.0}},\n"
      "    \"estimate\": {\"count\": 9, \"bytes\": 1860, \"daysGone\": 10, \"days\": 31}}\n}\n";
  const std::string december =
      ",\n  \"month\": {\"month\": \"9912\", \"count\": 4, \"bytes\": 1000,\n"
      "    \"monthBefore\": null,\n"
      "    \"yearBefore\": {\"month\": \"9812\", \"count\": 1, \"bytes\": 50, \"change\": {\"count\": 3, "
      "\"countPercent\": 300.0, \"bytes\": 950, \"bytesPercent\": 1900.0}},\n"
      "    \"estimate\": null}\n}\n";
  for (const auto& [options, tail] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"--month"}, january}, {{"--period", "0001"}, january}, {{"--period", "9912"}, december}}) {
    std::vector<std::string> arguments = options;
    arguments.insert(arguments.end(), {"--format", "json", log});
    const auto run = RunStat(arguments, kToday);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_GE(run.out.size(), tail.size());
    EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail) << options.back();
    EXPECT_EQ(run.out.substr(run.out.size() - tail.size() - 4, 4), "\n  ]") << options.back();
  }
  // The whole log has no "month".
  const auto whole = RunStat({"--format", "json", log}, kToday);
  EXPECT_EQ(whole.out.find("\"month\""), std::string::npos);
}

// --- The site ---------------------------------------------------------------

timespec ModifiedAt(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mtim;
}

// Every page of the folder dated far back, so that a page written again
// shows, whatever the file system's clock resolution.
void DateBack(const TempBoard& board, const std::string& folder) {
  for (const std::string& name : board.List(folder)) {
    const timespec past[2] = {{946684800, 0}, {946684800, 0}};  // 1 January 2000
    ASSERT_EQ(::utimensat(AT_FDCWD, board.PathOf(folder + "/" + name).c_str(), past, 0), 0);
  }
}

std::set<std::string> Rewritten(const TempBoard& board, const std::string& folder) {
  std::set<std::string> names;
  for (const std::string& name : board.List(folder)) {
    if (ModifiedAt(board.PathOf(folder + "/" + name)).tv_sec != 946684800) names.insert(name);
  }
  return names;
}

std::vector<std::string> Links(const std::string& page) {
  std::vector<std::string> links;
  const std::regex href("href=\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), href); it != std::sregex_iterator(); ++it) {
    links.push_back((*it)[1]);
  }
  return links;
}

TEST(TrafficstatSite, APagePerMonthLinkedToItsNeighboursAndTheIndex) {
  TempBoard board;
  board.Write("BYTELOG.LOG", kMonthLog);
  const auto run = RunStat({"--site", board.PathOf("site"), board.PathOf("BYTELOG.LOG")}, kToday);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "");
  // Every month from the first to the last, those without traffic too.
  std::vector<std::string> expected{"1998-12.html"};
  for (int month = 1; month <= 12; ++month)
    expected.push_back("1999-" + std::string(month < 10 ? "0" : "") + std::to_string(month) + ".html");
  expected.push_back("2000-01.html");
  expected.push_back("index.html");
  ASSERT_EQ(board.List("site"), expected);

  for (const std::string& name : expected) {
    const std::string page = board.Read("site/" + name);
    // Relative links to pages of the folder only.
    for (const std::string& link : Links(page)) {
      EXPECT_EQ(link.find_first_of(":/"), std::string::npos) << name << ": " << link;
      EXPECT_TRUE(board.Exists("site/" + link)) << name << ": " << link;
    }
    if (name == "index.html") continue;
    // A month's page holds its month alone: nothing of the log.
    EXPECT_EQ(page.find("record"), std::string::npos) << name;
    EXPECT_EQ(page.find(board.PathOf("BYTELOG.LOG")), std::string::npos) << name;
    EXPECT_NE(page.find("<a href=\"index.html\">"), std::string::npos) << name;
  }
  const std::string index = board.Read("site/index.html");
  for (const std::string& name : expected) {
    if (name != "index.html") {
      EXPECT_NE(index.find("<a href=\"" + name + "\">"), std::string::npos) << name;
    }
  }
  // The neighbours: the first month has none before, the last none after.
  EXPECT_EQ(Links(board.Read("site/1998-12.html")), (std::vector<std::string>{"index.html", "1999-01.html"}));
  EXPECT_EQ(Links(board.Read("site/1999-06.html")),
            (std::vector<std::string>{"index.html", "1999-05.html", "1999-07.html"}));
  EXPECT_EQ(Links(board.Read("site/2000-01.html")), (std::vector<std::string>{"index.html", "1999-12.html"}));

  // The comparisons and the estimate as worked by hand.
  const std::string january = board.Read("site/2000-01.html");
  EXPECT_NE(january.find("<p>Against December 1999: -1 message (-25.0%), -400 bytes (-40.0%).</p>\n"
                         "<p>Against January 1999: +1 message (+50.0%), +200 bytes (+50.0%).</p>\n"
                         "<p class=\"estimate\">Estimate for the whole month: 9 messages, 1.86 kB (from the 10 of "
                         "31 days gone).</p>\n"),
            std::string::npos);
  const std::string june = board.Read("site/1999-06.html");
  EXPECT_NE(june.find("<strong>0 messages, 0 bytes</strong>"), std::string::npos);
  EXPECT_EQ(june.find("Against"), std::string::npos);  // May held nothing, June 1998 is before the log
  EXPECT_EQ(board.Read("site/1999-12.html").find("Estimate"), std::string::npos);

  // The index: the month in progress as counted so far, with its estimate
  // marked as one in its bar's title, above its year and in a row of its own.
  EXPECT_NE(index.find("<title>January 2000 so far: 3 messages, 600 bytes; estimate for the whole month: 9 messages, "
                       "1860 bytes</title>"),
            std::string::npos);
  EXPECT_NE(index.find("<p class=\"estimate\">January 2000 in progress, estimate for the whole month: 9 messages, "
                       "1.86 kB (from the 10 of 31 days gone).</p>\n"),
            std::string::npos);
  EXPECT_NE(
      index.find("<tr><td><a href=\"2000-01.html\">January 2000</a> so far</td><td>3</td><td>600</td><td>200</td>"
                 "</tr>\n<tr class=\"estimate\"><td>January 2000, estimate</td><td>9</td><td>1860</td><td>206</td>"
                 "</tr>\n"),
      std::string::npos);
  EXPECT_NE(index.find("<tr><td><a href=\"1999-12.html\">December 1999</a></td><td>4</td>"), std::string::npos);
  // One estimate only, and none once the month is over.
  EXPECT_EQ(index.find("estimate", index.find("<h2>1999</h2>")), std::string::npos);
  const auto later = RunStat({"--site", board.PathOf("site"), board.PathOf("BYTELOG.LOG")}, CalendarDate{2000, 2, 1});
  ASSERT_EQ(later.exitCode, 0) << later.err;
  const std::string over = board.Read("site/index.html");
  EXPECT_EQ(over.find("estimate", over.find("<body>")), std::string::npos);
  EXPECT_EQ(over.find("so far"), std::string::npos);
  EXPECT_NE(over.find("<title>January 2000: 3 messages, 600 bytes</title>"), std::string::npos);
}

TEST(TrafficstatSite, OnlyThePagesWhoseFiguresChangedAreWritten) {
  TempBoard board;
  board.Write("BYTELOG.LOG", kMonthLog);
  const std::vector<std::string> arguments{"--site", board.PathOf("site"), board.PathOf("BYTELOG.LOG")};
  ASSERT_EQ(RunStat(arguments, kToday).exitCode, 0);
  std::map<std::string, std::string> pages;
  for (const std::string& name : board.List("site")) pages[name] = board.Read("site/" + name);

  // The same log again: no page written.
  DateBack(board, "site");
  ASSERT_EQ(RunStat(arguments, kToday).exitCode, 0);
  EXPECT_EQ(Rewritten(board, "site"), std::set<std::string>{});

  // A record of the month in progress: its page and the index.
  board.Write("BYTELOG.LOG", kMonthLog + "000110NBWW    90\r\n");
  DateBack(board, "site");
  ASSERT_EQ(RunStat(arguments, kToday).exitCode, 0);
  EXPECT_EQ(Rewritten(board, "site"), (std::set<std::string>{"2000-01.html", "index.html"}));
  for (const std::string& name : board.List("site")) {
    if (name != "2000-01.html" && name != "index.html") {
      EXPECT_EQ(board.Read("site/" + name), pages[name]) << name;
    }
  }

  // A day later with no new record: only the estimate of the month changed,
  // on its page and on the index.
  DateBack(board, "site");
  ASSERT_EQ(RunStat(arguments, CalendarDate{2000, 1, 11}).exitCode, 0);
  EXPECT_EQ(Rewritten(board, "site"), (std::set<std::string>{"2000-01.html", "index.html"}));
  // The same day again: nothing.
  DateBack(board, "site");
  ASSERT_EQ(RunStat(arguments, CalendarDate{2000, 1, 11}).exitCode, 0);
  EXPECT_EQ(Rewritten(board, "site"), std::set<std::string>{});
  // No temporary file is left behind.
  EXPECT_EQ(board.List("site").size(), pages.size());
}

TEST(TrafficstatSite, APageThatIsNoRegularFileIsRefusedAndLeftAlone) {
  TempBoard board;
  board.Write("BYTELOG.LOG", kMonthLog);
  board.Write("elsewhere.txt", "keep");
  struct Case {
    std::string name;
    bool link;
    std::string message;
  };
  const Case cases[] = {
      {"1999-03.html", true, "1999-03.html: is a symbolic link; refused\n"},
      {"index.html", false, "index.html: is no regular file; refused\n"},
  };
  for (const Case& c : cases) {
    const std::string folder = "site-" + c.name;
    board.MakeDirectory(folder);
    if (c.link) {
      board.Symlink(board.PathOf("elsewhere.txt"), folder + "/" + c.name);
    } else {
      board.MakeDirectory(folder + "/" + c.name);
    }
    const auto run = RunStat({"--site", board.PathOf(folder), board.PathOf("BYTELOG.LOG")}, kToday);
    EXPECT_EQ(run.exitCode, 1) << c.name;
    EXPECT_EQ(run.err, "trafficstat: " + board.PathOf(folder) + "/" + c.message) << c.name;
    EXPECT_EQ(board.Read("elsewhere.txt"), "keep");
    for (const std::string& name : board.List(folder)) EXPECT_NE(name[0], '.') << "a temporary file left: " << name;
  }
  // The site takes the whole log.
  const auto run = RunStat({"--site", board.PathOf("s"), "--month", board.PathOf("BYTELOG.LOG")}, kToday);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_FALSE(board.Exists("s"));
}

// The index and the months of the small log, byte for byte
// (TRAFFICSTAT_UPDATE_EXPECTED=1 writes them anew).
TEST(TrafficstatSite, SmallLogPagesByteForByte) {
  const std::string expected = TRAFFIC_SOURCE_DIR "/tests/trafficstat/expected/";
  const std::string log = expected + "small.log";
  TempBoard board;
  const auto run = RunStat({"--site", board.PathOf("site"), log}, CalendarDate{1997, 1, 3});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  ASSERT_EQ(board.List("site"), (std::vector<std::string>{"1996-12.html", "1997-01.html", "index.html"}));
  const bool update = std::getenv("TRAFFICSTAT_UPDATE_EXPECTED") != nullptr;
  for (const std::string& name : board.List("site")) {
    std::string page = board.Read("site/" + name);
    for (std::size_t at; (at = page.find(log)) != std::string::npos;) page.replace(at, log.size(), "small.log");
    const std::string file = expected + "site-" + name;
    if (update) std::ofstream(file, std::ios::binary) << page;
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    EXPECT_BYTES(bytes.str(), page) << name;
  }
}

}  // namespace
}  // namespace traffic::stat
