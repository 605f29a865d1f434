// Numbers given to 64-bit keys in the order the keys are first seen, in one
// flat table: each place holds a key and its number side by side, a key's
// place is found by one multiplication, and a place taken by another key
// sends the search on to the next. The tally looks up a cell for every
// record its quick way does not count, and a tally by months makes every
// cell anew at the turn of each month: a table of nodes on the heap costs a
// division and a cache miss or two for each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace traffic::stat {

class FlatIndex {
 public:
  // A key the table never holds: its places are marked empty with it.
  static constexpr std::uint64_t kNoKey = ~std::uint64_t{0};

  // Empty, and holding no memory until a key is looked up.
  FlatIndex() = default;

  struct Found {
    std::uint32_t number;
    bool added;  // the key was new and got `next`
  };

  // The number of `key`, which must not be kNoKey; a key not seen before
  // gets `next`.
  Found Find(std::uint64_t key, std::uint32_t next) {
    if (places_.empty()) places_.assign(kFirstPlaces, Place{kNoKey, 0});
    for (std::size_t i = PlaceOf(key);; i = (i + 1) & (places_.size() - 1)) {
      Place& place = places_[i];
      if (place.key == key) return {place.number, false};
      if (place.key != kNoKey) continue;
      place = Place{key, next};
      // At most half the places taken: a search seldom goes far.
      if (++used_ * 2 > places_.size()) Grow();
      return {next, true};
    }
  }

 private:
  struct Place {
    std::uint64_t key;
    std::uint32_t number;
  };
  static constexpr int kFirstBits = 6;
  static constexpr std::size_t kFirstPlaces = std::size_t{1} << kFirstBits;

  [[nodiscard]] std::size_t PlaceOf(std::uint64_t key) const {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> shift_);
  }

  // Twice the places, every key put again.
  void Grow() {
    std::vector<Place> old(places_.size() * 2, Place{kNoKey, 0});
    old.swap(places_);
    --shift_;
    for (const Place& place : old) {
      if (place.key == kNoKey) continue;
      std::size_t i = PlaceOf(place.key);
      while (places_[i].key != kNoKey) i = (i + 1) & (places_.size() - 1);
      places_[i] = place;
    }
  }

  std::vector<Place> places_;    // a power of two of them, once a key is looked up
  int shift_ = 64 - kFirstBits;  // 64 less the bits of a place's index
  std::size_t used_ = 0;
};

}  // namespace traffic::stat
