// A traffic log cut short while a reporter reads it, as a sysop's hand or a
// logger's cut at a Ctrl-Z may do: the reporter reads on in blocks from
// where it is, and the log ends sooner. Whenever the cut comes, the run ends
// with a whole report and exit code 0, or with the run-time error report and
// error 100: never by a signal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <thread>

#include "board_fixture.h"

namespace traffic {
namespace {

using testing::ProcessResult;
using testing::TempBoard;

// A log of about 16 MB: long enough that a report run reads it for some
// milliseconds, in many blocks.
std::string LongLog() {
  std::string log =
      "Log file for BYTELOG for store total mess space on disk.\r\nLog init: 200101\r\nBYTELOG.log\r\n\r\n";
  const char* const areas[] = {"WW    ", "ALL   ", "EU    ", "SALE  "};
  for (int i = 0; log.size() < 16 * 1024 * 1024; ++i) {
    char date[8];
    std::snprintf(date, sizeof date, "20%02d%02d", 1 + i / 60000 % 12, 1 + i / 2000 % 28);
    log += date;
    log += i % 7 == 0 ? "PB" : "NB";
    log += areas[i % 4];
    log += std::to_string(100 + i % 5000);
    log += "\r\n";
  }
  return log;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(ShrinkingLog, AReportRunWhoseLogIsCutShortEndsInOrder) {
  const std::string log = LongLog();
  const std::string program = testing::ProgramPath("TALLYMAN");
  std::mt19937 random(17);
  TempBoard board;
  int reports = 0;
  int errors = 0;
  for (int round = 0; round < 80; ++round) {
    board.Write("BYTELOG.LOG", log);
    ProcessResult run;
    std::thread reporter([&] { run = testing::RunProcess(program, {"SYSOP", "0", "0", "1", "2"}, board.Path()); });
    // Cut at some moment of the run, to nothing or to some place inside.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 25000));
    const off_t cutTo = random() % 3 == 0 ? 0 : static_cast<off_t>(random() % log.size());
    ASSERT_EQ(::truncate(board.PathOf("BYTELOG.LOG").c_str(), cutTo), 0);
    reporter.join();

    ASSERT_NE(run.exitCode, -1) << "round " << round << ": ended by a signal";
    if (run.exitCode == 0) {
      ++reports;
      EXPECT_TRUE(run.out.starts_with("Result from BYTELOG.LOG file, ")) << testing::Visible(run.out);
      EXPECT_TRUE(EndsWith(run.out, " by OSPREY.\r\n")) << testing::Visible(run.out);
    } else {
      ++errors;
      EXPECT_EQ(run.exitCode, 100) << "round " << round;
      // What was known before the reading that failed stands before its
      // report: the title, and before the period statistics the log's
      // dates and the period.
      const bool inRange =
          EndsWith(run.out, "\r\n----------------------------------\r\nRuntime error 100 at ScanLogRange.\r\n");
      const bool inPeriod =
          EndsWith(run.out, "\r\n  User's command date is:2\r\nRuntime error 100 at GatherPeriodStatistics.\r\n");
      EXPECT_TRUE(run.out.starts_with("Result from BYTELOG.LOG file, ") && (inRange || inPeriod))
          << testing::Visible(run.out);
    }
    EXPECT_EQ(run.err, "") << "round " << round;
  }
  std::printf("%d whole reports, %d run-time error reports\n", reports, errors);
}

}  // namespace
}  // namespace traffic
