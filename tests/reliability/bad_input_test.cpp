// Input that no board should hand the programs, and that a board, a disk or
// a user on the air may hand them anyway: a line of 100 MB without a line
// end, binary and NUL bytes in every input file, a directory where a file
// belongs, a path through a regular file, very long and empty parameters,
// and requests cut short by a Ctrl-Z. Each run gives what the rules say for
// such input, or a run-time error report, within a time limit: never a
// crash, never a hang.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "../mailserver/server_texts.h"
#include "board_fixture.h"
#include "reliability_support.h"

namespace traffic {
namespace {

using testing::CrLf;
using testing::TempBoard;

// 104,857,600 bytes, the size the logger's first case expects in its record.
constexpr std::size_t kHundredMegabytes = std::size_t{100} << 20;

const std::string kHello = "Hello, board\r\n";  // 14 bytes

// A text literal with the NUL bytes inside it.
template <std::size_t N>
std::string Bytes(const char (&text)[N]) {
  // N counts the NUL that closes the literal, hence N - 1. Giving the length is what keeps the
  // inner NUL bytes: a string made from the pointer alone would end at the first of them.
  return std::string(text, N - 1);
}

// The cases that expect this report expect the same number as the exit code.
std::string RuntimeError(int number, const std::string& where) {
  return "Runtime error " + std::to_string(number) + " at " + where + ".\r\n";
}

// Every byte value, NUL first, Ctrl-Z left out when asked.
std::string AllBytes(bool withCtrlZ) {
  std::string bytes;
  for (int b = 0; b < 256; ++b) {
    // The counter is an int because a one-byte counter could never reach 256 and end the loop. 26
    // is Ctrl-Z, so the result has 256 bytes, or 255 without it.
    if (b != 26 || withCtrlZ) bytes += static_cast<char>(b);
  }
  return bytes;
}

// "Normally" means that the program ended by itself, in time and with nothing on standard error. A
// run-time error report passes too, since it goes to standard output; the exit code is left for
// the caller to check.
void ExpectEndedNormally(const testing::BoundedRun& run) {
  EXPECT_FALSE(run.ending.timedOut) << "hung";
  EXPECT_TRUE(run.ending.exited) << "ended by signal " << run.ending.signal;
  EXPECT_BYTES("", run.err);
}

// The programs take today's date from the clock, and the expected texts hold stamp_, read once
// before the test's first run. Both must name the same day, so the day is settled first and the
// stamp read after it.
class BadInput : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::StayOnOneDay(120);
    stamp_ = testing::TodayStamp();
  }
  std::string stamp_;
};

// ---------------------------------------------------------------- logger

// Message directory records by number: the area field's first bytes.
const std::string kAreaFields[] = {
    "WW",
    "\xff\xfe\x80\x01\x7f\x1b",  // bytes beyond ASCII stay; a control byte ends it
    Bytes("\xe5\xe4\0ZZ"),       // a byte 0 ends it
    "A\nB",                      // an LF would split the record
    "\x1aZ",                     // a Ctrl-Z would end the log
};

// Lays out the message file and the message directory that the logger's cases start from. The
// directory holds one record of 194 bytes for each entry of kAreaFields, so record n starts at
// byte 194 * n, and parameter 5 of a run picks the record.
void WriteLoggerBoard(const TempBoard& board) {
  board.Write("msg", kHello);
  std::string directory;
  for (const std::string& field : kAreaFields) {
    std::string record(194, 'r');
    std::string bytes = field;
    // The field is filled to exactly the 41 bytes it replaces. A shorter one would make the record
    // shorter than 194 bytes and shift the records behind it.
    bytes.resize(41, '\0');
    record.replace(21, 41, bytes);
    directory += record;
  }
  board.Write("system/DirMes.SYS", directory);
}

