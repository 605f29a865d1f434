// sizesrv: the board daemon's server STAT. Declared in the daemon's
// configuration as
//   server = STAT sizesrv Traffic statistics
// and run by it as "cd <sdir> ; ./sizesrv <data>/l_servNN.in", the one
// program line of the daemon that holds no text of a user. It only moves
// the request into <data>/stat/spool and exits 0 at once (the daemon's
// own request to a server its configuration, $FBBCONF or
// /etc/ax25/fbb/fbb.conf, declares; see SpoolRequest); fbb-traffic
// answers it. Any other exit code sends the sysop the daemon's server
// error message; the reason goes to the daemon's standard error. Standard
// output is a pipe nobody reads and is never written.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "board_config.h"
#include "spool_request.h"
#include "sysop_log.h"
#include "trusted_directory.h"

int main(int argc, char** argv) {
  traffic::SysopLog log(2);
  if (argc != 2) {
    log.Note("sizesrv: run by the board daemon with one argument, its request file");
    return 1;
  }
  // The board's configuration, as the daemon that runs this found it: it
  // names the data directory and the servers a request may be for.
  std::string problem;
  traffic::BoardConfig config;
  std::string conf = traffic::BoardConfigPath("", std::getenv("FBBCONF"));
  if (!traffic::CheckTrustedFile(conf, ::geteuid(), problem) || !traffic::ReadBoardConfig(conf, config, problem)) {
    log.Note("sizesrv: " + problem);
    return 1;
  }
  bool spooled = traffic::SpoolRequest(argv[1], config, problem);
  if (!problem.empty()) log.Note("sizesrv: " + problem);
  return spooled ? 0 : 1;
}
