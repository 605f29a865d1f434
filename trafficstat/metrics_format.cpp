// The metrics formats: the whole log's totals as counters, for Prometheus.
// OpenMetrics text names a counter's family without "_total" and gives
// its unit and "# EOF"; the older Prometheus text format (0.0.4), the one
// node_exporter's textfile collector reads, names the family by its
// sample, gives no unit and has no end line. The samples are the same.
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "escapes.h"
#include "formats.h"

namespace traffic::stat {
namespace {

constexpr std::string_view kOtherAreas = "(other areas)";  // holds a blank, which no area does

// Days from 1 January 1970 to 1 January 1980, day 0 of the calendar.
constexpr std::int64_t kDaysBefore1980 = 3652;
constexpr std::int64_t kSecondsPerDay = 86400;

struct Family {
  std::string_view name;  // the family's name: a counter's without "_total"
  bool counter;           // else a gauge
  std::string_view unit;  // empty for none
  std::string_view help;
};

constexpr Family kMessages{"fbb_traffic_messages", true, {}, "Messages in the board's traffic log."};
constexpr Family kBytes{"fbb_traffic_bytes", true, "bytes", "Bytes of the messages in the board's traffic log."};
constexpr Family kTypeMessages{
    "fbb_traffic_type_messages",
    true,
    {},
    "Messages by type letter: P private, B bulletin, A acknowledgement, T NTS, or another letter of the log."};
constexpr Family kTypeBytes{"fbb_traffic_type_bytes", true, "bytes", "Bytes of the messages by type letter."};
constexpr Family kKindMessages{"fbb_traffic_kind_messages",
                               true,
                               {},
                               "Messages by kind letter: N plain, P 7PLUS part, I 7PLUS information file, "
                               "E 7PLUS error report, C 7PLUS correction, or another letter of the log."};
constexpr Family kKindBytes{"fbb_traffic_kind_bytes", true, "bytes", "Bytes of the messages by kind letter."};
constexpr Family kAreaMessages{
    "fbb_traffic_area_messages",
    true,
    {},
    "Bulletins by area; the empty area is local text, (other areas) the areas beyond --top."};
constexpr Family kAreaBytes{"fbb_traffic_area_bytes", true, "bytes", "Bytes of the bulletins by area."};
constexpr Family kLastRecord{"fbb_traffic_last_record_timestamp_seconds", false, "seconds",
                             "Date of the log's last record, as 00:00 UTC of that day: the log holds no time of day."};

class MetricsWriter {
 public:
  MetricsWriter(TextOutput& out, bool openMetrics) : out_(out), openMetrics_(openMetrics) {}

  // The family's metadata lines.
  void Begin(const Family& family) {
    family_ = &family;
    if (openMetrics_) {
      Line("# TYPE ", family.name, family.counter ? " counter" : " gauge");
      if (!family.unit.empty()) Line("# UNIT ", family.name, " ", family.unit);
      Line("# HELP ", family.name, " ", family.help);
    } else {
      Line("# HELP ", SampleName(), " ", family.help);
      Line("# TYPE ", SampleName(), family.counter ? " counter" : " gauge");
    }
  }

  // One sample of the family begun last; `label` is the label's name and
  // `value` its text as MetricsLabelValue gives it, or none for a sample
  // without a label.
  void Sample(std::int64_t number, std::string_view label = {}, std::string_view value = {}) {
    out_.Put(SampleName());
    if (!label.empty()) {
      out_.Put('{');
      out_.Put(label);
      out_.Put("=\"");
      out_.Put(value);
      out_.Put("\"}");
    }
    out_.Put(' ');
    out_.PutNumber(number);
    out_.Put('\n');
  }

  void End() {
    if (openMetrics_) out_.Put("# EOF\n");
  }

 private:
  [[nodiscard]] std::string SampleName() const {
    return std::string(family_->name) + (family_->counter ? "_total" : "");
  }
  template <typename... Texts>
  void Line(const Texts&... texts) {
    (out_.Put(std::string_view(texts)), ...);
    out_.Put('\n');
  }

  TextOutput& out_;
  bool openMetrics_;
  const Family* family_ = nullptr;
};

// One series per label: letters and areas whose texts differ in the log but
// not as a label (an area of a control character and one of another, a
// byte 0xE9 and the UTF-8 "é") are summed into one, as a scrape may hold a
// label set only once. In the view's order.
struct Series {
  std::string label;
  Figures figures;
};

class SeriesList {
 public:
  void Add(std::string_view bytes, const Figures& figures) { AddLabel(MetricsLabelValue(bytes), figures); }
  void AddLabel(std::string label, const Figures& figures) {
    auto [at, added] = index_.try_emplace(label, series_.size());
    if (added) series_.push_back(Series{std::move(label), {}});
    Figures& sum = series_[at->second].figures;
    sum.count += figures.count;
    sum.bytes += figures.bytes;
  }
  [[nodiscard]] const std::vector<Series>& All() const { return series_; }

 private:
  std::vector<Series> series_;
  std::unordered_map<std::string, std::size_t> index_;
};

SeriesList LetterSeries(const std::vector<LetterRow>& rows) {
  SeriesList list;
  for (const LetterRow& row : rows) list.Add(std::string_view(&row.letter, 1), row.figures);
  return list;
}

void PutPair(MetricsWriter& writer, const Family& messages, const Family& bytes, std::string_view label,
             const SeriesList& list) {
  writer.Begin(messages);
  for (const Series& series : list.All()) writer.Sample(series.figures.count, label, series.label);
  writer.Begin(bytes);
  for (const Series& series : list.All()) writer.Sample(series.figures.bytes, label, series.label);
}

// The Unix time of 00:00 UTC on the day of the log's last record; none
// when the log has no data line or its date is no calendar day.
std::optional<std::int64_t> LastRecordTime(const LogSpan& log) {
  const auto stamp = SpanDate(log, log.lastDate);
  if (!stamp) return std::nullopt;
  const auto day = DayOfStamp(*stamp);
  if (!day) return std::nullopt;
  return (kDaysBefore1980 + *day) * kSecondsPerDay;
}

}  // namespace

void WriteMetrics(TextOutput& out, const TrafficView& view, const Options& options) {
  MetricsWriter writer(out, options.format == Format::kOpenMetrics);
  writer.Begin(kMessages);
  writer.Sample(view.total.count);
  writer.Begin(kBytes);
  writer.Sample(view.total.bytes);
  PutPair(writer, kTypeMessages, kTypeBytes, "type", LetterSeries(view.types));
  PutPair(writer, kKindMessages, kKindBytes, "kind", LetterSeries(view.kinds));
  SeriesList areas;
  for (const AreaFigures& area : view.areas) areas.Add(area.name, area.figures);
  // With --top, the rest always has its series, so that it counts from 0.
  if (options.top) areas.AddLabel(std::string(kOtherAreas), view.otherAreas);
  PutPair(writer, kAreaMessages, kAreaBytes, "area", areas);
  writer.Begin(kLastRecord);
  if (const auto time = LastRecordTime(view.log)) writer.Sample(*time);
  writer.End();
}

}  // namespace traffic::stat
