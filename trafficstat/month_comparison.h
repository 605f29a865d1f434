// A month against the month before and the same month a year before, as
// messages and bytes with a sign and a percentage, and for the month in
// progress its estimate for the whole month: what so far, spread over the
// days gone, gives for all its days.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "calendar.h"
#include "date_stamps.h"
#include "traffic_tally.h"

namespace traffic::stat {

struct EarlierMonth {
  MonthNumber month;
  Figures figures;
};

struct MonthEstimate {
  Figures figures;  // the whole month's: so far times days, divided by days gone, remainder dropped
  int daysGone;     // today's day of the month
  int days;         // the month's
};

struct MonthComparison {
  MonthNumber month;
  Figures figures;                          // the month's own, as counted
  std::optional<EarlierMonth> monthBefore;  // none when the log holds no record of it
  std::optional<EarlierMonth> yearBefore;
  std::optional<MonthEstimate> estimate;  // only for the month that holds today
};

// The estimate of the month when today lies in it.
std::optional<MonthEstimate> EstimateOf(MonthNumber month, const Figures& soFar, const CalendarDate& today);

// The comparison of `month` with its figures; `earlier(m)` gives the
// figures of an earlier month (a count of 0: no such month in the log).
template <typename Earlier>
MonthComparison CompareMonth(MonthNumber month, const Figures& figures, const CalendarDate& today, Earlier earlier) {
  MonthComparison comparison{month, figures, {}, {}, {}};
  const auto take = [&](MonthNumber m) -> std::optional<EarlierMonth> {
    if (m < 0) return std::nullopt;
    const Figures f = earlier(m);
    if (f.count <= 0) return std::nullopt;
    return EarlierMonth{m, f};
  };
  comparison.monthBefore = take(month - 1);
  comparison.yearBefore = take(month - 12);
  comparison.estimate = EstimateOf(month, figures, today);
  return comparison;
}

// The change from `before` to `now` in tenths of a percent of `before`,
// rounded half away from zero; none when `before` is 0.
std::optional<std::int64_t> ChangeTenths(std::int64_t now, std::int64_t before);
// "+12", "-3", "0".
std::string SignedNumber(std::int64_t value);
// "+5.0%", "-12.5%", "0.0%", from tenths of a percent.
std::string PercentText(std::int64_t tenths);
// The change in words: "+12 messages (+5.0%)", "-1 message (-25.0%)";
// without a percentage when `before` is 0.
std::string ChangeText(std::int64_t now, std::int64_t before, std::string_view one, std::string_view many);

// The month the chosen records are, when they are one: a period yymm, or
// the days from a month's first to its last, or to today (as --month
// chooses).
std::optional<MonthNumber> ChosenMonth(const Selection& selection, const CalendarDate& today);
// Asks the tally for the month before and the same month a year before.
void AskEarlierMonths(MonthNumber month, Selection& selection);
// The comparison from a tally that summed them: the month's own figures
// as counted.
MonthComparison CompareWithEarlierMonths(MonthNumber month, const TrafficTally& tally, const CalendarDate& today);

}  // namespace traffic::stat
