// The server adapter's one job: move the daemon's request file into the
// spool of the statistics service, then let the daemon go on. It takes no
// lock and waits for nothing the service holds, so the board never waits
// on the service.
#pragma once

#include <string>

#include "board_config.h"

namespace traffic {

// <directory of the request file>/stat/spool: the daemon writes its request
// files into its data directory, beside the statistics directory.
std::string SpoolDirectoryFor(const std::string& requestFile);

// Copies the request file into the spool (a temporary file, mode 0600,
// renamed to a name that sorts in arrival order) and removes it. Only the
// daemon's own request is taken: a regular file with one link, owned by the
// user this program runs as (the daemon's), in the data directory of the
// board's configuration `config`, to one of the servers it declares. False,
// with the reason, when the request could not be spooled: it then stays
// where it is.
bool SpoolRequest(const std::string& requestFile, const BoardConfig& config, std::string& problem);

}  // namespace traffic
