// The run-time helpers under the names the compiler calls. No C library or
// libgcc serves a DOS program: theirs are 32-bit protected-mode code, which
// hangs in real mode.
#include <cstddef>
#include <cstdint>

#include "byte_scan.h"
#include "runtime_helpers.h"

extern "C" {

void* memcpy(void* to, const void* from, std::size_t n) { return traffic::dos::CopyBytes(to, from, n); }
void* memmove(void* to, const void* from, std::size_t n) { return traffic::dos::MoveBytes(to, from, n); }
void* memset(void* to, int value, std::size_t n) { return traffic::dos::FillBytes(to, value, n); }
void* memchr(const void* in, int value, std::size_t n) {
  // The reader's searches for line ends and for a Ctrl-Z: the string
  // instruction, which FindByte's plain loop is tested against.
  return const_cast<char*>(traffic::dos::ScanForByte(static_cast<const char*>(in), n, static_cast<char>(value)));
}
int memcmp(const void* a, const void* b, std::size_t n) { return traffic::dos::CompareBytes(a, b, n); }
std::size_t strlen(const char* text) { return traffic::dos::TextLength(text); }

std::uint64_t __udivdi3(std::uint64_t a, std::uint64_t b) { return traffic::dos::DivideUnsigned(a, b).quotient; }
std::uint64_t __umoddi3(std::uint64_t a, std::uint64_t b) { return traffic::dos::DivideUnsigned(a, b).remainder; }
std::uint64_t __udivmoddi4(std::uint64_t a, std::uint64_t b, std::uint64_t* remainder) {
  traffic::dos::UnsignedDivision d = traffic::dos::DivideUnsigned(a, b);
  if (remainder != nullptr) *remainder = d.remainder;
  return d.quotient;
}
std::int64_t __divdi3(std::int64_t a, std::int64_t b) { return traffic::dos::DivideSigned(a, b).quotient; }
std::int64_t __moddi3(std::int64_t a, std::int64_t b) { return traffic::dos::DivideSigned(a, b).remainder; }
std::int64_t __divmoddi4(std::int64_t a, std::int64_t b, std::int64_t* remainder) {
  traffic::dos::SignedDivision d = traffic::dos::DivideSigned(a, b);
  if (remainder != nullptr) *remainder = d.remainder;
  return d.quotient;
}
int __ctzdi2(std::uint64_t value) { return traffic::dos::TrailingZeros(value); }
int __clzdi2(std::uint64_t value) { return traffic::dos::LeadingZeros(value); }
int __popcountdi2(std::uint64_t value) { return traffic::dos::OneBits(value); }
int __popcountsi2(std::uint32_t value) { return traffic::dos::OneBits(value); }
}
