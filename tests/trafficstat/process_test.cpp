// trafficstat as the sysop runs it: a process in a board directory, and the
// choice of the board's own log when none is named.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "default_log.h"
#include "run_end.h"
#include "stat_run.h"
#include "string_output.h"

namespace traffic::stat {
namespace {

using stat::testing::RunStat;
using traffic::testing::CrLf;
using traffic::testing::RunProcess;
using traffic::testing::TempBoard;

const std::string kProgram = TRAFFIC_BIN_DIR "/trafficstat";
const std::string kLog = CrLf({"Log file for BYTELOG for store total mess space on disk.", "Log init: 991231",
                               "BYTELOG.log", "", "991231NBALL   100", "000101PPSYSOP 250"});
const std::string kTotal = CrLf({"from,to,count,bytes,average", "991231,000101,2,350,175"});

TEST(TrafficstatProcess, RunsAsACommand) {
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    std::string out;
    std::string err;
  };
  TempBoard board;
  board.Write("bytelog.log", kLog);  // found without regard to letter case
  board.MakeDirectory("logs");
  const Case cases[] = {
      {{"--version"}, 0, "trafficstat (traffic statistics) 1.1.0\n", ""},
      {{"--format=csv", "--table=total"}, 0, kTotal, ""},
      {{"--format", "csv", "--table", "total", "--", "bytelog.log"}, 0, kTotal, ""},
      {{"--format=xml"},
       2,
       "",
       "trafficstat: invalid argument 'xml' for '--format'\nTry 'trafficstat --help' for more information.\n"},
      {{"NOPE.LOG"}, 1, "", "trafficstat: cannot open 'NOPE.LOG': No such file or directory\n"},
      {{"logs"}, 1, "", "trafficstat: cannot open 'logs': Is a directory\n"},
  };
  // The process names no board (the machine's installed one, whose log
  // would be read before the current directory's, stays out of the test).
  ::setenv("FBBCONF", board.PathOf("no-board.conf").c_str(), 1);
  for (const Case& c : cases) {
    const auto result = RunProcess(kProgram, c.arguments, board.Path());
    EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments.front();
    EXPECT_BYTES(c.out, result.out);
    EXPECT_EQ(c.err, result.err);
  }
  ::unsetenv("FBBCONF");
  const auto help = RunProcess(kProgram, {"--help"}, board.Path());
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out.substr(0, help.out.find('\n')), "Usage: trafficstat [OPTION]... [LOG]");
  EXPECT_NE(help.out.find("--by=hour is not possible"), std::string::npos);
}

// Standard output on a full disk.
class FullOutput final : public TextOutput {
 public:
  FullOutput() : TextOutput(storage_, sizeof storage_, "StandardOutput") {}

 protected:
  int Send(std::string_view /*bytes*/) override { return 101; }

 private:
  char storage_[64];
};

TEST(TrafficstatProcess, FiguresThatCannotBeWrittenAreAFailure) {
  TempBoard board;
  board.Write("BYTELOG.LOG", kLog);
  for (const char* format : {"text", "html", "json"}) {
    const std::string log = board.PathOf("BYTELOG.LOG");
    const std::vector<std::string_view> arguments = {"--format", format, log};
    traffic::testing::FixedClock clock(CalendarDate{2000, 1, 1});
    FullOutput out;
    StringOutput errors;
    const StatContext context{arguments, clock, out, errors, {}, [](std::string_view) { return BoardLogDirectory{}; }};
    EXPECT_EQ(RunTrafficstat(context), 1);
    EXPECT_EQ(errors.Text(), "trafficstat: Runtime error 101 at StandardOutput.\n");
  }
}

