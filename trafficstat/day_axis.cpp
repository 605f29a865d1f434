/*
 * Chooses the dates to label along an axis by trying steps from one day up to fifty years and
 * taking the first whose labels fit. For each step AxisDates walks the range, IsTick picks the
 * days and LabelOf words them, while the room they use is added up. No state outlives a call.
 */
#include "day_axis.h"

namespace traffic::stat {
namespace {

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

enum class Unit { kDay, kWeek, kMonth, kYear };

struct Step {
  Unit unit;
  int count;
};

// Must run from fine to coarse, since the first step that fits wins.
constexpr Step kSteps[] = {{Unit::kDay, 1},   {Unit::kDay, 2},   {Unit::kWeek, 1},  {Unit::kWeek, 2}, {Unit::kMonth, 1},
                           {Unit::kMonth, 2}, {Unit::kMonth, 3}, {Unit::kMonth, 6}, {Unit::kYear, 1}, {Unit::kYear, 2},
                           {Unit::kYear, 5},  {Unit::kYear, 10}, {Unit::kYear, 20}, {Unit::kYear, 50}};

// Day 0, 1 January 1980, was a Tuesday.
bool IsMonday(DayNumber day) { return (day + 1) % 7 == 0; }

bool IsTick(DayNumber day, DayNumber first, const Step& step) {
  const CalendarDate date = DateOf(day);
  switch (step.unit) {
    case Unit::kDay:
      // Counted from the start of the range, so the first day is marked; the other units follow
      // the calendar wherever the range starts.
      return (day - first) % step.count == 0;
    case Unit::kWeek:
      // Every Monday, or every other one counted from 7 January 1980.
      return IsMonday(day) && ((day + 1) / 7) % step.count == 0;
    case Unit::kMonth:
      // A step of 3 marks January, April, July and October: for April, (4 - 1) % 3 is 0.
      return date.day == 1 && (date.month - 1) % step.count == 0;
    case Unit::kYear:
      return date.day == 1 && date.month == 1 && date.year % step.count == 0;
  }
  return false;
}

std::string LabelOf(DayNumber day, Unit unit) {
  const CalendarDate date = DateOf(day);
  switch (unit) {
    case Unit::kDay:
    case Unit::kWeek:
      return std::to_string(date.day) + " " + kMonths[date.month - 1];
    case Unit::kMonth:
      return std::string(kMonths[date.month - 1]) + " " + std::to_string(date.year);
    case Unit::kYear:
      break;
  }
  return std::to_string(date.year);
}

}  // namespace

std::vector<AxisDate> AxisDates(DayNumber first, DayNumber last, std::size_t labelRoom) {
  std::vector<AxisDate> dates;
  for (const Step& step : kSteps) {
    dates.clear();
    std::size_t room = 0;
    // Stops once the labels overflow; the list is then incomplete, and the same test on the room
    // rejects it below.
    for (DayNumber day = first; day <= last && room <= labelRoom; ++day) {
      if (!IsTick(day, first, step)) continue;
      dates.push_back(AxisDate{day, LabelOf(day, step.unit)});
      // "3 Jan" takes 5 + 2 = 7, so a room of 44 holds six such labels.
      room += dates.back().label.size() + 2;
    }
    if (room <= labelRoom && !dates.empty()) return dates;
  }
  // A range that no step marks (a few days inside one week, with no room
  // for a label each): its first day.
  dates.assign(1, AxisDate{first, LabelOf(first, Unit::kDay)});
  return dates;
}

}  // namespace traffic::stat
