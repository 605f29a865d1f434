// Reads a text file line by line as the board's programs do: a line ends at a
// CR, and an LF right after the CR belongs to that line end (an LF anywhere
// else is an ordinary character); a Ctrl-Z or the physical end ends the file.
// A line is at most 255 characters; the rest of a longer line is skipped.
// Reading at the end gives an empty line.
//
// The file is read in blocks of the system's size (platform/buffer_sizes.h)
// into a buffer the reader holds, the same way for every kind of file and on
// every system. A file that shrinks under the reader simply ends sooner. The
// lines are handed out as views into the block, so a scan over a long log
// allocates nothing per line. The line ends are found 64 bytes at a time, as
// a bit mask of the CR bytes, so a line costs a few instructions however
// short it is; a DOS program makes the mask with the 386's byte search
// (platform/dos/byte_scan.h), and takes a whole log into memory outside its
// segment in reads as large as DOS allows (read_ahead.h).
#pragma once

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// Every x86-64 machine has the SSE2 instructions; a DOS build and other
// machines take the plain way.
#if (defined(__SSE2__) || defined(_M_X64)) && !defined(TRAFFIC_PLATFORM_DOS)
#define TRAFFIC_LINE_ENDS_SSE2 1
#include <emmintrin.h>
// Most have AVX2 as well: where the compiler can build code for it beside
// the plain x86-64 code, the reader asks the processor when it starts.
#if defined(__GNUC__) && defined(__x86_64__)
#define TRAFFIC_LINE_ENDS_AVX2 1
#include <immintrin.h>
#endif
#endif

// The scans are built into each of their callers, so that the AVX2 way is
// AVX2 code throughout; elsewhere the compiler decides.
#if defined(TRAFFIC_LINE_ENDS_AVX2)
#define TRAFFIC_SCAN_INLINE [[gnu::always_inline]]
#else
#define TRAFFIC_SCAN_INLINE
#endif

#include "board_files.h"
#include "fixed_copy.h"
#include "fixed_text.h"
#include "platform/buffer_sizes.h"
#include "read_ahead.h"
// The 386's byte search (repne scasb) finds each line's CR in a DOS
// program; x86 machines have the same instruction, so the tests read every
// way with it there too.
#if defined(TRAFFIC_PLATFORM_DOS) || (defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)))
#define TRAFFIC_LINE_ENDS_BYTE_SEARCH 1
#include "platform/dos/byte_scan.h"
#endif

namespace traffic {

// The CR bytes among the 64 bytes at `bytes`: bit i is set when bytes[i] is a
// CR. Two ways that give the same mask: a plain one for every machine, and
// one with SSE2 instructions.
inline std::uint64_t CrMaskPlain(const char* bytes) {
  std::uint64_t mask = 0;
  if constexpr (std::endian::native != std::endian::little) {
    for (int i = 0; i < 64; ++i) mask |= std::uint64_t{bytes[i] == '\r'} << i;
    return mask;
  }
  for (int word = 0; word < 8; ++word) {
    std::uint64_t w = 0;
    std::memcpy(&w, bytes + 8 * word, 8);
    // A CR byte becomes 0, and only a 0 byte keeps its top bit clear here.
    const std::uint64_t x = w ^ 0x0D0D0D0D0D0D0D0DULL;
    const std::uint64_t high = ~(((x & 0x7F7F7F7F7F7F7F7FULL) + 0x7F7F7F7F7F7F7F7FULL) | x) & 0x8080808080808080ULL;
    // The top bits of the eight bytes gathered into one byte, byte 0 lowest.
    mask |= (((high >> 7) * 0x0102040810204080ULL) >> 56) << (8 * word);
  }
  return mask;
}

#if defined(TRAFFIC_LINE_ENDS_SSE2)
inline std::uint64_t CrMaskSse2(const char* bytes) {
  const __m128i cr = _mm_set1_epi8('\r');
  auto part = [&](int i) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * i));
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr))));
  };
  return part(0) | (part(1) << 16) | (part(2) << 32) | (part(3) << 48);
}
#endif

