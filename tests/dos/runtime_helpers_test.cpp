// The DOS programs' run-time helpers, run here on the build machine against
// what its own C library and 64-bit instructions give.
#include "runtime_helpers.h"

#include "byte_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace traffic::dos {
namespace {

// Operands for the division and bit count tests: fixed values at the edges of 16, 32 and 64 bits
// and around the sign bit, then 200 random ones. Zero is among them, so a caller that divides or
// counts end zeros has to skip it.
std::vector<std::uint64_t> EdgeValues() {
  std::vector<std::uint64_t> values = {0,
                                       1,
                                       2,
                                       3,
                                       7,
                                       9,
                                       10,
                                       99,
                                       100,
                                       255,
                                       65535,
                                       65536,
                                       0x7FFFFFFF,
                                       0x80000000,
                                       0xFFFFFFFF,
                                       0x100000000,
                                       0x100000001,
                                       0x7FFFFFFFFFFFFFFF,
                                       0x8000000000000000,
                                       0x8000000000000001,
                                       0xFFFFFFFFFFFFFFFE,
                                       0xFFFFFFFFFFFFFFFF,
                                       10000000000000000000ULL};
  // The fixed seed gives the same values in each run, so a failure can be repeated.
  std::mt19937_64 random(19);
  for (int i = 0; i < 200; ++i) {
    std::uint64_t v = random();
    // A shift of 0 to 63 varies the length of the numbers. Unshifted draws would nearly all be
    // close to 64 bits long, and small divisors would hardly occur.
    values.push_back(v >> (random() % 64));
  }
  return values;
}

TEST(DosRuntime, UnsignedDivisionAgreesWithTheMachine) {
  const std::vector<std::uint64_t> values = EdgeValues();
  for (std::uint64_t n : values) {
    for (std::uint64_t d : values) {
      if (d == 0) continue;
      const UnsignedDivision got = DivideUnsigned(n, d);
      // ASSERT ends the test at the first wrong pair; with 223 values crossed with each other,
      // EXPECT could print tens of thousands of failures.
      ASSERT_EQ(got.quotient, n / d) << n << " / " << d;
      ASSERT_EQ(got.remainder, n % d) << n << " % " << d;
    }
  }
}

TEST(DosRuntime, SignedDivisionRoundsTowardZero) {
  const std::vector<std::uint64_t> values = EdgeValues();
  for (std::uint64_t a : values) {
    for (std::uint64_t b : values) {
      // The same bit patterns read as signed: 0xFFFFFFFFFFFFFFFE becomes -2, and -2 / 3 must give
      // quotient 0 and remainder -2, not -1 and 1.
      const auto n = static_cast<std::int64_t>(a);
      const auto d = static_cast<std::int64_t>(b);
      // The one quotient that does not fit is never asked for.
      if (d == 0 || (n == INT64_MIN && d == -1)) continue;
      const SignedDivision got = DivideSigned(n, d);
      ASSERT_EQ(got.quotient, n / d) << n << " / " << d;
      ASSERT_EQ(got.remainder, n % d) << n << " % " << d;
    }
  }
}

TEST(DosRuntime, BitCountsAgreeWithTheMachine) {
  for (std::uint64_t v : EdgeValues()) {
    EXPECT_EQ(OneBits(v), __builtin_popcountll(v)) << v;
    // The compiler's ctz and clz builtins are undefined for zero, so only the count of ones is
    // compared there.
    if (v == 0) continue;
    EXPECT_EQ(TrailingZeros(v), __builtin_ctzll(v)) << v;
    EXPECT_EQ(LeadingZeros(v), __builtin_clzll(v)) << v;
  }
  // One set bit at each place: for bit 5 there are 5 zeros below it and 58 above.
  for (int bit = 0; bit < 64; ++bit) {
    EXPECT_EQ(TrailingZeros(std::uint64_t{1} << bit), bit);
    EXPECT_EQ(LeadingZeros(std::uint64_t{1} << bit), 63 - bit);
  }
}

TEST(DosRuntime, ByteFunctionsAgreeWithTheCLibrary) {
  char from[64];
  // 37 is odd, so the 64 bytes all differ and a byte copied to the wrong place shows.
  for (int i = 0; i < 64; ++i) from[i] = static_cast<char>(i * 37 + 5);
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{63}}) {
    char a[64] = {};
    char b[64] = {};
    EXPECT_EQ(CopyBytes(a, from, n), a);
    std::memcpy(b, from, n);
    // All 64 bytes are compared, not just n, so a write past the end shows against the zeros
    // there.
    EXPECT_EQ(std::memcmp(a, b, 64), 0);
    // 0x1A1 does not fit a byte; as with memset, only its low byte 0xA1 may be stored.
    EXPECT_EQ(FillBytes(a, 0x1A1, n), a);
    std::memset(b, 0x1A1, n);
    EXPECT_EQ(std::memcmp(a, b, 64), 0);
  }
  // Moves between overlapping areas, both ways.
  for (int shift : {-5, -1, 1, 5}) {
    char a[64];
    char b[64];
    std::memcpy(a, from, 64);
    std::memcpy(b, from, 64);
    // With shift 5, bytes 10 to 49 go to 15 to 54, and a copy from the front would overwrite bytes
    // 15 to 49 before reading them. With shift -5 a copy from the back would do the same harm.
    EXPECT_EQ(MoveBytes(a + 10 + shift, a + 10, 40), a + 10 + shift);
    std::memmove(b + 10 + shift, b + 10, 40);
    EXPECT_EQ(std::memcmp(a, b, 64), 0) << shift;
  }
  const char text[] = "SP STAT\r\n\x1A\xFF";
  for (int c : {int{'S'}, int{'\r'}, 0x1A, 0xFF, -1, int{'x'}, 0}) {
    // The value sought is cut to an unsigned byte, so -1 finds the same place as 0xFF. The length
    // leaves out the closing NUL, so seeking 0 must give null.
    EXPECT_EQ(FindByte(text, c, sizeof text - 1), std::memchr(text, c, sizeof text - 1)) << c;
  }
  EXPECT_EQ(FindByte(text, 'S', 0), nullptr);
  // The pair with 0xFF and 0x01 tells unsigned from signed comparison: as signed chars 0xFF would
  // be -1 and sort first.
  const char* pairs[][2] = {{"abc", "abc"}, {"abc", "abd"}, {"abd", "abc"}, {"a\xFF", "a\x01"}, {"", ""}};
  for (auto& pair : pairs) {
    const std::size_t n = std::strlen(pair[0]);
    const int want = std::memcmp(pair[0], pair[1], n);
    const int got = CompareBytes(pair[0], pair[1], n);
    // Only the sign is compared, since memcmp promises no particular size for its result.
    EXPECT_EQ(got < 0, want < 0) << pair[0];
    EXPECT_EQ(got > 0, want > 0) << pair[0];
    EXPECT_EQ(TextLength(pair[0]), n);
  }
}

