// The dates that stand under a chart of days: at steps a reader knows (a
// day, two days, weeks from Monday, months, years), the finest whose labels
// all fit beside each other.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "calendar.h"

namespace traffic::stat {

struct AxisDate {
  DayNumber day;
  std::string label;  // "3 Jan", "Jan 2000" or "2000", by the step
};

// The days from `first` to `last` that get a label, when at most
// `labelRoom` characters fit along the axis (each label counted with two
// characters of room beside it).
std::vector<AxisDate> AxisDates(DayNumber first, DayNumber last, std::size_t labelRoom);

}  // namespace traffic::stat
