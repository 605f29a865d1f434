// The pages of the site: an index of every year of the log, its months as
// bars and rows that link to their pages, and one page per month, linked to
// the month before, the month after and the index. The month in progress
// shows its estimate for the whole month, marked as one, on its page and on
// the index: its bar and row hold what it has so far. Every link is relative,
// so the folder can be copied to any web server as it is.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text_output.h"
#include "traffic_view.h"

namespace traffic::stat {

// "1996-05.html".
std::string MonthPageName(MonthNumber month);

struct MonthLinks {
  std::optional<MonthNumber> before;  // the pages next to the month's
  std::optional<MonthNumber> after;
};

// One month: its days, areas, types and kinds, its comparison; nothing of
// the rest of the log, so that the page changes only when its month does.
void WriteMonthPage(TextOutput& out, const TrafficView& month, const MonthLinks& links, std::string_view version);

struct IndexMonth {
  MonthNumber month;
  Figures figures;                        // as counted so far
  std::optional<MonthEstimate> estimate;  // the month in progress: its whole month's
};

struct SiteIndex {
  TrafficView whole;               // the whole log: its path, span and total
  std::vector<IndexMonth> months;  // every month with a page, in order
};

void WriteSiteIndex(TextOutput& out, const SiteIndex& index, std::string_view version);

}  // namespace traffic::stat
