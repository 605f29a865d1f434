// Local calendar time on POSIX: localtime_r, which keeps no shared state.
#include "local_time.h"

namespace traffic {

std::tm LocalTimeOf(std::time_t now) {
  std::tm local{};
  ::localtime_r(&now, &local);
  return local;
}

}  // namespace traffic
