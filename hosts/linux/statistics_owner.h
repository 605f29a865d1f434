// What the PG adapter does before it runs TALLYMAN.EXE for the daemon, which
// runs it as root: the way to the statistics directory checked as sizesrv
// checks it, then every privilege given up but the directory owner's. The
// program then runs as that owner (with the directory's group and no
// supplementary groups), so that whatever the owner put there, a link to a
// file of root's or a FIFO, reaches nothing the owner could not reach; as
// root only where root owns the directory.
#pragma once

#include <sys/types.h>

#include <string>

namespace traffic {

struct StatisticsEntry {
  int directory = -1;  // <data>/stat, open
  uid_t user = 0;      // whom the program runs as
  gid_t group = 0;
};

// Checks <data> and every directory above it for the owner of <data>, gives
// up the privileges of this process for that owner's (when it runs as root),
// and opens <data>/stat, private to the owner (made, mode 0750, when it is
// missing). False with `problem`; the caller closes `entry.directory`.
bool EnterStatisticsDirectory(const std::string& data, StatisticsEntry& entry, std::string& problem);

}  // namespace traffic
