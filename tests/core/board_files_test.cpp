/*
 * Checks how a board file name becomes a path and what opening it yields. Files are laid out in a
 * temporary board directory, names are resolved against it without regard to letter case, and
 * failed opens are told apart by their error number.
 */
#include "board_files.h"

#include <gtest/gtest.h>

#include "board_fixture.h"

namespace traffic {
namespace {

using testing::TempBoard;

TEST(BoardFiles, FileNameDropsTheDirectoryPart) {
  EXPECT_EQ(FileNameOf("C:\\FBB\\BYTELOG.EXE"), "BYTELOG.EXE");
  EXPECT_EQ(FileNameOf("/usr/lib/board/BYTELOG.EXE"), "BYTELOG.EXE");
  // Both separators count in one path, and the last of either kind decides.
  EXPECT_EQ(FileNameOf("./bin\\x/TRAFLOG.EXE"), "TRAFLOG.EXE");
  EXPECT_EQ(FileNameOf("BYTELOG"), "BYTELOG");
  EXPECT_EQ(FileNameOf("dir/"), "");
}

TEST(BoardFiles, ResolvesNamesWithoutRegardToLetterCase) {
  TempBoard board;
  board.Write("system/DIRMES.sys", "x");
  // These three names differ only in letter case, so the file system must keep them apart.
  board.Write("Bytelog.log", "a");
  board.Write("BYTELOG.log", "b");
  board.Write("bytelog.LOG", "c");
  const std::string& root = board.Path();
  struct NameCase {
    const char* name;
    std::string resolved;
  };
  // Capitals sort before small letters, so BYTELOG.log comes ahead of Bytelog.log and bytelog.LOG.
  // A name with no match comes back as it was asked for.
  const NameCase cases[] = {
      {"system/DirMes.SYS", root + "/system/DIRMES.sys"},
      {"SYSTEM/dirmes.sys", root + "/system/DIRMES.sys"},
      {"BYTELOG.log", root + "/BYTELOG.log"},  // the exact name wins
      {"BYTELOG.LOG", root + "/BYTELOG.log"},  // else the first in byte order
      {"missing.txt", root + "/missing.txt"},
      {"NoDir/DirMes.SYS", root + "/NoDir/DirMes.SYS"},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolveBoardName({root}, c.name).View(), c.resolved) << c.name;
  // A name that already starts with the board's path does not get it twice, and its parts are
  // still matched.
  EXPECT_EQ(ResolveBoardName({root}, root + "/SYSTEM/DirMes.SYS").View(), root + "/system/DIRMES.sys");
}

TEST(BoardFiles, ADirectoryCannotBeOpenedAsAFile) {
  TempBoard board;
  board.MakeDirectory("BYTELOG.LOG");
  OpenAttempt attempt = TryOpenForReading({board.Path()}, "BYTELOG.LOG");
  EXPECT_FALSE(attempt.file.IsOpen());
  // A directory that exists gives 5, a name that matches nothing gives 2.
  EXPECT_EQ(attempt.errorNumber, 5);
  EXPECT_EQ(TryOpenForReading({board.Path()}, "none").errorNumber, 2);
}

// A path longer than the programs' room is never cut to another file's
// name: it fails as a path that cannot be found, as on the board's system.
TEST(BoardFiles, APathTooLongForItsRoomIsNotFound) {
  TempBoard board;
  board.Write("BYTELOG.LOG", "x");
  // The directory part alone fills kPathBytes, before the file name is added.
  const std::string deep = std::string(kPathBytes, 'd') + "/BYTELOG.LOG";
  EXPECT_TRUE(ResolveBoardName({board.Path()}, deep).TooLong());
  EXPECT_EQ(TryOpenForReading({board.Path()}, deep).errorNumber, 3);
  const std::string longBoard = board.Path() + "/" + std::string(kPathBytes, 'b');
  EXPECT_EQ(TryOpenForReading({longBoard}, "BYTELOG.LOG").errorNumber, 3);
  // The same file opens by its short path, so length alone caused the errors above.
  EXPECT_TRUE(TryOpenForReading({board.Path()}, "BYTELOG.LOG").file.IsOpen());
}

}  // namespace
}  // namespace traffic
