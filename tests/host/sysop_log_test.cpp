/*
 * Checks when and how the lines of the sysop's log get a date in front. LinesNeedDates decides
 * from the kind of descriptor and from the journal's stream, LineDate writes the local time with
 * its offset, and SysopLog applies both to the lines it sends. The tests use real descriptors and
 * change the TZ of the process, which they put back.
 */
#include "sysop_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board_fixture.h"

namespace traffic {
namespace {

using testing::TempBoard;

// Gives device and inode number as "device:inode", the form in which LinesNeedDates takes the
// journal's stream; two descriptors of one open file or pipe give the same text.
std::string StreamOf(int fd) {
  struct stat info {};
  EXPECT_EQ(fstat(fd, &info), 0);
  return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

TEST(SysopLogDates, OnlyALogFileOfItsOwnThatIsNotTheJournalsStreamNeedsThem) {
  TempBoard board;
  board.Write("log", "");
  int file = open(board.PathOf("log").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(file, 0);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  int null = open("/dev/null", O_WRONLY);
  ASSERT_GE(null, 0);
  std::string fileStream = StreamOf(file);
  std::string pipeStream = StreamOf(ends[1]);
  const struct {
    const char* what;
    int fd;
    const char* journal;
    bool dated;
  } cases[] = {
      {"a file, no journal", file, nullptr, true},
      {"a file, the journal elsewhere", file, pipeStream.c_str(), true},
      {"a file that is the journal's stream", file, fileStream.c_str(), false},
      {"a pipe (cron's mail, a test)", ends[1], nullptr, false},
      {"the journal's stream", ends[1], pipeStream.c_str(), false},
      {"a device", null, nullptr, false},
      {"a closed descriptor", 1000, nullptr, false},
  };
  for (const auto& c : cases) EXPECT_EQ(LinesNeedDates(c.fd, c.journal), c.dated) << c.what;
  close(file);
  close(ends[0]);
  close(ends[1]);
  close(null);
}

TEST(SysopLogDates, TheDateIsTheLocalTimeWithItsOffset) {
  // Copied into a string at once, since the setenv calls below may invalidate the pointer that
  // getenv gave. The pointer itself is only compared with null afterwards.
  const char* saved = std::getenv("TZ");
  std::string before = saved != nullptr ? saved : "";
  const struct {
    const char* zone;
    std::time_t at;
    const char* date;
  } cases[] = {
      {"UTC0", 0, "1970-01-01T00:00:00+0000"},
      {"UTC0", 1798232043, "2026-12-25T20:54:03+0000"},
      {"CET-1", 1798232043, "2026-12-25T21:54:03+0100"},
      {"EST5", 1798232043, "2026-12-25T15:54:03-0500"},
  };
  for (const auto& c : cases) {
    setenv("TZ", c.zone, 1);
    tzset();
    EXPECT_EQ(LineDate(c.at), c.date) << c.zone;
  }
  if (saved != nullptr) {
    setenv("TZ", before.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST(SysopLogDates, EachLineInALogFileStartsWithItsDateOnceAndCapturedLinesHaveNone) {
  TempBoard board;
  board.Write("log", "");
  int file = open(board.PathOf("log").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(file, 0);
  // Longer than the log's buffer, so that it is sent in pieces.
  std::string longLine(3 * kOutputBufferBytes + 7, 'x');
  {
    // The inner block ends the log's life before its descriptor is closed.
    SysopLog log(file);
    log.Note("fbb-traffic 1 watching /b/dirmes.sys");
    log.Note(longLine);
    log.PutLine("a board text");
    log.PutLine("of two lines");
    log.Flush();
  }
  close(file);
  // Each line: a date of 25 characters ("2026-12-25T21:14:03+0000 "), then
  // the line as noted.
  std::regex date(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d{4} )");
  std::string written = board.Read("log");
  std::vector<std::string> lines;
  // Cuts the file at each LF. A last piece without one stops the test, because the log must end
  // with a whole line.
  for (std::size_t at = 0, end = 0; at < written.size(); at = end + 1) {
    end = written.find('\n', at);
    ASSERT_NE(end, std::string::npos) << "the log ends within a line";
    lines.push_back(written.substr(at, end - at));
  }
  const std::string noted[] = {"fbb-traffic 1 watching /b/dirmes.sys", longLine, "a board text", "of two lines"};
  ASSERT_EQ(lines.size(), std::size(noted)) << written.substr(0, 300);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // More than 25 characters means that something follows the date; the check also keeps
    // substr(25) within the line.
    ASSERT_GT(lines[i].size(), 25U) << lines[i];
    EXPECT_TRUE(std::regex_match(lines[i].substr(0, 25), date)) << lines[i].substr(0, 60);
    EXPECT_EQ(lines[i].substr(25), noted[i]) << i;
  }

  std::string captured;
  // With a string to collect into, the lines go there undated, both notes and board texts.
  SysopLog capture(2, &captured);
  capture.Note("a note");
  capture.PutLine("a board text");
  capture.Flush();
  EXPECT_EQ(captured, "a note\na board text\n");
}

}  // namespace
}  // namespace traffic
