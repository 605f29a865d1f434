// Handing a reply to the board daemon through its import file (mail.in),
// the way the daemon itself shares that file: whoever has created the lock
// file (the import file's name with the extension .lck) with O_EXCL may
// touch the import file until it removes the lock again. The daemon waits
// for nobody, and neither does this: a lock held by someone else means
// "try again later", never a wait.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace traffic {

// The daemon deletes a lock older than this, taking it for one left behind.
inline constexpr std::time_t kStaleLockSeconds = 300;

// The two clocks a lock is judged by: the system's date, which a board
// without a real-time clock may set back at boot (leaving a lock dated in
// the future), and seconds of a clock that never steps.
struct LockClocks {
  std::time_t date = 0;
  std::int64_t steady = 0;
};
LockClocks ClocksNow();

// A lock held by someone else, as the service first saw it: the file, and
// when by the steady clock. Kept from one hand-over to the next.
struct SeenLock {
  bool known = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::int64_t modified = 0;  // ns since the epoch
  std::int64_t changed = 0;
  off_t size = 0;
  std::int64_t firstSeen = 0;  // steady seconds
};

// mail.in -> mail.lck; a name without an extension gets .lck added.
std::string ImportLockPath(const std::string& importFile);

// What the companion writes into the lock it creates.
inline constexpr std::string_view kLockMark = "fbb-traffic\n";

// Removes the import lock when it is one the companion made: called by a
// service that holds the companion's own lock, so the one that made it was
// killed while it held it. True when it was removed.
bool RemoveOwnLeftLock(const std::string& importFile);

enum class HandOver {
  kDone,        // the reply is in the import file
  kLockBusy,    // someone else holds the lock: try later
  kNotYetRead,  // the import file is still there, the daemon has not done with it: try later
  kFailed,      // the import file cannot be written: `problem` says why
};

// Writes `reply` (whole messages) as the import file, in one write, under
// the lock, which is held only for that write. A lock is deleted first, as
// left behind, when its date is more than kStaleLockSeconds before `now`
// (as the daemon does), or when `seen` shows it unchanged for
// kStaleLockSeconds of the steady clock: a lock dated in the future is
// never old by its date.
// The reply goes only into an import file that does not exist yet: at the
// end of its pass the daemon removes the lock before it deletes the import
// file, so whatever was added to one that still exists could be deleted
// unread. A write that falls short is cut back, so the daemon never imports
// half a message.
HandOver HandOverReply(const std::string& importFile, std::string_view reply, LockClocks now, SeenLock& seen,
                       std::string& problem);

}  // namespace traffic
