// Sums of traffic records kept by their columns 7 to 14 as the line holds
// them: the kind and type letters and the area. Records with the same eight
// bytes there belong to the same cell of any table of kinds, types and areas,
// so a record whose columns were seen lately is counted by those bytes alone,
// without reading its columns by the rules. Every reader that sums the log by
// kind, type and area counts its common records here.
//
// The sums live in a table with one place for each hash of the columns. A
// place holds one set of columns and the count and bytes of the records added
// there since they were put in; beside it stands the owner's cell for them.
// Columns put into a place that holds others put those out; the owner adds
// what they had gathered to their cell, so no record is lost, and once the
// log is read it empties every place the same way. A record adds to the place
// itself: the columns and the sums share one cache line, and finding the
// place is one multiplication and one comparison.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "fixed_copy.h"
#include "platform/buffer_sizes.h"

namespace traffic {

// Bytes is what a place sums the sizes in: a number, or any type that adds
// sizes and starts empty as Bytes{} does. A place's count starts at
// FirstCount: sums whose room is less than a whole log can start it below 0
// by their room, so that the count itself says when the room is used up, as
// it reaches 0.
template <typename Cell, typename Bytes = std::int64_t, std::int64_t FirstCount = 0>
class ColumnSums {
 public:
  // A count that starts below 0 by a room of less than 2^31 records never
  // leaves 32 bits, which a 386 adds in one step; a count from 0 may count a
  // whole log.
  using Count = std::conditional_t<(FirstCount < 0 && FirstCount > INT32_MIN), std::int32_t, std::int64_t>;

  // The count stands apart from the bytes, so that the compiler adds to
  // them one by one rather than packing both into a vector register.
  struct Place {
    Count count;            // FirstCount and one more for each record
    std::uint64_t columns;  // eight bytes from column 7 on, the first in the lowest byte
    Bytes bytes;
  };

  ColumnSums() {
    // A place without columns holds eight bytes whose own place is another
    // one: no record's columns ever find it.
    for (std::size_t i = 0; i < kPlaces; ++i) {
      std::uint64_t elsewhere = 0;
      while (PlaceOf(elsewhere) == i) ++elsewhere;
      places_[i] = Place{FirstCount, elsewhere, Bytes{}};
    }
  }

  // The table of places, for Find: it stays where it is as long as the
  // sums last.
  Place* Places() { return places_; }

  // The place of `places` that holds these columns; null when they are not
  // there.
  TRAFFIC_HOT_INLINE static Place* Find(Place* places, std::uint64_t columns) {
    Place& place = places[PlaceOf(columns)];
    return place.columns == columns ? &place : nullptr;
  }

  // Puts the columns into their place for `cell`, with empty sums; what the
  // place gathered for the columns it held goes to add(cell, count, bytes).
  template <typename Add>
  void Put(std::uint64_t columns, Cell cell, Add add) {
    const std::size_t i = PlaceOf(columns);
    Place& place = places_[i];
    if (place.columns == columns) return;  // the same columns always have the same cell
    if (place.count != FirstCount) add(cells_[i], place.count - FirstCount, place.bytes);
    place = Place{FirstCount, columns, Bytes{}};
    cells_[i] = cell;
  }

  // Hands the sums of one place of Places() to add(cell, count, bytes) and
  // empties them: for sums whose room is less than a whole log.
  template <typename Add>
  void Hand(Place& place, Add add) {
    const auto i = static_cast<std::size_t>(&place - places_);
    add(cells_[i], place.count - FirstCount, place.bytes);
    place.count = FirstCount;
    place.bytes = Bytes{};
  }

  // Takes the columns out of their place, when they are there, and hands
  // what the place gathered for them to add(cell, count, bytes): for an owner
  // whose cell for the same columns changes (a tally by months, at the turn
  // of a month). The place then holds no record's columns, as a new one.
  template <typename Add>
  void Forget(std::uint64_t columns, Add add) {
    const std::size_t i = PlaceOf(columns);
    Place& place = places_[i];
    if (place.columns != columns) return;
    if (place.count != FirstCount) add(cells_[i], place.count - FirstCount, place.bytes);
    std::uint64_t elsewhere = 0;
    while (PlaceOf(elsewhere) == i) ++elsewhere;
    place = Place{FirstCount, elsewhere, Bytes{}};
  }

  // Hands every place's sums to add(cell, count, bytes) and empties them.
  template <typename Add>
  void Empty(Add add) {
    for (Place& place : places_) {
      if (place.count != FirstCount) Hand(place, add);
    }
  }

 private:
  // Enough places that the kinds, types and areas a log holds seldom share
  // one, where memory allows (platform/buffer_sizes.h).
  static constexpr int kBits = kColumnSumBits;
  static constexpr std::size_t kPlaces = std::size_t{1} << kBits;

  TRAFFIC_HOT_INLINE static std::size_t PlaceOf(std::uint64_t columns) {
    return static_cast<std::size_t>((columns * 0x9E3779B97F4A7C15ULL) >> (64 - kBits));
  }

  // The table starts at a cache line, as memory from the heap did not.
  alignas(64) Place places_[kPlaces];
  Cell cells_[kPlaces];  // the cell of each place's columns
};

}  // namespace traffic
