// FLOOR.COM FILE [R|L]: the least a DOS program does to read a traffic log
// line by line, for the benchmark to set the report beside (bench/
// dos-benchmarks.sh): the file read into a block of memory outside the
// program's segment in reads of 64 KB less 16 bytes, and every CR in it found
// with repne scasb. Writes the number of CRs, CR LF. With R it only reads.
//
// With L it reads the log exactly as the reports' reading rules have it, the
// least a report's reading does: in reads of 32 KB into its own segment, the
// file cut at its first Ctrl-Z, each line ended at a CR (an LF right after
// it belongs to the line end), at most 255 characters of a line kept, and
// the size of each line (its digits from column 15 on) summed. Writes the
// number of lines and the sum of the sizes, CR LF.
//
// Built as the programs are, with the same compiler and options.
#include <cstdint>

#include "byte_scan.h"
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

// Reads of the exact way, and the room before them for the start of a line
// that the read before left unended: a line's 255 characters.
constexpr std::uint16_t kLineBlock = 32 * 1024;
constexpr std::uint16_t kLineRoom = 255;
constexpr std::uint16_t kSizeColumn = 14;
constexpr char kCtrlZ = 26;

struct LineFigures {
  std::uint32_t lines = 0;
  std::uint64_t bytes = 0;
};

// The size of a line of `length` characters (at most 255): the digits from
// column 15 on, up to the first other character. The CR that ends a line of
// less than 255 characters, or the byte the bound puts behind a longer one,
// ends the digits, so the loop looks at nothing else.
std::uint32_t SizeOf(const char* line, std::uint16_t length) {
  if (length <= kSizeColumn) return 0;
  std::uint32_t size = 0;
  for (const char* c = line + kSizeColumn;; ++c) {
    const auto digit = static_cast<std::uint8_t>(*c - '0');
    if (digit > 9) break;
    size = size * 10 + digit;
  }
  return size;
}

// The same for a line of 255 characters or more, of which 255 count.
std::uint32_t LongSizeOf(const char* line) {
  char kept[kLineRoom + 1];
  for (std::uint16_t i = 0; i < kLineRoom; ++i) kept[i] = line[i];
  kept[kLineRoom] = '\r';
  return SizeOf(kept, kLineRoom);
}

std::uint16_t ReadToOwn(std::uint16_t handle, char* to, std::uint16_t n) {
  Registers r;
  r.ax = ServiceWord(0x3F);
  r.bx = handle;
  r.cx = n;
  r.dx = Offset(to);
  return Call(r) ? r.ax : 0;
}

char lineBuffer[kLineRoom + kLineBlock];

LineFigures ReadLines(std::uint16_t handle) {
  LineFigures figures;
  char* const block = lineBuffer + kLineRoom;
  // The start of a line that the block before left unended, at most a
  // line's room of it, stands right before the block.
  std::uint16_t carried = 0;
  bool skipLf = false;  // the block before ended at a CR
  bool end = false;
  while (!end) {
    std::uint16_t n = ReadToOwn(handle, block, kLineBlock);
    if (n == 0) break;
    if (const char* z = traffic::dos::ScanForByte(block, n, kCtrlZ)) {
      n = static_cast<std::uint16_t>(z - block);
      end = true;
    }
    const char* at = block;
    const char* const stop = block + n;
    if (skipLf && at < stop && *at == '\n') ++at;
    skipLf = false;
    for (;;) {
      const char* const cr = traffic::dos::ScanForByte(at, static_cast<std::uint16_t>(stop - at), '\r');
      if (cr == nullptr) break;
      const char* const line = carried != 0 ? block - carried : at;
      carried = 0;
      const auto length = static_cast<std::uint16_t>(cr - line);
      ++figures.lines;
      figures.bytes += length < kLineRoom ? SizeOf(line, length) : LongSizeOf(line);
      at = cr + 1;
      if (at == stop) {
        skipLf = true;
      } else if (*at == '\n') {
        ++at;
      }
    }
    const char* const from = carried != 0 ? block - carried : at;
    const auto rest = static_cast<std::uint16_t>(stop - from);
    carried = rest < kLineRoom ? rest : kLineRoom;
    char* const to = block - carried;  // never after `from`
    for (std::uint16_t i = 0; i < carried; ++i) to[i] = from[i];
  }
  if (carried != 0) {
    ++figures.lines;
    block[0] = '\r';  // behind the last line, which nothing ended
    figures.bytes += carried < kLineRoom ? SizeOf(block - carried, carried) : LongSizeOf(block - carried);
  }
  return figures;
}

// The decimal digits of `value` at `text`; gives their number.
std::uint16_t Decimal(std::uint64_t value, char* text) {
  char digits[20];
  int d = 0;
  do {
    digits[d++] = static_cast<char>('0' + static_cast<int>(value % 10));
    value /= 10;
  } while (value != 0);
  std::uint16_t length = 0;
  while (d > 0) text[length++] = digits[--d];
  return length;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const bool find = argc < 3 || argv[2][0] != 'R';
  Registers open;
  open.ax = ServiceWord(0x3D, 0);
  open.dx = Offset(argv[1]);
  if (!Call(open)) return 2;
  if (argc >= 3 && argv[2][0] == 'L') {
    const LineFigures figures = ReadLines(open.ax);
    char text[40];
    std::uint16_t length = Decimal(figures.lines, text);
    text[length++] = ' ';
    length = static_cast<std::uint16_t>(length + Decimal(figures.bytes, text + length));
    text[length++] = '\r';
    text[length++] = '\n';
    Write(text, length);
    return 0;
  }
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
