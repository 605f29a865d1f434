// The size of a common record read the quick way, for the tally's hot loop.
#pragma once

#include <cstdint>
#include <string_view>

#include "traffic_fields.h"

namespace traffic {

// The size of a record of 15 to 22 characters, when its size text is all
// digits, as QuickSize gives it: the last eight bytes of the line end with
// the size text, and a table holds which of them it takes, so that no shift
// by the line's length is needed.
inline bool RecordSize(std::string_view line, std::int32_t& size) {
  // Of the last eight bytes, the ones of the size text: the last
  // line.size() - 14 of them.
  static constexpr std::uint64_t kSizeBytes[] = {
      0xFF00000000000000ULL, 0xFFFF000000000000ULL, 0xFFFFFF0000000000ULL, 0xFFFFFFFF00000000ULL,
      0xFFFFFFFFFF000000ULL, 0xFFFFFFFFFFFF0000ULL, 0xFFFFFFFFFFFFFF00ULL, 0xFFFFFFFFFFFFFFFFULL,
  };
  // Digit characters become their values, 0 to 9, and the bytes before the
  // size text become 0, leading zeros.
  const std::uint64_t word = (LoadWord(line.data() + line.size() - sizeof(std::uint64_t)) ^ 0x3030303030303030ULL) &
                             kSizeBytes[line.size() - (kSizeColumn + 1)];
  // A byte of 10 or more was no digit.
  if (((word | (word + 0x7676767676767676ULL)) & 0x8080808080808080ULL) != 0) return false;
  size = EightDigitsValue(word);
  return true;
}

}  // namespace traffic