TEST(TrafficstatDefaultLog, TheInstalledBoardsLogElseTheCurrentDirectorys) {
  TempBoard board;
  board.Write("stat/Bytelog.LOG", kLog);
  board.Write("linked/real.log", kLog);
  board.Symlink(board.PathOf("linked/real.log"), "linked/BYTELOG.log");
  board.MakeDirectory("empty");
  const auto pathOf = [](std::optional<std::string> statistics) {
    return FindDefaultLog(BoardLogDirectory{std::move(statistics), {}}).path;
  };
  EXPECT_EQ(pathOf(board.PathOf("stat")), board.PathOf("stat/Bytelog.LOG"));
  // A link where the board keeps its log is not followed.
  EXPECT_EQ(pathOf(board.PathOf("linked")), "BYTELOG.LOG");
  EXPECT_EQ(pathOf(board.PathOf("empty")), "BYTELOG.LOG");
  EXPECT_EQ(pathOf(std::nullopt), "BYTELOG.LOG");
}

// A log that is no regular file is refused before it is read: a FIFO would
// wait for a writer for ever, a device never end. "-" reads standard input,
// a pipe too.
TEST(TrafficstatProcess, OnlyARegularFileOrStandardInput) {
  TempBoard board;
  board.Write("BYTELOG.LOG", kLog);
  ASSERT_EQ(::mkfifo(board.PathOf("fifo").c_str(), 0600), 0);
  board.Symlink("/dev/zero", "zero");
  const std::string refused = "': not a regular file (give - to read standard input)\n";
  struct Case {
    std::string log;
    std::string err;
  };
  const Case cases[] = {
      {"fifo", "trafficstat: cannot open 'fifo" + refused},
      {"/dev/zero", "trafficstat: cannot open '/dev/zero" + refused},
      {"zero", "trafficstat: cannot open 'zero" + refused},
  };
  for (const Case& c : cases) {
    const auto result = RunProcess(kProgram, {"--format=csv", "--table=total", c.log}, board.Path());
    EXPECT_EQ(result.exitCode, 1) << c.log;
    EXPECT_EQ(result.out, "") << c.log;
    EXPECT_EQ(result.err, c.err);
  }
  // Standard input: the process's own, given as a file and as a pipe.
  const std::string command = "'" + kProgram + "' --format=csv --table=total -";
  for (const std::string& shell : {command + " <BYTELOG.LOG", "cat BYTELOG.LOG | " + command}) {
    const auto result = RunProcess("/bin/sh", {"-c", shell}, board.Path());
    EXPECT_EQ(result.exitCode, 0) << shell << result.err;
    EXPECT_BYTES(kTotal, result.out);
  }
}

// Why the board's own log is not read, when the current directory holds no
// log either: the path the board gives and the cause, or the configuration
// that could not be read.
TEST(TrafficstatProcess, WithoutALogSaysWhereItLooked) {
  TempBoard board;
  board.Write("board/stat", "no directory");
  board.Write("fbb.conf", "data = " + board.PathOf("board") + "/\nmessages = " + board.PathOf("mail") +
                              "\nimport = " + board.PathOf("mail/mail.in") + "\n");
  board.Write("empty.conf", "data = " + board.PathOf("empty") + "/\nmessages = " + board.PathOf("mail") +
                                "\nimport = " + board.PathOf("mail/mail.in") + "\n");
  board.MakeDirectory("empty/stat");
  board.MakeDirectory("elsewhere");
  struct Case {
    std::string conf;  // FBBCONF
    std::string err;
  };
  const Case cases[] = {
      // No board configuration, and no log in the current directory.
      {board.PathOf("missing.conf"), "trafficstat: no traffic log: no BYTELOG.LOG in the current directory, and " +
                                         board.PathOf("missing.conf") +
                                         ": cannot read the board's configuration: No such file or directory\n"},
      {board.PathOf("fbb.conf"),
       "trafficstat: cannot open '" + board.PathOf("board/stat/BYTELOG.log") + "': Not a directory\n"},
      {board.PathOf("empty.conf"),
       "trafficstat: cannot open '" + board.PathOf("empty/stat/BYTELOG.log") + "': No such file or directory\n"},
  };
  for (const Case& c : cases) {
    ::setenv("FBBCONF", c.conf.c_str(), 1);
    const auto result = RunProcess(kProgram, {}, board.PathOf("elsewhere"));
    ::unsetenv("FBBCONF");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, c.err);
  }
  // A log in the current directory is still read then.
  board.Write("elsewhere/BYTELOG.LOG", kLog);
  ::setenv("FBBCONF", board.PathOf("fbb.conf").c_str(), 1);
  const auto result = RunProcess(kProgram, {"--format=csv", "--table=total"}, board.PathOf("elsewhere"));
  ::unsetenv("FBBCONF");
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_BYTES(kTotal, result.out);
}

