// The machine's local clock where the C library keeps it (POSIX and
// Windows): each reading converts the present moment to local calendar time.
#include <ctime>

#include "date_stamps.h"
#include "local_time.h"

namespace traffic {

CalendarDate SystemClock::ReadDate() {
  std::tm local = LocalTimeOf(std::time(nullptr));
  return CalendarDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

TimeOfDay SystemClock::ReadTime() {
  std::tm local = LocalTimeOf(std::time(nullptr));
  return TimeOfDay{local.tm_hour, local.tm_min, local.tm_sec};
}

}  // namespace traffic
