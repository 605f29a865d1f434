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

// Appends `record` (its lines, each ended by CR LF) as the programs do: held
// behind the CR LF that an unended last line of the file gets first.
int AppendAndReport(const TempBoard& board, std::string_view name, std::string_view header, std::string_view record) {
  const std::string bytes = "\r\n" + std::string(record);
  try {
    AppendText({board.Path()}, name, header, AppendBytes(bytes), "Append");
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
      {"Ctrl-Z exactly 128 bytes from the end cuts", true, "a\x1a" + std::string(127, 'b'), "a\r\n" + record},
      {"Ctrl-Z 129 bytes from the end stays", true, "a\x1a" + std::string(128, 'b'),
       "a\x1a" + std::string(128, 'b') + "\r\n" + record},
  };
  for (const auto& c : cases) {
    TempBoard board;
    if (c.exists) board.Write("LOG.TXT", c.before);
    EXPECT_EQ(AppendAndReport(board, "LOG.TXT", header, record), 0) << c.name;
    EXPECT_BYTES(c.after, board.Read("LOG.TXT")) << c.name;
    EXPECT_EQ(board.List(), std::vector<std::string>{"LOG.TXT"}) << c.name << ": no temporary file left";
  }
}

// A file whose last line has no line end (saved so by an editor, torn by a
// power cut) gets CR LF first, so that the record is a line of its own that
// the readers find; a line end is a CR or CR LF, as the readers take it.
TEST(AppendText, AnUnendedLastLineIsEndedBeforeTheRecord) {
  struct LineEndCase {
    std::string name;
    std::string before;
    std::string after;
  };
  const std::string record = CrLf({"rec"});
  const std::string y127(127, 'y');
  const LineEndCase cases[] = {
      {"empty file", "", record},
      {"ends with CR LF", "old\r\n", "old\r\n" + record},
      {"ends with CR", "old\r", "old\r" + record},
      {"ends with LF CR", "old\n\r", "old\n\r" + record},
      {"ends with an LF alone", "old\n", "old\n\r\n" + record},
      {"ends inside a line", "old", "old\r\n" + record},
      {"a single byte", "x", "x\r\n" + record},
      {"a long unended line", std::string(300, 'x'), std::string(300, 'x') + "\r\n" + record},
      {"Ctrl-Z after an unended line", "old\x1a", "old\r\n" + record},
      {"Ctrl-Z after CR LF", "old\r\n\x1a", "old\r\n" + record},
      {"Ctrl-Z after CR, junk behind it", "old\r\x1ajunk", "old\r" + record},
      {"Ctrl-Z after an LF alone", "old\n\x1a", "old\n\r\n" + record},
      {"Ctrl-Z alone", "\x1a", record},
      {"Ctrl-Z at the start of a short file", "\x1ajunk", record},
      // The cut at the first of the last 128 bytes: the bytes before them
      // tell whether a line end stands there.
      {"CR LF before a Ctrl-Z 128 bytes from the end", "old\r\n\x1a" + y127, "old\r\n" + record},
      {"CR before a Ctrl-Z 128 bytes from the end", "old\r\x1a" + y127, "old\r" + record},
      {"LF alone before a Ctrl-Z 128 bytes from the end", "old\n\x1a" + y127, "old\n\r\n" + record},
      {"a line before a Ctrl-Z 128 bytes from the end", "old\x1a" + y127, "old\r\n" + record},
      {"CR LF as the whole file before a Ctrl-Z 128 bytes from the end", "\r\n\x1a" + y127, "\r\n" + record},
      {"one byte before a Ctrl-Z 128 bytes from the end", "o\x1a" + y127, "o\r\n" + record},
      {"an unended line behind a Ctrl-Z 129 bytes from the end", "old\x1ay" + y127,
       "old\x1ay" + y127 + "\r\n" + record},
  };
  for (const auto& c : cases) {
    TempBoard board;
    board.Write("LOG.TXT", c.before);
    EXPECT_EQ(AppendAndReport(board, "LOG.TXT", "head\r\n", record), 0) << c.name;
    EXPECT_BYTES(c.after, board.Read("LOG.TXT")) << c.name;
  }
}

// The rule itself, for the tails the systems hand it.
TEST(AppendText, PlansTheEndOfTheFileFromItsTail) {
  struct PlanCase {
    std::string tail;
    std::size_t keep;
    bool lineEndFirst;
  };
  const std::string full(kAppendTailBytes, 'x');
  const PlanCase cases[] = {
      {"", 0, false},
      {"\r\n", 2, false},
      {"\n", 1, true},
      {"\r", 1, false},
      {"\x1a", 0, false},
      {"ab\x1a\x1a", 2, true},
      // A whole tail: the Ctrl-Z is looked for in its last 128 bytes only.
      {"\x1a\x1a" + full.substr(2), kAppendTailBytes, true},
      {"\r\n\x1a" + full.substr(3), 2, false},
      {"x\n\x1a" + full.substr(3), 2, true},
      {full.substr(1) + "\x1a", kAppendTailBytes - 1, true},
  };
  for (const auto& c : cases) {
    const AppendEnd end = PlanAppendEnd(c.tail);
    EXPECT_EQ(end.keep, c.keep) << testing::Visible(c.tail);
    EXPECT_EQ(end.lineEndFirst, c.lineEndFirst) << testing::Visible(c.tail);
    const AppendBytes bytes("\r\nrec\r\n");
    EXPECT_EQ(BytesToAppend(end, bytes), c.lineEndFirst ? "\r\nrec\r\n" : "rec\r\n") << testing::Visible(c.tail);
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
                                "old\r\n\x1a", "old", "old\x1a"};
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

// Runs that append at once to a log whose last line is torn: the first to
// take its turn ends that line, and no later one adds an empty line.
TEST(AppendText, ManyWritersEndATornLineOnce) {
  TempBoard board;
  board.Write("SHARED.LOG", "torn");
  constexpr int kWriters = 8;
  constexpr int kRecords = 20;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int r = 0; r < kRecords; ++r) {
        if (AppendAndReport(board, "SHARED.LOG", "header\r\n", CrLf({"record"})) != 0) ::_exit(1);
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
  std::string expected = "torn\r\n";
  for (int i = 0; i < kWriters * kRecords; ++i) expected += "record\r\n";
  EXPECT_BYTES(expected, board.Read("SHARED.LOG"));
}

}  // namespace
}  // namespace traffic