// A statistics directory that the user may not enter (the board's is 0750):
// the board's path and "Permission denied", not the current directory's
// missing log.
TEST(TrafficstatProcess, ALogThatCannotBeReadSaysPermissionDenied) {
  if (::geteuid() == 0) GTEST_SKIP() << "file permissions do not bind the superuser";
  TempBoard board;
  board.Write("board/stat/BYTELOG.log", kLog);
  board.Write("fbb.conf", "data = " + board.PathOf("board") + "/\nmessages = " + board.PathOf("mail") +
                              "\nimport = " + board.PathOf("mail/mail.in") + "\n");
  board.MakeDirectory("elsewhere");
  ASSERT_EQ(::chmod(board.PathOf("board/stat").c_str(), 0), 0);
  ::setenv("FBBCONF", board.PathOf("fbb.conf").c_str(), 1);
  const auto result = RunProcess(kProgram, {}, board.PathOf("elsewhere"));
  ::unsetenv("FBBCONF");
  ::chmod(board.PathOf("board/stat").c_str(), 0755);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err,
            "trafficstat: cannot open '" + board.PathOf("board/stat/BYTELOG.log") + "': Permission denied\n");
}

// The board's configuration, as the run asks for it: a statistics directory
// that the test names in STAT_DIRECTORY.
BoardLogDirectory TestBoard(std::string_view conf) {
  if (conf == "missing.conf") return BoardLogDirectory{std::nullopt, "missing.conf: No such file or directory"};
  return BoardLogDirectory{std::string(std::getenv("STAT_DIRECTORY")), {}};
}

TEST(TrafficstatDefaultLog, ARunReadsTheLogTheConfigurationNames) {
  TempBoard board;
  board.Write("stat/BYTELOG.log", kLog);
  ::setenv("STAT_DIRECTORY", board.PathOf("stat").c_str(), 1);
  auto run = RunStat({"--format", "csv", "--table", "total"}, CalendarDate{2000, 1, 1}, {}, TestBoard);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_BYTES(kTotal, run.out);
  run = RunStat({"--format", "json"}, CalendarDate{2000, 1, 1}, {}, TestBoard);
  EXPECT_NE(run.out.find("\"path\": \"" + board.PathOf("stat/BYTELOG.log") + "\""), std::string::npos) << run.out;
  run = RunStat({"--conf", "missing.conf"}, CalendarDate{2000, 1, 1}, {}, TestBoard);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "trafficstat: missing.conf: No such file or directory\n");
}

// The installed program reads the daemon's own configuration: the file
// FBBCONF names, or the one --conf names.
TEST(TrafficstatDefaultLog, TheProgramFindsTheBoardThroughTheDaemonsConfiguration) {
  TempBoard board;
  board.Write("board/stat/BYTELOG.log", kLog);
  board.Write("fbb.conf", "data = " + board.PathOf("board") + "/\nmessages = " + board.PathOf("mail") +
                              "\nimport = " + board.PathOf("mail/mail.in") + "\n");
  board.MakeDirectory("elsewhere");
  ::setenv("FBBCONF", board.PathOf("fbb.conf").c_str(), 1);
  auto result = RunProcess(kProgram, {"--format", "csv", "--table", "total"}, board.PathOf("elsewhere"));
  ::unsetenv("FBBCONF");
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_BYTES(kTotal, result.out);
  result = RunProcess(kProgram, {"--conf", board.PathOf("fbb.conf"), "--format", "csv", "--table", "total"},
                      board.PathOf("elsewhere"));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_BYTES(kTotal, result.out);
  board.Write("no-data.conf", "messages = /tmp\n");
  result = RunProcess(kProgram, {"--conf", board.PathOf("no-data.conf")}, board.PathOf("elsewhere"));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("data"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace traffic::stat
