// Programs killed (SIGKILL) at random moments of their runs, several at once
// on one file, round after round: whatever moment the kill meets, the file
// they append to holds one header and whole records only, the record of
// every run that finished is there, and nothing else is left on the board.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <regex>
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

constexpr int kAtOnce = 8;

// One program run of a round; its place in the round tells its record apart.
struct Victim {
  std::string program;
  std::vector<std::string> args;
  std::string directory;
};

struct RoundResult {
  std::vector<int> finished;  // indexes of the runs that ended by themselves with exit code 0
  std::vector<int> killed;
  int otherEndings = 0;
};

// Starts every run, kills each at its own moment, and waits for them all.
// The moments spread evenly from a third of a typical run, when the program
// has barely started, to a third past its end, when most runs have ended.
RoundResult RunAndKill(const std::vector<Victim>& victims, std::chrono::microseconds typical, std::mt19937& random,
                       const TempBoard& outputs) {
  std::uniform_int_distribution<long> moment(typical.count() / 3, typical.count() * 4 / 3);
  std::vector<std::pair<long, std::size_t>> kills;
  std::vector<testing::Child> children;
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < victims.size(); ++i) {
    children.push_back(testing::StartProgram(victims[i].program, victims[i].args, victims[i].directory,
                                             outputs.PathOf(testing::Numbered("out", i)),
                                             outputs.PathOf(testing::Numbered("err", i))));
    kills.emplace_back(moment(random), i);
  }
  std::sort(kills.begin(), kills.end());
  for (const auto& [at, i] : kills) {
    std::this_thread::sleep_until(start + std::chrono::microseconds(at));
    children[i].Signal(SIGKILL);
  }
  RoundResult result;
  for (std::size_t i = 0; i < children.size(); ++i) {
    testing::Ending ending = children[i].Wait();
    if (ending.exited && ending.exitCode == 0) {
      result.finished.push_back(static_cast<int>(i));
    } else if (!ending.exited && ending.signal == SIGKILL && !ending.timedOut) {
      result.killed.push_back(static_cast<int>(i));
    } else {
      ++result.otherEndings;
    }
  }
  return result;
}

// How long an undisturbed run takes here (the sanitizer and valgrind builds
// are slower), so that the kills spread over whole runs.
std::chrono::microseconds TypicalRun(const std::string& program, const std::vector<std::string>& args,
                                     const std::string& directory) {
  std::vector<long> times;
  TempBoard outputs;
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    testing::Ending ending =
        testing::StartProgram(program, args, directory, outputs.PathOf("out"), outputs.PathOf("err")).Wait();
    times.push_back(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
    EXPECT_TRUE(ending.exited && ending.exitCode == 0) << testing::Visible(outputs.Read("out"));
  }
  std::sort(times.begin(), times.end());
  return std::chrono::microseconds(times[2]);
}

// What the rounds met, for the reliability figures.
struct Tally {
  int runs = 0;
  int finished = 0;
  int killed = 0;
  int killedWithRecord = 0;
  void Print(const char* what) const {
    std::printf("%s: %d runs, %d finished, %d killed (%d of them after their record was written)\n", what, runs,
                finished, killed, killedWithRecord);
  }
};

// The records of a file after its header: each must be one of `expected`
// (by index), at most once; returns the indexes found, or -1 for a line that
// is no whole record.
std::map<int, int> CountRecords(const std::vector<std::string>& lines, const std::map<std::string, int>& expected) {
  std::map<int, int> found;
  for (const std::string& line : lines) {
    auto it = expected.find(line);
    ++found[it == expected.end() ? -1 : it->second];
  }
  return found;
}

void CheckRound(const std::map<int, int>& found, const RoundResult& round, Tally& tally) {
  EXPECT_EQ(found.count(-1), 0U) << "a line that is no whole record";
  for (const auto& [index, times] : found) EXPECT_EQ(times, 1) << "record " << index << " more than once";
  for (int index : round.finished) EXPECT_EQ(found.count(index), 1U) << "the record of finished run " << index;
  EXPECT_EQ(round.otherEndings, 0);
  tally.runs += static_cast<int>(round.finished.size() + round.killed.size()) + round.otherEndings;
  tally.finished += static_cast<int>(round.finished.size());
  tally.killed += static_cast<int>(round.killed.size());
  for (int index : round.killed) tally.killedWithRecord += static_cast<int>(found.count(index));
}

class KilledRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::StayOnOneDay(120);
    stamp_ = testing::TodayStamp();
    std::random_device seed;
    seed_ = seed();
    random_.seed(seed_);
    RecordProperty("seed", std::to_string(seed_));
  }

  std::string stamp_;
  unsigned seed_ = 0;
  std::mt19937 random_;
};

void WriteLoggerBoard(const std::string& board) {
  std::string record(194, 'r');
  record.replace(21, 41, std::string("WW") + std::string(39, '\0'));
  testing::WriteBoardFile(board, "system/DirMes.SYS", record);
  for (int i = 0; i < kAtOnce; ++i)
    testing::WriteBoardFile(board, testing::Numbered("m", i), std::string(static_cast<std::size_t>(1000 + i), 'x'));
}

TEST_F(KilledRuns, ALoggerKilledAtAnyMomentLeavesOneHeaderAndWholeRecords) {
  constexpr int kRounds = 100;
  const std::string header =
      CrLf({"Log file for BYTELOG for store total mess space on disk.", "Log init: " + stamp_, "BYTELOG.log", ""});
  std::map<std::string, int> records;
  for (int i = 0; i < kAtOnce; ++i) records[stamp_ + "NBWW    " + std::to_string(1000 + i)] = i;
  const auto args = [](int i) { return std::vector<std::string>{testing::Numbered("m", i), "B", "1", "2", "0"}; };

  std::chrono::microseconds typical{};
  {
    TempBoard board;
    WriteLoggerBoard(board.Path());
    typical = TypicalRun(testing::kLoggerProgram, args(0), board.Path());
  }
  Tally tally;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round) + ", seed " + std::to_string(seed_));
    TempBoard board;
    TempBoard outputs;
    WriteLoggerBoard(board.Path());
    const std::vector<std::string> inputs = board.List();
    std::vector<Victim> victims;
    for (int i = 0; i < kAtOnce; ++i) victims.push_back({testing::kLoggerProgram, args(i), board.Path()});
    RoundResult result = RunAndKill(victims, typical, random_, outputs);

    std::string log = board.Read("BYTELOG.log");
    std::vector<std::string> names = inputs;
    if (log != "<missing>") {
      names.push_back("BYTELOG.log");
      ASSERT_EQ(log.substr(0, header.size()), header) << testing::Visible(log);
      std::string rest;
      std::vector<std::string> lines = testing::SplitCrLf(log.substr(header.size()), &rest);
      EXPECT_BYTES("", rest);
      CheckRound(CountRecords(lines, records), result, tally);
    } else {
      EXPECT_TRUE(result.finished.empty()) << "a run finished and no log was made";
      CheckRound({}, result, tally);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(board.List(), names) << "nothing but the log is left on the board";
  }
  tally.Print("killed loggers");
  RecordProperty("runs", tally.runs);
  RecordProperty("killed", tally.killed);
}

