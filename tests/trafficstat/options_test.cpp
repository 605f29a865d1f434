// The command line and the ranges it chooses, shown by the JSON's lines for
// the range and the total and by how many days it lists; and each usage
// error with its message and exit code 2.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stat_run.h"
#include "terminal.h"

namespace traffic::stat {
namespace {

using stat::testing::RunStat;
using traffic::testing::CrLf;
using traffic::testing::TempBoard;

// Four header lines, the empty one last, then one record on each of four neighbouring days across
// the turn of the century. The sizes differ so that count and bytes together tell which days were
// counted: 3 records with 900 bytes can only be the last three days.
const std::string kLog =
    CrLf({"Log file for BYTELOG for store total mess space on disk.", "Log init: 991230", "BYTELOG.log", "",
          "991230NBALL   100", "991231PBWW    200", "000101NPEU    300", "000102NBALL   400"});

// The range line, the total line and the number of days listed.
std::string RangeOf(const std::string& json) {
  // The total stands between these two members, so one cut takes both range and total. This rests
  // on the order of the members and on their indent of two spaces.
  const std::size_t range = json.find("  \"range\"");
  const std::size_t types = json.find("  \"types\"");
  std::size_t days = 0;
  // A day is recognised by "date" being the first key of its object. Each search starts one
  // character past the last hit, so no day counts twice.
  for (std::size_t at = json.find("{\"date\""); at != std::string::npos; at = json.find("{\"date\"", at + 1)) ++days;
  // Without a "range" member the position is npos, and substr throws std::out_of_range instead of
  // returning a text to compare.
  return json.substr(range, types - range) + std::to_string(days) + " days";
}

// The date of the run is fixed at 2 January 2000, the log's last day, so that --today and --month
// give the same days whenever the test runs.
TEST(TrafficstatOptions, ChooseTheDaysThatCount) {
  struct Case {
    std::vector<std::string> options;
    std::string from, to, count, bytes;
    // Days listed, with or without traffic: four records from 991201 to 000131 give 31 + 31 = 62.
    int days;
  };
  // The day counts check the calendar too: 2000 is a leap year with 366 days, 2001 to February
  // 2002 ends after 31 + 29 days, and the prefix "9" takes in 1990 to 1999, ten years with two
  // leap days, 3652. --month ends at 000102, not at the end of January.
  const Case cases[] = {
      {{}, "991230", "000102", "4", "1000", 4},
      // Across the turn of the century, yymm meaning whole months.
      {{"--from", "9912", "--to", "0001"}, "991201", "000131", "4", "1000", 62},
      {{"--from=991231", "--to=000101"}, "991231", "000101", "2", "500", 2},
      {{"--from", "99", "--to", "99"}, "990101", "991231", "2", "300", 365},
      {{"--from", "00", "--to", "00"}, "000101", "001231", "2", "700", 366},
      {{"--from", "000101"}, "000101", "000102", "2", "700", 2},
      {{"--last", "3"}, "991231", "000102", "3", "900", 3},
      {{"--today"}, "000102", "000102", "1", "400", 1},
      {{"--month"}, "000101", "000102", "2", "700", 2},
      {{"--period", "99"}, "990101", "991231", "2", "300", 365},
      {{"--period", "0001021"}, "000102", "000102", "1", "400", 1},  // the first six characters
      {{"--period", "9"}, "900101", "991231", "2", "300", 3652},
      {{"--by", "day"}, "991230", "000102", "4", "1000", 4},
      {{"--jobs", "3"}, "991230", "000102", "4", "1000", 4},
      {{"--jobs=1", "--month"}, "000101", "000102", "2", "700", 2},
      // An empty range and one outside the log: every day listed, as 0.
      {{"--from", "960101", "--to", "960131"}, "960101", "960131", "0", "0", 31},
      {{"--from", "2001", "--to", "2002"}, "200101", "200229", "0", "0", 60},
  };
  TempBoard board;
  board.Write("BYTELOG.LOG", kLog);
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {"--format", "json", board.PathOf("BYTELOG.LOG")});
    const auto run = RunStat(arguments, CalendarDate{2000, 1, 2});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The number printed after a mismatch is how many option words the case has.
    EXPECT_EQ(RangeOf(run.out), "  \"range\": {\"from\": \"" + c.from + "\", \"to\": \"" + c.to +
                                    "\"},\n  \"total\": {\"count\": " + c.count + ", \"bytes\": " + c.bytes + "},\n" +
                                    std::to_string(c.days) + " days")
        << c.options.size();
  }
}