// The string-instruction searches the DOS reader finds line ends and Ctrl-Z
// with, against plain loops: at every place and length of a block, a CR or
// Ctrl-Z first, last, alone or many in a row, and none.
TEST(DosRuntime, StringInstructionSearchesAgreeWithPlainLoops) {
  std::mt19937 random(26);
  for (int round = 0; round < 400; ++round) {
    char block[64 + 8];
    const int density = round % 4;  // none, few, many, all CRs
    for (char& c : block) {
      // Of the eight draws, 0 is a CR at density 1 and 0 to 4 are at density 2. A 7 becomes Ctrl-Z
      // except at density 3.
      const auto draw = static_cast<int>(random() % 8);
      c = density == 3 || (density == 1 && draw == 0) || (density == 2 && draw < 5) ? '\r'
          : draw == 7                                                               ? char{26}
                                                                                    : static_cast<char>('0' + draw);
    }
    if (round % 7 == 1) block[0] = '\r';
    if (round % 7 == 2) block[63] = '\r';
    // Bit i stands for byte i, so CRs at bytes 0 and 63 alone give 0x8000000000000001.
    std::uint64_t expected = 0;
    for (int i = 0; i < 64; ++i) expected |= std::uint64_t{block[i] == '\r'} << i;
    EXPECT_EQ(CrMaskScan(block), expected) << "round " << round;
    // Lengths run from 0 to 72; a match at or past n must not be reported.
    for (std::size_t n = 0; n <= sizeof block; ++n) {
      EXPECT_EQ(static_cast<const void*>(ScanForByte(block, n, '\r')), FindByte(block, '\r', n))
          << "round " << round << ", " << n << " bytes";
      EXPECT_EQ(static_cast<const void*>(ScanForByte(block, n, 26)), FindByte(block, 26, n))
          << "round " << round << ", " << n << " bytes";
    }
  }
}

}  // namespace
}  // namespace traffic::dos
