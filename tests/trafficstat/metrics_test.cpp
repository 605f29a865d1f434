// The metrics formats beyond the small log's exact bytes (formats_test):
// label values as the text formats want them from whatever bytes the log
// holds, one series per label, the date gauge of odd logs; and --output,
// which puts a file in place whole or leaves everything as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "stat_run.h"

namespace traffic::stat {
namespace {

using stat::testing::RunStat;
using traffic::testing::CrLf;
using traffic::testing::TempBoard;

// The samples of one family: its lines that begin with the sample's name.
std::string SamplesOf(const std::string& text, const std::string& name) {
  std::string samples;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at + 1);
    if (line.rfind(name + "{", 0) == 0 || line.rfind(name + " ", 0) == 0) samples += line;
    at = end + 1;
  }
  return samples;
}

// Lines with CR LF ends, as the log holds them.
std::string CrLfLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// A bulletin line of the log: area of up to six bytes, then the size.
std::string Bulletin(std::string_view area, int bytes) {
  std::string line = "961230NB" + std::string(area);
  line.resize(14, ' ');
  return line + std::to_string(bytes);
}

TEST(TrafficstatMetrics, AreasAreLabelsWhateverBytesTheLogHolds) {
  struct Case {
    std::string area;   // as the log holds it
    std::string label;  // as it stands between the quotes
  };
  const Case cases[] = {
      {"ALL", "ALL"},
      {"", ""},                            // local text
      {"A\\B", "A\\\\B"},                  // backslash
      {"A\"B", "A\\\"B"},                  // quote
      {"A\nB", "A\\nB"},                   // LF: the log's lines end at CR
      {"\xe9t\xe9", "\xc3\xa9t\xc3\xa9"},  // Latin-1 bytes, as UTF-8
      {"\xc3\xa5s", "\xc3\xa5s"},          // UTF-8 as it is
      {"\xff\xfe", "\xc3\xbf\xc3\xbe"},    // bytes that are never UTF-8
      {"\x1b[2J", "\xef\xbf\xbd[2J"},      // a terminal's command
      {"\x9b"
       "2J",
       "\xef\xbf\xbd"
       "2J"},                                    // the one-byte CSI
      {"A\xe2\x80\xaeZ", "A\xef\xbf\xbdZ"},      // a bidirectional override
      {"A\t\x01", "A\xef\xbf\xbd\xef\xbf\xbd"},  // other controls
  };
  TempBoard board;
  std::vector<std::string> lines = {""};
  std::string expected;
  int bytes = 1000;
  for (const Case& c : cases) {
    lines.push_back(Bulletin(c.area, bytes));
    expected += "fbb_traffic_area_bytes_total{area=\"" + c.label + "\"} " + std::to_string(bytes) + "\n";
    --bytes;
  }
  board.Write("BYTELOG.LOG", CrLfLines(lines));
  for (const char* format : {"openmetrics", "prometheus"}) {
    const auto run = RunStat({"--format", format, board.PathOf("BYTELOG.LOG")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_BYTES(expected, SamplesOf(run.out, "fbb_traffic_area_bytes_total")) << format;
  }
}

// A label set stands once in a scrape: areas that differ in the log but
// not as labels are one series, their figures summed; so are letters.
TEST(TrafficstatMetrics, TextsThatGiveOneLabelAreOneSeries) {
  TempBoard board;
  board.Write("BYTELOG.LOG",
              CrLf({"", Bulletin("\xe9", 1), Bulletin("\xc3\xa9", 2), Bulletin("A\x01", 4), Bulletin("WW", 8),
                    Bulletin("A\x02", 16), "961230N\x01WW    32", "961230N\x02WW    64"}));
  const auto run = RunStat({"--format", "openmetrics", board.PathOf("BYTELOG.LOG")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_BYTES(
      "fbb_traffic_area_messages_total{area=\"A\xef\xbf\xbd\"} 2\n"
      "fbb_traffic_area_messages_total{area=\"WW\"} 1\n"
      "fbb_traffic_area_messages_total{area=\"\xc3\xa9\"} 2\n",
      SamplesOf(run.out, "fbb_traffic_area_messages_total"));
  EXPECT_BYTES(
      "fbb_traffic_type_bytes_total{type=\"P\"} 0\n"
      "fbb_traffic_type_bytes_total{type=\"B\"} 31\n"
      "fbb_traffic_type_bytes_total{type=\"A\"} 0\n"
      "fbb_traffic_type_bytes_total{type=\"T\"} 0\n"
      "fbb_traffic_type_bytes_total{type=\"\xef\xbf\xbd\"} 96\n",
      SamplesOf(run.out, "fbb_traffic_type_bytes_total"));
}

TEST(TrafficstatMetrics, TopBoundsTheAreasAndCountsTheRestUnderOneLabel) {
  TempBoard board;
  board.Write("BYTELOG.LOG", CrLf({"", Bulletin("A", 500), Bulletin("B", 400), Bulletin("C", 300), Bulletin("D", 200),
                                   Bulletin("A", 100), Bulletin("E", 50)}));
  struct Case {
    std::vector<std::string> options;
    std::string samples;
  };
  const Case cases[] = {
      {{},
       "fbb_traffic_area_bytes_total{area=\"A\"} 600\nfbb_traffic_area_bytes_total{area=\"B\"} 400\n"
       "fbb_traffic_area_bytes_total{area=\"C\"} 300\nfbb_traffic_area_bytes_total{area=\"D\"} 200\n"
       "fbb_traffic_area_bytes_total{area=\"E\"} 50\n"},
      {{"--top", "2"},
       "fbb_traffic_area_bytes_total{area=\"A\"} 600\nfbb_traffic_area_bytes_total{area=\"B\"} 400\n"
       "fbb_traffic_area_bytes_total{area=\"(other areas)\"} 550\n"},
      // Nothing left over: the rest's series still stands, at 0, so that it
      // counts from the start.
      {{"--top=5"},
       "fbb_traffic_area_bytes_total{area=\"A\"} 600\nfbb_traffic_area_bytes_total{area=\"B\"} 400\n"
       "fbb_traffic_area_bytes_total{area=\"C\"} 300\nfbb_traffic_area_bytes_total{area=\"D\"} 200\n"
       "fbb_traffic_area_bytes_total{area=\"E\"} 50\nfbb_traffic_area_bytes_total{area=\"(other areas)\"} 0\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {"--format=prometheus", board.PathOf("BYTELOG.LOG")});
    const auto run = RunStat(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_BYTES(c.samples, SamplesOf(run.out, "fbb_traffic_area_bytes_total"));
    const std::string messages = SamplesOf(run.out, "fbb_traffic_area_messages_total");
    EXPECT_EQ(messages.find("{area=\"(other areas)\"} ") != std::string::npos, !c.options.empty()) << messages;
  }
}

// The gauge gives the day of the last data line; a log without one, or
// whose last date is no day, gives the family without a sample.
TEST(TrafficstatMetrics, TheLastRecordsDayAsUnixTime) {
  struct Case {
    std::string log;
    std::string sample;
  };
  const Case cases[] = {
      {CrLf({"", "800101NBALL   1"}), "fbb_traffic_last_record_timestamp_seconds 315532800\n"},
      {CrLf({"", "991231NBALL   1", "000229NBALL   1"}), "fbb_traffic_last_record_timestamp_seconds 951782400\n"},
      {CrLf({"", "790101NBALL   1"}), "fbb_traffic_last_record_timestamp_seconds 3439756800\n"},
      // The last line, not the latest day.
      {CrLf({"", "000229NBALL   1", "991231NBALL   1"}), "fbb_traffic_last_record_timestamp_seconds 946598400\n"},
      {CrLf({"", "000229NBALL   1", "$FFFFFNBALL   1"}), ""},
      {CrLf({"", "000230NBALL   1"}), ""},
      {CrLf({"Log file for BYTELOG", ""}), ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    TempBoard board;
    board.Write("BYTELOG.LOG", c.log);
    const auto run = RunStat({"--format", "openmetrics", board.PathOf("BYTELOG.LOG")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_BYTES(c.sample, SamplesOf(run.out, "fbb_traffic_last_record_timestamp_seconds"))
        << traffic::testing::Visible(c.log);
    // The family's metadata and the end stand in every case.
    EXPECT_NE(run.out.find("# TYPE fbb_traffic_last_record_timestamp_seconds gauge\n"), std::string::npos);
    EXPECT_EQ(run.out.substr(run.out.size() - 6), "# EOF\n");
  }
}

TEST(TrafficstatMetrics, CountersCountTheWholeLog) {
  for (const char* format : {"openmetrics", "prometheus"}) {
    for (const std::vector<std::string>& choice :
         std::vector<std::vector<std::string>>{{"--period", "96"}, {"--last", "3"}, {"--from", "96"}, {"--today"}}) {
      std::vector<std::string> arguments = {"--format", format};
      arguments.insert(arguments.end(), choice.begin(), choice.end());
      const auto run = RunStat(arguments);
      EXPECT_EQ(run.exitCode, 2);
      EXPECT_EQ(run.err, "trafficstat: --format " + std::string(format) +
                             " counts the whole log, as counters that only grow: leave out --period, --from/--to, "
                             "--last, --today and --month\nTry 'trafficstat --help' for more information.\n");
    }
  }
}

const std::string kLog = CrLf({"", "961230NBALL   1200"});
const std::string kTotal = CrLf({"from,to,count,bytes,average", "961230,961230,1,1200,1200"});

std::vector<std::string> TotalTo(const std::string& output, const std::string& log) {
  return {"--format", "csv", "--table", "total", "--output", output, log};
}

// The new file replaces the old one by a rename: a reader that has the old
// one open keeps it whole, the name holds the new one, 0644 whatever the
// umask, and nothing else is left in the directory.
TEST(TrafficstatOutput, TheFileIsReplacedWhole) {
  TempBoard board;
  board.Write("BYTELOG.LOG", kLog);
  board.Write("out/total.csv", "the old file\n");
  const std::string output = board.PathOf("out/total.csv");
  std::ifstream reader(output, std::ios::binary);
  struct stat before {};
  ASSERT_EQ(::stat(output.c_str(), &before), 0);
  const mode_t umaskBefore = ::umask(077);
  const auto run = RunStat(TotalTo(output, board.PathOf("BYTELOG.LOG")));
  ::umask(umaskBefore);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_BYTES(kTotal, board.Read("out/total.csv"));
  std::string old;
  std::getline(reader, old);
  EXPECT_EQ(old, "the old file");
  struct stat after {};
  ASSERT_EQ(::stat(output.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 0644U);
  EXPECT_EQ(board.List("out"), std::vector<std::string>{"total.csv"});
  // A new file the same way, in the current directory too.
  const auto fresh = RunStat(TotalTo(board.PathOf("out/new.csv"), board.PathOf("BYTELOG.LOG")));
  ASSERT_EQ(fresh.exitCode, 0) << fresh.err;
  EXPECT_BYTES(kTotal, board.Read("out/new.csv"));
  EXPECT_EQ(board.List("out"), (std::vector<std::string>{"new.csv", "total.csv"}));
}

// A run that fails leaves the old file as it was and no new file: a log that
// cannot be read, a disk that takes no more, a place that is no regular
// file (a link is not followed), a directory that is not there.
TEST(TrafficstatOutput, AFailedRunLeavesTheOldFileAndNoOther) {
  TempBoard board;
  board.Write("BYTELOG.LOG", kLog);
  // A log long enough that the figures outgrow a small file size limit.
  std::vector<std::string> lines = {""};
  for (int day = 1; day <= 28; ++day)
    lines.push_back("9602" + std::string(day < 10 ? "0" : "") + std::to_string(day) + "NBALL   1");
  board.Write("LONG.LOG", CrLfLines(lines));
  board.Write("out/figures.json", "the old file\n");
  board.Write("elsewhere/secret", "not to be touched\n");
  board.Symlink(board.PathOf("elsewhere/secret"), "out/link.json");
  board.MakeDirectory("out/directory.json");
  struct Case {
    std::string name;
    std::string output;
    std::string log;
    rlim_t fileSize;  // the limit on a file's size during the run
    std::string err;
  };
  const std::string out = board.PathOf("out");
  const Case cases[] = {
      {"unreadable log", out + "/figures.json", board.PathOf("NOPE.LOG"), RLIM_INFINITY,
       "trafficstat: cannot open '" + board.PathOf("NOPE.LOG") + "': No such file or directory\n"},
      {"full disk", out + "/figures.json", board.PathOf("LONG.LOG"), 512,
       "trafficstat: Runtime error 101 at " + out + "/figures.json.\n"},
      {"link", out + "/link.json", board.PathOf("BYTELOG.LOG"), RLIM_INFINITY,
       "trafficstat: '" + out + "/link.json' is no regular file (a link, directory, FIFO or device): not replaced\n"},
      {"directory", out + "/directory.json", board.PathOf("BYTELOG.LOG"), RLIM_INFINITY,
       "trafficstat: '" + out +
           "/directory.json' is no regular file (a link, directory, FIFO or device): not replaced\n"},
      {"no directory", out + "/missing/figures.json", board.PathOf("BYTELOG.LOG"), RLIM_INFINITY,
       "trafficstat: cannot write '" + out + "/missing/figures.json': No such file or directory\n"},
      {"no name", out + "/", board.PathOf("BYTELOG.LOG"), RLIM_INFINITY,
       "trafficstat: cannot write '" + out + "/': Is a directory\n"},
  };
  for (const Case& c : cases) {
    // A write beyond the limit fails with EFBIG instead of ending the test.
    struct sigaction ignore {};
    struct sigaction before {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &before), 0);
    struct rlimit limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlim_t soft = limit.rlim_cur;
    limit.rlim_cur = c.fileSize;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    const auto run = RunStat({"--format", "json", "--output", c.output, c.log});
    limit.rlim_cur = soft;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    ASSERT_EQ(::sigaction(SIGXFSZ, &before, nullptr), 0);
    EXPECT_EQ(run.exitCode, 1) << c.name;
    EXPECT_EQ(run.err, c.err) << c.name;
    EXPECT_EQ(board.List("out"), (std::vector<std::string>{"directory.json", "figures.json", "link.json"})) << c.name;
    EXPECT_EQ(board.Read("out/figures.json"), "the old file\n") << c.name;
    EXPECT_EQ(board.Read("elsewhere/secret"), "not to be touched\n") << c.name;
  }
}

}  // namespace
}  // namespace traffic::stat