TRAFFIC_HOT_INLINE inline std::uint64_t CrMask(const char* bytes) {
#if defined(TRAFFIC_LINE_ENDS_SSE2)
  return CrMaskSse2(bytes);
#elif defined(TRAFFIC_PLATFORM_DOS)
  // A 386 searches bytes with its string instruction far quicker than it
  // works 64-bit words out of 32-bit registers.
  return dos::CrMaskScan(bytes);
#else
  return CrMaskPlain(bytes);
#endif
}

// The mask ways as types, for the scans that are built once for each: the
// mask of 64 bytes, and the index of the lowest set bit of a mask that is
// not 0.
struct CrMaskOf {
  TRAFFIC_HOT_INLINE static std::uint64_t Of(const char* bytes) { return CrMask(bytes); }
  TRAFFIC_HOT_INLINE static std::size_t Lowest(std::uint64_t mask) {
#if defined(TRAFFIC_PLATFORM_DOS)
    // The 386's bit search works on 32 bits.
    const auto low = static_cast<std::uint32_t>(mask);
    if (low != 0) return static_cast<std::size_t>(std::countr_zero(low));
    return 32 + static_cast<std::size_t>(std::countr_zero(static_cast<std::uint32_t>(mask >> 32)));
#else
    return static_cast<std::uint32_t>(std::countr_zero(mask));
#endif
  }
};

#if defined(TRAFFIC_LINE_ENDS_BYTE_SEARCH)
// The other way to the line ends, for a machine that works 64-bit masks out
// of 32-bit registers: the next CR searched for from each line's start, one
// byte search a line, with no mask at all. Find gives the first CR from
// `from` on before `end`, or nullptr.
struct CrSearch {
  static constexpr bool kSearches = true;
  TRAFFIC_HOT_INLINE static const char* Find(const char* from, const char* end) {
    return dos::ScanForByte(from, static_cast<std::size_t>(end - from), '\r');
  }
};
#endif

// A way to the line ends that searches for each CR rather than making masks.
template <typename Mask>
concept SearchesForCr = requires {
  Mask::kSearches;
};

#if defined(TRAFFIC_LINE_ENDS_AVX2)
[[gnu::target("avx2")]] inline std::uint64_t CrMaskAvx2(const char* bytes) {
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32));
  const auto lowMask = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, cr)));
  const auto highMask = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, cr)));
  return lowMask | (std::uint64_t{highMask} << 32);
}

struct CrMaskOfAvx2 {
  [[gnu::target("avx2")]] static std::uint64_t Of(const char* bytes) { return CrMaskAvx2(bytes); }
  [[gnu::target("avx2,bmi")]] static std::size_t Lowest(std::uint64_t mask) { return _tzcnt_u64(mask); }
};

// Whether the processor has the AVX2 instructions, and the bit instructions
// that came with them.
inline bool HaveAvx2() { return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("bmi") != 0; }
#endif

// How a reader takes the file in: the size of its reads, at most the
// system's block (smaller blocks are for tests that put lines across their
// edges), and the part of the file it reads: `length` bytes from `from` on,
// or all of it from the start. A part is read at its own offsets, without
// moving the file's position, so that readers of several parts can share
// one open file.
struct LineReading {
  std::size_t blockBytes = kReadBlockBytes;
  std::int64_t from = 0;
  std::int64_t length = -1;  // -1: to the end of the file
  bool avx2 = true;          // where the processor has it; false for tests of the SSE2 way
  // The reading goes through the whole file, or the part, whatever its
  // lines hold: it may read ahead of the lines it hands out (read_ahead.h).
  bool wholeFile = false;
  // The byte search's way (CrSearch) for ForEachLine and SkipLines: always
  // in a DOS program, elsewhere for tests of it.
  bool byteSearch = false;
};

// A taker of lines for LineReader::ForEachLine whose Count declines every
// line shorter than Take::kShortestCounted or longer than
// Take::kLongestCounted (less than a line's room) without looking at it: the
// reader sends those to CountRare itself.
template <typename Take>
concept CountsLengths = requires {
  { Take::kShortestCounted } -> std::convertible_to<std::size_t>;
  { Take::kLongestCounted } -> std::convertible_to<std::size_t>;
};

