// trafficstat --site DIR: the whole log as a folder of pages, from one
// tally by months.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "date_stamps.h"
#include "traffic_tally.h"

namespace traffic::stat {

struct SiteInput {
  std::string directory;
  std::string logPath;
  CalendarDate today;  // places the month in progress
  std::string_view version;
  std::optional<std::size_t> top;  // areas shown on a month's page
  std::size_t jobs = 1;            // threads that may render the pages
};

// What a run of the site did.
struct SiteWritten {
  int pages = 0;      // the index and the months
  int rewritten = 0;  // of them, those whose file changed
};

// Writes the index and a page for every month from the first to the last
// the tally (by months, of the whole log) holds. A failure ends the run.
SiteWritten WriteSite(const SiteInput& input, const TrafficTally& tally);

}  // namespace traffic::stat
