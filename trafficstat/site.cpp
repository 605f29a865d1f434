#include "site.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "site_files.h"
#include "site_pages.h"
#include "text_output.h"
#include "traffic_view.h"

namespace traffic::stat {
namespace {

// Pages a thread renders or writes at least: fewer are not worth its start.
constexpr std::size_t kPagesPerThread = 8;

// Threads that write pages to their files at once: a file made or renamed
// holds the folder's lock, and more threads than this only wait longer for
// it than they save on the writing.
constexpr std::size_t kWritingThreads = 4;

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

// Runs task(i) for i from 0 to count - 1 on up to `threads` threads, this
// one among them, each taking the next i not yet taken. A task that throws
// is raised again once all are done, the first i that failed.
template <typename Task>
void OnThreads(std::size_t count, std::size_t threads, Task task) {
  std::vector<std::exception_ptr> failures(count);
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < count;) {
      try {
        task(i);
      } catch (...) {
        failures[i] = std::current_exception();
      }
    }
  };
  std::vector<std::thread> helpers;
  const std::size_t helperCount = threads > 1 ? threads - 1 : 0;
  helpers.reserve(helperCount);
  for (std::size_t t = 0; t < helperCount; ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // the tasks left are run here
    }
  }
  work();
  for (std::thread& helper : helpers) helper.join();
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

// Renders pages 0 to count - 1 with render(i, page), on up to `jobs`
// threads, then makes each ready in the folder as name(i) (compared with
// its file, written to a temporary file when it changed) on a few: the
// pages of a long log are many, and rendering, reading and writing them is
// most of what the site adds to the tally. A page that cannot be rendered
// is raised again, the first that failed, with every temporary file
// removed; a page that cannot be made ready is told in its ReadyPage.
template <typename Name, typename Render>
std::vector<ReadyPage> RenderPages(const SiteDirectory& directory, std::size_t count, std::size_t jobs, Name name,
                                   Render render) {
  const std::size_t most = count / kPagesPerThread;
  std::vector<std::string> texts(count);
  OnThreads(count, std::min(jobs, most), [&](std::size_t i) {
    PageText page;
    render(i, page);
    texts[i] = std::move(page.Bytes());
  });
  std::vector<ReadyPage> pages(count);
  try {
    OnThreads(count, std::min({jobs, most, kWritingThreads}), [&](std::size_t i) {
      pages[i] = directory.Ready(name(i), texts[i]);
      texts[i] = std::string();  // written or found the same: no longer needed
    });
  } catch (...) {
    directory.Discard(pages);
    throw;
  }
  return pages;
}

}  // namespace

SiteWritten WriteSite(const SiteInput& input, const TrafficTally& tally) {
  SiteDirectory directory(input.directory);
  SiteWritten written;
  const auto putInPlace = [&](std::span<ReadyPage> pages) {
    written.pages += static_cast<int>(pages.size());
    written.rewritten += directory.PutInPlace(pages);
  };

  // The months from the first to the last with a record; those between
  // without one get a page too, so that each page links to the next.
  const std::vector<MonthFigures>& months = tally.months;
  std::vector<const MonthFigures*> byMonth;
  SiteIndex index;
  if (!months.empty()) {
    const MonthNumber first = months.front().month;
    const MonthNumber last = months.back().month;
    byMonth.assign(static_cast<std::size_t>(last - first + 1), nullptr);
    for (const MonthFigures& month : months) byMonth[static_cast<std::size_t>(month.month - first)] = &month;
    const auto figuresOf = [&](MonthNumber month) {
      if (month < first || month - first >= static_cast<MonthNumber>(byMonth.size())) return Figures{};
      const MonthFigures* figures = byMonth[static_cast<std::size_t>(month - first)];
      return figures != nullptr ? figures->total : Figures{};
    };
    index.months.resize(byMonth.size());
    const auto name = [&](std::size_t i) { return MonthPageName(first + static_cast<MonthNumber>(i)); };
    std::vector<ReadyPage> pages =
        RenderPages(directory, byMonth.size(), input.jobs, name, [&](std::size_t i, PageText& page) {
          const MonthNumber month = first + static_cast<MonthNumber>(i);
          TrafficView view = MakeMonthView(tally, month, byMonth[i], input.top);
          view.comparison = CompareMonth(month, view.total, input.today, figuresOf);
          MonthLinks links;
          if (month > first) links.before = month - 1;
          if (month < last) links.after = month + 1;
          WriteMonthPage(page, view, links, input.version);
          index.months[i] = IndexMonth{month, view.total, view.comparison->estimate};
        });
    // Put in place in order, as a run one page at a time would: a page that
    // cannot be put in place ends the run with the pages after it as they
    // were.
    putInPlace(pages);
  }

  // The index last: its links then lead to pages in place.
  index.whole.logPath = input.logPath;
  index.whole.log = tally.log;
  index.whole.total = tally.total;
  index.whole.selection = "the whole log";
  PageText page;
  WriteSiteIndex(page, index, input.version);
  ReadyPage ready = directory.Ready("index.html", page.Bytes());
  putInPlace(std::span<ReadyPage>(&ready, 1));
  return written;
}

}  // namespace traffic::stat
