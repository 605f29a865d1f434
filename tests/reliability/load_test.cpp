// Many runs at once on one file: 64 loggers with 100 messages each on one
// traffic log while the two reporters read it, loggers that all append at
// the same moment to a log that ends in a Ctrl-Z, and 16 servers at once on
// one reply file. Every record and every message arrives whole, exactly
// once; the reporters never crash or hang, and once the loggers stop a
// report counts every record.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../mailserver/server_texts.h"
#include "board_fixture.h"
#include "reliability_support.h"

namespace traffic {
namespace {

using testing::CrLf;
using testing::TempBoard;

constexpr int kLoggers = 64;
constexpr int kMessagesEach = 100;

// The six areas of the board's message directory; logger i files its
// messages under record i % 6.
const char* const kAreas[] = {"WW", "EU", "SWE", "ALL", "AMSAT", "SALE"};

void WriteLoggerBoard(const TempBoard& board) {
  std::string directory;
  for (const char* area : kAreas) {
    std::string record(194, 'r');
    std::string field(area);
    field.resize(41, '\0');
    record.replace(21, 41, field);
    directory += record;
  }
  board.Write("system/DirMes.SYS", directory);
  for (int i = 0; i < kLoggers; ++i)
    board.Write(testing::Numbered("m", i), std::string(static_cast<std::size_t>(100 + i), 'x'));
}

std::string AreaField(std::string_view area) {
  std::string field(area);
  field.resize(6, ' ');
  return field;
}

// Runs one program after another until told to stop, checking each run.
struct ReporterLoop {
  int runs = 0;
  int failures = 0;
  std::string firstFailure;

