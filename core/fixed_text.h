// Texts of fixed maximum length. Storing a longer text keeps its first
// characters; two texts are equal only with the same length and bytes.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace traffic {

// Lines, parameters and file names hold at most this many characters.
inline constexpr std::size_t kLineCapacity = 255;

// The part of `text` from `from` on, at most `count` characters: empty when
// `from` lies past its end. Unlike std::string_view::substr it never throws,
// so the programs need no part of the C++ run-time library for it.
constexpr std::string_view Slice(std::string_view text, std::size_t from, std::size_t count = std::string_view::npos) {
  if (from > text.size()) from = text.size();
  const std::size_t rest = text.size() - from;
  return {text.data() + from, count < rest ? count : rest};
}

template <std::size_t Capacity>
class FixedText {
 public:
  constexpr FixedText() = default;
  // NOLINTNEXTLINE(google-explicit-constructor): a text converts like a string literal
  FixedText(std::string_view text) { Assign(text); }

  void Assign(std::string_view text) {
    length_ = text.size() < Capacity ? text.size() : Capacity;
    if (length_ > 0) std::memcpy(data_, text.data(), length_);
  }
  // Appends as much of the text as still fits.
  void Append(std::string_view text) {
    std::size_t room = Capacity - length_;
    std::size_t n = text.size() < room ? text.size() : room;
    if (n > 0) std::memcpy(data_ + length_, text.data(), n);
    length_ += n;
  }
  void Append(char c) {
    if (length_ < Capacity) data_[length_++] = c;
  }
  // Keeps at most the first n characters.
  void CutTo(std::size_t n) {
    if (n < length_) length_ = n;
  }
  void Clear() { length_ = 0; }

  [[nodiscard]] std::string_view View() const { return {data_, length_}; }
  [[nodiscard]] std::size_t Length() const { return length_; }
  [[nodiscard]] bool Empty() const { return length_ == 0; }
  [[nodiscard]] static constexpr std::size_t CapacityOf() { return Capacity; }
  [[nodiscard]] char operator[](std::size_t i) const { return data_[i]; }

  friend bool operator==(const FixedText& a, const FixedText& b) { return a.View() == b.View(); }

 private:
  std::size_t length_ = 0;
  char data_[Capacity] = {};
};

using LineText = FixedText<kLineCapacity>;
using ShortText = FixedText<6>;  // date stamps, areas, periods, request fields

}  // namespace traffic
