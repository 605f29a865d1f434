// Calls into DOS (int 21h) and the BIOS from the program's 16-bit code. The
// program runs in one segment with DS=ES=SS, so a near pointer is a DOS
// offset as it stands.
#pragma once

#include <cstdint>

namespace traffic::dos {

// The registers a DOS service takes and gives back; carry set means failure,
// with the error number in ax.
struct Registers {
  std::uint16_t ax = 0;
  std::uint16_t bx = 0;
  std::uint16_t cx = 0;
  std::uint16_t dx = 0;
  std::uint16_t si = 0;
  std::uint16_t di = 0;
  bool carry = false;
};

// Calls int 21h with the registers; false when DOS reports a failure.
inline bool Call(Registers& r) {
  std::uint8_t carry = 0;
  asm volatile("int $0x21\n\tsetc %6"
               : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si), "+D"(r.di), "=m"(carry)
               :
               : "cc", "memory");
  r.carry = carry != 0;
  return !r.carry;
}

// A near pointer as DOS takes it in DX or SI.
inline std::uint16_t Offset(const void* p) { return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(p)); }

inline std::uint16_t ServiceWord(std::uint8_t ah, std::uint8_t al = 0) {
  return static_cast<std::uint16_t>((ah << 8) | al);
}

// One byte of memory outside the program's segment.
inline std::uint8_t ReadFarByte(std::uint16_t segment, std::uint16_t offset) {
  std::uint8_t byte;
  asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%w2), %0" : "=q"(byte) : "r"(segment), "b"(offset) : "memory");
  return byte;
}

// A word of the program segment prefix, which DOS puts at offset 0 of the
// program's own segment.
inline std::uint16_t ProgramPrefixWord(std::uint16_t offset) {
  std::uint16_t word;
  asm volatile("movw (%w1), %0" : "=r"(word) : "b"(offset) : "memory");
  return word;
}

// Ends the program with the exit code, once the stack's guard shows it was
// never overrun (dos_start.cpp): an overrun stack ends the run with
// "Runtime error 202 at StackCheck." and exit code 202.
[[noreturn]] void EndProcess(int code);

[[noreturn]] inline void Exit(int code) {
  std::uint16_t ax = ServiceWord(0x4C, static_cast<std::uint8_t>(code));
  asm volatile("int $0x21" : : "a"(ax) : "memory");
  __builtin_unreachable();
}

}  // namespace traffic::dos
