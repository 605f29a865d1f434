// Figures in words a person reads: a count with its noun in the singular or
// plural, and a byte figure in decimal units to three significant digits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace traffic::stat {

// "1 day", "4 days", "0 days".
std::string CountOf(std::int64_t count, std::string_view one, std::string_view many);

// Bytes in the decimal unit that leaves one to three digits before the
// point, to three significant digits: "950 bytes", "1 byte", "8.73 kB",
// "30.1 MB", "1.84 GB"; a value that rounds to 1000 of a unit is shown in
// the next ("999.6 kB" is "1.00 MB").
std::string ReadableBytes(std::int64_t bytes);

}  // namespace traffic::stat
