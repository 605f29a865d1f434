/*
 * Converts between calendar dates, their YYMMDD and YYMM texts, and plain day and month numbers,
 * so that dates can be compared and used as indexes. Day 0 is 1 January 1980 and month 0 is
 * January 1980; the last year is 2079. Texts are parsed to a year, month and day, which DayOf
 * checks and turns into a number through CivilDays; DateOf goes the other way for the stamps.
 * Input that names no real date in the range gives an empty optional.
 */
#include "calendar.h"

namespace traffic::stat {
namespace {

constexpr int kFirstYear = 1980;
constexpr int kLastYear = 2079;

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month indexes the table unchecked, so callers must have made sure that it is 1 to 12.
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Days from 1 March of year 0 on the proleptic Gregorian calendar.
int CivilDays(int year, int month, int day) {
  // January and February count to the year before, which puts a leap day at the very end of its
  // year, where it shifts no other month.
  year -= month <= 2 ? 1 : 0;
  const int era = year / 400;
  const int yearOfEra = year - era * 400;
  // With March as month 0, the division gives the days before each month: 1 May is (153 * 2 + 2) /
  // 5 = 61, the 31 of March and the 30 of April.
  const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  return era * 146097 + yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
}

const int kEpoch = CivilDays(kFirstYear, 1, 1);

// The value of a text of decimal digits; -1 when it holds anything else.
int DigitsValue(std::string_view text) {
  // An empty text gives 0, not -1, so callers check the length first.
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

void AppendTwoDigits(std::string& text, int value) {
  text += static_cast<char>('0' + value / 10);
  text += static_cast<char>('0' + value % 10);
}

}  // namespace

// 80 to 99 are 1980 to 1999 and 00 to 79 are 2000 to 2079, exactly the years DayOf takes.
int YearOfTwoDigits(int twoDigits) { return twoDigits >= 80 ? 1900 + twoDigits : 2000 + twoDigits; }

std::optional<DayNumber> DayOf(const CalendarDate& date) {
  // The month is tested before DaysInMonth uses it as an index.
  if (date.year < kFirstYear || date.year > kLastYear || date.month < 1 || date.month > 12 || date.day < 1 ||
      date.day > DaysInMonth(date.year, date.month)) {
    return std::nullopt;
  }
  return CivilDays(date.year, date.month, date.day) - kEpoch;
}

CalendarDate DateOf(DayNumber day) {
  // CivilDays backwards: the era of 400 years, the year of the era counted
  // from 1 March, then the month and day.
  const int days = day + kEpoch;
  const int era = (days >= 0 ? days : days - 146096) / 146097;
  const int dayOfEra = days - era * 146097;
  // Takes the leap days out before dividing: day 1460, a 29 February, gives 1459 / 365 = 3, still
  // the year it closes.
  const int yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int shiftedMonth = (5 * dayOfYear + 2) / 153;
  CalendarDate date;
  date.day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  date.month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  date.year = yearOfEra + era * 400 + (date.month <= 2 ? 1 : 0);
  return date;
}

std::optional<DayNumber> DayOfStamp(std::string_view stamp) {
  if (stamp.size() != 6) return std::nullopt;
  const int yy = DigitsValue(stamp.substr(0, 2));
  const int mm = DigitsValue(stamp.substr(2, 2));
  const int dd = DigitsValue(stamp.substr(4, 2));
  if (yy < 0 || mm < 0 || dd < 0) return std::nullopt;
  // Digits alone don't make a date: "960230" gets this far and is refused by DayOf.
  return DayOf(CalendarDate{YearOfTwoDigits(yy), mm, dd});
}

std::string StampOf(DayNumber day) {
  const CalendarDate date = DateOf(day);
  std::string stamp;
  AppendTwoDigits(stamp, date.year % 100);
  AppendTwoDigits(stamp, date.month);
  AppendTwoDigits(stamp, date.day);
  return stamp;
}

MonthNumber MonthOf(DayNumber day) {
  const CalendarDate date = DateOf(day);
  // May 1996 is 16 * 12 + 4 = 196.
  return (date.year - kFirstYear) * 12 + date.month - 1;
}

// The optional is dereferenced unchecked, so the month must lie in 1980 to 2079, 0 to 1199.
DayNumber FirstDayOf(MonthNumber month) { return *DayOf(CalendarDate{kFirstYear + month / 12, month % 12 + 1, 1}); }

int DaysIn(MonthNumber month) { return DaysInMonth(kFirstYear + month / 12, month % 12 + 1); }

std::optional<MonthNumber> MonthOfText(std::string_view yymm) {
  if (yymm.size() != 4) return std::nullopt;
  const int yy = DigitsValue(yymm.substr(0, 2));
  const int mm = DigitsValue(yymm.substr(2, 2));
  // A month that isn't digits is -1 and fails the same test as 00.
  if (yy < 0 || mm < 1 || mm > 12) return std::nullopt;
  return (YearOfTwoDigits(yy) - kFirstYear) * 12 + mm - 1;
}

std::string MonthStamp(MonthNumber month) {
  std::string stamp;
  AppendTwoDigits(stamp, (kFirstYear + month / 12) % 100);
  AppendTwoDigits(stamp, month % 12 + 1);
  return stamp;
}

std::string MonthName(MonthNumber month) {
  constexpr const char* kNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                    "July",    "August",   "September", "October", "November", "December"};
  return std::string(kNames[month % 12]) + " " + std::to_string(kFirstYear + month / 12);
}

std::optional<DayNumber> DayOfDateArgument(std::string_view text, RangeEnd end) {
  if (text.size() != 2 && text.size() != 4 && text.size() != 6) return std::nullopt;
  const int yy = DigitsValue(text.substr(0, 2));
  if (yy < 0) return std::nullopt;
  const int year = YearOfTwoDigits(yy);
  if (text.size() == 2) return DayOf(end == RangeEnd::kFirst ? CalendarDate{year, 1, 1} : CalendarDate{year, 12, 31});
  const int month = DigitsValue(text.substr(2, 2));
  if (month < 1 || month > 12) return std::nullopt;
  if (text.size() == 4) {
    // "9602" gives 1 or 29 February 1996, depending on the end asked for.
    return DayOf(CalendarDate{year, month, end == RangeEnd::kFirst ? 1 : DaysInMonth(year, month)});
  }
  const int day = DigitsValue(text.substr(4, 2));
  if (day < 0) return std::nullopt;
  return DayOf(CalendarDate{year, month, day});
}

}  // namespace traffic::stat
