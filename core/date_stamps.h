// Today's date as the six-digit date stamp yymmdd, and the date and time of a
// run as the date-time stamp "dd/mm yyyy hh:mm:ss", made from a clock that
// the program is given (the system's local clock, or a fixed one in tests).
#pragma once

#include "fixed_text.h"

namespace traffic {

struct CalendarDate {
  int year = 0;  // four digits
  int month = 0;
  int day = 0;
};

struct TimeOfDay {
  int hour = 0;
  int minute = 0;
  int second = 0;
};

class Clock {
 public:
  virtual CalendarDate ReadDate() = 0;
  virtual TimeOfDay ReadTime() = 0;

 protected:
  // Clocks are never destroyed through this class.
  ~Clock() = default;
};

// The local date and time of the machine, as the host system keeps them:
// local_clock.cpp on POSIX and Windows, platform/dos/system_clock.cpp on DOS.
class SystemClock final : public Clock {
 public:
  CalendarDate ReadDate() override;
  TimeOfDay ReadTime() override;
};

using DateStamp = FixedText<6>;
using DateTimeStamp = FixedText<19>;

struct DateAndTimeStamps {
  DateStamp dateStamp;
  DateTimeStamp dateTimeStamp;
};

DateStamp MakeDateStamp(Clock& clock);

// Reads the date once and then the time once; the date stamp and the date
// part of the date-time stamp always come from the same reading.
DateAndTimeStamps MakeDateTimeStamp(Clock& clock);

}  // namespace traffic
