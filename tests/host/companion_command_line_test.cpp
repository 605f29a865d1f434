// fbb-traffic's command line and its lock as whole processes: the options
// as other programs write them, --once beside a running service, and a
// service whose programs went away, and the dates of its log.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "host_fixture.h"
#include "process_runner.h"

namespace traffic {
namespace {

using testing::ProcessResult;
using testing::ScratchBoard;

double SecondsSince(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// A board the service has started on once.
void Prepare(const ScratchBoard& board) {
  board.WriteDirectory(100, "");
  ProcessResult first = testing::RunCompanionOnce(board);
  ASSERT_EQ(first.exitCode, 0) << first.err;
}

ProcessResult Companion(const ScratchBoard& board, const std::vector<std::string>& args) {
  return testing::RunProcess(testing::CompanionPath(), args, board.Folder().Path());
}

// The service in the background, its messages in companion.err; up once it
// has said what it watches.
class BackgroundService {
 public:
  BackgroundService(const ScratchBoard& board, const std::string& programs)
      : board_(board), child_(Start(board, programs)) {
    for (int i = 0; i < 200 && Err().find(" watching ") == std::string::npos; ++i) usleep(50000);
  }
  [[nodiscard]] std::string Err() const { return board_.Folder().Read("companion.err"); }
  [[nodiscard]] bool Up() const { return Err().find(" watching ") != std::string::npos; }
  testing::Child& Process() { return child_; }

 private:
  static testing::ChildStart Start(const ScratchBoard& board, const std::string& programs) {
    testing::ChildStart start;
    start.executable = testing::CompanionPath();
    start.argv = {start.executable, "--conf", board.Conf(), "--programs", programs};
    start.directory = board.Folder().Path();
    start.err = testing::Stream::File(board.Folder().PathOf("companion.err"));
    start.limit = std::chrono::seconds(60);
    return start;
  }
  const ScratchBoard& board_;
  testing::Child child_;
};

TEST(CompanionCommandLine, TakesOptionsAsFileOrAfterAnEqualsSignAndEndsThemAtTwoDashes) {
  ScratchBoard board;
  Prepare(board);
  const std::vector<std::string> good[] = {
      {"--once", "--conf=" + board.Conf(), "--programs=" TRAFFIC_BIN_DIR},
      {"--once", "--conf", board.Conf(), "--programs", TRAFFIC_BIN_DIR, "--"},
      {"--once", "--co=" + board.Conf(), "--prog", TRAFFIC_BIN_DIR, "--wait=0"},
  };
  for (const auto& args : good) {
    ProcessResult run = Companion(board, args);
    EXPECT_EQ(run.exitCode, 0) << args[1] << ": " << run.err;
    EXPECT_EQ(run.err, "") << args[1];
  }
  const struct {
    std::vector<std::string> args;
    std::string complaint;
  } bad[] = {
      {{"--once", "--conf", board.Conf(), "--", "--programs", TRAFFIC_BIN_DIR}, "unknown argument --programs"},
      {{"--once", "extra", "--conf", board.Conf()}, "unknown argument extra"},
      {{"--once", "--conf"}, "--conf needs a value"},
      {{"--once", "--wait=soon"}, "--wait needs a number of seconds, not \"soon\""},
      {{"--once", "--wait", "-1"}, "--wait needs a number of seconds, not \"-1\""},
      {{"--once=yes"}, "unknown argument --once=yes"},
      {{"--onse"}, "unknown argument --onse"},
      {{"-o"}, "unknown argument -o"},
  };
  for (const auto& c : bad) {
    ProcessResult run = Companion(board, c.args);
    EXPECT_EQ(run.exitCode, 2) << c.complaint;
    std::string last = "fbb-traffic: " + c.complaint + "\n";
    EXPECT_EQ(run.err.substr(0, 19), "Usage: fbb-traffic ") << c.complaint;
    ASSERT_GE(run.err.size(), last.size()) << run.err;
    EXPECT_EQ(run.err.substr(run.err.size() - last.size()), last);
  }
}

TEST(CompanionCommandLine, OnceBesideARunningServiceEndsAtOnceNamingItOrWaitsTheTimeGiven) {
  ScratchBoard board;
  Prepare(board);
  BackgroundService service(board, TRAFFIC_BIN_DIR);
  ASSERT_TRUE(service.Up()) << service.Err();
  std::string pid = std::to_string(service.Process().Pid());
  std::vector<std::string> once = {"--once", "--conf", board.Conf(), "--programs", TRAFFIC_BIN_DIR};

  auto started = std::chrono::steady_clock::now();
  ProcessResult at = Companion(board, once);
  EXPECT_EQ(at.exitCode, 1);
  EXPECT_EQ(at.err, "fbb-traffic: another fbb-traffic is running (PID " + pid + ")\n");
  EXPECT_LT(SecondsSince(started), 30.0);  // not until the service ends (it keeps running)

  std::vector<std::string> waiting = once;
  waiting.emplace_back("--wait=1");
  started = std::chrono::steady_clock::now();
  ProcessResult waited = Companion(board, waiting);
  EXPECT_EQ(waited.exitCode, 1);
  EXPECT_EQ(waited.err, "waiting for another fbb-traffic (PID " + pid +
                            ") to end\nfbb-traffic: another fbb-traffic is running (PID " + pid + ")\n");
  EXPECT_GE(SecondsSince(started), 1.0);

  // The service stops while --once waits: --once goes on.
  waiting.back() = "--wait=60";
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    service.Process().Signal(SIGTERM);
  });
  ProcessResult after = Companion(board, waiting);
  stopper.join();
  EXPECT_EQ(after.exitCode, 0);
  EXPECT_EQ(after.err, "waiting for another fbb-traffic (PID " + pid + ") to end\n");
  testing::Ending ending = service.Process().Wait();
  EXPECT_TRUE(ending.exited);
  EXPECT_EQ(ending.exitCode, 0);
}

TEST(CompanionCommandLine, AServiceWhoseProgramsWentEndsSayingSo) {
  ScratchBoard board;
  Prepare(board);
  std::string programs = board.Folder().PathOf("programs");
  board.Folder().MakeDirectory("programs");
  for (const char* name : {"BYTELOG.EXE", "SIZESRV.EXE"}) {
    ASSERT_EQ(symlink((TRAFFIC_BIN_DIR "/" + std::string(name)).c_str(), (programs + "/" + name).c_str()), 0);
  }
  BackgroundService service(board, programs);
  ASSERT_TRUE(service.Up()) << service.Err();
  // The package removed while the service ran: the next round ends it.
  ASSERT_EQ(unlink((programs + "/BYTELOG.EXE").c_str()), 0);
  service.Process().Signal(SIGHUP);
  testing::Ending ending = service.Process().Wait();
  EXPECT_TRUE(ending.exited);
  EXPECT_EQ(ending.exitCode, 2);
  std::string err = service.Err();
  std::string last = "fbb-traffic: " + programs + "/BYTELOG.EXE: No such file or directory; fbb-traffic cannot go on " +
                     "without it\n";
  ASSERT_GE(err.size(), last.size()) << err;
  EXPECT_EQ(err.substr(err.size() - last.size()), last);

  // Nor does it start without them.
  ProcessResult once = testing::RunCompanionOnce(board, programs);
  EXPECT_EQ(once.exitCode, 2);
  EXPECT_EQ(once.err, last);
}

// Where no journal dates its lines (the init script hands the service a log
// file of its own), every line the service writes there starts with its
// date; on a pipe (cron's mail, --once above) the lines are as they are.
TEST(CompanionCommandLine, EachLineOfALogFileOfItsOwnStartsWithItsDate) {
  ScratchBoard board;
  Prepare(board);
  BackgroundService service(board, TRAFFIC_BIN_DIR);
  ASSERT_TRUE(service.Up()) << service.Err();
  service.Process().Signal(SIGTERM);
  testing::Ending ending = service.Process().Wait();
  EXPECT_TRUE(ending.exited);
  EXPECT_EQ(ending.exitCode, 0);
  std::string date = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d{4} )";
  std::regex expected(date + "fbb-traffic " TRAFFIC_VERSION " watching [^\n]*/data/dirmes\\.sys\n(" + date +
                      "[^\n]*\n)*" + date + "fbb-traffic stopped\n");
  std::string err = service.Err();
  EXPECT_TRUE(std::regex_match(err, expected)) << err;
}

