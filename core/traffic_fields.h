// The columns of a traffic record as the reporters read them back: the date
// text, kind and type letters, the area and the size, with the quick ways
// that read a line eight bytes at a time. Every reader of the log takes a
// record's fields from here, so their figures can never disagree.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "fixed_copy.h"
#include "fixed_text.h"
#include "whole_number.h"

namespace traffic {

inline constexpr std::size_t kDateColumns = 6;
inline constexpr std::size_t kKindColumn = 6;  // counted from 0
inline constexpr std::size_t kTypeColumn = 7;
inline constexpr std::size_t kAreaColumn = 8;
inline constexpr std::size_t kAreaColumns = 6;
inline constexpr std::size_t kSizeColumn = 14;

// The whole-number conversion, with a shortcut for the plain digits that
// nearly every record holds; anything else takes the full rules.
inline WholeNumber ConvertField(std::string_view text) {
  if (!text.empty() && text.size() <= 9) {
    std::int32_t value = 0;
    std::size_t i = 0;
    for (; i < text.size(); ++i) {
      unsigned digit = static_cast<unsigned char>(text[i]) - unsigned{'0'};
      if (digit > 9) break;
      value = value * 10 + static_cast<std::int32_t>(digit);
    }
    if (i == text.size()) return WholeNumber{value, 0};
  }
  return ConvertWholeNumber(text);
}

// The hot loops read a line's columns eight bytes at a time, lowest address
// in the lowest byte; other machines take the byte-by-byte ways.
inline constexpr bool kWordsAtOnce = std::endian::native == std::endian::little;

TRAFFIC_HOT_INLINE inline std::uint64_t LoadWord(const char* bytes) {
  std::uint64_t word = 0;
  CopyFixed<sizeof word>(&word, bytes);
  return word;
}

// A text of up to seven bytes and its length packed into one number, so that
// two texts are equal exactly when their numbers are.
inline std::uint64_t PackText(std::string_view text) {
  std::uint64_t key = static_cast<std::uint64_t>(text.size()) << 56;
  for (std::size_t i = 0; i < text.size(); ++i) key |= std::uint64_t{static_cast<unsigned char>(text[i])} << (8 * i);
  return key;
}

// A number that no text packs to: its length byte is too large.
inline constexpr std::uint64_t kNoPackedText = ~std::uint64_t{0};

// PackText of the date text: the first six characters of the line.
inline std::uint64_t DateKeyOf(std::string_view line) {
  if (kWordsAtOnce && line.size() >= sizeof(std::uint64_t)) {
    return (LoadWord(line.data()) & 0x0000FFFFFFFFFFFFULL) | (std::uint64_t{kDateColumns} << 56);
  }
  return PackText(Slice(line, 0, kDateColumns));
}

// Whether the line begins with the period. Quick tests a line of at least
// eight characters against a packed period, when the period has at most eight.
class PeriodTest {
 public:
  explicit PeriodTest(std::string_view period) : period_(period) {
    if (!kWordsAtOnce || period.size() > sizeof(std::uint64_t)) return;
    packed_ = true;
    mask_ = period.size() == sizeof(std::uint64_t) ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * period.size())) - 1;
    key_ = PackText(period) & mask_;
  }
  [[nodiscard]] bool Packed() const { return packed_; }
  // The packed period and the bytes of a line's first eight it covers.
  [[nodiscard]] std::uint64_t Key() const { return key_; }
  [[nodiscard]] std::uint64_t Mask() const { return mask_; }
  [[nodiscard]] bool Quick(std::string_view line) const { return (LoadWord(line.data()) & mask_) == key_; }
  [[nodiscard]] bool Passes(std::string_view line) const {
    if (packed_ && line.size() >= sizeof(std::uint64_t)) return Quick(line);
    return Slice(line, 0, period_.size()) == period_;
  }

 private:
  std::string_view period_;
  bool packed_ = false;
  std::uint64_t mask_ = 0;
  std::uint64_t key_ = 0;
};

// Eight digit values, the first in the lowest byte, as a decimal number.
inline std::int32_t EightDigitsValue(std::uint64_t word) {
  word = (word * 2561) >> 8;
  word = ((word & 0x00FF00FF00FF00FFULL) * 6553601) >> 16;
  return static_cast<std::int32_t>(((word & 0x0000FFFF0000FFFFULL) * 42949672960001ULL) >> 32);
}

// The bytes of the last eight of a record of 15 to 22 characters that its
// size text fills, by the line's length less 15: a table, so that no shift by
// the length is needed.
inline constexpr std::uint64_t kSizeBytes[sizeof(std::uint64_t)] = {
    0xFF00000000000000ULL, 0xFFFF000000000000ULL, 0xFFFFFF0000000000ULL, 0xFFFFFFFF00000000ULL,
    0xFFFFFFFFFF000000ULL, 0xFFFFFFFFFFFF0000ULL, 0xFFFFFFFFFFFFFF00ULL, 0xFFFFFFFFFFFFFFFFULL,
};

