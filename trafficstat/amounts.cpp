#include "amounts.h"

#include <cstdio>

namespace traffic::stat {

std::string CountOf(std::int64_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

std::string ReadableBytes(std::int64_t bytes) {
  // Sizes are signed in the log, so a sum may be below 0.
  const std::uint64_t magnitude =
      bytes < 0 ? static_cast<std::uint64_t>(-(bytes + 1)) + 1 : static_cast<std::uint64_t>(bytes);
  const std::string sign = bytes < 0 ? "-" : "";
  if (magnitude < 1000) return sign + CountOf(static_cast<std::int64_t>(magnitude), "byte", "bytes");
  constexpr const char* kUnits[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
  double value = static_cast<double>(magnitude) / 1000;
  std::size_t unit = 0;
  // Three significant digits: 9.995 shows as 10.0 and 999.5 as 1.00 of the
  // next unit.
  while (value >= 999.5 && unit + 1 < std::size(kUnits)) {
    value /= 1000;
    ++unit;
  }
  const char* format = value < 9.995 ? "%.2f %s" : value < 99.95 ? "%.1f %s" : "%.0f %s";
  char text[32];
  std::snprintf(text, sizeof text, format, value, kUnits[unit]);
  return sign + text;
}

}  // namespace traffic::stat
