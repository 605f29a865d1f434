// A reading's own block of memory outside the program's segment: asked of
// DOS (int 21h AH=48h) as the reading starts, given back (AH=49h) as it ends;
// DOS gives back whatever a program still holds when it exits. The file is
// read into it in reads of up to 64 KB less 16 bytes, with DS pointing at
// the block for the read; its bytes reach the reader's buffer through FS.
#include "read_ahead.h"

#include "dos_calls.h"
#include "dos_errors.h"
#include "dos_files.h"
#include "run_end.h"

namespace traffic {
namespace {

// The most that one read of DOS fills: a whole segment less a paragraph.
constexpr std::uint16_t kMostParagraphs = 0x0FFF;
// DOS's error number when it has less memory than asked for.
constexpr std::uint16_t kNotEnoughMemory = 8;
// Less than the reader's own block is not worth a block of its own.
constexpr std::uint16_t kLeastParagraphs = static_cast<std::uint16_t>(kReadBlockBytes / 16);

struct Segment {
  std::uint16_t segment = 0;  // 0: none given
  std::uint16_t paragraphs = 0;
};

// A block of up to `paragraphs` paragraphs, or of as many as DOS has left
// when it has fewer, but not fewer than `least`.
Segment AllocateSegment(std::uint16_t paragraphs, std::uint16_t least) {
  dos::Registers r;
  r.ax = dos::ServiceWord(0x48);
  r.bx = paragraphs;
  if (dos::Call(r)) return {r.ax, paragraphs};
  // Refused: BX holds the most DOS could give.
  if (r.ax != kNotEnoughMemory || r.bx < least) return {};
  paragraphs = r.bx;
  dos::Registers again;
  again.ax = dos::ServiceWord(0x48);
  again.bx = paragraphs;
  if (dos::Call(again)) return {again.ax, paragraphs};
  return {};
}

void FreeSegment(std::uint16_t segment) {
  std::uint16_t ax = dos::ServiceWord(0x49);
  asm volatile("pushw %%es\n\tmovw %w1, %%es\n\tint $0x21\n\tpopw %%es" : "+a"(ax) : "r"(segment) : "cc", "memory");
}

// int 21h AH=3Fh into segment:0, DS pointing at the segment for the call.
dos::CountResult ReadHandleToSegment(int handle, std::uint16_t segment, std::uint16_t size) {
  std::uint16_t ax = dos::ServiceWord(0x3F);
  std::uint8_t carry = 0;
  asm volatile("pushw %%ds\n\tmovw %w[segment], %%ds\n\tint $0x21\n\tpopw %%ds\n\tsetc %[carry]"
               : "+a"(ax), [carry] "=m"(carry)
               : "b"(static_cast<std::uint16_t>(handle)), "c"(size), "d"(std::uint16_t{0}), [segment] "S"(segment)
               : "cc", "memory");
  if (carry != 0) return {0, ax};
  return {ax, 0};
}

// n bytes from segment:from to `to`, four at a time, then the rest.
void CopyFromSegment(char* to, std::uint16_t segment, std::uint16_t from, std::size_t n) {
  std::uint32_t source = from;
  std::uint32_t words = static_cast<std::uint32_t>(n / 4);
  std::uint32_t rest = static_cast<std::uint32_t>(n % 4);
  asm volatile(
      "movw %w[segment], %%fs\n\t"
      "rep movsl %%fs:(%%esi), %%es:(%%edi)\n\t"
      "movl %[rest], %%ecx\n\t"
      "rep movsb %%fs:(%%esi), %%es:(%%edi)"
      : "+S"(source), "+D"(to), "+c"(words)
      : [segment] "r"(segment), [rest] "r"(rest)
      : "memory");
}

}  // namespace

ReadAhead::ReadAhead(bool ahead) {
  if (!ahead) return;
  const Segment given = AllocateSegment(kMostParagraphs, kLeastParagraphs);
  segment_ = given.segment;
  capacity_ = static_cast<std::uint16_t>(given.paragraphs * 16U);
}

ReadAhead::~ReadAhead() {
  if (segment_ != 0) FreeSegment(segment_);
}

std::size_t ReadAhead::Read(const OpenFile& file, bool atOffset, std::int64_t offset, char* to, std::size_t size,
                            std::string_view where) {
  if (segment_ == 0) return atOffset ? ReadSomeAt(file, offset, to, size, where) : ReadSome(file, to, size, where);
  // A reading at offsets that does not go on where the bytes held end
  // starts afresh there.
  if (atOffset && offset != heldEnd_ - (held_ - taken_)) taken_ = held_;
  if (taken_ == held_) {
    if (atOffset) {
      const dos::PositionResult at = dos::SeekHandle(file.Descriptor(), offset, dos::SeekFrom::kStart);
      if (at.errorNumber != 0) EndWithIoError(ErrorNumberFor(at.errorNumber, IoDirection::kRead), where);
      heldEnd_ = offset;
    }
    const dos::CountResult read = ReadHandleToSegment(file.Descriptor(), segment_, capacity_);
    if (read.errorNumber != 0) EndWithIoError(ErrorNumberFor(read.errorNumber, IoDirection::kRead), where);
    held_ = static_cast<std::uint16_t>(read.count);
    taken_ = 0;
    heldEnd_ += static_cast<std::int64_t>(read.count);
  }
  const std::size_t left = held_ - taken_;
  const std::size_t n = size < left ? size : left;
  CopyFromSegment(to, segment_, taken_, n);
  taken_ = static_cast<std::uint16_t>(taken_ + n);
  return n;
}

}  // namespace traffic