  template <typename Check>
  void Run(const std::string& program, const std::vector<std::string>& args, const std::string& directory,
           const std::atomic<bool>& stop, Check check) {
    while (!stop.load()) {
      testing::BoundedRun run = testing::RunBounded(program, args, directory);
      ++runs;
      std::string problem = check(run);
      if (!run.ending.exited) problem = "ended by signal " + std::to_string(run.ending.signal);
      if (run.ending.timedOut) problem = "hung";
      if (!problem.empty() && failures++ == 0) firstFailure = problem + ": " + testing::Visible(run.out);
    }
  }
};

// The figures of the "Total byte for period is:" line of a report.
struct ReportTotals {
  bool found = false;
  long long bytes = 0;
  long long messages = 0;
};

ReportTotals TotalsOf(const std::string& report) {
  static const std::regex total(R"(Total byte for period is:(-?\d+) in (\d+) message\.)");
  std::smatch match;
  ReportTotals totals;
  if (std::regex_search(report, match, total)) {
    totals = {true, std::stoll(match[1].str()), std::stoll(match[2].str())};
  }
  return totals;
}

TEST(Load, SixtyFourLoggersAtOnceWhileTheReportersRead) {
  testing::StayOnOneDay(120);
  const std::string stamp = testing::TodayStamp();
  const std::string period = stamp.substr(0, 4);  // this month
  TempBoard board;
  WriteLoggerBoard(board);
  // The server reads the same log under its own name.
  board.Symlink("BYTELOG.log", "TRAFLOG.LOG");
  board.Write("SERVER.IN", testing::RequestFile("SP STAT < SM0XYZ", period));

  std::atomic<bool> stop{false};
  ReporterLoop pg;
  ReporterLoop server;
  const std::string pgClosing = "End of TALLYMAN, version 960614 by OSPREY.\r\n";
  std::thread pgThread([&] {
    pg.Run(testing::kPgProgram, {"SYSOP", "1", "2", "3", period}, board.Path(), stop,
           [&](const testing::BoundedRun& run) -> std::string {
             if (run.ending.exitCode != 0) return "exit code " + std::to_string(run.ending.exitCode);
             if (run.out == "cant find BYTELOG.LOG, halt now.\r\n") return "";  // before the first logger
             if (run.out.rfind("Result from BYTELOG.LOG file, ", 0) != 0) return "no title";
             if (run.out.size() < pgClosing.size() || run.out.substr(run.out.size() - pgClosing.size()) != pgClosing) {
               return "no closing line";
             }
             ReportTotals totals = TotalsOf(run.out);
             if (!totals.found || totals.messages > kLoggers * kMessagesEach) return "a total beyond the records";
             return "";
           });
  });
  int replies = 0;
  std::thread serverThread([&] {
    server.Run(testing::kServerProgram, {}, board.Path(), stop, [&](const testing::BoundedRun& run) -> std::string {
      if (run.ending.exitCode == 2 && run.out == "cant find TRAFLOG.LOG, halt now.\r\n") return "";
      if (run.ending.exitCode != 0) return "exit code " + std::to_string(run.ending.exitCode);
      ++replies;
      return run.out.empty() ? "" : "output";
    });
  });

  // Each logger is one chain of runs, one message after another.
  std::vector<std::thread> loggers;
  std::vector<std::string> loggerFailures(kLoggers);
  for (int i = 0; i < kLoggers; ++i) {
    loggers.emplace_back([&, i] {
      std::vector<std::string> args = {testing::Numbered("m", i), "B", "0", "0", std::to_string(i % 6)};
      for (int n = 0; n < kMessagesEach; ++n) {
        testing::BoundedRun run = testing::RunBounded(testing::kLoggerProgram, args, board.Path());
        if (!run.ending.exited || run.ending.exitCode != 0 || !run.out.empty() || !run.err.empty()) {
          loggerFailures[static_cast<std::size_t>(i)] = "run " + std::to_string(n) + ": exit " +
                                                        std::to_string(run.ending.exitCode) + " " +
                                                        testing::Visible(run.out + run.err);
          return;
        }
      }
    });
  }
  for (std::thread& logger : loggers) logger.join();
  stop = true;
  pgThread.join();
  serverThread.join();

  for (int i = 0; i < kLoggers; ++i) EXPECT_EQ(loggerFailures[static_cast<std::size_t>(i)], "") << "logger " << i;
  EXPECT_EQ(pg.failures, 0) << pg.firstFailure;
  EXPECT_EQ(server.failures, 0) << server.firstFailure;
  EXPECT_GT(pg.runs, 1);
  EXPECT_GT(server.runs, 1);
  std::printf("%d logger runs, %d PG report runs and %d server runs at the same time\n", kLoggers * kMessagesEach,
              pg.runs, server.runs);

  // The log: one header, then exactly 100 whole records of each logger.
  const std::string header =
      CrLf({"Log file for BYTELOG for store total mess space on disk.", "Log init: " + stamp, "BYTELOG.log", ""});
  std::string log = board.Read("BYTELOG.log");
  ASSERT_EQ(log.substr(0, header.size()), header);
  std::string rest;
  std::vector<std::string> lines = testing::SplitCrLf(log.substr(header.size()), &rest);
  EXPECT_BYTES("", rest);
  std::map<std::string, int> expected;
  long long totalBytes = 0;
  for (int i = 0; i < kLoggers; ++i) {
    expected[stamp + "NB" + AreaField(kAreas[i % 6]) + std::to_string(100 + i)] = kMessagesEach;
    totalBytes += static_cast<long long>(100 + i) * kMessagesEach;
  }
  std::map<std::string, int> found;
  for (const std::string& line : lines) ++found[line];
  EXPECT_EQ(lines.size(), static_cast<std::size_t>(kLoggers * kMessagesEach));
  EXPECT_EQ(found, expected);

  // Once the loggers stop, both reports count every record.
  testing::BoundedRun report = testing::RunBounded(testing::kPgProgram, {"SYSOP", "1", "2", "3", period}, board.Path());
  ReportTotals totals = TotalsOf(report.out);
  EXPECT_TRUE(totals.found) << testing::Visible(report.out);
  EXPECT_EQ(totals.messages, kLoggers * kMessagesEach);
  EXPECT_EQ(totals.bytes, totalBytes);
  EXPECT_NE(report.out.find("   Bulletin    6400   " + std::to_string(totalBytes) + " ("), std::string::npos)
      << testing::Visible(report.out);

  // Every reply that a server run gave while the log grew stands whole in
  // the reply file.
  bool whole = false;
  EXPECT_EQ(testing::SplitMessages(board.Read("STAT.MSG"), &whole).size(), static_cast<std::size_t>(replies));
  EXPECT_TRUE(whole);

  board.Write("STAT.MSG", "");
  testing::BoundedRun reply = testing::RunBounded(testing::kServerProgram, {}, board.Path());
  EXPECT_EQ(reply.ending.exitCode, 0);
  totals = TotalsOf(board.Read("STAT.MSG"));
  EXPECT_EQ(totals.messages, kLoggers * kMessagesEach);
  EXPECT_EQ(totals.bytes, totalBytes);
}

// Whether the program waits for a file lock, as the kernel reports it.
bool WaitsForALock(const testing::Child& child) {
  std::ifstream wchan("/proc/" + std::to_string(child.Pid()) + "/wchan");
  std::string where;
  std::getline(wchan, where);
  return where.find("lock") != std::string::npos;
}

TEST(Load, LoggersAppendingAtOnceToALogThatEndsInCtrlZLoseNoRecord) {
  // Every logger logs the same empty message into a log the test holds
  // locked: each waits for the lock with its log open, and when the test
  // lets go all of them append at the same moment, the first finding the
  // Ctrl-Z at the end of the log. (The message cannot be a FIFO that holds
  // them: no file the programs open may hold them.)
  constexpr int kAtOnce = 16;
  constexpr int kRounds = 60;
  testing::StayOnOneDay(120);
  const std::string stamp = testing::TodayStamp();
  const std::string earlier = "960624NBWW    120\r\n";
  std::multiset<std::string> expected;
  for (int i = 0; i < kAtOnce; ++i) expected.insert(stamp + "NB" + AreaField(testing::Numbered("A", i)) + "0");
  int contended = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempBoard board;
    TempBoard outputs;
    std::string directory;
    for (int i = 0; i < kAtOnce; ++i) {
      std::string record(194, 'r');
      std::string field = testing::Numbered("A", i);
      field.resize(41, '\0');
      record.replace(21, 41, field);
      directory += record;
    }
    board.Write("system/DirMes.SYS", directory);
    board.Write("BYTELOG.log", earlier + "\x1a");
    board.Write("message", "");
    int gate = ::open(board.PathOf("BYTELOG.log").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(gate, 0);
    ASSERT_EQ(::flock(gate, LOCK_EX), 0);

    std::vector<testing::Child> loggers;
    for (int i = 0; i < kAtOnce; ++i) {
      loggers.push_back(testing::StartProgram(testing::kLoggerProgram, {"message", "B", "1", "2", std::to_string(i)},
                                              board.Path(), outputs.PathOf(testing::Numbered("out", i)),
                                              outputs.PathOf(testing::Numbered("err", i))));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool allWaiting = false;
    while (!allWaiting && std::chrono::steady_clock::now() < deadline) {
      allWaiting = std::all_of(loggers.begin(), loggers.end(), WaitsForALock);
      if (!allWaiting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    contended += allWaiting ? 1 : 0;
    ::close(gate);
    for (std::size_t i = 0; i < loggers.size(); ++i) {
      testing::Ending ending = loggers[i].Wait();
      EXPECT_TRUE(ending.exited && ending.exitCode == 0) << "logger " << i << " signal " << ending.signal;
    }
    std::string log = board.Read("BYTELOG.log");
    ASSERT_EQ(log.substr(0, earlier.size()), earlier);
    std::string rest;
    std::vector<std::string> records = testing::SplitCrLf(log.substr(earlier.size()), &rest);
    EXPECT_BYTES("", rest);
    EXPECT_EQ(std::multiset<std::string>(records.begin(), records.end()), expected);
  }
  std::printf("%d rounds of %d loggers on a log ending in Ctrl-Z, %d of them with all loggers released at once\n",
              kRounds, kAtOnce, contended);
}

TEST(Load, SixteenServersAtOnceOnOneReplyFile) {
  constexpr int kServers = 16;
  constexpr int kRounds = 10;
  testing::StayOnOneDay(120);
  const std::string today = testing::TodayStamp();
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Each server in a board of its own, with its own request; the reply
    // file, not there yet, is one for all of them.
    TempBoard base;
    TempBoard outputs;
    std::multiset<std::string> expected;
    std::vector<testing::Child> started;
    for (int i = 0; i < kServers; ++i) {
      const std::string name = testing::Numbered("b", i);
      const std::string sender = "CALL" + std::to_string(i);
      const bool report = i % 2 == 0;
      base.Write(name + "/TRAFLOG.LOG", testing::TrafficLog());
      base.Write(name + "/SERVER.IN", testing::RequestFile("SP STAT < " + sender, report ? "9605" : "may"));
      base.Symlink("../STAT.MSG", name + "/STAT.MSG");
      expected.insert(report ? testing::ReportReply("STAT", sender, today, testing::MayBody("9605"))
                             : testing::HelpReply("STAT", sender));
    }
    for (int i = 0; i < kServers; ++i) {
      started.push_back(testing::StartProgram(testing::kServerProgram, {}, base.PathOf(testing::Numbered("b", i)),
                                              outputs.PathOf(testing::Numbered("out", i)),
                                              outputs.PathOf(testing::Numbered("err", i))));
    }
    for (std::size_t i = 0; i < started.size(); ++i) {
      testing::Ending ending = started[i].Wait();
      EXPECT_TRUE(ending.exited && ending.exitCode == 0) << "server " << i << " signal " << ending.signal;
      EXPECT_BYTES("", outputs.Read(testing::Numbered("out", i)));
    }
    bool whole = false;
    std::vector<std::string> messages = testing::SplitMessages(base.Read("STAT.MSG"), &whole);
    EXPECT_TRUE(whole);
    EXPECT_EQ(std::multiset<std::string>(messages.begin(), messages.end()), expected);
  }
}

}  // namespace
}  // namespace traffic
