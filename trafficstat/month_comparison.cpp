/*
 * Works out, in integer arithmetic, how a month's traffic compares with earlier months and what
 * the month in progress may reach. ChosenMonth decides whether a selection is a single month.
 * AskEarlierMonths must then prepare the selection before the tally is made, because
 * CompareWithEarlierMonths reads the tally's earlier figures by the same two positions.
 */
#include "month_comparison.h"

namespace traffic::stat {

std::optional<MonthEstimate> EstimateOf(MonthNumber month, const Figures& soFar, const CalendarDate& today) {
  const auto day = DayOf(today);
  if (!day || MonthOf(*day) != month) return std::nullopt;
  MonthEstimate estimate{{}, today.day, DaysIn(month)};
  __extension__ using Wide = __int128;
  // Multiplying first keeps the fraction until the end: 7 messages in 10 of 31 days give 217 / 10
  // = 21. The wide product leaves room for large byte sums.
  estimate.figures.count =
      static_cast<std::int64_t>(static_cast<Wide>(soFar.count) * estimate.days / estimate.daysGone);
  estimate.figures.bytes =
      static_cast<std::int64_t>(static_cast<Wide>(soFar.bytes) * estimate.days / estimate.daysGone);
  return estimate;
}

std::optional<std::int64_t> ChangeTenths(std::int64_t now, std::int64_t before) {
  if (before == 0) return std::nullopt;
  // Wide enough for a change of any two sums times 2000.
  __extension__ using Wide = __int128;
  const Wide change = static_cast<Wide>(now) - before;
  const Wide magnitude = change < 0 ? -change : change;
  const Wide base = before < 0 ? -static_cast<Wide>(before) : static_cast<Wide>(before);
  // Twice the tenths, plus one, halved, rounds without fractions: from 3 to 5 is 4000 / 3 = 1333,
  // then 1334 / 2 = 667, or 66.7%.
  const Wide tenths = (magnitude * 2000 / base + 1) / 2;
  const bool negative = (change < 0) != (before < 0);
  return static_cast<std::int64_t>(negative ? -tenths : tenths);
}

std::string SignedNumber(std::int64_t value) {
  std::string text = std::to_string(value);
  if (value > 0) text.insert(text.begin(), '+');
  return text;
}

std::string PercentText(std::int64_t tenths) {
  const std::int64_t magnitude = tenths < 0 ? -tenths : tenths;
  // The sign is chosen apart from the digits, since -5 / 10 is 0 and would lose it: -5 gives
  // "-0.5%".
  std::string text = tenths > 0 ? "+" : tenths < 0 ? "-" : "";
  return text + std::to_string(magnitude / 10) + "." + std::to_string(magnitude % 10) + "%";
}

std::string ChangeText(std::int64_t now, std::int64_t before, std::string_view one, std::string_view many) {
  const std::int64_t change = now - before;
  std::string text = SignedNumber(change) + " " + std::string(change == 1 || change == -1 ? one : many);
  if (const auto tenths = ChangeTenths(now, before)) text += " (" + PercentText(*tenths) + ")";
  return text;
}

std::optional<MonthNumber> ChosenMonth(const Selection& selection, const CalendarDate& today) {
  switch (selection.kind) {
    case Selection::Kind::kWholeLog:
      return std::nullopt;
    case Selection::Kind::kPeriod:
      return MonthOfText(selection.period);
    case Selection::Kind::kDays:
      break;
  }
  const MonthNumber month = MonthOf(selection.from);
  if (FirstDayOf(month) != selection.from || MonthOf(selection.to) != month) return std::nullopt;
  const auto day = DayOf(today);
  // With no calendar day for today, only a complete month counts; otherwise the 1st to the 12th
  // also does when today is the 12th.
  if (selection.to == selection.from + DaysIn(month) - 1 || (day && selection.to == *day)) return month;
  return std::nullopt;
}

void AskEarlierMonths(MonthNumber month, Selection& selection) {
  selection.earlier[0] = month - 1;
  selection.earlier[1] = month - 12;
}

MonthComparison CompareWithEarlierMonths(MonthNumber month, const TrafficTally& tally, const CalendarDate& today) {
  return CompareMonth(month, tally.total, today, [&](MonthNumber m) {
    return m == month - 1 ? tally.earlier[0] : m == month - 12 ? tally.earlier[1] : Figures{};
  });
}

}  // namespace traffic::stat
