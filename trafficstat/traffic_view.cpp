/*
 * Turns a finished tally into the rows and words to be shown, without reading the log again. Both
 * makers settle the range of days first, then pass the letter sums through LetterRows and the
 * areas through PutAreas, and last copy one row per day of the range out of the tally's days. The
 * ends of the range are set together or not at all, so testing `from` is enough before either is
 * used.
 */
#include "traffic_view.h"

#include <algorithm>

namespace traffic::stat {
namespace {

struct Meaning {
  char letter;
  std::string_view meaning;
};

constexpr Meaning kTypes[] = {{'P', "private"}, {'B', "bulletin"}, {'A', "acknowledgement"}, {'T', "NTS"}};
constexpr Meaning kKinds[] = {
    {'N', "plain"}, {'P', "7PLUS"}, {'I', "info"}, {'E', "7PLUS error"}, {'C', "7PLUS correction"}};

// The fixed letters come first and get a row even with a count of 0; other letters follow in byte
// order, only when counted. The sum at kNoLetter gets no row, so the rows can add up to less than
// the total.
template <std::size_t N>
std::vector<LetterRow> LetterRows(const Figures (&byLetter)[kNoLetter + 1], const Meaning (&fixed)[N]) {
  std::vector<LetterRow> rows;
  bool isFixed[kNoLetter] = {};
  for (const Meaning& m : fixed) {
    // The cast keeps a byte above 127 from becoming a negative index where char is signed.
    rows.push_back(LetterRow{m.letter, m.meaning, byLetter[static_cast<unsigned char>(m.letter)]});
    isFixed[static_cast<unsigned char>(m.letter)] = true;
  }
  for (int letter = 0; letter < kNoLetter; ++letter) {
    if (isFixed[letter] || byLetter[letter].count == 0) continue;
    rows.push_back(LetterRow{static_cast<char>(letter), {}, byLetter[letter]});
  }
  return rows;
}

// The first and last day whose stamp begins with the period.
void PeriodDays(std::string_view period, TrafficView& view) {
  // Every day is tried as yymmdd text: "9605" matches 960501 first and 960531 last. A period that
  // no day begins with leaves both ends unset.
  for (DayNumber day = 0; day < kDayCount; ++day) {
    const CalendarDate date = DateOf(day);
    const int parts[] = {date.year % 100, date.month, date.day};
    char stamp[6];
    for (int i = 0; i < 3; ++i) {
      stamp[2 * i] = static_cast<char>('0' + parts[i] / 10);
      stamp[2 * i + 1] = static_cast<char>('0' + parts[i] % 10);
    }
    if (std::string_view(stamp, 6).substr(0, period.size()) != period) continue;
    if (!view.from) view.from = day;
    view.to = day;
  }
}

// The areas by bytes, most first, the `top` of them.
void PutAreas(std::vector<AreaFigures> areas, std::optional<std::size_t> top, TrafficView& view) {
  view.areas = std::move(areas);
  view.areaCount = view.areas.size();
  // Areas with equal bytes keep their order of first appearance, as the sort is stable.
  std::stable_sort(view.areas.begin(), view.areas.end(),
                   [](const AreaFigures& a, const AreaFigures& b) { return a.figures.bytes > b.figures.bytes; });
  // The areas cut off are summed before the resize drops them; a `top` of 0 moves all of them into
  // otherAreas.
  if (top && *top < view.areas.size()) {
    for (std::size_t i = *top; i < view.areas.size(); ++i) {
      view.otherAreas.count += view.areas[i].figures.count;
      view.otherAreas.bytes += view.areas[i].figures.bytes;
    }
    view.areas.resize(*top);
  }
}

}  // namespace

std::optional<std::string> SpanDate(const LogSpan& log, std::int32_t dateNumber) {
  if (log.records == 0) return std::nullopt;
  // The padding below needs at most six digits and no sign: 502 becomes "000502", while a longer
  // number would make the unsigned 6 - size wrap round.
  if (dateNumber < 0 || dateNumber > 999999) return std::to_string(dateNumber);
  std::string digits = std::to_string(dateNumber);
  return std::string(6 - digits.size(), '0') + digits;
}

TrafficView MakeTrafficView(TrafficTally tally, const Options& options, std::string logPath) {
  TrafficView view;
  view.logPath = std::move(logPath);
  view.log = tally.log;
  view.total = tally.total;
  const Selection& selection = options.selection;
  switch (selection.kind) {
    case Selection::Kind::kWholeLog:
      view.selection = "the whole log";
      if (tally.firstDay >= 0) {
        view.from = tally.firstDay;
        view.to = tally.lastDay;
      }
      break;
    case Selection::Kind::kPeriod:
      view.selection = "period " + selection.period;
      PeriodDays(selection.period, view);
      break;
    case Selection::Kind::kDays:
      view.selection = "the days from " + StampOf(selection.from) + " to " + StampOf(selection.to);
      view.from = selection.from;
      view.to = selection.to;
      break;
  }
  // The text for kDays already names its two days.
  if (view.from && selection.kind != Selection::Kind::kDays) {
    view.selection += ", from " + StampOf(*view.from) + " to " + StampOf(*view.to);
  }
  view.types = LetterRows(tally.types, kTypes);
  view.kinds = LetterRows(tally.kinds, kKinds);

  PutAreas(std::move(tally.areas), options.top, view);

  if (view.from) {
    for (DayNumber day = *view.from; day <= *view.to; ++day) {
      view.days.push_back(DayRow{day, tally.days[static_cast<std::size_t>(day)]});
    }
  }
  return view;
}

TrafficView MakeMonthView(const TrafficTally& tally, MonthNumber month, const MonthFigures* figures,
                          std::optional<std::size_t> top) {
  const MonthFigures none;
  const MonthFigures& shown = figures != nullptr ? *figures : none;
  TrafficView view;
  view.selection = MonthName(month);
  view.from = FirstDayOf(month);
  // Both ends are inclusive, hence the 1 taken off: a month of 31 days ends 30 days after its
  // first.
  view.to = *view.from + DaysIn(month) - 1;
  view.total = shown.total;
  view.types = LetterRows(shown.types, kTypes);
  view.kinds = LetterRows(shown.kinds, kKinds);
  PutAreas(shown.areas, top, view);
  for (DayNumber day = *view.from; day <= *view.to; ++day) {
    view.days.push_back(DayRow{day, tally.days[static_cast<std::size_t>(day)]});
  }
  return view;
}

}  // namespace traffic::stat