class LineReader {
 public:
  // The reader does not own the file; `where` names the operation in the
  // run-time error report of a failed read.
  LineReader(const OpenFile& file, std::string_view where) : LineReader(file, where, LineReading{}) {}
  LineReader(const OpenFile& file, std::string_view where, LineReading reading);
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // True once nothing but the end of the file is left.
  bool AtEnd() {
    if (pos_ < end_) return false;
    return AtEndOfFile();
  }

  // True once a Ctrl-Z ended the file (or the part) for the reader.
  [[nodiscard]] bool MetCtrlZ() const { return ctrlZ_; }

  // The file offset at which the next line starts (the end, at the end).
  std::int64_t NextLineOffset() {
    (void)AtEnd();
    return bufferOffset_ + static_cast<std::int64_t>(pos_);
  }

  // The next line, without its line end; valid until the next call.
  std::string_view ReadLine() {
    std::string_view line;
    NextLine(line);
    return line;
  }

  // AtEnd and ReadLine in one step, for scans over the whole file: false at
  // the end (with an empty line), else the next line in `line`.
  bool NextLine(std::string_view& line) {
    // Most lines end inside the block: take the next CR from the mask, and
    // make the mask of the next 64 bytes when it runs out.
    while (crMask_ == 0) {
      if (maskEnd_ >= end_) return NextLineAcrossBlocks(line);
      crMask_ = NextCrMask(buffer_, maskEnd_);
    }
    const std::size_t cr = maskEnd_ - kMaskWidth + CrMaskOf::Lowest(crMask_);
    crMask_ &= crMask_ - 1;
    line = FinishLine(cr);
    return true;
  }

  // Hands every line that is left to `take`, in order: the lines NextLine
  // would give, with the reader's position held in registers while a block
  // lasts. take.Count(line) counts the common lines the quick way, without
  // calls, and gives false, having changed nothing, for the others, which go
  // to take.CountRare(line), the full rules. ForEachLine returns at the end,
  // or after a line for which CountRare gives false. `take` must not use the
  // reader; it is taken and handed back by value, so that what it holds can
  // stay in registers too.
  template <typename Take>
  Take ForEachLine(Take take) {
#if defined(TRAFFIC_PLATFORM_DOS)
    return ForEachLineWith<CrSearch>(take);
#else
#if defined(TRAFFIC_LINE_ENDS_BYTE_SEARCH)
    if (byteSearch_) return ForEachLineWith<CrSearch>(take);
#endif
#if defined(TRAFFIC_LINE_ENDS_AVX2)
    if (avx2_) return ForEachLineAvx2(take);
#endif
    return ForEachLineWith<CrMaskOf>(take);
#endif
  }

 private:
#if defined(TRAFFIC_LINE_ENDS_AVX2)
  template <typename Take>
  [[gnu::target("avx2,bmi")]] Take ForEachLineAvx2(Take take) {
    return ForEachLineWith<CrMaskOfAvx2>(take);
  }
#endif

  // The CR that ends the line at `start`: the next one the search finds
  // before `end` (the bytes behind the data hold none), or the lowest of
  // the mask, which is not 0, taken out of it.
  template <typename Mask>
  TRAFFIC_SCAN_INLINE static const char* NextCr(const char* start, const char* end, const char* maskStart,
                                                std::uint64_t& mask) {
    if constexpr (SearchesForCr<Mask>) {
      return Mask::Find(start, end);
    } else {
      const char* const cr = maskStart + Mask::Lowest(mask);
      mask &= mask - 1;
      return cr;
    }
  }

