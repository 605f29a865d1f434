// The FBBCONF that trafficstat takes from the companion service's settings
// file when nothing else names the board's configuration: the value the
// init script's shell and systemd's EnvironmentFile= both read from it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "board_fixture.h"
#include "service_settings.h"

namespace traffic::stat {
namespace {

using traffic::testing::TempBoard;

TEST(ServiceSettings, TheFilesFbbconfAsTheShellAndSystemdReadIt) {
  struct Case {
    std::string text;
    std::optional<std::string> fbbconf;
  };
  const Case cases[] = {
      // The file as the package installs it: the setting commented out.
      {"#USER=fbb\n#GROUP=fbb\n\n# The daemon's configuration.\n#FBBCONF=/etc/ax25/fbb/fbb.conf\n", std::nullopt},
      {"FBBCONF=/srv/fbb/fbb.conf\n", "/srv/fbb/fbb.conf"},
      {"USER=fbb\nFBBCONF=/srv/fbb/fbb.conf", "/srv/fbb/fbb.conf"},  // no LF at the end
      {"  FBBCONF=/srv/fbb/fbb.conf  \t\n", "/srv/fbb/fbb.conf"},
      {"FBBCONF=\"/srv/my board/fbb.conf\"\n", "/srv/my board/fbb.conf"},
      {"FBBCONF='/srv/fbb/fbb.conf'  # the board\n", "/srv/fbb/fbb.conf"},
      {"export FBBCONF=/srv/fbb/fbb.conf\n", "/srv/fbb/fbb.conf"},
      {"FBBCONF=/srv/fbb/fbb.conf\r\n", "/srv/fbb/fbb.conf"},
      // The last assignment holds, as in the shell; an empty one is none.
      {"FBBCONF=/a.conf\nFBBCONF=/b.conf\n", "/b.conf"},
      {"FBBCONF=/a.conf\nFBBCONF=\n", std::nullopt},
      {"FBBCONF=\"\"\n", std::nullopt},
      // Other names and lines are not the setting.
      {"MYFBBCONF=/a.conf\nFBBCONF_OLD=/b.conf\n# FBBCONF=/c.conf\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(FbbconfOfSettings(c.text), c.fbbconf) << c.text;
}

// A file that is not there is no setting; one that cannot be read is a
// problem to tell, and a FIFO in its place holds nothing up.
TEST(ServiceSettings, TheFileReadOnlyAsARegularFile) {
  TempBoard board;
  board.Write("fbb-traffic", "# settings\nFBBCONF=/srv/fbb/fbb.conf\n");
  board.MakeDirectory("directory");
  ASSERT_EQ(::mkfifo(board.PathOf("fifo").c_str(), 0600), 0);
  board.Symlink(board.PathOf("fbb-traffic"), "link");
  struct Case {
    std::string name;
    bool read;
    std::string fbbconf;
    std::string problem;
  };
  const Case cases[] = {
      {"fbb-traffic", true, "/srv/fbb/fbb.conf", ""},
      {"missing", true, "", ""},
      {"fifo", false, "", board.PathOf("fifo") + ": is no regular file (a FIFO, device or directory); refused"},
      {"directory", false, "",
       board.PathOf("directory") + ": is no regular file (a FIFO, device or directory); refused"},
      {"link", false, "", board.PathOf("link") + ": is a symbolic link; refused"},
  };
  for (const Case& c : cases) {
    std::string fbbconf = "before";
    std::string problem;
    EXPECT_EQ(ReadServiceFbbconf(board.PathOf(c.name), fbbconf, problem), c.read) << c.name;
    EXPECT_EQ(fbbconf, c.fbbconf) << c.name;
    EXPECT_EQ(problem, c.problem) << c.name;
  }
}

}  // namespace
}  // namespace traffic::stat
