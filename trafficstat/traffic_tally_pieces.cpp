#include "traffic_tally_pieces.h"

#include <sched.h>

#include <cstring>
#include <exception>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

namespace traffic::stat {
namespace {

constexpr std::string_view kWhere = "TallyTrafficLog";

// A log is split only when its header ends within its first MiB: after a
// longer header (or none) the one-thread tally reads it.
constexpr std::int64_t kHeaderRoom = 1024 * 1024;
constexpr std::int64_t kNoHeaderEnd = -1;
constexpr std::int64_t kSmallestPiece = 1024 * 1024;

// The offset of the first line after the log header, the line after the
// first empty line, when that lies within the first kHeaderRoom bytes.
std::int64_t HeaderEnd(const OpenFile& log) {
  LineReader reader(log, kWhere, LineReading{kReadBlockBytes, 0, kHeaderRoom});
  std::string_view line;
  while (reader.NextLine(line)) {
    if (!line.empty()) continue;
    // An LF that belongs to the empty line's CR may lie just beyond.
    const std::int64_t end = reader.NextLineOffset();
    return end < kHeaderRoom ? end : kNoHeaderEnd;
  }
  return kNoHeaderEnd;
}

// The first line start after the byte before `offset`: behind the first CR
// from there on and the LF right after it; the log's end when no CR follows.
std::int64_t LineStartAt(const OpenFile& log, std::int64_t offset) {
  char bytes[4096];
  std::int64_t at = offset - 1;
  for (;;) {
    const std::size_t n = ReadSomeAt(log, at, bytes, sizeof bytes, kWhere);
    if (n == 0) return at;
    if (const void* cr = std::memchr(bytes, '\r', n)) {
      std::int64_t after = at + (static_cast<const char*>(cr) - bytes) + 1;
      char next = 0;
      if (ReadSomeAt(log, after, &next, 1, kWhere) == 1 && next == '\n') ++after;
      return after;
    }
    at += static_cast<std::int64_t>(n);
  }
}

void Add(Figures& sum, const Figures& part) {
  sum.count += part.count;
  sum.bytes += part.bytes;
}

// Adds the figures of the next piece to the merged ones of the pieces before.
class Merge {
 public:
  // `months`: room for the months of every piece, at least as many as
  // the merged months, so that they are moved once and not again.
  Merge(PartTally first, std::size_t months) : tally_(std::move(first.tally)), lastDateText_(first.lastDateText) {
    tally_.months.reserve(months);
    for (std::size_t i = 0; i < tally_.areas.size(); ++i) areaIndex_.emplace(tally_.areas[i].name, i);
  }

  void Take(PartTally&& part) {
    TrafficTally& next = part.tally;
    Add(tally_.total, next.total);
    for (int c = 0; c <= kNoLetter; ++c) {
      Add(tally_.types[c], next.types[c]);
      Add(tally_.kinds[c], next.kinds[c]);
    }
    // Areas first seen in this piece follow those of the pieces before, in
    // the order the piece saw them.
    for (const AreaFigures& area : next.areas) {
      auto [place, added] = areaIndex_.try_emplace(area.name, tally_.areas.size());
      if (added) tally_.areas.push_back(AreaFigures{area.name, {}});
      Add(tally_.areas[place->second].figures, area.figures);
    }
    for (std::size_t day = 0; day < tally_.days.size(); ++day) Add(tally_.days[day], next.days[day]);
    TakeMonths(std::move(next.months));
    Add(tally_.earlier[0], next.earlier[0]);
    Add(tally_.earlier[1], next.earlier[1]);
    if (next.log.records == 0) return;
    // The piece counted its first data line as a change of the date text;
    // it is none when the data line before it has the same date text.
    LogSpan& log = tally_.log;
    const bool sameDay = log.records > 0 && part.firstDateText == lastDateText_;
    log.days += next.log.days - (sameDay ? 1 : 0);
    log.records += next.log.records;
    if (log.firstDate == 0) log.firstDate = next.log.firstDate;
    log.lastDate = next.log.lastDate;
    lastDateText_ = part.lastDateText;
  }

  // The months of the next piece, in order, into the months so far; a
  // month's areas first seen in this piece follow those seen before. The
  // pieces follow each other in the log, and so, in a log in order of its
  // dates, do their months: the next piece's go after those so far (its
  // first perhaps into the last so far), which stay where they are.
  void TakeMonths(std::vector<MonthFigures>&& next) {
    if (next.empty()) return;
    std::vector<MonthFigures>& months = tally_.months;
    if (months.empty() || next.front().month >= months.back().month) {
      auto from = next.begin();
      if (!months.empty() && from->month == months.back().month) AddMonth(months.back(), std::move(*from++));
      months.insert(months.end(), std::make_move_iterator(from), std::make_move_iterator(next.end()));
      return;
    }
    std::vector<MonthFigures> merged;
    merged.reserve(months.size() + next.size());
    std::size_t i = 0;
    for (MonthFigures& month : next) {
      while (i < months.size() && months[i].month < month.month) merged.push_back(std::move(months[i++]));
      if (i == months.size() || months[i].month != month.month) {
        merged.push_back(std::move(month));
        continue;
      }
      AddMonth(merged.emplace_back(std::move(months[i++])), std::move(month));
    }
    while (i < months.size()) merged.push_back(std::move(months[i++]));
    months = std::move(merged);
  }

