// trafficstat's tally in pieces on any bytes, cut anywhere: whatever the
// bytes and wherever the pieces' edges fall (between a CR and its LF, on a
// Ctrl-Z, inside a long line or the log header), every figure, day and area
// is the one-thread tally's, in the same order.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "calendar.h"
#include "fuzz_support.h"
#include "traffic_tally.h"
#include "traffic_tally_pieces.h"

namespace {

using traffic::fuzzing::Check;
using traffic::stat::Selection;
using traffic::stat::TrafficTally;

// Every figure of a tally, as text.
std::string Describe(const TrafficTally& t) {
  std::ostringstream text;
  text << t.log.firstDate << ' ' << t.log.lastDate << ' ' << t.log.records << ' ' << t.log.days << " | "
       << t.total.count << '/' << t.total.bytes << " |";
  for (int c = 0; c <= traffic::stat::kNoLetter; ++c) {
    if (t.types[c].count != 0) text << " t" << c << ':' << t.types[c].count << '/' << t.types[c].bytes;
    if (t.kinds[c].count != 0) text << " k" << c << ':' << t.kinds[c].count << '/' << t.kinds[c].bytes;
  }
  text << " |";
  for (const auto& area : t.areas) text << " [" << area.name << ']' << area.figures.count << '/' << area.figures.bytes;
  text << " |";
  for (std::size_t day = 0; day < t.days.size(); ++day) {
    if (t.days[day].count != 0) text << ' ' << day << ':' << t.days[day].count << '/' << t.days[day].bytes;
  }
  text << " | " << t.firstDay << ' ' << t.lastDay;
  return text.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  traffic::fuzzing::FuzzInput input(data, size);
  const std::uint8_t flags = input.Byte();
  // Up to six cuts, each a place in the log in 1/256 steps and a shift of a
  // few bytes, so that a cut falls anywhere.
  std::vector<std::uint8_t> places;
  for (std::size_t i = 0, cuts = flags % 7U; i < cuts; ++i) {
    places.push_back(input.Byte());
    places.push_back(input.Byte());
  }
  Selection selection;
  switch ((flags >> 3U) % 3U) {
    case 0:
      break;
    case 1:
      selection.kind = Selection::Kind::kPeriod;
      selection.period = std::string(1 + input.Byte() % 6U, '9');
      for (char& c : selection.period) c = static_cast<char>(input.Byte());
      break;
    default:
      selection.kind = Selection::Kind::kDays;
      selection.from = input.Byte() * 143;
      selection.to = selection.from + input.Byte() * 143;
      break;
  }
  const std::string log(input.Rest());
  std::vector<std::int64_t> cuts;
  for (std::size_t i = 0; i + 1 < places.size(); i += 2) {
    const auto at = static_cast<std::int64_t>(log.size() * places[i] / 256U) + places[i + 1] % 8U;
    cuts.push_back(at);
  }
  std::sort(cuts.begin(), cuts.end());

  const traffic::OpenFile one = traffic::fuzzing::MemoryFile(log);
  const std::string oneThread = Describe(traffic::stat::TallyTrafficLog(one, selection));
  const traffic::OpenFile pieces = traffic::fuzzing::MemoryFile(log);
  const std::string inPieces = Describe(traffic::stat::TallyTrafficLogInPieces(pieces, selection, cuts));
  Check(inPieces == oneThread, "the pieces give the one-thread tally", inPieces + "\n" + oneThread);
  return 0;
}
