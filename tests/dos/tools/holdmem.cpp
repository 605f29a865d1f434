// HOLDMEM paragraphs: takes all of DOS's largest free block of memory but
// the given number of paragraphs (16 bytes each) and stays resident holding
// it, so that the programs run after it find no more memory than that; for
// the DOS table's runs of a program that DOS can give no block of memory
// beyond its own. Writes the largest free block left, in paragraphs, CR LF.
// Exit code 0 once resident, 1 for a command line it cannot read.
#include <cstdint>

#include "dos_calls.h"

namespace {

using traffic::dos::Call;
using traffic::dos::Registers;
using traffic::dos::ServiceWord;

// The paragraphs of the largest free block: asked for more than DOS has,
// DOS says how many it has.
std::uint16_t LargestFree() {
  Registers r;
  r.ax = ServiceWord(0x48);
  r.bx = 0xFFFF;
  Call(r);
  return r.bx;
}

void WriteNumber(std::uint16_t value) {
  char text[8];
  char digits[5];
  int d = 0;
  do {
    digits[d++] = static_cast<char>('0' + value % 10);
    value = static_cast<std::uint16_t>(value / 10);
  } while (value != 0);
  std::uint16_t n = 0;
  while (d > 0) text[n++] = digits[--d];
  text[n++] = '\r';
  text[n++] = '\n';
  Registers w;
  w.ax = ServiceWord(0x40);
  w.bx = 1;
  w.cx = n;
  w.dx = traffic::dos::Offset(text);
  Call(w);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 1;
  std::uint32_t leave = 0;
  for (const char* c = argv[1]; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9' || leave > 0xFFFF) return 1;
    leave = leave * 10 + static_cast<std::uint32_t>(*c - '0');
  }
  // The block left behind needs a paragraph of its own for DOS's record of
  // it.
  const std::uint16_t largest = LargestFree();
  if (largest > leave + 1) {
    Registers take;
    take.ax = ServiceWord(0x48);
    take.bx = static_cast<std::uint16_t>(largest - leave - 1);
    if (!Call(take)) return 1;
  }
  WriteNumber(LargestFree());
  // Resident with the program's own block as the start-up code left it (its
  // size stands in DOS's record of it, the paragraph before the prefix) and
  // the block taken above, which DOS leaves to a resident program.
  std::uint16_t prefix = 0;
  asm("movw %%cs, %0" : "=r"(prefix));
  const auto mcb = static_cast<std::uint16_t>(prefix - 1);
  const auto own =
      static_cast<std::uint16_t>(traffic::dos::ReadFarByte(mcb, 3) | (traffic::dos::ReadFarByte(mcb, 4) << 8));
  std::uint16_t ax = ServiceWord(0x31, 0);
  asm volatile("int $0x21" : : "a"(ax), "d"(own) : "memory");
  return 0;
}
