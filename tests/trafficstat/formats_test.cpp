// Each format's exact bytes on a small log (tests/trafficstat/expected/):
// text with "#" bars and with block bars, every CSV table, JSON and HTML.
// The log holds every type and kind letter, one more type letter, the empty
// area and an area of characters that CSV, JSON and HTML must escape.
//
// After a deliberate change of a format, TRAFFICSTAT_UPDATE_EXPECTED=1 writes
// the files anew; read their diff before committing them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "stat_run.h"

namespace traffic::stat {
namespace {

using stat::testing::RunStat;

const std::string kExpected = TRAFFIC_SOURCE_DIR "/tests/trafficstat/expected/";

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(TrafficstatFormats, SmallLogInEveryFormat) {
  struct Case {
    std::string file;
    std::vector<std::string> options;
    Terminal terminal;
  };
  const Case cases[] = {
      {"small-hash.txt", {}, Terminal{false, 60}},
      {"small-blocks.txt", {"--top", "3"}, Terminal{true, 50}},
      {"small-days.csv", {"--format", "csv"}, {}},
      {"small-areas.csv", {"--format", "csv", "--table", "areas"}, {}},
      {"small-types.csv", {"--format", "csv", "--table", "types"}, {}},
      {"small-kinds.csv", {"--format", "csv", "--table", "kinds"}, {}},
      {"small-total.csv", {"--format", "csv", "--table=total"}, {}},
      {"small.json", {"--format", "json"}, {}},
      {"small-9612.json", {"--format", "json", "--period", "9612"}, {}},
      {"small.html", {"--format", "html"}, {}},
  };
  const std::string log = kExpected + "small.log";
  const bool update = std::getenv("TRAFFICSTAT_UPDATE_EXPECTED") != nullptr;
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.options;
    arguments.push_back(log);
    auto run = RunStat(arguments, CalendarDate{1997, 1, 3}, c.terminal);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The path as the sysop gave it stands in the output; the files show it
    // as "small.log".
    for (std::size_t at; (at = run.out.find(log)) != std::string::npos;) run.out.replace(at, log.size(), "small.log");
    if (update) std::ofstream(kExpected + c.file, std::ios::binary) << run.out;
    EXPECT_BYTES(ReadFile(kExpected + c.file), run.out) << c.file;
  }
}

// Bytes of the log or the command line that a terminal, a page or a CSV
// reader would take for more than text.
TEST(TrafficstatFormats, StrangeBytesStayText) {
  traffic::testing::TempBoard board;
  board.Write("BYTELOG.LOG", "\r\n960502NB\x1b[2J\xe9 10\r\n960502NB<b>&  20\r\n");
  const std::string log = board.PathOf("BYTELOG.LOG");
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> present;
  };
  const Case cases[] = {
      {{"--period", "96\x1b]0"}, {"Counted: period 96?]0\n"}},
      {{"--top=5"}, {"\n?[2J\xc3\xa9  "}},
      {{"--format=csv", "--table=areas"}, {"<b>&,1,20,20\r\n", "\xef\xbf\xbd[2J\xc3\xa9,1,10,10\r\n"}},
      {{"--format=json"},
       {R"({"name": "\u001b[2J)"
        "\xc3\xa9\"",
        R"({"name": "<b>&")"}},
      {{"--format=html"}, {"\xef\xbf\xbd[2J\xc3\xa9", "&lt;b&gt;&amp;"}},
      {{"--format=html", "--period", "96<i>"}, {"period 96&lt;i&gt;"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.options;
    arguments.push_back(log);
    const auto run = RunStat(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const std::string& text : c.present)
      EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
    // Only JSON keeps the control character, as an escape.
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
  }
}

}  // namespace
}  // namespace traffic::stat
