// Mapped windows on a POSIX system. A file that shrinks under a mapping
// raises SIGBUS when a page past its new end is read; while windows are
// mapped, a handler catches that for the pages of this thread's windows,
// puts a page of zeros in place of each lost one and marks the window, so
// that the read goes on and the reader ends the run in order. Any other
// SIGBUS goes to the handler that was there before.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>

#include "dos_errors.h"
#include "mapped_file.h"
#include "run_end.h"

namespace traffic {

// The windows mapped by this thread: the bus error of a read is raised in
// the thread that read, so its handler looks only here.
struct MappedWindowList {
  static thread_local MappedWindow* first;

  static void Add(MappedWindow* window) {
    window->previous_ = nullptr;
    window->next_ = first;
    if (first != nullptr) first->previous_ = window;
    first = window;
  }
  static void Remove(MappedWindow* window) {
    if (window->previous_ != nullptr) {
      window->previous_->next_ = window->next_;
    } else {
      first = window->next_;
    }
    if (window->next_ != nullptr) window->next_->previous_ = window->previous_;
    window->next_ = window->previous_ = nullptr;
  }

  // Puts zeros in place of the window's pages from the one at `address` on.
  static bool Replace(const char* address, std::size_t page) {
    for (MappedWindow* window = first; window != nullptr; window = window->next_) {
      const char* const begin = window->data_;
      if (address < begin || address >= begin + window->span_) continue;
      const std::size_t from = static_cast<std::size_t>(address - begin) / page * page;
      void* const at = const_cast<char*>(begin + from);
      if (::mmap(at, window->span_ - from, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED) {
        return false;
      }
      window->lost_ = 1;
      return true;
    }
    return false;
  }
};

thread_local MappedWindow* MappedWindowList::first = nullptr;

namespace {

// The handler is in place while any window of the process is mapped; the one
// that was there before comes back when the last window goes.
struct BusErrorHandler {
  std::mutex lock;
  int windows = 0;
  std::size_t page = 4096;  // read before the handler is put in place
  struct sigaction previous {};
};

BusErrorHandler& Handler() {
  static BusErrorHandler handler;
  return handler;
}

void OnBusError(int signal, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  if (info != nullptr && info->si_code > 0 &&
      MappedWindowList::Replace(static_cast<const char*>(info->si_addr), Handler().page)) {
    errno = savedErrno;
    return;  // the read is made again, from the page of zeros
  }
  // Not a page of ours: what the handler before would have done.
  const struct sigaction& previous = Handler().previous;
  if ((previous.sa_flags & SA_SIGINFO) != 0) {
    previous.sa_sigaction(signal, info, context);
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
  } else {
    // The default: the process ends by the signal, as it would have without
    // this handler. A fault raises it again when the read is made again.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    (void)::sigaction(SIGBUS, &fallback, nullptr);
    if (info == nullptr || info->si_code <= 0) (void)::raise(SIGBUS);
  }
  errno = savedErrno;
}

void WindowMapped() {
  BusErrorHandler& handler = Handler();
  const std::lock_guard<std::mutex> hold(handler.lock);
  if (handler.windows++ > 0) return;
  handler.page = WindowPageSize();
  struct sigaction action {};
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  (void)::sigaction(SIGBUS, &action, &handler.previous);
}

void WindowUnmapped() {
  BusErrorHandler& handler = Handler();
  const std::lock_guard<std::mutex> hold(handler.lock);
  if (--handler.windows > 0) return;
  (void)::sigaction(SIGBUS, &handler.previous, nullptr);
}

}  // namespace

std::int64_t MappableLength(const OpenFile& file) {
  struct stat st {};
  if (::fstat(file.Descriptor(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

std::size_t WindowPageSize() { return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)); }

void PositionFile(const OpenFile& file, std::int64_t offset, std::string_view where) {
  if (::lseek(file.Descriptor(), static_cast<off_t>(offset), SEEK_SET) < 0) {
    EndWithIoError(ErrorNumberFor(errno, IoDirection::kRead), where);
  }
}

bool MappedWindow::Map(const OpenFile& file, std::int64_t offset, std::size_t length) {
  Unmap();
  if (length == 0) return false;
  const std::size_t page = WindowPageSize();
  const std::size_t span = (length + page - 1) / page * page;
  // The file's pages where the system puts them (aligned for its large
  // pages), then a page of zeros right behind; where that place is taken,
  // room for both is made first and the file's pages go over its front.
  void* area = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, file.Descriptor(), static_cast<off_t>(offset));
  if (area == MAP_FAILED) return false;
  void* const behind = static_cast<char*>(area) + span;
  void* zeros = ::mmap(behind, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  if (zeros != behind) {
    if (zeros != MAP_FAILED) (void)::munmap(zeros, page);
    (void)::munmap(area, span);
    area = ::mmap(nullptr, span + page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) return false;
    if (::mmap(area, length, PROT_READ, MAP_PRIVATE | MAP_FIXED, file.Descriptor(), static_cast<off_t>(offset)) ==
        MAP_FAILED) {
      (void)::munmap(area, span + page);
      return false;
    }
  }
  void* const view = area;
  // Read front to back once: the system may read ahead and drop what lies
  // behind.
  (void)::madvise(view, length, MADV_SEQUENTIAL);
  data_ = static_cast<const char*>(view);
  span_ = span;
  area_ = area;
  areaSize_ = span + page;
  lost_ = 0;
  WindowMapped();
  MappedWindowList::Add(this);
  return true;
}

void MappedWindow::Unmap() {
  if (data_ == nullptr) return;
  MappedWindowList::Remove(this);
  (void)::munmap(area_, areaSize_);
  WindowUnmapped();
  data_ = nullptr;
  area_ = nullptr;
  span_ = areaSize_ = 0;
}

}  // namespace traffic
