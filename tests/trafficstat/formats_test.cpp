// Each format's exact bytes on a small log (tests/trafficstat/expected/):
// text with "#" bars and with block bars, every CSV table, JSON, HTML and
// both metrics formats.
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
      {"small.om", {"--format", "openmetrics"}, {}},
      {"small-top2.prom", {"--format", "prometheus", "--top", "2"}, {}},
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

// The C1 controls, a byte 0x80 to 0x9F read as Latin-1 or the same
// characters in UTF-8 (0x9B is the one-byte CSI: "\x9b2J" clears the
// screen, "\x9d0;X" sets the window's title), and the bidirectional
// overrides and isolates, which show a line other than it is; and areas
// that a spreadsheet would take for formulas.
TEST(TrafficstatFormats, ControlCharactersAndFormulasStayText) {
  traffic::testing::TempBoard board;
  board.Write("BYTELOG.LOG",
              traffic::testing::CrLf({"",
                                      "960502NB\x9b"
                                      "2J   10",
                                      "960502NB\xc2\x9d"
                                      "0;X  20",
                                      "960502NBA\xe2\x80\xaeZ   30", "960502NBB\xe2\x81\xa6Z   40", "960502NB=1+1  50",
                                      "960502NB+SUM  60", "960502NB-2    70", "960502NB@A    80", "960502NB\tTAB  90",
                                      "960502N=ALL   5", "960502NBA=B   1"}));
  const std::string log = board.PathOf("BYTELOG.LOG");
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> present;
  };
  const Case cases[] = {
      {{},
       {"\n?2J     ", "\n?0;X    ", "\nA?Z     ", "\nB?Z     ", "\n=1+1    ", "\n?TAB    ",
        "\n=                         1  "}},
      {{"--format=csv", "--table=areas"},
       {"\r\n\xef\xbf\xbd"
        "2J,1,10,10\r\n",
        "\r\n\xef\xbf\xbd"
        "0;X,1,20,20\r\n",
        "\r\n\"'=1+1\",1,50,50\r\n", "\r\n\"'+SUM\",1,60,60\r\n", "\r\n\"'-2\",1,70,70\r\n", "\r\n\"'@A\",1,80,80\r\n",
        "\r\n\"'\xef\xbf\xbdTAB\",1,90,90\r\n", "\r\nA=B,1,1,1\r\n"}},
      {{"--format=csv", "--table=types"}, {"\r\n\"'=\",,1,5,5\r\n"}},
      {{"--format=json"},
       {R"("name": "\u009b2J")", R"("name": "\u009d0;X")", R"("name": "A\u202eZ")", R"("name": "B\u2066Z")"}},
      {{"--format=html"},
       {"<td>\xef\xbf\xbd"
        "2J</td>",
        "<td>\xef\xbf\xbd"
        "0;X</td>"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.options;
    arguments.push_back(log);
    const auto run = RunStat(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const std::string& text : c.present)
      EXPECT_NE(run.out.find(text), std::string::npos) << traffic::testing::Visible(text) << "\n" << run.out;
    // No C1 control in any form; the bidirectional controls only in CSV and
    // HTML, where each stays inside its cell.
    for (std::string_view bad : {"\xc2\x9b", "\xc2\x9d", "\x9b", "\x9d"})
      EXPECT_EQ(run.out.find(bad), std::string::npos) << traffic::testing::Visible(bad);
    if (c.options.empty() || c.options.front() == "--format=json") {
      EXPECT_EQ(run.out.find("\xe2\x80\xae"), std::string::npos);
      EXPECT_EQ(run.out.find("\xe2\x81\xa6"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace traffic::stat