  // A month's figures from the next piece into the same month's so far.
  static void AddMonth(MonthFigures& sum, MonthFigures&& month) {
    Add(sum.total, month.total);
    for (int c = 0; c <= kNoLetter; ++c) {
      Add(sum.types[c], month.types[c]);
      Add(sum.kinds[c], month.kinds[c]);
    }
    std::unordered_map<std::string, std::size_t> areaIndex;
    for (std::size_t a = 0; a < sum.areas.size(); ++a) areaIndex.emplace(sum.areas[a].name, a);
    for (AreaFigures& area : month.areas) {
      const auto place = areaIndex.find(area.name);
      if (place != areaIndex.end()) {
        Add(sum.areas[place->second].figures, area.figures);
      } else {
        sum.areas.push_back(std::move(area));  // a piece names each of its month's areas once
      }
    }
  }

  TrafficTally Finish() {
    FindDaySpan(tally_);
    return std::move(tally_);
  }

 private:
  TrafficTally tally_;
  ShortText lastDateText_;  // of the last data line so far
  std::unordered_map<std::string, std::size_t> areaIndex_;
};

// Tallies the pieces from each of `starts` (line starts, rising, the first
// 0) to the next, the last to the end of the log, one thread each, and
// merges them in order up to the piece that a Ctrl-Z ends.
TrafficTally TallyPieces(const OpenFile& log, const Selection& selection, const std::vector<std::int64_t>& starts) {
  const std::size_t count = starts.size();
  std::vector<PartTally> parts(count);
  std::vector<std::exception_ptr> failures(count);
  auto tallyPiece = [&](std::size_t i) {
    const std::int64_t length = i + 1 < count ? starts[i + 1] - starts[i] : -1;
    try {
      parts[i] = TallyPart(log, selection, LineReading{kReadBlockBytes, starts[i], length}, i == 0);
    } catch (...) {
      failures[i] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  std::vector<std::size_t> here;  // pieces for which no thread could be started
  threads.reserve(count);
  for (std::size_t i = 1; i < count; ++i) {
    try {
      threads.emplace_back(tallyPiece, i);
    } catch (const std::system_error&) {
      here.push_back(i);
    }
  }
  tallyPiece(0);
  for (const std::size_t i : here) tallyPiece(i);
  for (std::thread& thread : threads) thread.join();

  // The first Ctrl-Z ends the log: what lies behind it counts nowhere, and
  // a failure there is no failure of the tally.
  std::size_t used = 0;
  while (used < count) {
    if (failures[used]) std::rethrow_exception(failures[used]);
    if (parts[used++].endedByCtrlZ) break;
  }
  std::size_t months = 0;
  for (std::size_t i = 0; i < used; ++i) months += parts[i].tally.months.size();
  Merge merge(std::move(parts[0]), months);
  for (std::size_t i = 1; i < used; ++i) merge.Take(std::move(parts[i]));
  return merge.Finish();
}

// The pieces' starts for cuts after a header that ends at `header`: a cut
// inside the header starts its piece right after it.
std::vector<std::int64_t> PieceStarts(const OpenFile& log, std::int64_t header, std::span<const std::int64_t> cuts) {
  std::vector<std::int64_t> starts{0};
  for (const std::int64_t cut : cuts) {
    std::int64_t start = cut <= header ? header : LineStartAt(log, cut);
    if (start < starts.back()) start = starts.back();
    starts.push_back(start);
  }
  return starts;
}

}  // namespace

TrafficTally TallyTrafficLogInPieces(const OpenFile& log, const Selection& selection,
                                     std::span<const std::int64_t> cuts) {
  const std::int64_t header = HeaderEnd(log);
  if (header == kNoHeaderEnd || cuts.empty()) return TallyTrafficLog(log, selection);
  return TallyPieces(log, selection, PieceStarts(log, header, cuts));
}

TrafficTally TallyTrafficLog(const OpenFile& log, const Selection& selection, std::size_t jobs) {
  // A log that is no regular file (a pipe) shows no length, and is read in
  // one thread from where it stands.
  const std::int64_t length = jobs > 1 ? FileLength(log, kWhere) : 0;
  if (length < kSmallestSplitLog) return TallyTrafficLog(log, selection);
  const std::int64_t header = HeaderEnd(log);
  if (header == kNoHeaderEnd || length - header < kSmallestSplitLog) return TallyTrafficLog(log, selection);
  // One piece per job, of a MiB at least.
  std::vector<std::int64_t> cuts;
  const std::int64_t most = (length - header) / kSmallestPiece;
  const std::int64_t pieces = static_cast<std::int64_t>(jobs) < most ? static_cast<std::int64_t>(jobs) : most;
  for (std::int64_t k = 1; k < pieces; ++k) cuts.push_back(header + (length - header) / pieces * k);
  return TallyPieces(log, selection, PieceStarts(log, header, cuts));
}

std::size_t AvailableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int cores = CPU_COUNT(&set);
    if (cores > 0) return static_cast<std::size_t>(cores);
  }
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? cores : 1;
}

}  // namespace traffic::stat
