// What runs between the start-up code (start.S) and main: the constructors
// of constant tables, the command line as argc and argv, and the exit code
// handed to DOS.
#include <cstddef>
#include <cstdint>

#include "command_line.h"
#include "dos_calls.h"

// The program's main, called by its symbol name from here.
int DosProgramMain(int argc, char** argv) asm("main");

extern "C" {
using Constructor = void (*)();
extern Constructor __init_array_start[];
extern Constructor __init_array_end[];
// The lowest byte of the stack (dos.ld), painted by the start-up code.
extern unsigned char __stack_limit[];
}

namespace traffic::dos {
namespace {

// Where DOS keeps what a program is started with, in its prefix.
constexpr std::uint16_t kEnvironmentSegment = 0x2C;
constexpr std::uint16_t kTailLength = 0x80;
constexpr std::uint16_t kTail = 0x81;
// An environment holds at most 32 KB.
constexpr std::uint16_t kEnvironmentLimit = 0x8000;
constexpr std::size_t kPathCapacity = 255;

// The path of the program's own file: behind the environment's strings and
// the NUL that ends them comes a count of further strings (1 since DOS 3),
// then the path. Empty where the environment holds none.
void ReadOwnPath(char (&path)[kPathCapacity + 1]) {
  path[0] = '\0';
  const std::uint16_t segment = ProgramPrefixWord(kEnvironmentSegment);
  if (segment == 0) return;
  std::uint16_t at = 0;
  // Each string up to its NUL; an empty one ends the strings.
  while (at < kEnvironmentLimit && ReadFarByte(segment, at) != 0) {
    while (at < kEnvironmentLimit && ReadFarByte(segment, at) != 0) ++at;
    ++at;
  }
  if (at >= kEnvironmentLimit - 3) return;
  ++at;
  const auto count = static_cast<std::uint16_t>(ReadFarByte(segment, at) | (ReadFarByte(segment, at + 1) << 8));
  if (count == 0) return;
  at = static_cast<std::uint16_t>(at + 2);
  std::size_t n = 0;
  while (n < kPathCapacity && at < kEnvironmentLimit) {
    const auto c = static_cast<char>(ReadFarByte(segment, at++));
    if (c == '\0') break;
    path[n++] = c;
  }
  path[n] = '\0';
}

// The bytes at the stack's low end that no run may reach, and their paint.
constexpr std::size_t kStackGuard = 256;
constexpr unsigned char kStackPaint = 0xA5;

}  // namespace

void EndProcess(int code) {
  // volatile: the compiler knows nothing of the paint put there before main.
  const volatile unsigned char* guard = __stack_limit;
  for (std::size_t i = 0; i < kStackGuard; ++i) {
    if (guard[i] == kStackPaint) continue;
    static constexpr char kReport[] = "Runtime error 202 at StackCheck.\r\n";
    Registers r;
    r.ax = ServiceWord(0x40);
    r.bx = 1;
    r.cx = sizeof kReport - 1;
    r.dx = Offset(kReport);
    Call(r);
    Exit(202);
  }
  Exit(code);
}

}  // namespace traffic::dos

extern "C" [[noreturn]] void DosStart() {
  using namespace traffic::dos;
  for (Constructor* c = __init_array_start; c != __init_array_end; ++c) (*c)();

  char ownPath[kPathCapacity + 1];
  ReadOwnPath(ownPath);
  char tail[kTailCapacity];
  const std::size_t length = ProgramPrefixWord(kTailLength) & 0xFF;
  for (std::size_t i = 0; i < length && i < kTailCapacity; ++i) {
    tail[i] = static_cast<char>(ProgramPrefixWord(static_cast<std::uint16_t>(kTail + i)) & 0xFF);
  }
  char text[kTailCapacity + 1];
  char* parameters[kMostParameters];
  const std::size_t count = SplitCommandTail(tail, length, text, parameters);

  char* argv[kMostParameters + 2];
  argv[0] = ownPath;
  for (std::size_t i = 0; i < count; ++i) argv[i + 1] = parameters[i];
  argv[count + 1] = nullptr;
  EndProcess(DosProgramMain(static_cast<int>(count + 1), argv));
}
