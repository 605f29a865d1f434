// ERRLEVEL: writes the exit code of the program that ran before it (int 21h
// AH=4Dh), in decimal with CR LF, for a batch to hand on what it cannot
// print itself.
#include <cstdint>

#include "dos_calls.h"

int main(int /*argc*/, char** /*argv*/) {
  traffic::dos::Registers r;
  r.ax = traffic::dos::ServiceWord(0x4D);
  traffic::dos::Call(r);
  const unsigned code = r.ax & 0xFFu;
  char text[5];
  std::uint16_t n = 0;
  if (code >= 100) text[n++] = static_cast<char>('0' + code / 100);
  if (code >= 10) text[n++] = static_cast<char>('0' + code / 10 % 10);
  text[n++] = static_cast<char>('0' + code % 10);
  text[n++] = '\r';
  text[n++] = '\n';
  traffic::dos::Registers w;
  w.ax = traffic::dos::ServiceWord(0x40);
  w.bx = 1;
  w.cx = n;
  w.dx = traffic::dos::Offset(text);
  traffic::dos::Call(w);
  return 0;
}
