// The machine's local calendar time through the C library, where the host
// system keeps its clock there (POSIX and Windows): local_clock.cpp reads
// the date and the time from it, and each of these systems converts a time
// to its local calendar time by its own C library call
// (platform/<system>/local_time.cpp).
#pragma once

#include <ctime>

namespace traffic {

// The local calendar time of the moment `now`.
std::tm LocalTimeOf(std::time_t now);

}  // namespace traffic
