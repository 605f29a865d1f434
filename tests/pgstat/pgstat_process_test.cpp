// TALLYMAN.EXE run as the board runs it, in a board directory of its own.
// These runs read the real clock, so the stamps are checked for their form
// and for agreeing with each other, and everything else byte for byte.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "traffic_log_fixture.h"

namespace traffic {
namespace {

using testing::BusyReportBody;
using testing::BusyTrafficLog;
using testing::CrLf;
using testing::ProcessResult;
using testing::RunProcess;
using testing::TempBoard;

const std::string kProgram = testing::ProgramPath("TALLYMAN");

const std::string kHelpScreen =
    CrLf({"", "TALLYMAN, version 960614. Thank's for using OSPREY utility.", "", "Use: TALLYMAN <date>",
          " ex: TALLYMAN 9605", "", "Logg date from 960502 to 960614.", ""});

// The text with each date stamp after "Log init: " or "file, " put as
// <yymmdd> and each date-time stamp as <dd/mm yyyy hh:mm:ss>; the stamps
// found are collected.
struct MaskedText {
  std::string text;
  std::vector<std::string> dateStamps;
  std::vector<std::string> dateTimeStamps;
};

MaskedText MaskStamps(const std::string& text) {
  static const std::regex stamp(R"((Log init: |file, )(\d{6})|(\d\d/\d\d \d{4} \d\d:\d\d:\d\d))");
  MaskedText masked;
  std::size_t last = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), stamp); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    masked.text += text.substr(last, static_cast<std::size_t>(m.position(0)) - last);
    if (m[2].matched) {
      masked.text += m[1].str() + "<yymmdd>";
      masked.dateStamps.push_back(m[2].str());
    } else {
      masked.text += "<dd/mm yyyy hh:mm:ss>";
      masked.dateTimeStamps.push_back(m[3].str());
    }
    last = static_cast<std::size_t>(m.position(0) + m.length(0));
  }
  masked.text += text.substr(last);
  return masked;
}

// The date stamp yymmdd names the same day as the date-time stamp.
std::string DateOf(const std::string& dateTimeStamp) {
  return dateTimeStamp.substr(8, 2) + dateTimeStamp.substr(3, 2) + dateTimeStamp.substr(0, 2);
}

TEST(TallymanProcess, AReportRun) {
  TempBoard board;
  board.Write("BYTELOG.LOG", BusyTrafficLog());
  ProcessResult run = RunProcess(kProgram, {"NOCALL", "ab", "cde", "f", "9606"}, board.Path(), "C:\\BBS\\TALLYMAN.EXE");
  EXPECT_EQ(run.exitCode, 0);
  MaskedText out = MaskStamps(run.out);
  EXPECT_BYTES(CrLf({"Result from BYTELOG.LOG file, <yymmdd>.", "----------------------------------"}) +
                   BusyReportBody() + "End of TALLYMAN, version 960614 by OSPREY.\r\n",
               out.text);
  EXPECT_BYTES("", run.err);

  MaskedText usageLog = MaskStamps(board.Read("PG.LOG"));
  EXPECT_BYTES(CrLf({"", "\"TALLYMAN\" Log init: <yymmdd>", "",
                     "Tallyman:NOCALL      ab   cde     f        9606 <dd/mm yyyy hh:mm:ss>"}),
               usageLog.text);
  ASSERT_EQ(out.dateStamps.size(), 1U);
  ASSERT_EQ(usageLog.dateStamps.size(), 1U);
  ASSERT_EQ(usageLog.dateTimeStamps.size(), 1U);
  EXPECT_EQ(out.dateStamps[0], usageLog.dateStamps[0]);
  EXPECT_EQ(DateOf(usageLog.dateTimeStamps[0]), usageLog.dateStamps[0]);
}

