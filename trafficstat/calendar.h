// Calendar days of the traffic log's date stamps. A stamp yymmdd carries no
// century: two-digit years 80 to 99 are 1980 to 1999 and 00 to 79 are 2000 to
// 2079, so every stamp names one day of those hundred years, and a range of
// days may cross from 1999 into 2000.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "date_stamps.h"

namespace traffic::stat {

// Days counted from 1 January 1980 (day 0) to 31 December 2079.
using DayNumber = int;
inline constexpr DayNumber kDayCount = 36525;

// The four-digit year of a two-digit one.
int YearOfTwoDigits(int twoDigits);

// The day a date names; none outside the hundred years or for no such date
// (30 February).
std::optional<DayNumber> DayOf(const CalendarDate& date);
CalendarDate DateOf(DayNumber day);

// Months counted from January 1980 (month 0) to December 2079.
using MonthNumber = int;
inline constexpr MonthNumber kMonthCount = 1200;
MonthNumber MonthOf(DayNumber day);
DayNumber FirstDayOf(MonthNumber month);
int DaysIn(MonthNumber month);
// The month of a four-digit text yymm; none for anything else.
std::optional<MonthNumber> MonthOfText(std::string_view yymm);
// "9605" and "May 1996" of a month.
std::string MonthStamp(MonthNumber month);
std::string MonthName(MonthNumber month);

// The day of a six-digit stamp yymmdd; none when the text is anything else.
std::optional<DayNumber> DayOfStamp(std::string_view stamp);
// The stamp yymmdd of a day.
std::string StampOf(DayNumber day);

// A date given as yymmdd, or yymm or yy for its first or last day.
enum class RangeEnd { kFirst, kLast };
std::optional<DayNumber> DayOfDateArgument(std::string_view text, RangeEnd end);

}  // namespace traffic::stat
