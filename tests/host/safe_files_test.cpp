/*
 * Checks opening and replacing files in a directory where someone else may have put a link or a
 * FIFO under an expected name. Opening must give a usable descriptor or a reason that starts with
 * the path, and replacing must leave the new content under the old name with no other file beside
 * it.
 */
#include "safe_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "board_fixture.h"

namespace traffic {
namespace {

using testing::TempBoard;

TEST(SafeFiles, OnlyARegularFileIsOpenedAndNeverThroughALink) {
  TempBoard board;
  board.Write("file", "bytes");
  board.Symlink(board.PathOf("file"), "link");
  ASSERT_EQ(mkfifo(board.PathOf("fifo").c_str(), 0600), 0);
  board.MakeDirectory("dir");
  std::string problem;
  int fd = OpenRegularFile(board.PathOf("file"), O_RDONLY, 0, problem);
  ASSERT_GE(fd, 0) << problem;
  std::string bytes;
  EXPECT_TRUE(ReadAll(fd, bytes, 100));
  EXPECT_EQ(bytes, "bytes");
  // A plain open of a FIFO waits for its other end; whatever mode is used to avoid that, the
  // caller must get a descriptor in blocking mode.
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  close(fd);
  const struct {
    const char* name;
    int flags;
    const char* problem;
  } refused[] = {
      {"link", O_RDONLY, ": is a symbolic link; refused"},
      {"link", O_WRONLY | O_APPEND | O_CREAT, ": is a symbolic link; refused"},
      {"fifo", O_RDONLY, ": is no regular file (a FIFO, device or directory); refused"},
      {"fifo", O_WRONLY | O_APPEND, ": is no regular file (a FIFO, device or directory); refused"},
      {"dir", O_RDONLY, ": is no regular file (a FIFO, device or directory); refused"},
      {"missing", O_RDONLY, ": cannot open: No such file or directory"},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(OpenRegularFile(board.PathOf(c.name), c.flags, 0600, problem), -1) << c.name;
    EXPECT_EQ(problem, board.PathOf(c.name) + c.problem);
  }
  // The link was also tried for appending and creating, so its target must still hold its first
  // bytes.
  EXPECT_EQ(board.Read("file"), "bytes");
}

TEST(SafeFiles, AReplacedFileIsWholeAndPrivate) {
  TempBoard board;
  board.Write("state", "old");
  std::string problem;
  ASSERT_TRUE(ReplaceFile(board.Path(), "state", "new", problem)) << problem;
  ASSERT_TRUE(ReplaceFile(board.Path(), "other", "x", problem, false)) << problem;
  EXPECT_EQ(board.Read("state"), "new");
  struct stat info {};
  ASSERT_EQ(stat(board.PathOf("state").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600U);
  // The listing is exact: a temporary file left over from a replacement would show up here.
  EXPECT_EQ(board.List(), (std::vector<std::string>{"other", "state"}));
}

}  // namespace
}  // namespace traffic
