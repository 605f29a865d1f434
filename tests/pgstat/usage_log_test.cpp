/*
 * Checks, byte for byte, what AppendUsageLine writes to the usage log "PG.LOG". The first test
 * goes through UsageLineFor, whose log exists but is empty, so that the line comes back alone and
 * its columns can be compared. The other two tests call AppendUsageLine directly: one starts
 * without a log and looks at the header, the other starts with earlier contents and looks at what
 * is kept of them. Date and moment are passed in, so the expected texts do not depend on the
 * clock.
 */
#include "usage_log.h"

#include <gtest/gtest.h>

#include <string>

#include "board_fixture.h"
#include "run_end.h"

namespace traffic {
namespace {

using testing::CrLf;
using testing::TempBoard;

// Texts fill the places from the front and the places after them keep their default, so
// Parameters({}) stands for a run without parameters. The texts are not counted here: pass no more
// than PgParameters has places.
PgParameters Parameters(std::initializer_list<std::string> texts) {
  PgParameters parameters;
  std::size_t i = 0;
  for (const std::string& text : texts) parameters[i++].Assign(text);
  return parameters;
}

// The date goes into the header of a new log, the moment to the end of the usage line.
const DateStamp kDate("960615");
const DateTimeStamp kMoment("15/06 1996 14:03:27");

// Appends to an empty "PG.LOG" (which gets no header) and returns what the
// usage line added.
std::string UsageLineFor(const PgParameters& parameters) {
  TempBoard board;
  board.Write("PG.LOG", "");
  AppendUsageLine({board.Path()}, parameters, "TALLYMAN", kDate, kMoment);
  return board.Read("PG.LOG");
}

TEST(AppendUsageLine, WritesTheLabelAndTheParametersInTheirFields) {
  // After the label come parameters 2 to 5, set right in 4, 6, 6 and 12 characters, then a space
  // and the moment. Some byte strings below are split because an escape would swallow what follows
  // it: the C and A of "CALL" are hex digits, and a 0 escape followed by 06 would be read as one
  // octal number.
  const std::pair<PgParameters, std::string> cases[] = {
      {Parameters({"NOCALL", "ab", "cde", "f", "9606"}),
       "Tallyman:NOCALL      ab   cde     f        9606 15/06 1996 14:03:27"},
      // A help run: the label filled to 19, 28 spaces for the empty fields.
      {Parameters({}), "Tallyman:" + std::string(39, ' ') + "15/06 1996 14:03:27"},
      {Parameters({"", "1", "2", "3", "96"}), "Tallyman:             1     2     3          96 15/06 1996 14:03:27"},
      // Parameter 1 of 10 characters fills the label exactly.
      {Parameters({"ABCDEFGHIJ", "a", "b", "c", "d"}),
       "Tallyman:ABCDEFGHIJ   a     b     c           d 15/06 1996 14:03:27"},
      // A longer label gets no filling ...
      {Parameters({"ABCDEFGHIJK", "a", "b", "c", "d"}),
       "Tallyman:ABCDEFGHIJK   a     b     c           d 15/06 1996 14:03:27"},
      {Parameters({"ABCDEFGHIJKLMNOPQRSTU", "a", "b", "c", "d"}),
       "Tallyman:ABCDEFGHIJKLMNOPQRSTU   a     b     c           d 15/06 1996 14:03:27"},
      // ... and stops at 30 characters, so parameter 1 loses its end.
      {Parameters({"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "a", "b", "c", "d"}),
       "Tallyman:ABCDEFGHIJKLMNOPQRSTU   a     b     c           d 15/06 1996 14:03:27"},
      // Parameters longer than their fields are written whole.
      {Parameters({"X", "abcde", "1234567", "1234567", "1234567890123"}),
       "Tallyman:X         abcde123456712345671234567890123 15/06 1996 14:03:27"},
      // A control byte (below 32, and 127) stands as "?": a Ctrl-Z or a CR LF
      // would end the log or split its line; bytes beyond ASCII stay.
      {Parameters({"N0\x1a"
                   "CALL",
                   "a\r\n", "\t", "\x7f",
                   std::string("96\0"
                               "06\x1b",
                               6)}),
       "Tallyman:N0?CALL    a??     ?     ?      96?06? 15/06 1996 14:03:27"},
      {Parameters({std::string(25, '\x01'), "\xe5", "", "", "9606"}),
       "Tallyman:?????????????????????   \xe5" + std::string(20, ' ') + "9606 15/06 1996 14:03:27"},
  };
  for (const auto& [parameters, line] : cases) {
    EXPECT_BYTES(line + "\r\n", UsageLineFor(parameters)) << parameters[0].View();
  }
  // 19 for the label, 28 for the four fields, 1 space and 19 for the moment make 67; the CR LF
  // adds 2.
  EXPECT_EQ(UsageLineFor(cases[0].first).size(), 67U + 2U);
}

TEST(AppendUsageLine, ANewUsageLogGetsItsHeaderFirst) {
  TempBoard board;
  AppendUsageLine({board.Path()}, Parameters({"NOCALL", "ab", "cde", "f", "9606"}), "TALLYMAN", kDate, kMoment);
  // Another name and date, so that a second header would show. The label stays "Tallyman:" under
  // the name OTHER too.
  AppendUsageLine({board.Path()}, Parameters({}), "OTHER", DateStamp("960616"), DateTimeStamp("16/06 1996 08:00:00"));
  EXPECT_BYTES(CrLf({
                   "",
                   "\"TALLYMAN\" Log init: 960615",
                   "",
                   "Tallyman:NOCALL      ab   cde     f        9606 15/06 1996 14:03:27",
                   "Tallyman:" + std::string(39, ' ') + "16/06 1996 08:00:00",
               }),
               board.Read("PG.LOG"));
  EXPECT_EQ(board.List(), std::vector<std::string>{"PG.LOG"});
}

TEST(AppendUsageLine, AnExistingUsageLogIsOnlyAddedTo) {
  const std::string line = "Tallyman:" + std::string(39, ' ') + "15/06 1996 14:03:27\r\n";
  const std::string earlier = CrLf({"", "\"TALLYMAN\" Log init: 960101", "", "an earlier line"});
  // Puts the Ctrl-Z before it so far from the end that it counts as text; that log then ends
  // inside a line and gets a CR LF first.
  const std::string far(200, 'x');
  struct Case {
    const char* what;
    std::string name;
    std::string before;
    std::string after;
  };
  const Case cases[] = {
      {"kept byte for byte", "PG.LOG", earlier, earlier + line},
      {"no header for a file the sysop made", "PG.LOG", "sysop's notes\r\n", "sysop's notes\r\n" + line},
      {"a last line without its line end is ended first", "PG.LOG", "sysop's notes", "sysop's notes\r\n" + line},
      {"found without regard to letter case", "pg.log", earlier, earlier + line},
      {"the line takes the place of a Ctrl-Z near the end", "PG.LOG",
       earlier + "\x1a"
                 "junk\x1a"
                 "more",
       earlier + line},
      {"a Ctrl-Z further back stays", "PG.LOG", earlier + "\x1a" + far, earlier + "\x1a" + far + "\r\n" + line},
  };
  for (const Case& c : cases) {
    TempBoard board;
    board.Write(c.name, c.before);
    AppendUsageLine({board.Path()}, Parameters({}), "TALLYMAN", kDate, kMoment);
    EXPECT_BYTES(c.after, board.Read(c.name)) << c.what;
    // A log found as "pg.log" is used under that name, with no "PG.LOG" made beside it.
    EXPECT_EQ(board.List(), std::vector<std::string>{c.name}) << c.what;
  }
}

}  // namespace
}  // namespace traffic
