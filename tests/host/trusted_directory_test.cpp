/*
 * Checks who may change the directories that the service works in. The first test feeds made-up
 * owners and modes to the two functions that give a reason, so it needs no root rights; the others
 * use real directories, links and modes. A directory on the way, the last directory of a way and
 * the service's own private directory are held to different rules, from the loosest to the
 * strictest. The exact reason is compared, since it tells the sysop which directory to mend and
 * how.
 */
#include "trusted_directory.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "board_fixture.h"

namespace traffic {
namespace {

using testing::TempBoard;

// Fills in only the owner and the mode, with the directory type bit set; the other fields stay
// zero.
struct stat Directory(uid_t owner, mode_t mode) {
  struct stat info {};
  info.st_uid = owner;
  info.st_mode = S_IFDIR | mode;
  return info;
}

TEST(TrustedDirectory, OnlyRootAndTheServicesUserMayWriteUnlessItIsSticky) {
  const uid_t user = 1234;
  const struct {
    uid_t owner;
    mode_t mode;
    const char* reason;  // after "/d: "; empty when trusted
  } cases[] = {
      {0, 0755, ""},
      {user, 0750, ""},
      {0, 01777, ""},     // /tmp
      {user, 01770, ""},  // sticky: nobody renames the service's entries
      {user, 0775,
       "owner 1234, mode 0775: users other than root and user 1234 may write to it; refused (chmod go-w, or "
       "chmod +t where others must create files in it)"},
      {0, 0757,
       "owner 0, mode 0757: users other than root and user 1234 may write to it; refused (chmod go-w, or chmod "
       "+t where others must create files in it)"},
      {1000, 0755,
       "owner 1000, mode 0755: it belongs to a user other than root and user 1234, who could change what it "
       "holds; refused"},
      {1000, 01777,
       "owner 1000, mode 1777: it belongs to a user other than root and user 1234, who could change what it "
       "holds; refused"},
  };
  for (const auto& c : cases) {
    std::string reason = UntrustedDirectoryReason("/d", Directory(c.owner, c.mode), user);
    // An empty reason in the table means that the whole answer is empty, without the "/d: " that
    // the others start with.
    EXPECT_EQ(reason, c.reason[0] == 0 ? std::string() : std::string("/d: ") + c.reason) << std::oct << c.mode;
  }
  struct stat file = Directory(0, 0644);
  file.st_mode = S_IFREG | 0644;
  EXPECT_EQ(UntrustedDirectoryReason("/d", file, user), "/d: is no directory; refused");
  // The service's own directories: its user's, and private even when sticky.
  EXPECT_EQ(UnprivateDirectoryReason("/s", Directory(user, 0750), user), "");
  // The private rule is stricter on both counts: the mode 01777 that passes above for a directory
  // on the way is refused here, and so is root's own directory, since only the service's user may
  // own it.
  EXPECT_EQ(UnprivateDirectoryReason("/s", Directory(user, 01777), user),
            "/s: owner 1234, mode 1777: its group or others may write to it; refused (chmod go-w)");
  EXPECT_EQ(UnprivateDirectoryReason("/s", Directory(0, 0700), user),
            "/s: owner 0, mode 0700: it belongs to user 0, not to the statistics service's user 1234; refused");
}

// The link leads to a/b, so "link/c" and "a/b/c" are one directory. The reasons must name the
// resolved path, the one whose mode has to be changed.
TEST(TrustedDirectory, EveryDirectoryOnTheWayIsCheckedAfterItsLinksAreResolved) {
  TempBoard board;
  board.MakeDirectory("a/b/c");
  board.Symlink(board.PathOf("a/b"), "link");
  std::string problem;
  for (const char* way : {"a/b/c", "link/c"}) {
    int fd = OpenTrustedDirectory(board.PathOf(way), ::geteuid(), problem);
    EXPECT_GE(fd, 0) << way << ": " << problem;
    struct stat info {};
    // Asked through the descriptor and not by path, so that it is the opened thing itself that is
    // shown to be a directory.
    EXPECT_EQ(::fstatat(fd, ".", &info, 0), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    if (fd >= 0) ::close(fd);
  }
  // One directory on the way, or the last, that others may write.
  for (const char* loose : {"a", "a/b/c"}) {
    ASSERT_EQ(::chmod(board.PathOf(loose).c_str(), 0777), 0);
    EXPECT_EQ(OpenTrustedDirectory(board.PathOf("link/c"), ::geteuid(), problem), -1) << loose;
    EXPECT_EQ(problem, board.PathOf(loose) + ": owner " + std::to_string(::geteuid()) +
                           ", mode 0777: users other than " +
                           (::geteuid() == 0 ? std::string("root") : "root and user " + std::to_string(::geteuid())) +
                           " may write to it; refused (chmod go-w, or chmod +t where others must create files in it)");
    ASSERT_EQ(::chmod(board.PathOf(loose).c_str(), 01777), 0);
  }
  // Sticky: nobody renames another's entries in a directory on the way. The
  // directory itself holds the board's own files, and whoever may create
  // one in it could take a name the board uses: sticky or not, refused.
  EXPECT_EQ(OpenTrustedDirectory(board.PathOf("link/c"), ::geteuid(), problem), -1);
  EXPECT_EQ(problem, board.PathOf("a/b/c") + ": owner " + std::to_string(::geteuid()) +
                         ", mode 1777: users other than " +
                         (::geteuid() == 0 ? std::string("root") : "root and user " + std::to_string(::geteuid())) +
                         " may create files in it, sticky or not, and it holds the board's own files; refused "
                         "(chmod go-w)");
  // The check without opening keeps the same strict rule for the last directory.
  EXPECT_FALSE(CheckTrustedDirectory(board.PathOf("a/b/c"), ::geteuid(), problem));
  // With c back at 0755 the way opens again although "a" is still 01777, so the refusal came from
  // c alone.
  ASSERT_EQ(::chmod(board.PathOf("a/b/c").c_str(), 0755), 0);
  int fd = OpenTrustedDirectory(board.PathOf("link/c"), ::geteuid(), problem);
  EXPECT_GE(fd, 0) << problem;
  if (fd >= 0) ::close(fd);
  EXPECT_EQ(OpenTrustedDirectory(board.PathOf("missing"), ::geteuid(), problem), -1);
  EXPECT_EQ(problem, board.PathOf("missing") + ": No such file or directory");
}

TEST(TrustedDirectory, APrivateDirectoryIsMadeOrRefused) {
  TempBoard board;
  int parent = ::open(board.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(parent, 0);
  std::string problem;
  // With no umask in force, the resulting 0750 can come only from the mode passed in. The old mask
  // is put back right after the call.
  mode_t mask = ::umask(0);
  int fd = OpenPrivateDirectoryAt(parent, "stat", "S", 0750, ::geteuid(), problem);
  ::umask(mask);
  ASSERT_GE(fd, 0) << problem;
  ::close(fd);
  struct stat info {};
  ASSERT_EQ(::stat(board.PathOf("stat").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0750U);
  // With mode 0 a missing directory is not made: the call fails and errno still tells the caller
  // why.
  EXPECT_EQ(OpenPrivateDirectoryAt(parent, "missing", "M", 0, ::geteuid(), problem), -1);
  EXPECT_EQ(errno, ENOENT);
  board.Symlink(board.PathOf("stat"), "link");
  board.Write("file", "");
  // The link leads to a good private directory and is refused all the same; the reason starts with
  // the label "X" and not with the name in the directory.
  for (const char* name : {"link", "file"}) {
    EXPECT_EQ(OpenPrivateDirectoryAt(parent, name, "X", 0750, ::geteuid(), problem), -1);
    EXPECT_EQ(problem, "X: is no directory (a symbolic link or a file); refused");
  }
  ::close(parent);
}

}  // namespace
}  // namespace traffic
