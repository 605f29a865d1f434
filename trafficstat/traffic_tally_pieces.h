// The tally of a long log on several cores: the log is split into pieces at
// line starts, each piece is tallied in a thread of its own, and the pieces'
// figures are merged in the order of the log. A line's figures depend on the
// line alone, and what joins one line to the next (the log's span, the days)
// is merged from what each piece saw first and last, so the merged tally is
// the one-thread tally, figure for figure and area for area.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "board_files.h"
#include "fixed_text.h"
#include "line_reader.h"
#include "traffic_tally.h"

namespace traffic::stat {

// A log shorter than this is tallied in one thread, whatever the jobs.
inline constexpr std::int64_t kSmallestSplitLog = 4 * 1024 * 1024;

// The tally in `jobs` pieces at once, for a log of kSmallestSplitLog or
// more after its header; in one thread otherwise, or with one job.
TrafficTally TallyTrafficLog(const OpenFile& log, const Selection& selection, std::size_t jobs);

// The same in pieces that start at the first line start at or after each of
// `cuts` (file offsets after the header, rising), whatever the log's length:
// for tests that put the edges of the pieces at chosen places.
TrafficTally TallyTrafficLogInPieces(const OpenFile& log, const Selection& selection,
                                     std::span<const std::int64_t> cuts);

// The cores this process may run on; at least 1.
std::size_t AvailableCores();

// What a piece is made of: the tally of one part of the log, read as
// `reading` says, with the log header first (the first piece) or without.
// Its span counts the part's first data line as a change of the date text,
// as the first of a log; the merge knows better from the date texts.
struct PartTally {
  TrafficTally tally;  // the days' span is not yet found
  ShortText firstDateText;
  ShortText lastDateText;  // of the part's last data line
  bool endedByCtrlZ = false;
};
PartTally TallyPart(const OpenFile& log, const Selection& selection, const LineReading& reading, bool withHeader);

// Finds firstDay and lastDay from the days' figures.
void FindDaySpan(TrafficTally& tally);

}  // namespace traffic::stat
