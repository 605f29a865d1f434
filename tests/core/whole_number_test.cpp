/*
 * Runs ConvertWholeNumber over a table of texts and checks both the number and the failure
 * position it reports. The cases cover signs, leading blanks and zeros, $ for hexadecimal and the
 * limits of a signed 32-bit value.
 */
#include "whole_number.h"

#include <gtest/gtest.h>

namespace traffic {
namespace {

// failurePosition counts characters from 1, with 0 for success. A text that ends too soon fails
// one past its length, as "-$" does at 3; 2147483648 fails at 10, the digit that passes the limit.
struct ConversionCase {
  const char* text;
  std::int32_t value;
  std::size_t failurePosition;
};

TEST(WholeNumberConversion, FollowsTheBoardsRules) {
  const ConversionCase cases[] = {
      {"0", 0, 0},
      {"960502", 960502, 0},
      {"   5", 5, 0},
      {"+5", 5, 0},
      {"-42", -42, 0},
      {"$1F", 31, 0},
      {"$ff", 255, 0},
      {"-$10", -16, 0},
      {"+96", 96, 0},
      {"000096", 96, 0},
      {"2147483647", 2147483647, 0},
      {"-2147483648", -2147483647 - 1, 0},
      {"$7FFFFFFF", 2147483647, 0},
      {"-$80000000", -2147483647 - 1, 0},
      // Failures: value 0 and the position of the first character that does not fit.
      {"", 0, 1},
      {"   ", 0, 4},
      {"+", 0, 2},
      {"-", 0, 2},
      {"$", 0, 2},
      {"-$", 0, 3},
      {"12a", 0, 3},
      {"9605ab", 0, 5},
      {"96-05", 0, 3},
      {"5 ", 0, 2},
      {" 5 x", 0, 3},
      {"may", 0, 1},
      {"$G", 0, 2},
      {"1$", 0, 2},
      {"++1", 0, 2},
      {"\t5", 0, 1},
      {"2147483648", 0, 10},
      {"-2147483649", 0, 11},
      {"99999999999", 0, 10},
      {"$80000000", 0, 9},
      {"$FFFFFFFF", 0, 9},
  };
  for (const auto& c : cases) {
    WholeNumber result = ConvertWholeNumber(c.text);
    EXPECT_EQ(result.value, c.value) << '"' << c.text << '"';
    EXPECT_EQ(result.failurePosition, c.failurePosition) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace traffic
