// The service's own lock, fbb-traffic.lock in the statistics directory: held
// with flock by the service and, on the same open file, by every program it
// starts, so that two services never run at once and a service started after
// a crash waits until the programs of the one before have ended. The holder
// writes its process ID into the file, so that the next one can name it.
#pragma once

#include <sys/types.h>

#include <string>

#include "sysop_log.h"

namespace traffic {

// How long a service waits, at most, for the programs that a stopped one
// left running (they end by themselves).
inline constexpr int kLeftProgramsWaitSeconds = 150;

// The process ID written into the lock file on `fd`, or 0 when it holds none.
pid_t LockHolder(int fd);

// True when `pid` names a running fbb-traffic (not merely a process that
// took over the number of one that ended).
bool IsRunningService(pid_t pid);

// Takes the lock on `fd` (the file `path`) and writes this process's ID into
// it. While a running fbb-traffic holds it, waits at most
// `waitForServiceSeconds` (0: not at all), then fails with "another
// fbb-traffic is running (PID n)". While only programs of a stopped service
// hold it, waits for them, at most kLeftProgramsWaitSeconds. False with
// `problem`.
bool TakeServiceLock(int fd, const std::string& path, int waitForServiceSeconds, SysopLog& log, std::string& problem);

}  // namespace traffic