TEST(TallymanProcess, AHelpRun) {
  TempBoard board;
  board.Write("BYTELOG.LOG", BusyTrafficLog());
  const std::string earlier = CrLf({"", "\"TALLYMAN\" Log init: 960101", ""});
  board.Write("PG.LOG", earlier);
  ProcessResult run = RunProcess(kProgram, {}, board.Path());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_BYTES(kHelpScreen, run.out);
  MaskedText usageLog = MaskStamps(board.Read("PG.LOG"));
  EXPECT_BYTES(
      CrLf({"", "\"TALLYMAN\" Log init: <yymmdd>", "", "Tallyman:" + std::string(39, ' ') + "<dd/mm yyyy hh:mm:ss>"}),
      usageLog.text);
  EXPECT_EQ(usageLog.dateStamps, std::vector<std::string>{"960101"});
}

// A usage log whose last line has no line end (a sysop's editor saved it so,
// a power cut tore it): the usage line starts a line of its own.
TEST(TallymanProcess, TheUsageLineIsNeverGluedToAnUnendedLastLine) {
  const std::string line = "Tallyman:" + std::string(39, ' ') + "<dd/mm yyyy hh:mm:ss>\r\n";
  struct Case {
    const char* what;
    std::string before;
    std::string after;
  };
  const Case cases[] = {
      {"a last line without CR LF", "sysop's notes", "sysop's notes\r\n" + line},
      {"a last line with CR LF", "sysop's notes\r\n", "sysop's notes\r\n" + line},
      {"a last line ended by an LF alone", "sysop's notes\n", "sysop's notes\n\r\n" + line},
      {"an unended line before a Ctrl-Z",
       "sysop's notes\x1a"
       "junk",
       "sysop's notes\r\n" + line},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempBoard board;
    board.Write("BYTELOG.LOG", BusyTrafficLog());
    board.Write("PG.LOG", c.before);
    ProcessResult run = RunProcess(kProgram, {}, board.Path());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_BYTES(kHelpScreen, run.out);
    EXPECT_BYTES(c.after, MaskStamps(board.Read("PG.LOG")).text);
  }
}

TEST(TallymanProcess, WithoutATrafficLog) {
  TempBoard board;
  ProcessResult report = RunProcess(kProgram, {"NOCALL", "ab", "cde", "f", "9606"}, board.Path());
  EXPECT_EQ(report.exitCode, 0);
  EXPECT_BYTES("cant find BYTELOG.LOG, halt now.\r\n", report.out);
  ProcessResult help = RunProcess(kProgram, {"9606"}, board.Path());
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_BYTES(kHelpScreen.substr(0, kHelpScreen.find("Logg")) + "cant find BYTELOG.LOG, halt now.\r\n", help.out);
  EXPECT_FALSE(board.Exists("PG.LOG"));
}

TEST(TallymanProcess, AUsageLogThatCannotBeWritten) {
  TempBoard board;
  board.Write("BYTELOG.LOG", BusyTrafficLog());
  board.Symlink("/dev/full", "PG.LOG");
  ProcessResult run = RunProcess(kProgram, {}, board.Path());
  EXPECT_EQ(run.exitCode, 101);
  EXPECT_BYTES(kHelpScreen + "Runtime error 101 at AppendUsageLine.\r\n", run.out);
}

TEST(TallymanProcess, StandardOutputThatCannotBeWritten) {
  const std::vector<std::string> cases[] = {{"NOCALL", "ab", "cde", "f", "9606"}, {}};
  for (const auto& parameters : cases) {
    TempBoard board;
    board.Write("BYTELOG.LOG", BusyTrafficLog());
    std::vector<std::string> arguments = {"-c", "exec \"$0\" \"$@\" >/dev/full", kProgram};
    arguments.insert(arguments.end(), parameters.begin(), parameters.end());
    ProcessResult run = RunProcess("/bin/sh", arguments, board.Path(), "sh");
    EXPECT_EQ(run.exitCode, 101) << parameters.size();
    EXPECT_BYTES("", run.out) << parameters.size();
    // The run ended with the screen text, before the usage log.
    EXPECT_FALSE(board.Exists("PG.LOG")) << parameters.size();
  }
}

}  // namespace
}  // namespace traffic