// What the programs the service runs print goes into the same log: dated
// line by line where the log is a file of its own (a line left open is
// ended, so the service's next note has its own line), and as the program
// wrote it where the journal or a pipe takes it.
TEST(CompanionCommandLine, WhatItsProgramsPrintIntoALogFileOfItsOwnIsDatedLineByLine) {
  ScratchBoard board;
  Prepare(board);
  std::string programs = board.Folder().PathOf("programs");
  board.Folder().Write("programs/BYTELOG.EXE",
                       "#!/bin/sh\nprintf 'no room on the disk\\r\\nRuntime error 101\\r\\nhalf a line'\nexit 1\n");
  ASSERT_EQ(chmod((programs + "/BYTELOG.EXE").c_str(), 0755), 0);
  ASSERT_EQ(symlink(TRAFFIC_BIN_DIR "/SIZESRV.EXE", (programs + "/SIZESRV.EXE").c_str()), 0);
  board.WriteText(101, "first\r\n");
  board.WriteDirectory(101, testing::DirectoryRecordBytes(NativeDirectoryLayout(), 'B', 101, 0, "WW"));
  std::vector<std::string> once = {"--once", "--conf", board.Conf(), "--programs", programs};

  testing::ChildStart start;
  start.executable = testing::CompanionPath();
  start.argv = {start.executable};
  start.argv.insert(start.argv.end(), once.begin(), once.end());
  start.directory = board.Folder().Path();
  start.err = testing::Stream::File(board.Folder().PathOf("companion.err"));
  start.limit = std::chrono::seconds(60);
  testing::Ending ending = testing::Child(std::move(start)).Wait();
  EXPECT_TRUE(ending.exited);
  std::string err = board.Folder().Read("companion.err");
  std::regex date(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d{4} )");
  std::vector<std::string> lines;
  for (std::size_t at = 0, end = 0; at < err.size(); at = end + 1) {
    end = err.find('\n', at);
    ASSERT_NE(end, std::string::npos) << "the log ends within a line: " << err;
    lines.push_back(err.substr(at, end - at));
  }
  std::vector<std::string> undated;
  for (const std::string& line : lines) {
    ASSERT_GT(line.size(), 25U) << err;
    EXPECT_TRUE(std::regex_match(line.substr(0, 25), date)) << line;
    undated.push_back(line.substr(25));
  }
  std::vector<std::string> printed = {"no room on the disk", "Runtime error 101", "half a line"};
  auto at = std::search(undated.begin(), undated.end(), printed.begin(), printed.end());
  EXPECT_NE(at, undated.end()) << err;
  EXPECT_LT(at + 3, undated.end()) << "the service's note after the program's lines: " << err;

  ProcessResult piped = Companion(board, once);
  // Into a pipe the lines go undated, one note each.
  EXPECT_NE(piped.err.find("no room on the disk\nRuntime error 101\nhalf a line\n"), std::string::npos) << piped.err;
}

}  // namespace
}  // namespace traffic