TEST_F(KilledRuns, APgProgramKilledAtAnyMomentLeavesOneHeaderAndWholeUsageLines) {
  constexpr int kRounds = 40;
  const std::string header = CrLf({"", "\"TALLYMAN\" Log init: " + stamp_, ""});
  const auto args = [](int i) { return std::vector<std::string>{testing::Numbered("R", i), "ab", "cde", "f", "9605"}; };
  const auto writeBoard = [](const std::string& board) {
    testing::WriteBoardFile(board, "BYTELOG.LOG", testing::TrafficLog());
  };
  std::chrono::microseconds typical{};
  {
    TempBoard board;
    writeBoard(board.Path());
    typical = TypicalRun(testing::kPgProgram, args(0), board.Path());
  }
  // A usage line without its date-time stamp, which the real clock gives.
  static const std::regex usageLine(R"((Tallyman:R\d +ab   cde     f        9605) \d\d/\d\d \d{4} \d\d:\d\d:\d\d)");
  std::map<std::string, int> lines;
  for (int i = 0; i < kAtOnce; ++i) {
    std::string label = "Tallyman:R" + std::to_string(i);
    label.resize(19, ' ');
    lines[label + "  ab   cde     f        9605"] = i;
  }
  Tally tally;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round) + ", seed " + std::to_string(seed_));
    TempBoard board;
    TempBoard outputs;
    writeBoard(board.Path());
    std::vector<Victim> victims;
    for (int i = 0; i < kAtOnce; ++i) victims.push_back({testing::kPgProgram, args(i), board.Path()});
    RoundResult result = RunAndKill(victims, typical, random_, outputs);

    std::string usageLog = board.Read("PG.LOG");
    std::vector<std::string> names = {"BYTELOG.LOG"};
    if (usageLog != "<missing>") {
      names.push_back("PG.LOG");
      ASSERT_EQ(usageLog.substr(0, header.size()), header) << testing::Visible(usageLog);
      std::string rest;
      std::vector<std::string> found = testing::SplitCrLf(usageLog.substr(header.size()), &rest);
      EXPECT_BYTES("", rest);
      for (std::string& line : found) {
        std::smatch match;
        EXPECT_TRUE(std::regex_match(line, match, usageLine)) << testing::Visible(line);
        if (!match.empty()) line = match[1].str();
      }
      CheckRound(CountRecords(found, lines), result, tally);
    } else {
      EXPECT_TRUE(result.finished.empty()) << "a run finished and no usage log was made";
      CheckRound({}, result, tally);
    }
    EXPECT_EQ(board.List(), names) << "nothing but the usage log is left on the board";
  }
  tally.Print("killed PG programs");
}

TEST_F(KilledRuns, AServerKilledAtAnyMomentLeavesWholeReplies) {
  constexpr int kRounds = 40;
  // Each server has a board of its own, with its own request; all of them
  // reach one reply file through a link.
  const auto writeBoards = [](const TempBoard& base) {
    for (int i = 0; i < kAtOnce; ++i) {
      std::string board = base.PathOf(testing::Numbered("b", i));
      testing::WriteBoardFile(board, "TRAFLOG.LOG", testing::TrafficLog());
      testing::WriteBoardFile(board, "SERVER.IN", testing::RequestFile("SP STAT < CALL" + std::to_string(i), "may"));
      base.Symlink("../STAT.MSG", testing::Numbered("b", i) + "/STAT.MSG");
    }
  };
  std::map<std::string, int> replies;
  for (int i = 0; i < kAtOnce; ++i) replies[testing::HelpReply("STAT", "CALL" + std::to_string(i))] = i;
  std::chrono::microseconds typical{};
  {
    TempBoard base;
    writeBoards(base);
    typical = TypicalRun(testing::kServerProgram, {}, base.PathOf("b0"));
  }
  Tally tally;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round) + ", seed " + std::to_string(seed_));
    TempBoard base;
    TempBoard outputs;
    writeBoards(base);
    std::vector<Victim> victims;
    for (int i = 0; i < kAtOnce; ++i)
      victims.push_back({testing::kServerProgram, {}, base.PathOf(testing::Numbered("b", i))});
    RoundResult result = RunAndKill(victims, typical, random_, outputs);

    std::string replyFile = base.Read("STAT.MSG");
    if (replyFile == "<missing>") replyFile.clear();
    bool whole = false;
    std::vector<std::string> messages = testing::SplitMessages(replyFile, &whole);
    EXPECT_TRUE(whole) << testing::Visible(replyFile);
    CheckRound(CountRecords(messages, replies), result, tally);
    for (int i = 0; i < kAtOnce; ++i) {
      EXPECT_EQ(base.List(testing::Numbered("b", i)),
                (std::vector<std::string>{"SERVER.IN", "STAT.MSG", "TRAFLOG.LOG"}));
    }
  }
  tally.Print("killed servers");
}

}  // namespace
}  // namespace traffic