// Each case changes the standard board, runs the logger once and compares exit code, screen and
// log. A record is the date, a letter N, P or C for what the message holds, the type from
// parameter 2, the area in 6 columns and the size: "NBWW    14" is the plain 14-byte message in
// area WW. Where the directory cannot be read, the run warns, leaves the area blank and still ends
// with 0; where the message cannot be opened, it ends with 102 and makes no log.
TEST_F(BadInput, TheLoggerOnBadInput) {
  const std::string header =
      CrLf({"Log file for BYTELOG for store total mess space on disk.", "Log init: " + stamp_, "BYTELOG.log", ""});
  const std::string warning = "kan inte finna DIRMESS.SYS!!!\r\n";
  // 2 * 256 = 512 bytes with two Ctrl-Zs among them. The expected size is 512, so the count must
  // not stop at a Ctrl-Z.
  const std::string binary = AllBytes(true) + AllBytes(true);
  struct Case {
    const char* what;
    std::function<void(const TempBoard&)> prepare;
    std::vector<std::string> args;
    int exitCode;
    std::string out;
    std::string record;  // after the date stamp; empty: no log
  };
  const auto nothing = [](const TempBoard&) {};
  const std::string longText(100000, 'B');
  // The sizes count NUL bytes and line ends. In the marker case, lines of 5 and 3 bytes and the
  // marker line of 20 make 28; in the correction case, 10 bytes, 2 NULs, 11 for the name and CR LF
  // make 25. The areas show where a field is cut: the second entry of kAreaFields keeps three
  // bytes, ends at its byte 1 and is filled with three spaces.
  const Case cases[] = {
      {"a message of 100 MB without a line end",
       [](const TempBoard& b) { testing::WriteRepeated(b.PathOf("msg"), "", 'x', kHundredMegabytes, ""); },
       {"msg", "B", "1", "2", "0"},
       0,
       "",
       "NBWW    104857600"},
      {"a message of every byte value, NUL bytes among them",
       [&](const TempBoard& b) { b.Write("msg", binary); },
       {"msg", "B", "1", "2", "0"},
       0,
       "",
       "NBWW    512"},
      {"a marker line after lines of NUL bytes",
       [](const TempBoard& b) { b.Write("msg", Bytes("\0\0\0\r\n\0\r\n go_7+. 001 of 001\r\n")); },
       {"msg", "B", "1", "2", "0"},
       0,
       "",
       "PBWW    28"},
      {"a correction marker line holding NUL bytes",
       [](const TempBoard& b) { b.Write("msg", Bytes(" go_text. \0\0PICTURE.COR\r\n")); },
       {"msg", "B", "1", "2", "0"},
       0,
       "",
       "CBWW    25"},
      {"a message directory of 100 MB without a line end",
       [](const TempBoard& b) {
         // Record 500000 starts at byte 500000 * 194 = 97,000,000, still inside the 104,857,600
         // bytes, so the area reads as six x.
         testing::WriteRepeated(b.PathOf("system/DirMes.SYS"), "", 'x', kHundredMegabytes, "");
       },
       {"msg", "B", "1", "2", "500000"},
       0,
       "",
       "NBxxxxxx14"},
      {"an area of binary bytes", nothing, {"msg", "B", "1", "2", "1"}, 0, "", "NB\xff\xfe\x80   14"},
      {"an area cut by a byte 0", nothing, {"msg", "B", "1", "2", "2"}, 0, "", "NB\xe5\xe4    14"},
      {"an area cut by an LF", nothing, {"msg", "B", "1", "2", "3"}, 0, "", "NBA     14"},
      {"an area cut by a Ctrl-Z", nothing, {"msg", "B", "1", "2", "4"}, 0, "", "NB      14"},
      {"a directory where the message directory belongs",
       [](const TempBoard& b) {
         // The standard board already holds this file, and a directory cannot be made under a name
         // that is taken.
         std::filesystem::remove(b.PathOf("system/DirMes.SYS"));
         b.MakeDirectory("system/DirMes.SYS");
       },
       {"msg", "B", "1", "2", "0"},
       0,
       warning,
       "NB      14"},
      {"a regular file where the system directory belongs",
       [](const TempBoard& b) {
         std::filesystem::remove_all(b.PathOf("system"));
         b.Write("system", "not a directory\r\n");
       },
       {"msg", "B", "1", "2", "0"},
       0,
       warning,
       "NB      14"},
      {"a message file named through a regular file", nothing, {"msg/inner", "B", "1", "2", "0"}, 102, "", ""},
      {"a message file named by a very long parameter",
       nothing,
       {std::string(100000, 'm'), "B", "1", "2", "0"},
       102,
       "",
       ""},
      {"five empty parameters", nothing, {"", "", "", "", ""}, 102, "", ""},
      {"very long parameters 2 to 5: the type is cut to 255 characters, the record number reads record 0",
       nothing,
       {"msg", longText, std::string(100000, 'c'), std::string(100000, 'd'), std::string(100000, '0')},
       0,
       "",
       "N" + std::string(255, 'B') + "WW    14"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempBoard board;
    WriteLoggerBoard(board);
    // Must follow WriteLoggerBoard: some cases replace or remove what that has just written.
    c.prepare(board);
    testing::BoundedRun run = testing::RunBounded(testing::kLoggerProgram, c.args, board.Path());
    ExpectEndedNormally(run);
    EXPECT_EQ(run.ending.exitCode, c.exitCode);
    EXPECT_BYTES(c.out, run.out);
    // An empty record means that the run must leave no log, which Read shows as "<missing>".
    // Otherwise the log was made by this run, so its header carries today's date as well.
    EXPECT_BYTES(c.record.empty() ? "<missing>" : header + stamp_ + c.record + "\r\n", board.Read("BYTELOG.log"));
  }
}

// ------------------------------------------------------------ reporters

std::string PgReport(const std::string& stamp, const std::string& body) {
  // The PG program's screen: two heading lines, the body, the closing line. The body must bring
  // its own line ends.
  return CrLf({"Result from BYTELOG.LOG file, " + stamp + ".", std::string(34, '-')}) + body +
         "End of TALLYMAN, version 960614 by OSPREY.\r\n";
}

const std::string kLogHeader =
    CrLf({"Log file for BYTELOG for store total mess space on disk.", "Log init: 960502", "BYTELOG.log", ""});

// Data lines whose texts hold NUL and other binary bytes, between lines of
// such bytes that are no records.
const std::string kBinaryLog = kLogHeader + Bytes("\0\0\0\0\0\0NBWW    5\r\n") + Bytes("960502NB\0\0    7\r\n") +
                               "960502\xff"
                               "B\xe5\xe4    9\r\n" +
                               Bytes("960502NBWW    12\0\r\n") + "\x01\x02\x03\r\n" + Bytes("960503NB\0\0    1\r\n");

// Four lines of kBinaryLog count, with the sizes 7, 9, 0 and 1: 17 bytes in 4 messages, 4 on
// average without the fraction. The 0 comes from "12" followed by a NUL, which is no number,
// though its message still counts. The line that starts with NUL bytes would have added 5 and is
// passed over. The two messages in the area of two NUL bytes give 7 + 1 = 8.
const std::string kBinaryLogBody =
    CrLf({"Logg file have data logged from 960502 to 960503.", "Message per day in log is: 2", "",
          "  User's command date is:9605", "Total byte for period is:17 in 4 message. (4)", "",
          "Area / type  Number byte (middle)", "   Priority       0    0", "   Bulletin       4   17 (4)",
          "   Acknowl.       0    0", "    NTS (T)       0    0", "", Bytes(" 1       \0\0       2  8 (4)"),
          " 2       \xe5\xe4       1  9 (9)", " 3       WW       1  0 (0)",
          "Comments: Empty area = local generated text, FBB have not save data yet.", "",
          "7PLUS information:", std::string(72, '-')});

// One record whose line runs on for 100 MB: the reader keeps its first 255
// characters, so its size is no number.
const std::string kLongLineRecord = "960502NBWW    1";

// The report on kLongLineRecord, as the PG program prints it (console) or as the server puts it in
// its reply. The message counts as 1 and its size as 0, because "1" runs on into x. The two
// layouts differ in single spaces: the console has one more after "log is:" and before the sizes
// by type, but one less in the line of area WW.
std::string LongLineBody(bool console) {
  const std::string pad = console ? " " : "";
  return CrLf({"Logg file have data logged from 960502 to 960502.",
               console ? "Message per day in log is: 1" : "Message per day in log is:1", "",
               "  User's command date is:9605", "Total byte for period is:0 in 1 message. (0)", "",
               "Area / type  Numberbyte (middle)", "   Priority       0  " + pad + "0",
               "   Bulletin       1  " + pad + "0 (0)", "   Acknowl.       0  " + pad + "0",
               "    NTS (T)       0  " + pad + "0", "",
               " 1       WW       1 " + std::string(console ? "" : " ") + "0 (0)",
               "Comments: Empty area = local generated text, FBB have not save data yet.", "",
               "7PLUS information:", std::string(72, '-')});
}

// Runs the PG program for period 9605 on damaged logs. Without a readable traffic log it says so,
// ends with 0 and adds no usage line; the server ends with 2 in the like case.
TEST_F(BadInput, ThePgProgramOnBadTrafficLogs) {
  const std::vector<std::string> report = {"SYSOP", "1", "2", "3", "9605"};
  struct Case {
    const char* what;
    std::function<void(const TempBoard&)> prepare;
    std::vector<std::string> args;
    int exitCode;
    std::string out;
    bool usageLine;  // whether the run adds its line to PG.LOG
  };
  const std::string missing = "cant find BYTELOG.LOG, halt now.\r\n";
  const Case cases[] = {
      {"binary and NUL bytes in the log's lines", [](const TempBoard& b) { b.Write("BYTELOG.LOG", kBinaryLog); },
       report, 0, PgReport(stamp_, kBinaryLogBody), true},
      {"a record line of 100 MB without a line end",
       [](const TempBoard& b) {
         testing::WriteRepeated(b.PathOf("BYTELOG.LOG"), kLogHeader + kLongLineRecord, 'x', kHundredMegabytes, "");
       },
       report, 0, PgReport(stamp_, LongLineBody(true)), true},
      {"a directory where the traffic log belongs", [](const TempBoard& b) { b.MakeDirectory("BYTELOG.LOG"); }, report,
       0, missing, false},
      {"a traffic log linked through a regular file",
       [](const TempBoard& b) {
         b.Write("msg", kHello);
         // The link leads through "msg", which is a regular file, so the name is there but opening
         // it fails.
         b.Symlink("msg/BYTELOG.LOG", "BYTELOG.LOG");
       },
       report, 0, missing, false},
      {"a directory where the usage log belongs",
       [](const TempBoard& b) {
         b.Write("BYTELOG.LOG", kBinaryLog);
         b.MakeDirectory("PG.LOG");
       },
       report, 5,
       PgReport(stamp_, kBinaryLogBody).substr(0, PgReport(stamp_, kBinaryLogBody).rfind("End of")) +
           RuntimeError(5, "AppendUsageLine"),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempBoard board;
    c.prepare(board);
    testing::BoundedRun run = testing::RunBounded(testing::kPgProgram, c.args, board.Path());
    ExpectEndedNormally(run);
    EXPECT_EQ(run.ending.exitCode, c.exitCode);
    EXPECT_BYTES(c.out, run.out);
    // A new "PG.LOG" has 4 lines: an empty one, the "Log init" line, another empty one and the
    // usage line.
    EXPECT_EQ(testing::SplitCrLf(board.Read("PG.LOG")).size(), c.usageLine ? 4U : 0U);
  }
}

// The usage log of a single run with its stamps put as <date> and <stamp>.
std::string MaskedUsageLog(std::string text) {
  // The program reads the clock itself, so date and time are checked for their form here and not
  // for their value.
  text = std::regex_replace(text, std::regex(R"(Log init: \d{6})"), "Log init: <date>");
  // The space before the stamp and the CR after it belong to the match and are put back, so the
  // pattern fits only at the end of a line and digits among the parameters stay as they are.
  return std::regex_replace(text, std::regex(R"( \d\d/\d\d \d{4} \d\d:\d\d:\d\d\r)"), " <stamp>\r");
}

// Long parameters are cut in one way for the report and in another for the usage line: the period
// shows as 999999 on the screen, while the log gets all 255 nines that were kept. Parameter 1
// stops after 21 characters, since the label ends at 30 and "Tallyman:" takes 9.
TEST_F(BadInput, ThePgProgramOnVeryLongAndEmptyParameters) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string body;
    std::string usageLine;
  };
  const std::string p(100000, 'p');
  // In the second case the types add up to 100 + 2284 = 2384 bytes, but the total is 2386: the
  // header's "Log init: 960502" passes the empty period and its last two digits add 2. It is not
  // counted as a message, so the average is 2386 / 4 = 596 without the fraction.
  const Case cases[] = {
      {"five parameters of 100,000 characters: each is kept to 255, the period to 6",
       {p, p, p, p, std::string(100000, '9')},
       CrLf({"Logg file have data logged from 960502 to 960614.", "Message per day in log is: 2", "",
             "  User's command date is:999999", "Total byte for period is:0 in 0 message.", "",
             "Area / type  Numberbyte (middle)", "   Priority       0   0", "   Bulletin       0   0",
             "   Acknowl.       0   0", "    NTS (T)       0   0", "",
             "Comments: Empty area = local generated text, FBB have not save data yet.", "",
             "7PLUS information:", std::string(72, '-')}),
       "Tallyman:" + std::string(21, 'p') + std::string(3 * 255, 'p') + std::string(255, '9') + " <stamp>"},
      // An empty period lets every line pass, the header's too: its second
      // line ends in a date whose last two digits stand in the size columns.
      {"five empty parameters: the empty period takes every line",
       {"", "", "", "", ""},
       CrLf({"Logg file have data logged from 960502 to 960614.",
             "Message per day in log is: 2",
             "",
             "  User's command date is:",
             "Total byte for period is:2386 in 4 message. (596)",
             "",
             "Area / type  Number   byte (middle)",
             "   Priority       1    100 (100)",
             "   Bulletin       3   2284 (761)",
             "   Acknowl.       0      0",
             "    NTS (T)       0      0",
             "",
             " 1       WW       2 1534 (767)",
             " 2      ALL       1  750 (750)",
             "Comments: Empty area = local generated text, FBB have not save data yet.",
             "",
             "7PLUS information:",
             "   1 7PLUS :  750 (750)",
             "   1 Info  :  300 (300)",
             std::string(72, '-')}),
       "Tallyman:" + std::string(10 + 28, ' ') + " <stamp>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempBoard board;
    board.Write("BYTELOG.LOG", testing::TrafficLog());
    testing::BoundedRun run = testing::RunBounded(testing::kPgProgram, c.args, board.Path());
    ExpectEndedNormally(run);
    EXPECT_EQ(run.ending.exitCode, 0);
    EXPECT_BYTES(PgReport(stamp_, c.body), run.out);
    EXPECT_BYTES(CrLf({"", "\"TALLYMAN\" Log init: <date>", "", c.usageLine}), MaskedUsageLog(board.Read("PG.LOG")));
  }
}

// Three outcomes are told apart. Without a usable server name or sender there is nobody to answer:
// exit code 2 and no reply file. With both, but a subject that is missing or no number, the reply
// is the help text. With a number as the subject it is the report for that period. The server
// takes no parameters; "SERVER.IN" and "TRAFLOG.LOG" are its input.
TEST_F(BadInput, TheServerOnBadInput) {
  struct Case {
    const char* what;
    std::function<void(const TempBoard&)> prepare;
    int exitCode;
    std::string out;
    std::string replyFile;  // "<missing>": no reply file
  };
  const std::string request = testing::RequestFile("SP STAT < SM0XYZ", "9605");
  const std::string report = testing::ReportReply("STAT", "SM0XYZ", stamp_, testing::MayBody("9605"));
  const std::string help = testing::HelpReply("STAT", "SM0XYZ");
  const auto log = [](const TempBoard& b) { b.Write("TRAFLOG.LOG", testing::TrafficLog()); };
  const auto server = [](const TempBoard& b, const std::string& bytes) { b.Write("SERVER.IN", bytes); };
  const Case cases[] = {
      {"a SERVER.IN of only a Ctrl-Z: no server name to answer", [&](const TempBoard& b) { log(b), server(b, "\x1a"); },
       2, "", "<missing>"},
      {"a Ctrl-Z right after the header line: no subject",
       [&](const TempBoard& b) {
         // The literal is split after the Ctrl-Z because 9605 are hex digits and would be read as
         // part of the escape.
         log(b), server(b,
                        "SP STAT < SM0XYZ\r\n\x1a"
                        "9605\r\n");
       },
       0, "", help},
      {"a header line of 100 MB without a line end: its first 255 characters count",
       [&](const TempBoard& b) {
         log(b);
         // The sender runs on into x, yet the reply goes to SM0XYZ: six characters of it are kept.
         // No second line follows, so there is no subject and help is sent.
         testing::WriteRepeated(b.PathOf("SERVER.IN"), "SP STAT < SM0XYZ", 'x', kHundredMegabytes, "");
       },
       0, "", help},
      {"a subject of 100 MB without a line end: its first six characters are no number",
       [&](const TempBoard& b) {
         log(b);
         // Six characters of the subject count, "9605xx". That is no number, so help is sent and
         // not the report for 9605.
         testing::WriteRepeated(b.PathOf("SERVER.IN"), "SP STAT < SM0XYZ\r\n9605", 'x', kHundredMegabytes, "");
       },
       0, "", help},
      {"NUL bytes in the sender and in the subject: no reply",
       [&](const TempBoard& b) { log(b), server(b, Bytes("SP STAT < SM0\0YZ\r\n96\0\r\n")); }, 2, "", "<missing>"},
      {"NUL bytes in the subject",
       [&](const TempBoard& b) { log(b), server(b, Bytes("SP STAT < SM0XYZ\r\n96\0\r\n")); }, 0, "",
       testing::HelpReply("STAT", "SM0XYZ")},
      {"bytes beyond ASCII in the sender",
       [&](const TempBoard& b) { log(b), server(b, "SP STAT < \xff\xfe\x80\r\n9605\r\n"); }, 0, "",
       testing::ReportReply("STAT", "\xff\xfe\x80", stamp_, testing::MayBody("9605"))},
      {"a control byte in the sender: no reply",
       [&](const TempBoard& b) { log(b), server(b, "SP STAT < \xff\xfe\x01\r\n9605\r\n"); }, 2, "", "<missing>"},
      {"NUL bytes as the server name",
       [&](const TempBoard& b) { log(b), server(b, Bytes("SP \0\0\0 < SM0XYZ\r\n9605\r\n")); }, 2, "", "<missing>"},
      {"binary and NUL bytes in the traffic log's lines",
       [&](const TempBoard& b) {
         // The same log as in the PG program's case, with the same sums; only the spacing of the
         // server's report differs.
         b.Write("TRAFLOG.LOG", kBinaryLog);
         server(b, request);
       },
       0, "",
       testing::ReportReply(
           "STAT", "SM0XYZ", stamp_,
           CrLf({"Logg file have data logged from 960502 to 960503.", "Message per day in log is:2", "",
                 "  User's command date is:9605", "Total byte for period is:17 in 4 message. (4)", "",
                 "Area / type  Numberbyte (middle)", "   Priority       0   0", "   Bulletin       4  17 (4)",
                 "   Acknowl.       0   0", "    NTS (T)       0   0", "", Bytes(" 1       \0\0       2   8 (4)"),
                 " 2       \xe5\xe4       1   9 (9)", " 3       WW       1   0 (0)",
                 "Comments: Empty area = local generated text, FBB have not save data yet.", "",
                 "7PLUS information:", std::string(72, '-')}))},
      {"a record line of 100 MB without a line end in the traffic log",
       [&](const TempBoard& b) {
         testing::WriteRepeated(b.PathOf("TRAFLOG.LOG"), kLogHeader + kLongLineRecord, 'x', kHundredMegabytes, "");
         server(b, request);
       },
       0, "", testing::ReportReply("STAT", "SM0XYZ", stamp_, LongLineBody(false))},
      {"a directory where the traffic log belongs",
       [&](const TempBoard& b) {
         b.MakeDirectory("TRAFLOG.LOG");
         server(b, request);
       },
       2, "cant find TRAFLOG.LOG, halt now.\r\n", "<missing>"},
      {"a directory where the reply file belongs",
       [&](const TempBoard& b) {
         log(b), server(b, request);
         // The request is in order, so the run gets as far as writing the reply and fails there
         // with 5. The report names the step: WriteReportReply here, WriteHelpReply in the next
         // case, whose subject "may" is no number.
         b.MakeDirectory("STAT.MSG");
       },
       5, RuntimeError(5, "WriteReportReply"), "<directory>"},
      {"a directory where the reply file belongs, for a help reply",
       [&](const TempBoard& b) {
         log(b), server(b, testing::RequestFile("SP STAT < SM0XYZ", "may"));
         b.MakeDirectory("STAT.MSG");
       },
       5, RuntimeError(5, "WriteHelpReply"), "<directory>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempBoard board;
    c.prepare(board);
    testing::BoundedRun run = testing::RunBounded(testing::kServerProgram, {}, board.Path());
    ExpectEndedNormally(run);
    EXPECT_EQ(run.ending.exitCode, c.exitCode);
    EXPECT_BYTES(c.out, run.out);
    // "<directory>" is a mark of this table alone: the directory must still be there, with nothing
    // made inside it.
    if (c.replyFile == "<directory>") {
      EXPECT_TRUE(std::filesystem::is_directory(board.PathOf("STAT.MSG")));
      EXPECT_TRUE(std::filesystem::is_empty(board.PathOf("STAT.MSG")));
    } else {
      EXPECT_BYTES(c.replyFile, board.Read("STAT.MSG"));
    }
  }
}

// ------------------------------------------------------- appended files

TEST_F(BadInput, FilesAppendedToThatEndInA100MegabyteLineOrHoldBinaryBytes) {
  // One run of each program that adds to a file, which already ends inside a line. Each is done
  // twice, once with a file of 100 MB and once with a small binary one.
  struct Program {
    const char* what;
    std::string program;
    std::vector<std::string> args;
    std::string file;
  };
  // Without parameters the PG program shows its help, and that run adds a usage line too.
  const Program programs[] = {
      {"the traffic log", testing::kLoggerProgram, {"msg", "B", "1", "2", "0"}, "BYTELOG.log"},
      {"the usage log", testing::kPgProgram, {}, "PG.LOG"},
      {"the reply file", testing::kServerProgram, {}, "STAT.MSG"},
  };
  for (const Program& p : programs) {
    for (bool huge : {true, false}) {
      SCOPED_TRACE(std::string(p.what) + (huge ? ", a last line of 100 MB" : ", every byte value but Ctrl-Z"));
      TempBoard board;
      WriteLoggerBoard(board);
      // Left out for the logger, which finds its log without regard to letter case and would have
      // two files to choose from.
      if (p.file != "BYTELOG.log") board.Write("BYTELOG.LOG", testing::TrafficLog());
      board.Write("TRAFLOG.LOG", testing::TrafficLog());
      board.Write("SERVER.IN", testing::RequestFile("SP STAT < SM0XYZ", "may"));
      // The end of the file that must survive: the last 300 bytes of the large one, or all 510 of
      // the binary one. Ctrl-Z is left out because one near the end would be cut off, and the file
      // would not just grow.
      const std::string earlierEnd = huge ? std::string(300, 'x') : AllBytes(false) + AllBytes(false);
      if (huge) {
        testing::WriteRepeated(board.PathOf(p.file), "", 'x', kHundredMegabytes, "");
      } else {
        board.Write(p.file, earlierEnd);
      }
      const long long before = testing::BoardFileSize(board.Path(), p.file);

      testing::BoundedRun run = testing::RunBounded(p.program, p.args, board.Path());
      ExpectEndedNormally(run);
      EXPECT_EQ(run.ending.exitCode, 0) << testing::Visible(run.out);
      // The earlier bytes end inside a line: the new lines follow the CR LF
      // that ends it; nothing of those bytes is lost or changed.
      std::string added;
      if (p.file == "BYTELOG.log") added = stamp_ + "NBWW    14\r\n";
      if (p.file == "STAT.MSG") added = testing::HelpReply("STAT", "SM0XYZ", "960502", "960614");
      if (p.file == "PG.LOG") {
        // The moment in the usage line cannot be known beforehand, so the last 69 bytes, 67 and CR
        // LF, are read back and checked by pattern. The comparison below then tests what stands
        // before them. The 39 spaces are 10 to fill the label, 28 for the empty fields and 1
        // before the moment.
        added = testing::ReadBoardTail(board.Path(), p.file, 69);
        EXPECT_TRUE(std::regex_match(added, std::regex("Tallyman: {39}\\d\\d/\\d\\d \\d{4} \\d\\d:\\d\\d:\\d\\d\r\n")))
            << testing::Visible(added);
      }
      added = "\r\n" + added;
      // Size and tail together stand in for reading 100 MB back: the file must have grown by
      // exactly the new bytes, and its old end must stand unchanged in front of them. No header is
      // expected, since the file was there before.
      EXPECT_EQ(testing::BoardFileSize(board.Path(), p.file), before + static_cast<long long>(added.size()));
      EXPECT_BYTES(earlierEnd + added, testing::ReadBoardTail(board.Path(), p.file, earlierEnd.size() + added.size()));
    }
  }
}

}  // namespace
}  // namespace traffic
