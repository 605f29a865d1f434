/*
 * Checks how the board's configuration is located, parsed and read from disk, and how the server
 * names taken from it are matched. The parser tests run tables of whole texts through
 * ParseBoardConfig and compare either the filled BoardConfig or the exact complaint, so the
 * wording of the messages is fixed here too. ReadBoardConfig is tried on real paths in a scratch
 * directory, which the fixture makes before a test and removes after it.
 */
#include "board_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace traffic {
namespace {

TEST(BoardConfigPath, GivenThenEnvironmentThenTheDaemonsDefault) {
  EXPECT_EQ(BoardConfigPath("/srv/a.conf", "/env/b.conf"), "/srv/a.conf");
  EXPECT_EQ(BoardConfigPath("", "/env/b.conf"), "/env/b.conf");
  EXPECT_EQ(BoardConfigPath("", ""), "/etc/ax25/fbb/fbb.conf");
  // A null environment value, which getenv gives for an unset variable, must count the same as an
  // empty one.
  EXPECT_EQ(BoardConfigPath("", nullptr), "/etc/ax25/fbb/fbb.conf");
}

struct ConfigCase {
  const char* name;
  const char* text;
  const char* dataDir;
  const char* messDir;
  const char* importFile;
  // The expected names, in the order of their lines. A bare "server =" adds no empty name to the
  // list.
  std::vector<std::string> servers;
};

// Each text is compared as a whole result. In the second case "\tDATA=/d/ \r\n" must give "/d":
// the key matches despite the tab and the capitals, and the blank, the CR and the slash at the end
// go. Of "/m//" both slashes go.
TEST(ParseBoardConfig, ReadsTheKeysAsTheDaemonDoes) {
  const ConfigCase cases[] = {
      {"the sample's spelling",
       "version = FBB7.0.11\n"
       "server = REQDIR  reqdir     Directory request\n"
       "data = /var/lib/ax25/fbb\n"
       "messages = /var/lib/ax25/fbb/mail\n"
       "import = /var/lib/ax25/fbb/mail/mail.in\n"
       "server = STAT sizesrv Traffic statistics\n",
       "/var/lib/ax25/fbb",
       "/var/lib/ax25/fbb/mail",
       "/var/lib/ax25/fbb/mail/mail.in",
       {"REQDIR", "STAT"}},
      {"four letters in any case, blanks, CR and slashes at the end",
       "\tDATA=/d/ \r\nmess\t=\t/m//\r\n  impo   =   /i/mail.in \t\r\n",
       "/d",
       "/m",
       "/i/mail.in",
       {}},
      {"a key counts by its first four letters; the later line holds",
       "dataxyz = /first\nmessagesX = /m\nimporting = /i\ndata = /second\n",
       "/second",
       "/m",
       "/i",
       {}},
      {"comments, also indented; a # later in a line is text",
       "# data = /no\n  # mess = /no\ndata = /d # kept\nmess = /m\nimport = /i\n",
       "/d # kept",
       "/m",
       "/i",
       {}},
      {"three letters are another key; a line without = has no value",
       "mes = /no\nmess\ndata = /d\nmess = /m\nimport = /i\nserver =\n",
       "/d",
       "/m",
       "/i",
       {}},
      {"the server name is the first word, whatever its length",
       "data=/d\nmess=/m\nimpo=/i\nserver =   STAT\tsizesrv x\nSERVER = REDIST r\n",
       "/d",
       "/m",
       "/i",
       {"STAT", "REDIST"}},
  };
  for (const auto& c : cases) {
    // A fresh config for each case, so that a server name or path left by the case before cannot
    // make this one pass.
    BoardConfig config;
    std::string problem;
    ASSERT_TRUE(ParseBoardConfig(c.text, "/x/fbb.conf", config, problem)) << c.name << ": " << problem;
    EXPECT_EQ(config.path, "/x/fbb.conf") << c.name;
    EXPECT_EQ(config.dataDir, c.dataDir) << c.name;
    EXPECT_EQ(config.messDir, c.messDir) << c.name;
    EXPECT_EQ(config.importFile, c.importFile) << c.name;
    EXPECT_EQ(config.serverNames, c.servers) << c.name;
  }
}

// The empty text lacks all three keys, yet the complaint names the data line alone: one missing
// key is told at a time, data first. A key with an empty value and a key in a comment count as
// missing as well.
TEST(ParseBoardConfig, NamesTheFileAndTheMissingKey) {
  const struct {
    const char* text;
    const char* problem;
  } cases[] = {
      {"",
       "/x/fbb.conf: no \"data\" (the data directory, holding dirmes.sys) line; add it with the "
       "board's real path"},
      {"data = \nmess = /m\nimport = /i\n",
       "/x/fbb.conf: no \"data\" (the data directory, holding dirmes.sys) line; add it with the "
       "board's real path"},
      {"data = /d\nimport = /i\n",
       "/x/fbb.conf: no \"messages\" (the directory of the message files) line; add it with the "
       "board's real path"},
      {"data = /d\nmess = /m\n# import = /i\n",
       "/x/fbb.conf: no \"import\" (the import file, mail.in) line; add it with the board's real "
       "path"},
  };
  for (const auto& c : cases) {
    BoardConfig config;
    std::string problem;
    EXPECT_FALSE(ParseBoardConfig(c.text, "/x/fbb.conf", config, problem)) << c.text;
    EXPECT_EQ(problem, c.problem) << c.text;
  }
}

class BoardConfigFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the name it chose over the X's, so the pattern has to be a writable array and
    // not a string literal.
    char pattern[] = "/tmp/board-config-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

TEST_F(BoardConfigFile, ReadsAFileAndRefusesWhatIsNoFile) {
  std::string path = dir_ + "/fbb.conf";
  // The temporary stream closes at the end of this statement, so the text is on disk before
  // ReadBoardConfig opens the file.
  std::ofstream(path) << "data = /var/lib/ax25/fbb/\nmessages = /var/lib/ax25/fbb/mail\n"
                         "import = /var/lib/ax25/fbb/mail/mail.in\n";
  BoardConfig config;
  std::string problem;
  ASSERT_TRUE(ReadBoardConfig(path, config, problem)) << problem;
  // The data line ends in a slash; were it kept, the joined path would hold two before "stat".
  EXPECT_EQ(StatisticsDirectory(config), "/var/lib/ax25/fbb/stat");

  EXPECT_FALSE(ReadBoardConfig(dir_ + "/missing.conf", config, problem));
  EXPECT_EQ(problem, dir_ + "/missing.conf: cannot read the board's configuration: No such file or directory");

  // A FIFO is refused at once, never waited on.
  std::string fifo = dir_ + "/fifo.conf";
  // Nothing opens this FIFO for writing, so a plain blocking open for reading would hang the test
  // here.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(ReadBoardConfig(fifo, config, problem));
  EXPECT_EQ(problem, fifo + ": the board's configuration is not a regular file of at most 1 MiB");
}

TEST(IsBoardServer, MatchesWithoutRegardToCase) {
  BoardConfig config;
  config.serverNames = {"REQDIR", "STAT"};
  EXPECT_TRUE(IsBoardServer(config, "STAT"));
  EXPECT_TRUE(IsBoardServer(config, "reqdir"));
  // The first letters of a declared name are no match; the whole name must agree.
  EXPECT_FALSE(IsBoardServer(config, "STA"));
  EXPECT_FALSE(IsBoardServer(config, "N0CALL"));
}

}  // namespace
}  // namespace traffic
