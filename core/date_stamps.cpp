/*
 * Turns a Clock's readings into fixed-length texts: both public functions get the date stamp from
 * DateStampOf, and AppendTwoDigits keeps months, days and times two characters wide.
 */
#include "date_stamps.h"

#include "text_output.h"

namespace traffic {
namespace {

// Decimal, with a "0" in front of a number below 10.
template <std::size_t N>
void AppendTwoDigits(FixedText<N>& text, int value) {
  if (value >= 0 && value < 10) text.Append('0');
  text.Append(DecimalText(value).View());
}

DateStamp DateStampOf(const CalendarDate& date) {
  // The year written in decimal with its first two characters dropped.
  DecimalText year(date.year);
  // 2024 leaves "24"; a year of one digit leaves nothing.
  DateStamp stamp(Slice(year.View(), year.View().size() < 2 ? year.View().size() : 2));
  AppendTwoDigits(stamp, date.month);
  AppendTwoDigits(stamp, date.day);
  return stamp;
}

}  // namespace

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
  // The year stands whole here: with four digits the text comes to 5+1+4+1+8 = 19 characters,
  // exactly its capacity, and Append drops whatever goes beyond.
  text.Append(DecimalText(date.year).View());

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
