// Each file the programs append to (the traffic log, "PG.LOG", the reply
// file) on a disk that cannot take the new lines: a link to /dev/full, a
// tiny tmpfs filled up so that the record only partly fits (the write falls
// short) or not at all, one with no inode left for a new file, and one
// mounted read-only. Each run ends with the run-time error report and its
// error number, and leaves the file byte for byte as it was: no part of a
// record, no header without need, no temporary file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "reliability_support.h"

namespace traffic {
namespace {

using testing::CrLf;
using testing::TempBoard;
using testing::TinyFileSystem;

constexpr std::size_t kBlock = 4096;  // what tmpfs hands out at a time

// Where a run starts the program, what it appends to, and what it says when
// that fails.
struct Appender {
  const char* what;
  const std::string& program;
  std::vector<std::string> args;
  std::string subject;  // of the server's request
  std::string file;     // the file the run appends to
  std::string where;    // as the run-time error report names it
  std::string screen;   // what stands on standard output before the report
};

const std::string kTrafficLog = CrLf({"Log file for BYTELOG for store total mess space on disk.", "Log init: 960502",
                                      "BYTELOG.log", "", "960502NBWW    1234", "960614PBALL   750"});

const std::string kHelpScreen =
    CrLf({"", "TALLYMAN, version 960614. Thank's for using OSPREY utility.", "", "Use: TALLYMAN <date>",
          " ex: TALLYMAN 9605", "", "Logg date from 960502 to 960614.", ""});

const std::vector<std::string> kLoggerArgs = {"msg", "B", "17", "SP SYSOP", "0"};
const std::vector<std::string> kReportArgs = {"NOCALL", "ab", "cde", "f", "9605"};

const Appender kLogger{"the logger",  testing::kLoggerProgram, kLoggerArgs, "",
                       "BYTELOG.log", "AppendTrafficRecord",   ""};
const Appender kPgHelp{"a PG help run", testing::kPgProgram, {}, "", "PG.LOG", "AppendUsageLine", kHelpScreen};
// The report on the screen carries today's date; only its start is checked.
const Appender kPgReport{"a PG report run",
                         testing::kPgProgram,
                         kReportArgs,
                         "",
                         "PG.LOG",
                         "AppendUsageLine",
                         "Result from BYTELOG.LOG file, "};
const Appender kServerReport{"a report reply", testing::kServerProgram, {}, "9605", "STAT.MSG", "WriteReportReply", ""};
const Appender kServerHelp{"a help reply", testing::kServerProgram, {}, "may", "STAT.MSG", "WriteHelpReply", ""};

// The board's inputs, enough for the run.
void WriteInputs(const std::string& board, const Appender& appender) {
  testing::WriteBoardFile(board, "msg", "Hello, board\r\n");
  std::string record(194, 'r');
  record.replace(21, 41, std::string("WW") + std::string(39, '\0'));
  testing::WriteBoardFile(board, "system/DirMes.SYS", record);
  // The PG program's log; the logger would take it for its own.
  if (&appender.program == &testing::kPgProgram) testing::WriteBoardFile(board, "BYTELOG.LOG", kTrafficLog);
  testing::WriteBoardFile(board, "TRAFLOG.LOG", kTrafficLog);
  testing::WriteBoardFile(board, "SERVER.IN", CrLf({"SP STAT < SM0XYZ", appender.subject, "body"}));
}

// Earlier lines of the appended file, `size` bytes long, ending in `tail`.
std::string EarlierContent(std::size_t size, const std::string& tail) {
  std::string content;
  while (content.size() + 19 + tail.size() <= size) content += "960624NBWW    120\r\n";
  content += std::string(size - content.size() - tail.size(), 'p');
  return content + tail;
}

std::string RuntimeError(int number, const std::string& where) {
  return "Runtime error " + std::to_string(number) + " at " + where + ".\r\n";
}

void ExpectFailureReport(const Appender& appender, const testing::BoundedRun& run, int number) {
  EXPECT_TRUE(run.ending.exited) << "signal " << run.ending.signal << (run.ending.timedOut ? ", timed out" : "");
  EXPECT_EQ(run.ending.exitCode, number);
  if (appender.screen.rfind("Result", 0) == 0) {
    EXPECT_EQ(run.out.rfind(appender.screen, 0), 0U) << testing::Visible(run.out);
    const std::string report = RuntimeError(number, appender.where);
    ASSERT_GE(run.out.size(), report.size());
    EXPECT_BYTES(report, run.out.substr(run.out.size() - report.size()));
  } else {
    EXPECT_BYTES(appender.screen + RuntimeError(number, appender.where), run.out);
  }
  EXPECT_BYTES("", run.err);
}

TEST(FullDisk, ALinkToDevFullFailsWithError101AndStaysALink) {
  // The logger's and the help run's link to /dev/full are among their own
  // process tests; these are the other appending runs.
  for (const Appender* appender : {&kPgReport, &kServerReport, &kServerHelp}) {
    SCOPED_TRACE(appender->what);
    TempBoard board;
    WriteInputs(board.Path(), *appender);
    board.Symlink("/dev/full", appender->file);
    std::vector<std::string> before = board.List();
    testing::BoundedRun run = testing::RunBounded(appender->program, appender->args, board.Path());
    ExpectFailureReport(*appender, run, 101);
    EXPECT_EQ(board.List(), before);
    struct stat st;
    ASSERT_EQ(::lstat(board.PathOf(appender->file).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
  }
}

// How the tiny disk stands when the run starts.
struct DiskState {
  const char* what;
  std::size_t existing;  // bytes of the appended file before the run; 0: there is none
  std::string tail;      // how the existing file ends
  bool noInodeLeft;      // besides no block: no new file can be made at all
};

const DiskState kFullDisks[] = {
    // The record's first bytes fit the file's last block, the rest finds no
    // block: the write falls short and what it wrote is taken back.
    {"the record fits only partly", 2 * kBlock - 3, "\r\n", false},
    {"not one byte of the record fits", 2 * kBlock, "\r\n", false},
    // The Ctrl-Z is cut off before the record; the record then fails and
    // the cut-off end is put back.
    {"a Ctrl-Z end and the record fits only partly", 2 * kBlock - 3, "\r\n\x1a", false},
    {"a Ctrl-Z end and no room at all", 2 * kBlock,
     "\r\n\x1a"
     "tail",
     false},
    {"a new file and no block for it", 0, "", false},
    {"a new file and no inode for it", 0, "", true},
};

TEST(FullDisk, AFilledUpDiskFailsWithError101AndLeavesTheFileAsItWas) {
  for (const Appender* appender : {&kLogger, &kPgHelp, &kPgReport, &kServerReport, &kServerHelp}) {
    for (const DiskState& disk : kFullDisks) {
      SCOPED_TRACE(std::string(appender->what) + ", " + disk.what);
      TempBoard base;
      base.MakeDirectory("disk");
      const std::string board = base.PathOf("disk");
      TinyFileSystem tmpfs(board, 16 * kBlock, disk.noInodeLeft ? 16 : 0);
      if (!tmpfs.Usable()) GTEST_SKIP() << "no tiny tmpfs here (" << tmpfs.WhyNot() << ")";
      WriteInputs(board, *appender);
      const std::string before = disk.existing > 0 ? EarlierContent(disk.existing, disk.tail) : "<missing>";
      if (disk.existing > 0) testing::WriteBoardFile(board, appender->file, before);
      if (disk.noInodeLeft) {
        for (int i = 0; i < 64; ++i) testing::CreateEmptyFile(board, testing::Numbered("inode", i));
      }
      tmpfs.FillUp("filler");
      const std::vector<std::string> namesBefore = testing::ListBoard(board);

      testing::BoundedRun run = testing::RunBounded(appender->program, appender->args, board);
      ExpectFailureReport(*appender, run, 101);
      std::vector<std::string> namesAfter = testing::ListBoard(board);
      if (disk.existing == 0 && appender->file == "STAT.MSG" && !disk.noInodeLeft) {
        // The reply file is made empty before the reply is written to it; it
        // keeps no part of the reply.
        EXPECT_BYTES("", testing::ReadBoardFile(board, appender->file));
        namesAfter.erase(std::find(namesAfter.begin(), namesAfter.end(), appender->file));
      } else {
        EXPECT_BYTES(before, testing::ReadBoardFile(board, appender->file));
      }
      EXPECT_EQ(namesAfter, namesBefore) << "no file made, none left behind";
    }
  }
}

TEST(FullDisk, AReadOnlyDiskFailsWithError5AndLeavesTheFileAsItWas) {
  for (const Appender* appender : {&kLogger, &kPgHelp, &kServerReport, &kServerHelp}) {
    SCOPED_TRACE(appender->what);
    TempBoard base;
    base.MakeDirectory("disk");
    const std::string board = base.PathOf("disk");
    TinyFileSystem tmpfs(board, 16 * kBlock);
    if (!tmpfs.Usable()) GTEST_SKIP() << "no tiny tmpfs here (" << tmpfs.WhyNot() << ")";
    WriteInputs(board, *appender);
    const std::string before = EarlierContent(300, "\r\n\x1a");
    testing::WriteBoardFile(board, appender->file, before);
    ASSERT_TRUE(tmpfs.RemountReadOnly());
    const std::vector<std::string> namesBefore = testing::ListBoard(board);

    testing::BoundedRun run = testing::RunBounded(appender->program, appender->args, board);
    ExpectFailureReport(*appender, run, 5);
    EXPECT_BYTES(before, testing::ReadBoardFile(board, appender->file));
    EXPECT_EQ(testing::ListBoard(board), namesBefore);
  }
}

}  // namespace
}  // namespace traffic
