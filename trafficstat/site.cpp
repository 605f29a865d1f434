#include "site.h"

#include <string>

#include "site_files.h"
#include "site_pages.h"
#include "text_output.h"
#include "traffic_view.h"

namespace traffic::stat {
namespace {

// A page put together in memory, to be compared with its file.
class PageText final : public TextOutput {
 public:
  PageText() : TextOutput(storage_, sizeof storage_, "PageText") {}
  std::string& Bytes() {
    Flush();
    return page_;
  }

 protected:
  int Send(std::string_view bytes) override {
    page_.append(bytes);
    return 0;
  }

 private:
  std::string page_;
  char storage_[16 * 1024];
};

}  // namespace

SiteWritten WriteSite(const SiteInput& input, const TrafficTally& tally) {
  SiteDirectory directory(input.directory);
  SiteWritten written;
  const auto put = [&](const std::string& name, PageText& page) {
    ++written.pages;
    if (directory.PutPage(name, page.Bytes())) ++written.rewritten;
  };

  // The months from the first to the last with a record; those between
  // without one get a page too, so that each page links to the next.
  const std::vector<MonthFigures>& months = tally.months;
  std::vector<const MonthFigures*> byMonth;
  SiteIndex index;
  if (!months.empty()) {
    const MonthNumber first = months.front().month;
    byMonth.assign(static_cast<std::size_t>(months.back().month - first + 1), nullptr);
    for (const MonthFigures& month : months) byMonth[static_cast<std::size_t>(month.month - first)] = &month;
    const auto figuresOf = [&](MonthNumber month) {
      if (month < first || month - first >= static_cast<MonthNumber>(byMonth.size())) return Figures{};
      const MonthFigures* figures = byMonth[static_cast<std::size_t>(month - first)];
      return figures != nullptr ? figures->total : Figures{};
    };
    const MonthNumber last = months.back().month;
    for (MonthNumber month = first; month <= last; ++month) {
      const MonthFigures* figures = byMonth[static_cast<std::size_t>(month - first)];
      TrafficView view = MakeMonthView(tally, month, figures, input.top);
      view.comparison = CompareMonth(month, view.total, input.today, figuresOf);
      MonthLinks links;
      if (month > first) links.before = month - 1;
      if (month < last) links.after = month + 1;
      PageText page;
      WriteMonthPage(page, view, links, input.version);
      put(MonthPageName(month), page);
      index.months.push_back(IndexMonth{month, view.total, view.comparison->estimate});
    }
  }

  // The index last: its links then lead to pages in place.
  index.whole.logPath = input.logPath;
  index.whole.log = tally.log;
  index.whole.total = tally.total;
  index.whole.selection = "the whole log";
  PageText page;
  WriteSiteIndex(page, index, input.version);
  put("index.html", page);
  return written;
}

}  // namespace traffic::stat
