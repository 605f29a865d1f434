#include "date_stamps.h"

#include <ctime>

namespace traffic {
namespace {

template <std::size_t N>
void AppendDecimal(FixedText<N>& text, int value) {
  char digits[12];
  int n = 0;
  unsigned v = value < 0 ? 0U - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  if (value < 0) text.Append('-');
  while (n > 0) text.Append(digits[--n]);
}

// Decimal, with a "0" in front of a number below 10.
template <std::size_t N>
void AppendTwoDigits(FixedText<N>& text, int value) {
  if (value >= 0 && value < 10) text.Append('0');
  AppendDecimal(text, value);
}

FixedText<12> YearInFull(int year) {
  FixedText<12> text;
  AppendDecimal(text, year);
  return text;
}

DateStamp DateStampOf(const CalendarDate& date) {
  // The year written in decimal with its first two characters dropped.
  FixedText<12> year = YearInFull(date.year);
  DateStamp stamp(year.View().substr(year.Length() < 2 ? year.Length() : 2));
  AppendTwoDigits(stamp, date.month);
  AppendTwoDigits(stamp, date.day);
  return stamp;
}

std::tm LocalNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  ::localtime_s(&local, &now);
#else
  ::localtime_r(&now, &local);
#endif
  return local;
}

}  // namespace

CalendarDate SystemClock::ReadDate() {
  std::tm local = LocalNow();
  return CalendarDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

TimeOfDay SystemClock::ReadTime() {
  std::tm local = LocalNow();
  return TimeOfDay{local.tm_hour, local.tm_min, local.tm_sec};
}

DateStamp MakeDateStamp(Clock& clock) { return DateStampOf(clock.ReadDate()); }

DateAndTimeStamps MakeDateTimeStamp(Clock& clock) {
  CalendarDate date = clock.ReadDate();
  DateAndTimeStamps stamps;
  stamps.dateStamp = DateStampOf(date);

  DateTimeStamp& text = stamps.dateTimeStamp;
  AppendTwoDigits(text, date.day);
  text.Append('/');
  AppendTwoDigits(text, date.month);
  text.Append(' ');
  text.Append(YearInFull(date.year).View());

  TimeOfDay time = clock.ReadTime();
  text.Append(' ');
  AppendTwoDigits(text, time.hour);
  text.Append(':');
  AppendTwoDigits(text, time.minute);
  text.Append(':');
  AppendTwoDigits(text, time.second);
  return stamps;
}

}  // namespace traffic
