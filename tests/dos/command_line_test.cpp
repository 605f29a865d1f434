// Splitting a DOS command tail into parameters.
#include "command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace traffic::dos {
namespace {

std::vector<std::string> Split(const std::string& tail) {
  char text[kTailCapacity + 1];
  char* parameters[kMostParameters];
  std::size_t count = SplitCommandTail(tail.data(), tail.size(), text, parameters);
  return {parameters, parameters + count};
}

TEST(DosCommandLine, SplitsAtBlanksAndTabsAndStopsAtTheCr) {
  struct Case {
    std::string tail;
    std::vector<std::string> parameters;
  };
  const Case cases[] = {
      {"", {}},
      {"\r", {}},
      {"   \t ", {}},
      // DOS keeps the blank after the program's name.
      {" MSG.TXT B N0SYS ALL 0\r", {"MSG.TXT", "B", "N0SYS", "ALL", "0"}},
      {" a\t\tb  c \r", {"a", "b", "c"}},
      // Nothing quotes: a quote is a character like any other.
      {" \"a b\" 'c'\r", {"\"a", "b\"", "'c'"}},
      // What follows the CR is not part of the tail.
      {" one\rtwo", {"one"}},
      {" x,y;z", {"x,y;z"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Split(c.tail), c.parameters) << c.tail;
}

TEST(DosCommandLine, AFullTailOfOneLetterParameters) {
  std::string tail;
  while (tail.size() + 2 <= kTailCapacity) tail += " x";
  std::vector<std::string> got = Split(tail);
  EXPECT_EQ(got.size(), tail.size() / 2);
  for (const std::string& p : got) EXPECT_EQ(p, "x");
  // Past the 127 characters a tail can hold, nothing is read.
  EXPECT_EQ(Split(std::string(kTailCapacity, 'y') + " z").size(), 1u);
  EXPECT_EQ(Split(std::string(kTailCapacity, 'y') + " z")[0].size(), kTailCapacity);
}

}  // namespace
}  // namespace traffic::dos
