// What a DOS program needs of a C run-time beside DOS itself: the byte
// functions the compiler calls (copies, fills, searches) and the 64-bit
// arithmetic a 386 has no instructions for. Written here as plain functions,
// so the same code is also tested on the build machine; runtime_symbols.cpp
// gives them the names the compiler calls.
#pragma once

#include <cstddef>
#include <cstdint>

namespace traffic::dos {

inline void* CopyBytes(void* to, const void* from, std::size_t n) {
  auto* d = static_cast<unsigned char*>(to);
  const auto* s = static_cast<const unsigned char*>(from);
  for (std::size_t i = 0; i < n; ++i) d[i] = s[i];
  return to;
}

// Copies between areas that may overlap.
inline void* MoveBytes(void* to, const void* from, std::size_t n) {
  auto* d = static_cast<unsigned char*>(to);
  const auto* s = static_cast<const unsigned char*>(from);
  if (d == s || n == 0) return to;
  if (reinterpret_cast<std::uintptr_t>(d) < reinterpret_cast<std::uintptr_t>(s)) {
    for (std::size_t i = 0; i < n; ++i) d[i] = s[i];
  } else {
    for (std::size_t i = n; i > 0; --i) d[i - 1] = s[i - 1];
  }
  return to;
}

inline void* FillBytes(void* to, int value, std::size_t n) {
  auto* d = static_cast<unsigned char*>(to);
  const auto byte = static_cast<unsigned char>(value);
  for (std::size_t i = 0; i < n; ++i) d[i] = byte;
  return to;
}

inline const void* FindByte(const void* in, int value, std::size_t n) {
  const auto* s = static_cast<const unsigned char*>(in);
  const auto byte = static_cast<unsigned char>(value);
  for (std::size_t i = 0; i < n; ++i) {
    if (s[i] == byte) return s + i;
  }
  return nullptr;
}

// Compares as unsigned bytes: below 0, 0 or above 0.
inline int CompareBytes(const void* a, const void* b, std::size_t n) {
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  for (std::size_t i = 0; i < n; ++i) {
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  }
  return 0;
}

inline std::size_t TextLength(const char* text) {
  std::size_t n = 0;
  while (text[n] != '\0') ++n;
  return n;
}

struct UnsignedDivision {
  std::uint64_t quotient;
  std::uint64_t remainder;
};

// Long division, one bit at a time, with the 386's own 32-bit division where
// both numbers fit in it. The divisor is never 0 (no caller divides by 0).
inline UnsignedDivision DivideUnsigned(std::uint64_t dividend, std::uint64_t divisor) {
  if ((dividend >> 32) == 0 && (divisor >> 32) == 0) {
    const auto n = static_cast<std::uint32_t>(dividend);
    const auto d = static_cast<std::uint32_t>(divisor);
    return {n / d, n % d};
  }
  std::uint64_t quotient = 0;
  std::uint64_t remainder = 0;
  for (int bit = 63; bit >= 0; --bit) {
    // The remainder is below the divisor; doubled it may pass 64 bits,
    // and is then surely at least the divisor.
    const bool carried = (remainder >> 63) != 0;
    remainder = (remainder << 1) | ((dividend >> bit) & 1);
    if (carried || remainder >= divisor) {
      remainder -= divisor;
      quotient |= std::uint64_t{1} << bit;
    }
  }
  return {quotient, remainder};
}

struct SignedDivision {
  std::int64_t quotient;
  std::int64_t remainder;
};

// Rounds toward zero; the remainder takes the dividend's sign.
inline SignedDivision DivideSigned(std::int64_t dividend, std::int64_t divisor) {
  const bool negativeDividend = dividend < 0;
  const bool negativeDivisor = divisor < 0;
  // The magnitudes as unsigned numbers, which also holds that of the most
  // negative value.
  const std::uint64_t n =
      negativeDividend ? 0 - static_cast<std::uint64_t>(dividend) : static_cast<std::uint64_t>(dividend);
  const std::uint64_t d =
      negativeDivisor ? 0 - static_cast<std::uint64_t>(divisor) : static_cast<std::uint64_t>(divisor);
  const UnsignedDivision u = DivideUnsigned(n, d);
  const std::uint64_t q = negativeDividend != negativeDivisor ? 0 - u.quotient : u.quotient;
  const std::uint64_t r = negativeDividend ? 0 - u.remainder : u.remainder;
  return {static_cast<std::int64_t>(q), static_cast<std::int64_t>(r)};
}

// The number of 0 bits below the lowest 1 bit (the value is not 0).
inline int TrailingZeros(std::uint64_t value) {
  int count = 0;
  if (static_cast<std::uint32_t>(value) == 0) {
    value >>= 32;
    count = 32;
  }
  // The 386's own bit search (bsf) on 32 bits.
  return count + __builtin_ctz(static_cast<std::uint32_t>(value));
}

// The number of 0 bits above the highest 1 bit (the value is not 0).
inline int LeadingZeros(std::uint64_t value) {
  if ((value >> 32) == 0) return 32 + __builtin_clz(static_cast<std::uint32_t>(value));
  return __builtin_clz(static_cast<std::uint32_t>(value >> 32));
}

inline int OneBits(std::uint64_t value) {
  int count = 0;
  for (; value != 0; value &= value - 1) ++count;
  return count;
}

}  // namespace traffic::dos
