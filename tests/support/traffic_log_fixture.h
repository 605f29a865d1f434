// Traffic logs for tests, written the way the logger
// writes them: the four-line log header, then one record per line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace traffic::testing {

// The log header, ending with its empty line.
std::string TrafficLogHeader();

// One record: date stamp, kind letter, type letter, the area filled to six
// characters, the size; ended by CR LF.
std::string TrafficRecordLine(std::string_view date, char kind, char type, std::string_view area, std::int64_t size);

// A log whose data lines run from 960502 to 960614: 1234 lines on 42 days.
// Its period 9606 holds types P 12 (23456 bytes), B 310 (1234567), A 5
// (1500), T 0; the areas ALL (120, 400000), AMSAT (40, 98000) and the empty
// area (150, 736567), in that order; kinds P 20 (90000), I 3 (3000), E 0 and
// C 1 (2000).
std::string BusyTrafficLog();

// The console report body of BusyTrafficLog for the period 9606.
std::string BusyReportBody();

}  // namespace traffic::testing
