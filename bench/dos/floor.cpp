// FLOOR.COM FILE [R]: the least a DOS program does to read a traffic log
// line by line, for the benchmark to set the report beside (bench/
// dos-benchmarks.sh): the file read into a block of memory outside the
// program's segment in reads of 64 KB less 16 bytes, and every CR in it found
// with repne scasb. Writes the number of CRs, CR LF. With R it only reads.
// Built as the programs are, with the same compiler and options.
#include <cstdint>

#include "dos_calls.h"

namespace {

using traffic::dos::Call;
using traffic::dos::Offset;
using traffic::dos::Registers;
using traffic::dos::ServiceWord;

constexpr std::uint16_t kParagraphs = 0x0FFF;
constexpr std::uint16_t kBlockBytes = kParagraphs * 16;

void Write(const char* text, std::uint16_t n) {
  Registers w;
  w.ax = ServiceWord(0x40);
  w.bx = 1;
  w.cx = n;
  w.dx = Offset(text);
  Call(w);
}

// int 21h AH=3Fh into segment:0.
std::uint16_t ReadToSegment(std::uint16_t handle, std::uint16_t segment) {
  std::uint16_t ax = ServiceWord(0x3F);
  asm volatile("pushw %%ds\n\tmovw %w1, %%ds\n\tint $0x21\n\tpopw %%ds\n\tjnc 1f\n\txorw %%ax, %%ax\n1:"
               : "+a"(ax)
               : "S"(segment), "b"(handle), "c"(kBlockBytes), "d"(std::uint16_t{0})
               : "cc", "memory");
  return ax;
}

// The CRs among the first n bytes of the segment, one repne scasb from each
// to the next, ES pointing at the segment.
std::uint32_t CountCrs(std::uint16_t segment, std::uint16_t n) {
  std::uint32_t count = 0;
  std::uint32_t at = 0;
  std::uint32_t left = n;
  asm volatile(
      "pushw %%es\n\t"
      "movw %w[segment], %%es\n\t"
      "movb $13, %%al\n"
      "1:\n\t"
      "jecxz 2f\n\t"
      "repne scasb %%es:(%%edi)\n\t"
      "jne 2f\n\t"
      "incl %[count]\n\t"
      "jmp 1b\n"
      "2:\n\t"
      "popw %%es"
      : [count] "+r"(count), "+D"(at), "+c"(left)
      : [segment] "r"(segment)
      : "eax", "cc", "memory");
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const bool find = argc < 3 || argv[2][0] != 'R';
  Registers open;
  open.ax = ServiceWord(0x3D, 0);
  open.dx = Offset(argv[1]);
  if (!Call(open)) return 2;
  Registers allocate;
  allocate.ax = ServiceWord(0x48);
  allocate.bx = kParagraphs;
  if (!Call(allocate)) return 8;
  const std::uint16_t segment = allocate.ax;
  std::uint32_t crs = 0;
  for (;;) {
    const std::uint16_t n = ReadToSegment(open.ax, segment);
    if (n == 0) break;
    if (find) crs += CountCrs(segment, n);
  }
  char text[12];
  std::uint16_t length = 0;
  char digits[10];
  int d = 0;
  do {
    digits[d++] = static_cast<char>('0' + crs % 10);
    crs /= 10;
  } while (crs != 0);
  while (d > 0) text[length++] = digits[--d];
  text[length++] = '\r';
  text[length++] = '\n';
  Write(text, length);
  return 0;
}
