/*
 * Converts leading spaces, an optional sign, an optional $ for hexadecimal and then digits up to
 * the text's end; "-$1F" gives -31.
 */
#include "whole_number.h"

namespace traffic {
namespace {

int DigitValue(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (!hex) return -1;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The position counts from 1, since 0 means success.
WholeNumber Failed(std::size_t index) { return WholeNumber{0, index + 1}; }

}  // namespace

WholeNumber ConvertWholeNumber(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;

  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  bool hex = false;
  if (i < n && text[i] == '$') {
    hex = true;
    ++i;
  }
  // No digits follow: "-" fails at 2, one past its end.
  if (i == n) return Failed(i);

  // The magnitude may reach 2^31 only for a negative value.
  const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
  const std::int64_t base = hex ? 16 : 10;
  std::int64_t magnitude = 0;
  for (; i < n; ++i) {
    int digit = DigitValue(text[i], hex);
    if (digit < 0) return Failed(i);
    magnitude = magnitude * base + digit;
    // Tested after each digit, so the 64-bit magnitude cannot overflow; 2147483648 without a minus
    // fails at position 10.
    if (magnitude > limit) return Failed(i);
  }
  return WholeNumber{static_cast<std::int32_t>(negative ? -magnitude : magnitude), 0};
}

}  // namespace traffic