// The size text of a record of 15 to 22 characters as its digit values, the
// last eight bytes of the line with the bytes before the size text 0, when
// it is all digits.
TRAFFIC_HOT_INLINE inline bool QuickSizeDigits(std::string_view line, std::uint64_t& digits) {
  // Digit characters become their values, 0 to 9, and the bytes before the
  // size text become 0, leading zeros.
  const std::uint64_t word = (LoadWord(line.data() + line.size() - sizeof(std::uint64_t)) ^ 0x3030303030303030ULL) &
                             kSizeBytes[line.size() - (kSizeColumn + 1)];
  // A byte of 10 or more was no digit.
  if (((word | (word + 0x7676767676767676ULL)) & 0x8080808080808080ULL) != 0) return false;
  digits = word;
  return true;
}

// The size of a record of 15 to 22 characters, when its size text is all
// digits.
inline bool QuickSize(std::string_view line, std::int32_t& size) {
  std::uint64_t digits = 0;
  if (!QuickSizeDigits(line, digits)) return false;
  size = EightDigitsValue(digits);
  return true;
}

// Sums of many sizes' digit values kept place by place, so that a size is
// added without being converted: the bytes of QuickSizeDigits spread over
// 16-bit places, those of digit bytes 0, 2, 4, 6 and those of 1, 3, 5, 7. A
// place takes 7,281 sizes before it could run over (9 each): Value gives the
// sum as a number before then. A machine of 64-bit registers keeps each set
// of four places in one number; a machine of 32-bit registers (a 386) keeps
// them in two of two places each, so that no sum carries or shifts across a
// register's edge.
struct DigitSums {
  static constexpr std::int64_t kRoom = 65535 / 9;
#if UINTPTR_MAX > 0xFFFFFFFFU
  std::uint64_t even = 0;  // places of digit bytes 0, 2, 4, 6
  std::uint64_t odd = 0;   // and of 1, 3, 5, 7

  TRAFFIC_HOT_INLINE void Add(std::uint64_t digits) {
    even += digits & 0x00FF00FF00FF00FFULL;
    odd += (digits >> 8) & 0x00FF00FF00FF00FFULL;
  }
  // Byte i of the digits stands for 10^(7 - i).
  [[nodiscard]] std::int64_t Value() const {
    auto place = [](std::uint64_t sums, int i) { return static_cast<std::int64_t>((sums >> (16 * i)) & 0xFFFF); };
    return place(even, 0) * 10000000 + place(odd, 0) * 1000000 + place(even, 1) * 100000 + place(odd, 1) * 10000 +
           place(even, 2) * 1000 + place(odd, 2) * 100 + place(even, 3) * 10 + place(odd, 3);
  }
#else
  std::uint32_t evenLow = 0;   // places of digit bytes 0, 2
  std::uint32_t evenHigh = 0;  // 4, 6
  std::uint32_t oddLow = 0;    // 1, 3
  std::uint32_t oddHigh = 0;   // 5, 7

  TRAFFIC_HOT_INLINE void Add(std::uint64_t digits) {
    const auto low = static_cast<std::uint32_t>(digits);
    const auto high = static_cast<std::uint32_t>(digits >> 32);
    evenLow += low & 0x00FF00FFU;
    evenHigh += high & 0x00FF00FFU;
    oddLow += (low >> 8) & 0x00FF00FFU;
    oddHigh += (high >> 8) & 0x00FF00FFU;
  }
  // Byte i of the digits stands for 10^(7 - i): the four places of each
  // half, at most 65,535 each, make a number of 32 bits (at most 1111 times
  // that), and only the higher half's is widened.
  [[nodiscard]] std::int64_t Value() const {
    auto half = [](std::uint32_t evens, std::uint32_t odds) {
      return (evens & 0xFFFFU) * 1000U + (odds & 0xFFFFU) * 100U + (evens >> 16) * 10U + (odds >> 16);
    };
    return static_cast<std::int64_t>(std::uint64_t{half(evenLow, oddLow)} * 10000U + half(evenHigh, oddHigh));
  }
#endif
};

// The size of a record: columns 15 to the end, 0 when they do not convert.
inline std::int32_t SizeOf(std::string_view line) {
  if (line.size() <= kSizeColumn) return 0;
  std::int32_t size = 0;
  if (kWordsAtOnce && line.size() <= kSizeColumn + sizeof(std::uint64_t) && QuickSize(line, size)) return size;
  return ConvertField(Slice(line, kSizeColumn)).value;
}

// The area of a record: columns 9 to 14, as far as the line reaches, cut
// before the first space.
inline std::string_view AreaOf(std::string_view line) {
  std::string_view area = line.size() > kAreaColumn ? Slice(line, kAreaColumn, kAreaColumns) : std::string_view();
  return Slice(area, 0, area.find(' '));
}

}  // namespace traffic
