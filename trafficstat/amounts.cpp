#include "amounts.h"

#include <charconv>
#include <iterator>
#include <system_error>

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
  // std::to_chars rounds as printf's "%.2f" (and .1, .0) does, at a
  // fraction of its cost: a site's pages show many sizes.
  const int decimals = value < 9.995 ? 2 : value < 99.95 ? 1 : 0;
  char text[352];  // the longest a double takes in fixed notation with two decimals
  const auto [end, error] = std::to_chars(std::begin(text), std::end(text), value, std::chars_format::fixed, decimals);
  const std::string_view digits(text, error == std::errc() ? static_cast<std::size_t>(end - text) : 0);
  std::string readable = sign;
  readable += digits;
  readable += ' ';
  readable += kUnits[unit];
  return readable;
}

}  // namespace traffic::stat