TEST(TrafficstatOptions, LogsWithoutDataLinesShowNoDays) {
  struct Case {
    std::string log;
    std::vector<std::string> options;
    // Three parts joined by "|": the log object from "first" on, the range object, and the total
    // as bare count and bytes, such as "3 60".
    std::string lines;  // log, range and total
  };
  // Ends with the empty line that closes the header, so whatever a case appends is read as data.
  const std::string header = CrLf({"Log file for BYTELOG for store total mess space on disk.", "BYTELOG.log", ""});
  // "first" and "last" follow the order of the lines, the range follows the calendar: with 960614
  // between two lines of 960502, "last" is 960502 but the range ends at 960614. "$FFFFF" is read
  // as hexadecimal, 1048575. In the last case "9605ab" is no number, so the log has one record,
  // 960502, while the period "9605a" counts only the other line.
  const Case cases[] = {
      {"", {}, R"({"first": null, "last": null, "records": 0, "days": 0}|{"from": null, "to": null}|0 0)"},
      {header, {}, R"({"first": null, "last": null, "records": 0, "days": 0}|{"from": null, "to": null}|0 0)"},
      // No empty line: all of it is header, yet a period counts its lines.
      {CrLf({"960502NBALL   10", "960502NBALL   20"}),
       {"--period", "9605"},
       R"({"first": null, "last": null, "records": 0, "days": 0}|{"from": "960501", "to": "960531"}|2 30)"},
      // A day is a change of the date text; lines that are no records count
      // nowhere.
      {header + CrLf({"960502NBALL   10", "no record", "960614PPWW    20", "960502NBALL   30"}),
       {},
       R"({"first": "960502", "last": "960502", "records": 3, "days": 3}|{"from": "960502", "to": "960614"}|3 60)"},
      // Date texts that convert without being stamps are data lines, and
      // their numbers the log's span, as the reporters read them.
      {header + CrLf({"-00001NBALL   10", "$FFFFFNBALL   20", "+00000NBALL   30"}),
       {},
       R"({"first": "-1", "last": "000000", "records": 3, "days": 3}|{"from": null, "to": null}|3 60)"},
      {header + CrLf({"000000NBALL   10", "$FFFFFNBALL   20"}),
       {},
       R"({"first": "1048575", "last": "1048575", "records": 2, "days": 2}|{"from": null, "to": null}|2 30)"},
      // A period that no calendar day begins with still counts its lines.
      {header + CrLf({"9605abNBALL   10", "960502NBALL   20"}),
       {"--period", "9605a"},
       R"({"first": "960502", "last": "960502", "records": 1, "days": 1}|{"from": null, "to": null}|1 10)"},
  };
  for (const Case& c : cases) {
    TempBoard board;
    board.Write("BYTELOG.LOG", c.log);
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {"--format=json", board.PathOf("BYTELOG.LOG")});
    const auto run = RunStat(arguments);
    // The cuts below go by position and mean nothing on the output of a failed run, so the test
    // stops here.
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Returns a member's object with both braces. The offset name.size() + 4 steps over the
    // quotes, the colon and the space and lands on the opening brace. The end is the first closing
    // brace, so this suits only objects that hold no other object.
    const auto member = [&](const std::string& name) {
      const std::size_t at = run.out.find("\"" + name + "\": {") + name.size() + 4;
      return run.out.substr(at, run.out.find('}', at) + 1 - at);
    };
    std::string log = member("log");
    // Drops what stands before "first" in the log object and puts the brace back, so that the
    // expected texts need not hold it.
    log = "{" + log.substr(log.find("\"first\""));
    const std::string total = member("total");
    const std::size_t comma = total.find(',');
    // In {"count": 3, "bytes": 60} the count begins at 10 and the comma stands at 11. The bytes
    // begin 11 characters after the comma, at 22, and the length 25 - 11 - 12 = 2 leaves out the
    // closing brace, which gives "3 60".
    const std::string lines = log + "|" + member("range") + "|" + total.substr(10, comma - 10) + " " +
                              total.substr(comma + 11, total.size() - comma - 12);
    EXPECT_EQ(lines, c.lines) << traffic::testing::Visible(c.log);
  }
}

