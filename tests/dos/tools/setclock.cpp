// SETCLOCK yyyymmdd hhmmss: sets the DOS date (int 21h AH=2Bh) and the time
// of day to the start of that second, through the BIOS tick count (int 1Ah
// AH=01h): DOS's own time service keeps no seconds it is given exactly, and
// some DOS emulators do not take it at all. Exit code 0, or 1 for a
// command line it cannot read or a date DOS refuses.
#include <cstdint>

#include "dos_calls.h"

namespace {

using traffic::dos::Registers;

bool ReadDigits(const char* text, int count, long& value) {
  value = 0;
  for (int i = 0; i < count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return text[count] == '\0';
}

void SetTicks(std::uint32_t ticks) {
  std::uint16_t ax = 0x0100;
  std::uint16_t cx = static_cast<std::uint16_t>(ticks >> 16);
  std::uint16_t dx = static_cast<std::uint16_t>(ticks);
  asm volatile("int $0x1a" : "+a"(ax), "+c"(cx), "+d"(dx) : : "cc", "memory");
}

long SecondOfDay() {
  Registers r;
  r.ax = traffic::dos::ServiceWord(0x2C);
  traffic::dos::Call(r);
  return (r.cx >> 8) * 3600L + (r.cx & 0xFF) * 60L + (r.dx >> 8);
}

}  // namespace

int main(int argc, char** argv) {
  long date = 0;
  long time = 0;
  if (argc != 3 || !ReadDigits(argv[1], 8, date) || !ReadDigits(argv[2], 6, time)) return 1;
  Registers r;
  r.ax = traffic::dos::ServiceWord(0x2B);
  r.cx = static_cast<std::uint16_t>(date / 10000);
  r.dx = static_cast<std::uint16_t>(((date / 100 % 100) << 8) | (date % 100));
  traffic::dos::Call(r);
  if ((r.ax & 0xFF) != 0) return 1;

  const long second = time / 10000 * 3600 + time / 100 % 100 * 60 + time % 100;
  if (second >= 86400) return 1;
  // 1573040 ticks make a day. The first tick that DOS reads as this second:
  // from the tick that should begin it, stepped on as DOS's rounding asks.
  auto ticks = static_cast<std::uint32_t>(static_cast<std::uint64_t>(second) * 1573040 / 86400);
  SetTicks(ticks);
  for (int step = 0; step < 8 && SecondOfDay() < second; ++step) SetTicks(++ticks);
  for (int step = 0; step < 8 && ticks > 0; ++step) {
    SetTicks(ticks - 1);
    if (SecondOfDay() != second) break;
    --ticks;
  }
  SetTicks(ticks);
  return SecondOfDay() == second ? 0 : 1;
}
