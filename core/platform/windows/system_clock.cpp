// The machine's local clock on Windows, through the C runtime.
#include <ctime>

#include "date_stamps.h"

namespace traffic {
namespace {

std::tm LocalNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_s(&local, &now);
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

}  // namespace traffic