// No log is written here: the arguments alone must lead to the message, with nothing on standard
// output.
TEST(TrafficstatOptions, WrongCommandLinesEndWithExitCode2) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  // Dates fail by value (month 13, 30 February) or by length (five digits). "hour" has a message
  // of its own, while "week" gets the general one.
  const Case cases[] = {
      {{"--frobnicate"}, "unrecognized option '--frobnicate'"},
      {{"--from", "9913"}, "invalid date for --from: '9913' (yymmdd, yymm or yy)"},
      {{"--from", "990230"}, "invalid date for --from: '990230' (yymmdd, yymm or yy)"},
      {{"--from", "0002", "--to", "96123"}, "invalid date for --to: '96123' (yymmdd, yymm or yy)"},
      {{"--to", "0001"}, "--to needs --from"},
      {{"--from", "0002", "--to", "0001"}, "--to lies before --from"},
      {{"--from", "270101"}, "--from lies after today"},  // today is 261223
      {{"--period", "99", "--today"}, "choose the records with one of --period, --from/--to, --last, --today, --month"},
      {{"--last", "2", "--from", "99"},
       "choose the records with one of --period, --from/--to, --last, --today, --month"},
      {{"--period="}, "the period is empty"},
      {{"--last", "0"}, "invalid number for --last: '0'"},
      {{"--top", "x"}, "invalid number for --top: 'x'"},
      {{"--jobs", "0"}, "invalid number for --jobs: '0'"},
      {{"--jobs=-2"}, "invalid number for --jobs: '-2'"},
      {{"--last"}, "option '--last' requires an argument"},
      {{"--today=yes"}, "option '--today' doesn't allow an argument"},
      {{"--format", "xml"}, "invalid argument 'xml' for '--format'"},
      {{"--table", "weeks"}, "invalid argument 'weeks' for '--table'"},
      {{"--by", "hour"}, "--by hour: the traffic log records the date of a message, not its time"},
      {{"--by=week"}, "invalid argument 'week' for '--by'"},
      {{"A.LOG", "B.LOG"}, "extra operand 'B.LOG'"},
      {{"--output="}, "the output file is empty"},
      {{"--output"}, "option '--output' requires an argument"},
  };
  for (const Case& c : cases) {
    const auto run = RunStat(c.arguments);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "trafficstat: " + c.message + "\nTry 'trafficstat --help' for more information.\n");
  }
}

// 2080 is the first year past the window: with two-digit years, 80 already means 1980.
TEST(TrafficstatOptions, TodayOutsideTheCenturyWindowIsAUsageError) {
  const auto run = RunStat({"--today"}, CalendarDate{2080, 1, 1});
  EXPECT_EQ(run.exitCode, 2);
  // Compares the first line only, without the hint about --help.
  EXPECT_EQ(run.err.substr(0, run.err.find('\n')), "trafficstat: today's date lies outside the years 1980 to 2079");
}

// The variables and the terminal's width are passed in as arguments, so the test needs no terminal
// and leaves the environment alone.
TEST(TrafficstatOptions, TheTerminalDecidesBarsAndWidth) {
  struct Case {
    bool isTerminal;
    // A null pointer stands for a variable that is not set, as getenv reports it.
    const char* lcAll;
    const char* lcCtype;
    const char* lang;
    const char* columns;
    std::size_t width;
    bool blocks;
    std::size_t expectedWidth;
  };
  // In the second row an empty LC_ALL is passed over and LC_CTYPE decides before LANG; "utf8"
  // counts like "UTF-8", and a width of 0 becomes 80. In the last row COLUMNS is no number, which
  // also leaves 80.
  const Case cases[] = {
      {true, nullptr, nullptr, "en_GB.UTF-8", nullptr, 132, true, 132}, {true, "", "C.utf8", "C", nullptr, 0, true, 80},
      {true, "C", nullptr, "en_GB.UTF-8", "100", 132, false, 100},      // LC_ALL wins; COLUMNS before the terminal
      {false, nullptr, nullptr, "en_GB.UTF-8", nullptr, 0, false, 80},  // a pipe: "#" and 80
      {false, nullptr, nullptr, nullptr, "abc", 0, false, 80},
  };
  for (const Case& c : cases) {
    const Terminal terminal = TerminalOf(c.isTerminal, c.lcAll, c.lcCtype, c.lang, c.columns, c.width);
    EXPECT_EQ(terminal.blocks, c.blocks);
    EXPECT_EQ(terminal.width, c.expectedWidth);
  }
}

}  // namespace
}  // namespace traffic::stat