  // ForEachLine with the CR masks made by Mask::Of, or with the search.
  template <typename Mask, typename Take>
  TRAFFIC_SCAN_INLINE Take ForEachLineWith(Take take) {
    for (;;) {
      // The quick way works on a copy of `take` whose address nothing takes,
      // so that what it holds stays in registers; the rare way, a call, is
      // made on `take`, which gets the copy back first.
      Take quick = take;
      // Pointers rather than indices: the block's start is no longer needed
      // line by line, and leaves its register to the taker.
      const char* const buffer = buffer_;
      const char* const end = buffer + end_;
      const char* start = buffer + pos_;                       // of the next line
      const char* maskStart = buffer + maskEnd_ - kMaskWidth;  // the byte of the mask's bit 0
      std::uint64_t mask = crMask_;
      std::string_view rare;
      bool haveRare = false;
      for (;;) {
        if constexpr (!SearchesForCr<Mask>) {
          while (mask == 0) {
            if (maskStart + kMaskWidth >= end) break;
            maskStart += kMaskWidth;
            mask = Mask::Of(maskStart);
          }
          if (mask == 0) break;
        }
        const char* const cr = NextCr<Mask>(start, end, maskStart, mask);
        if constexpr (SearchesForCr<Mask>) {
          if (cr == nullptr) break;
        }
        const char* const lineStart = start;
        const auto length = static_cast<std::size_t>(cr - lineStart);
        // The byte at end is never an LF, so a CR that ends the block is
        // taken here too; whether an LF in the next block belongs to it is
        // settled below.
        start = cr + 2;
        if (cr[1] != '\n') [[unlikely]]
          --start;
        if constexpr (CountsLengths<Take>) {
          // Lines of other lengths Count would decline: they go to CountRare
          // at once, and a line Count sees is never cut.
          if (length - Take::kShortestCounted > Take::kLongestCounted - Take::kShortestCounted) [[unlikely]] {
            rare = std::string_view(lineStart, length < kLineCapacity ? length : kLineCapacity);
            haveRare = true;
            break;
          }
        }
        const std::string_view line(lineStart, length < kLineCapacity ? length : kLineCapacity);
        if (!quick.Count(line)) [[unlikely]] {
          rare = line;
          haveRare = true;
          break;
        }
      }
      pos_ = static_cast<std::size_t>(start - buffer);
      if constexpr (SearchesForCr<Mask>) {
        RestartMask();
      } else {
        crMask_ = mask;
        maskEnd_ = static_cast<std::size_t>(maskStart - buffer) + kMaskWidth;
      }
      skipLf_ = start == end && end > buffer && end[-1] == '\r';
      take = quick;
      if (!haveRare) {
        if (!NextLineAcrossBlocks(rare)) return take;
        if (take.Count(rare)) continue;
      }
      if (!take.CountRare(rare)) return take;
    }
  }

 public:
  // Skips lines from the next one on, one after the other, as long as each
  // begins with `lead` (Matching) or does not (otherwise); a line shorter
  // than the lead does not begin with it. Gives how many it skipped. It may
  // stop early: before a line that reaches into the next block, or one that
  // follows a CR without an LF; the caller reads on with NextLine. The lead
  // has at most six bytes, none of them a CR; a matching lead that holds a
  // byte 0 skips nothing.
  template <bool Matching>
  std::int64_t SkipLines(std::string_view lead) {
#if defined(TRAFFIC_PLATFORM_DOS)
    return SkipLinesWith<Matching, CrSearch>(lead);
#else
#if defined(TRAFFIC_LINE_ENDS_BYTE_SEARCH)
    if (byteSearch_) return SkipLinesWith<Matching, CrSearch>(lead);
#endif
#if defined(TRAFFIC_LINE_ENDS_AVX2)
    if (avx2_) return SkipLinesAvx2<Matching>(lead);
#endif
    return SkipLinesWith<Matching, CrMaskOf>(lead);
#endif
  }

 private:
#if defined(TRAFFIC_LINE_ENDS_AVX2)
  template <bool Matching>
  [[gnu::target("avx2,bmi")]] std::int64_t SkipLinesAvx2(std::string_view lead) {
    return SkipLinesWith<Matching, CrMaskOfAvx2>(lead);
  }
#endif

