// The local date and time on DOS: int 21h AH=2Ah and AH=2Ch. The date
// stamps read the date first, then the time.
#include "date_stamps.h"
#include "dos_calls.h"

namespace traffic {

CalendarDate SystemClock::ReadDate() {
  dos::Registers r;
  r.ax = dos::ServiceWord(0x2A);
  dos::Call(r);
  // CX the year, DH the month, DL the day.
  return CalendarDate{r.cx, r.dx >> 8, r.dx & 0xFF};
}

TimeOfDay SystemClock::ReadTime() {
  dos::Registers r;
  r.ax = dos::ServiceWord(0x2C);
  dos::Call(r);
  // CH the hour, CL the minute, DH the second (DL the hundredths, unused).
  return TimeOfDay{r.cx >> 8, r.cx & 0xFF, r.dx >> 8};
}

}  // namespace traffic
