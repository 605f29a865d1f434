#include "text_append.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "board_fixture.h"
#include "run_end.h"

namespace traffic {
namespace {

using testing::CrLf;
using testing::TempBoard;

int AppendAndReport(const TempBoard& board, std::string_view name, std::string_view header, std::string_view record) {
  try {
    AppendText({board.Path()}, name, header, record, "Append");
  } catch (const RunEnd& end) {
    return end.exitCode;
  }
  return 0;
}

TEST(AppendText, CreatesWithHeaderAppendsAndCutsAtCtrlZ) {
  struct AppendCase {
    std::string name;
    bool exists;
    std::string before;
    std::string after;
  };
  const std::string header = CrLf({"head", ""});
  const std::string record = CrLf({"rec"});
  const std::string far(200, 'f');
  const AppendCase cases[] = {
      {"new file gets its header", false, "", header + record},
      {"existing file is only added to", true, CrLf({"old"}), CrLf({"old", "rec"})},
      {"existing empty file gets no header", true, "", record},
      {"Ctrl-Z at the end is replaced", true, "old\r\n\x1a", CrLf({"old", "rec"})},
      {"first Ctrl-Z of the last 128 bytes cuts", true,
       "old\r\n\x1a"
       "x\x1a"
       "y",
       CrLf({"old", "rec"})},
      {"Ctrl-Z further back stays", true, "a\x1a" + far + "\r\n", "a\x1a" + far + "\r\n" + record},
      {"Ctrl-Z exactly 128 bytes from the end cuts", true, "a\x1a" + std::string(127, 'b'), "a" + record},
      {"Ctrl-Z 129 bytes from the end stays", true, "a\x1a" + std::string(128, 'b'),
       "a\x1a" + std::string(128, 'b') + record},
  };
  for (const auto& c : cases) {
    TempBoard board;
    if (c.exists) board.Write("LOG.TXT", c.before);
    EXPECT_EQ(AppendAndReport(board, "LOG.TXT", header, record), 0) << c.name;
    EXPECT_BYTES(c.after, board.Read("LOG.TXT")) << c.name;
    EXPECT_EQ(board.List(), std::vector<std::string>{"LOG.TXT"}) << c.name << ": no temporary file left";
  }
}

TEST(AppendText, FindsTheFileWithoutRegardToLetterCase) {
  TempBoard board;
  board.Write("bytelog.LOG", CrLf({"old"}));
  EXPECT_EQ(AppendAndReport(board, "BYTELOG.log", "header\r\n", CrLf({"rec"})), 0);
  EXPECT_BYTES(CrLf({"old", "rec"}), board.Read("bytelog.LOG"));
  EXPECT_EQ(board.List(), std::vector<std::string>{"bytelog.LOG"});
}

TEST(AppendText, FailuresLeaveTheFileAsItWas) {
  TempBoard board;
  board.Symlink("/dev/full", "FULL.LOG");
  EXPECT_EQ(AppendAndReport(board, "FULL.LOG", "h\r\n", CrLf({"rec"})), 101);

  board.MakeDirectory("ADIR");
  EXPECT_EQ(AppendAndReport(board, "ADIR", "h\r\n", CrLf({"rec"})), 5);

  board.Write("plain", "x");
  EXPECT_EQ(AppendAndReport(board, "plain/LOG", "h\r\n", CrLf({"rec"})), 3);
  EXPECT_EQ(AppendAndReport(board, "nodir/LOG", "h\r\n", CrLf({"rec"})), 3);
  EXPECT_EQ(board.Read("plain"), "x");
}

// Runs AppendText in a child whose files may not grow past `limit` bytes, as
// on a full disk; returns its exit code.
int AppendOnFullDisk(const TempBoard& board, std::string_view name, std::string_view record, rlim_t limit) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit size{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &size);
    ::_exit(AppendAndReport(board, name, "header\r\n", record));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(AppendText, ARecordThatDoesNotFitLeavesTheFileAsItWas) {
  const std::string record = CrLf({"a record longer than the room left"});
  const std::string before[] = {CrLf({"old"}),
                                "old\r\n\x1a"
                                "tail",
                                "old\r\n\x1a"};
  for (const std::string& bytes : before) {
    TempBoard board;
    board.Write("LOG.TXT", bytes);
    // Room for part of the record only, even after the Ctrl-Z cut.
    EXPECT_EQ(AppendOnFullDisk(board, "LOG.TXT", record, bytes.size() + 4), 101) << testing::Visible(bytes);
    EXPECT_BYTES(bytes, board.Read("LOG.TXT"));
  }
  TempBoard board;
  EXPECT_EQ(AppendOnFullDisk(board, "NEW.TXT", record, 0), 101);
  EXPECT_EQ(board.List(), std::vector<std::string>{}) << "no file and no temporary file";
}

TEST(AppendText, ManyWritersLeaveOneHeaderAndWholeRecords) {
  TempBoard board;
  constexpr int kWriters = 16;
  constexpr int kRecords = 50;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::string record = CrLf({"writer " + std::to_string(w) + " " + std::string(40, 'r')});
      for (int r = 0; r < kRecords; ++r) {
        if (AppendAndReport(board, "SHARED.LOG", CrLf({"header", ""}), record) != 0) ::_exit(1);
      }
      ::_exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::string log = board.Read("SHARED.LOG");
  ASSERT_EQ(log.substr(0, 10), "header\r\n\r\n");
  std::string body = log.substr(10);
  std::size_t records = 0;
  for (std::size_t pos = 0; pos < body.size(); ++records) {
    std::size_t end = body.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos);
    std::string line = body.substr(pos, end - pos);
    EXPECT_EQ(line.substr(0, 7), "writer ") << line;
    EXPECT_EQ(line.substr(line.size() - 40), std::string(40, 'r')) << line;
    pos = end + 2;
  }
  EXPECT_EQ(records, static_cast<std::size_t>(kWriters * kRecords));
  EXPECT_EQ(board.List(), std::vector<std::string>{"SHARED.LOG"});
}

}  // namespace
}  // namespace traffic