  // SkipLines with the CR masks made by Mask::Of.
  template <bool Matching, typename Mask>
  TRAFFIC_SCAN_INLINE std::int64_t SkipLinesWith(std::string_view lead) {
    if (Matching && lead.find('\0') != std::string_view::npos) return 0;
    const std::size_t width = lead.size();
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < width; ++i) key |= std::uint64_t{static_cast<unsigned char>(lead[i])} << (8 * i);
    const std::uint64_t keep = (std::uint64_t{1} << (8 * width)) - 1;
    const char* const buffer = buffer_;
    const std::size_t end = end_;
    // The line at pos_ shows its first bytes here: a CR among them ends it
    // before the lead does, and the lead holds none.
    if (pos_ + width > end || ((LoadBytes(buffer + pos_) & keep) == key) != Matching) return 0;

    // From here on each CR ends a line to skip, and the eight bytes from it
    // show whether the next is one too: CR, LF, then its first bytes.
    constexpr std::uint64_t kCrLf = 0x0A0D;
    const std::uint64_t keyAfter = (key << 16) | kCrLf;
    const std::uint64_t keepAfter = (keep << 16) | 0xFFFF;
    auto continues = [&](std::uint64_t after) {
      if constexpr (Matching) return (after & keepAfter) == keyAfter;
      return (after & 0xFFFF) == kCrLf && (after & keepAfter) != keyAfter;
    };
    std::size_t lastCr = 0;
    std::int64_t skipped = 0;
    if constexpr (SearchesForCr<Mask>) {
      // Where the search for the next CR starts: a matching line's lead
      // holds none.
      std::size_t from = pos_ + (Matching ? width : 0);
      for (;;) {
        const char* const found = Mask::Find(buffer + from, buffer + end);
        if (found == nullptr) break;  // the line's end lies in the next block
        const auto cr = static_cast<std::size_t>(found - buffer);
        lastCr = cr;
        ++skipped;
        if constexpr (!Matching) {
          if (cr + 2 + width > end) break;
        }
        if (!continues(LoadBytes(buffer + cr))) break;
        from = cr + 2 + (Matching ? width : 0);
      }
      if (skipped > 0) pos_ = lastCr + 1 + (buffer[lastCr + 1] == '\n' ? 1 : 0);
      RestartMask();
      skipLf_ = pos_ == end && end > 0 && buffer[end - 1] == '\r';
      return skipped;
    } else {
      std::size_t maskEnd = maskEnd_;
      std::uint64_t mask = crMask_;
      std::size_t maskStart = maskEnd - kMaskWidth;  // the index of the mask's bit 0
      for (;;) {
        if (mask == 0) {
          while (mask == 0 && maskEnd < end) mask = NextCrMask<Mask>(buffer, maskEnd);
          if (mask == 0) break;  // the line's end lies in the next block
          maskStart = maskEnd - kMaskWidth;
        }
        const std::size_t cr = maskStart + Mask::Lowest(mask);
        mask &= mask - 1;
        lastCr = cr;
        ++skipped;
        // Where the next line's first bytes lie beyond the block, the byte 0
        // at its end, which no lead holds, already fails a matching lead.
        if constexpr (!Matching) {
          if (cr + 2 + width > end) break;
        }
        if (!continues(LoadBytes(buffer + cr))) break;
      }
      if (skipped > 0) pos_ = lastCr + 1 + (buffer[lastCr + 1] == '\n' ? 1 : 0);
      crMask_ = mask;
      maskEnd_ = maskEnd;
      skipLf_ = pos_ == end && end > 0 && buffer[end - 1] == '\r';
      return skipped;
    }
  }

 private:
  static constexpr std::size_t kBlockSize = kReadBlockBytes;
  static constexpr std::size_t kMaskWidth = 64;
  // Each block is read to the same place, kFront bytes into the buffer, on
  // a cache line's boundary, where the system copies it fastest; the start
  // of a line carried over from the block before, shorter than a line's
  // room, stands right before it, and at least a mask's width after the
  // buffer's start, so that a mask's first byte always lies in the buffer.
  static constexpr std::size_t kFront = 320;
  static_assert(kFront >= kLineCapacity + kMaskWidth && kFront % kMaskWidth == 0);
  static constexpr std::size_t kBufferData = kFront + kBlockSize;

  // The CRs of the 64 bytes from maskEnd on, and maskEnd moved on past them.
  // The bytes behind the data are zeros, so no CR of a mask lies beyond it.
  template <typename Mask = CrMaskOf>
  TRAFFIC_SCAN_INLINE static std::uint64_t NextCrMask(const char* buffer, std::size_t& maskEnd) {
    const std::uint64_t mask = Mask::Of(buffer + maskEnd);
    maskEnd += kMaskWidth;
    return mask;
  }
  // Eight bytes as one number, the first in the lowest byte.
  TRAFFIC_HOT_INLINE static std::uint64_t LoadBytes(const char* bytes) {
    std::uint64_t word = 0;
    if constexpr (std::endian::native == std::endian::little) {
      CopyFixed<sizeof word>(&word, bytes);
    } else {
      for (int i = 0; i < 8; ++i) word |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
    }
    return word;
  }
  bool AtEndOfFile();
  bool NextLineAcrossBlocks(std::string_view& line);
  std::string_view ReadLineAcrossBlocks();
  void EnsureData();
  // Keeps the data from `keepFrom` to end_, fewer than kFront bytes, moved
  // to just before kFront, and reads the next block behind them. Gives how
  // far the kept bytes moved down: an index i is i - result now.
  std::size_t Refill(std::size_t keepFrom);
  void ReadMore();
  // Forgets the mask: it is made afresh from pos_ on.
  void RestartMask() {
    crMask_ = 0;
    maskEnd_ = pos_;
  }
  std::string_view FinishLine(std::size_t crIndex) {
    std::size_t length = crIndex - pos_;
    std::string_view line(buffer_ + pos_, length < kLineCapacity ? length : kLineCapacity);
    StepOverLineEnd(crIndex);
    return line;
  }
  std::string_view SkipLongLine(std::size_t scanned);
  void StepOverLineEnd(std::size_t crIndex) {
    pos_ = crIndex + 1;
    if (pos_ < end_) {
      if (buffer_[pos_] == '\n') ++pos_;
    } else {
      skipLf_ = true;
    }
  }

  const OpenFile& file_;
  std::string_view where_;
  ReadAhead readAhead_;
  std::size_t blockBytes_;
  bool atOffsets_;             // a part of the file, read at its own offsets
  std::int64_t readOffset_;    // where the next read starts
  std::int64_t left_;          // of the part, still to read; -1: to the end
  std::int64_t bufferOffset_;  // the file offset of buffer_[0]
  std::size_t pos_ = kFront;
  std::size_t end_ = kFront;
  bool noMoreData_ = false;  // the physical end or a Ctrl-Z lies at end_
  bool skipLf_ = false;      // a CR ended the last block: an LF next belongs to it
  bool ctrlZ_ = false;       // the end at end_ is a Ctrl-Z
#if defined(TRAFFIC_LINE_ENDS_AVX2)
  bool avx2_;
#endif
#if defined(TRAFFIC_LINE_ENDS_BYTE_SEARCH) && !defined(TRAFFIC_PLATFORM_DOS)
  bool byteSearch_;
#endif
  // The CRs at pos_ and after, up to maskEnd_ (bit i: byte maskEnd_ - 64 + i);
  // bytes from pos_ to maskEnd_ that have no bit are no CR.
  std::uint64_t crMask_ = 0;
  std::size_t maskEnd_ = kFront;
  char longLine_[kLineCapacity];
  // The bytes read so far; indices count from here. A mask reads 64 bytes
  // from any position before end_, and a look at the start of a line eight;
  // ReadMore puts 64 zeros behind end_: no CR for a mask, and no LF after a
  // CR that ends the data. Before the first block the front holds zeros.
  alignas(kMaskWidth) char buffer_[kBufferData + kMaskWidth];
};

}  // namespace traffic
