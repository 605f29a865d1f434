// The whole-number conversion that every program uses on texts from the
// command line, the traffic log and the request file.
#pragma once

#include <cstdint>
#include <string_view>

namespace traffic {

struct WholeNumber {
  std::int32_t value = 0;
  // 0 when the conversion succeeded; otherwise the position, counted from 1,
  // of the first character that does not fit (one past the end when the text
  // ends too early).
  std::size_t failurePosition = 0;

  [[nodiscard]] bool Converted() const { return failurePosition == 0; }
};

// Leading spaces, an optional sign, then decimal digits or "$" and hex
// digits; the whole text must be used and the value must fit 32 signed bits.
// A failed conversion has the value 0.
WholeNumber ConvertWholeNumber(std::string_view text);

}  // namespace traffic
