// Local calendar time on Windows: the C runtime's localtime_s.
#include "local_time.h"

namespace traffic {

std::tm LocalTimeOf(std::time_t now) {
  std::tm local{};
  ::localtime_s(&local, &now);
  return local;
}

}  // namespace traffic
