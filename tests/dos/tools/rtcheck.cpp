// RTCHECK: the 64-bit arithmetic the compiler leaves to the run-time helpers
// (division, remainder, bit counts), done in real mode on a table of values
// and written out in hexadecimal, one line per pair, for the DOS table to
// hold against the build machine's own arithmetic.
#include <bit>
#include <cstdint>

#include "dos_calls.h"

namespace {

constexpr std::uint64_t kValues[] = {
    0,
    1,
    7,
    10,
    0xFFFFFFFFULL,
    0x100000000ULL,
    0x123456789ABCDEFULL,
    0x7FFFFFFFFFFFFFFFULL,
    0x8000000000000000ULL,
    0xFFFFFFFFFFFFFFFFULL,
    10000000000000000000ULL,
    0xDEADBEEF00000001ULL,
};

struct Line {
  char text[160];
  std::uint16_t length = 0;
  void Hex(std::uint64_t value) {
    for (int shift = 60; shift >= 0; shift -= 4) text[length++] = "0123456789ABCDEF"[(value >> shift) & 0xF];
    text[length++] = ' ';
  }
};

// Kept from being folded at compile time, so the helpers do the work.
std::uint64_t Opaque(std::uint64_t value) {
  asm volatile("" : "+m"(value));
  return value;
}

}  // namespace

int main(int /*argc*/, char** /*argv*/) {
  for (std::uint64_t a : kValues) {
    for (std::uint64_t b : kValues) {
      if (b == 0) continue;
      const std::uint64_t n = Opaque(a);
      const std::uint64_t d = Opaque(b);
      const auto sn = static_cast<std::int64_t>(n);
      const auto sd = static_cast<std::int64_t>(d);
      Line line;
      line.Hex(n / d);
      line.Hex(n % d);
      // The one signed quotient that does not fit is left out.
      const bool fits = !(sn == INT64_MIN && sd == -1);
      line.Hex(fits ? static_cast<std::uint64_t>(sn / sd) : 0);
      line.Hex(fits ? static_cast<std::uint64_t>(sn % sd) : 0);
      line.Hex(static_cast<std::uint64_t>(std::countr_zero(d)));
      line.Hex(static_cast<std::uint64_t>(std::countl_zero(d)));
      line.Hex(static_cast<std::uint64_t>(std::popcount(n)));
      line.text[line.length - 1] = '\r';
      line.text[line.length++] = '\n';
      traffic::dos::Registers r;
      r.ax = traffic::dos::ServiceWord(0x40);
      r.bx = 1;
      r.cx = line.length;
      r.dx = traffic::dos::Offset(line.text);
      traffic::dos::Call(r);
    }
  }
  return 0;
}
