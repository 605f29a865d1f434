// Byte searches with the 386's own string instruction, repne scasb: a byte
// of the search costs the processor one step of the instruction, where a
// loop in C, or a mask of 64 bytes made with 32-bit words, costs it several
// instructions a byte. The searched bytes lie in the program's own segment
// (ES=DS in a DOS program). The same instruction serves 32- and 64-bit code
// on the build machine, where the tests check these against plain loops.
#pragma once

#include <cstddef>
#include <cstdint>

namespace traffic::dos {

// The first byte equal to `value` among the n bytes at `from`, or nullptr.
inline const char* ScanForByte(const char* from, std::size_t n, char value) {
  if (n == 0) return nullptr;
  bool found = false;
  asm("repne scasb" : "+D"(from), "+c"(n), "=@ccz"(found) : "a"(value) : "memory");
  return found ? from - 1 : nullptr;
}

// The CR bytes among the 64 bytes at `bytes`: bit i is set when bytes[i] is
// a CR. One search from each CR to the next; the mask is made of two 32-bit
// halves, which a 386 has registers for.
[[gnu::always_inline]] inline std::uint64_t CrMaskScan(const char* bytes) {
  constexpr std::size_t kWidth = 64;
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  const char* at = bytes;
  std::size_t left = kWidth;
  while (left != 0) {
    bool found = false;
    asm("repne scasb"
        : "+D"(at), "+c"(left), "=@ccz"(found)
        : "a"('\r'), "m"(*reinterpret_cast<const char(*)[kWidth]>(bytes)));
    if (!found) break;
    // The CR is the byte before `at`: its index is kWidth - left - 1.
    const auto index = static_cast<unsigned>(kWidth - 1 - left);
    if (index < 32) {
      low |= std::uint32_t{1} << index;
    } else {
      high |= std::uint32_t{1} << (index - 32);
    }
  }
  return low | (std::uint64_t{high} << 32);
}

}  // namespace traffic::dos
