// No file the programs open may hold them: the board waits for each run, so
// a FIFO put where a program reads or appends would hold the board with it.
// On POSIX every open is non-blocking; a FIFO where a file is read is a file
// that cannot be opened, as if it were not there, and one where a file is
// appended to is refused as a directory in its place is (error 5). A device
// is written on purpose: /dev/null takes the lines, /dev/full fails with 101
// (see full_disk_test.cpp).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "reliability_support.h"

namespace traffic {
namespace {

using testing::CrLf;
using testing::TempBoard;

const std::string kTrafficLog = CrLf({"Log file for BYTELOG for store total mess space on disk.", "Log init: 960502",
                                      "BYTELOG.log", "", "960502NBWW    1234", "960614PBALL   750"});

struct Program {
  const char* what;
  const std::string& program;
  std::vector<std::string> args;
};

const Program kLogger{"the logger", testing::kLoggerProgram, {"msg", "B", "17", "SP SYSOP", "0"}};
const Program kPgReport{"a PG report", testing::kPgProgram, {"NOCALL", "ab", "cde", "f", "9605"}};
const Program kServer{"a report reply", testing::kServerProgram, {}};

// Everything each program reads, so that only the file under test differs.
void WriteInputs(const TempBoard& board) {
  board.Write("msg", "Hello, board\r\n");
  std::string record(194, 'r');
  record.replace(21, 41, std::string("WW") + std::string(39, '\0'));
  board.Write("system/DirMes.SYS", record);
  board.Write("BYTELOG.LOG", kTrafficLog);
  board.Write("TRAFLOG.LOG", kTrafficLog);
  board.Write("SERVER.IN", CrLf({"SP STAT < SM0XYZ", "9605", "body"}));
}

// A run that a held file would stop is killed well before the tests' limit.
testing::ChildRun RunWithin20Seconds(const Program& program, const TempBoard& board) {
  testing::ChildStart start;
  start.executable = program.program;
  start.argv = {program.program};
  start.argv.insert(start.argv.end(), program.args.begin(), program.args.end());
  start.directory = board.Path();
  start.limit = std::chrono::seconds(20);
  return testing::RunChild(std::move(start));
}

TEST(HeldFiles, AFifoInPlaceOfAFileHoldsNoRun) {
  testing::StayOnOneDay(60);
  const struct {
    const Program& program;
    const char* file;
    bool appended;  // else read: the FIFO is as if the file were not there
  } cases[] = {
      {kLogger, "msg", false},           {kLogger, "system/DirMes.SYS", false}, {kLogger, "BYTELOG.log", true},
      {kPgReport, "BYTELOG.LOG", false}, {kPgReport, "PG.LOG", true},           {kServer, "TRAFLOG.LOG", false},
      {kServer, "SERVER.IN", false},     {kServer, "STAT.MSG", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program.what) + ", " + c.file);
    // The same run with the file missing (read) or a directory (appended).
    TempBoard expected;
    WriteInputs(expected);
    ::unlink(expected.PathOf(c.file).c_str());
    if (c.appended) expected.MakeDirectory(c.file);
    testing::ChildRun without = RunWithin20Seconds(c.program, expected);
    ASSERT_TRUE(without.ending.exited);
    if (c.appended) {
      EXPECT_EQ(without.ending.exitCode, 5);
    }

    TempBoard board;
    WriteInputs(board);
    ::unlink(board.PathOf(c.file).c_str());
    ASSERT_EQ(::mkfifo(board.PathOf(c.file).c_str(), 0600), 0);
    testing::ChildRun run = RunWithin20Seconds(c.program, board);
    EXPECT_TRUE(run.ending.exited) << (run.ending.timedOut ? "held by the FIFO" : "killed");
    EXPECT_EQ(run.ending.exitCode, without.ending.exitCode);
    EXPECT_BYTES(without.out, run.out);
    EXPECT_BYTES(without.err, run.err);
    struct stat info {};
    ASSERT_EQ(::lstat(board.PathOf(c.file).c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    // Nothing else was made or left, beside the FIFO (and the directory).
    ::unlink(board.PathOf(c.file).c_str());
    ::rmdir(expected.PathOf(c.file).c_str());
    EXPECT_EQ(board.List(), expected.List());
  }
}

TEST(HeldFiles, ADeviceIsWrittenOnPurpose) {
  for (const Program* program : {&kLogger, &kPgReport}) {
    SCOPED_TRACE(program->what);
    TempBoard board;
    WriteInputs(board);
    const char* file = program == &kLogger ? "BYTELOG.log" : "PG.LOG";
    board.Symlink("/dev/null", file);
    testing::ChildRun run = RunWithin20Seconds(*program, board);
    EXPECT_TRUE(run.ending.exited);
    EXPECT_EQ(run.ending.exitCode, 0);
    EXPECT_EQ(run.err, "");
  }
}

}  // namespace
}  // namespace traffic
