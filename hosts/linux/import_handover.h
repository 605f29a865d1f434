// Handing a reply to the board daemon through its import file (mail.in),
// the way the daemon itself shares that file: whoever has created the lock
// file (the import file's name with the extension .lck) with O_EXCL may
// touch the import file until it removes the lock again. The daemon waits
// for nobody, and neither does this: a lock held by someone else means
// "try again later", never a wait.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace traffic {

// The daemon deletes a lock older than this, taking it for one left behind.
inline constexpr std::time_t kStaleLockSeconds = 300;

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
// the lock, which is held only for that write. A lock whose time is more
// than kStaleLockSeconds before `now` is deleted first, as the daemon does.
// The reply goes only into an import file that does not exist yet: at the
// end of its pass the daemon removes the lock before it deletes the import
// file, so whatever was added to one that still exists could be deleted
// unread. A write that falls short is cut back, so the daemon never imports
// half a message.
HandOver HandOverReply(const std::string& importFile, std::string_view reply, std::time_t now, std::string& problem);

}  // namespace traffic
