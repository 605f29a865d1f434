// Which messages are in the traffic log, kept beside it so that every
// message is logged exactly once however the service is stopped: before
// each append the service records the number it is about to log and the
// log's length; after a crash a log that has grown by a record since then
// holds that message, and one that has not still lacks it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace traffic {

struct Checkpoint {
  std::uint64_t lastLogged = 0;  // every message numbered up to this is logged
  bool appending = false;        // an append of `appendingNumber` may have happened
  std::uint64_t appendingNumber = 0;
  std::int64_t logLength = -1;  // the log's length before that append; -1: no log yet
};

inline constexpr std::string_view kCheckpointName = "fbb-traffic.state";

std::string FormatCheckpoint(const Checkpoint& checkpoint);
bool ParseCheckpoint(std::string_view text, Checkpoint& checkpoint);

// How much of the log after the recorded length tells whether the append
// reached it: far more than the logger appends at once (its header and one
// record), and all that a restart reads of a log however long.
inline constexpr std::size_t kAppendedBytesRead = 4096;

// Whether the log holds the append that the checkpoint announced: it has
// grown past the recorded length by at least one whole line, a record, and
// by more than the four lines of the log header when there was no log then.
// `appended` is what the log holds now past the recorded length (past its
// start when there was no log), of which the first kAppendedBytesRead bytes
// are enough.
bool AppendReachedLog(const Checkpoint& checkpoint, std::string_view appended);

// The checkpoint after a restart: the announced append counts as logged
// when it reached the log, and is to be done again when it did not.
Checkpoint RecoverCheckpoint(const Checkpoint& saved, std::string_view appended);

}  // namespace traffic
