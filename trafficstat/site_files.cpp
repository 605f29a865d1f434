/*
 * Updates the pages of one folder so that a reader meets the old page or the new one, not half of
 * one. Ready compares the bytes with the existing file and, when they differ, writes them to a
 * hidden temporary file; trouble is noted in the ReadyPage, not raised. PutInPlace then renames in
 * the order given and ends the run at the first page that failed, after Discard has removed the
 * temporary files left. Ready changes no member, so several threads can prepare different pages at
 * once.
 */
#include "site_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "run_end.h"
#include "write_all.h"

namespace traffic::stat {
namespace {

constexpr int kFailureExit = 1;

// Closes a descriptor when it goes out of scope.
struct Descriptor {
  int fd;
  explicit Descriptor(int opened) : fd(opened) {}
  // Not copyable, as two owners would close the same descriptor twice.
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// A name for the temporary file of `name`: hidden, beside it, unlikely to
// be taken; made with O_EXCL, so a name taken is tried again.
std::string TemporaryName(const std::string& name, int attempt) {
  unsigned char random[6] = {};
  if (::getentropy(random, sizeof random) != 0) {
    // Without entropy the process and the attempt still tell runs apart.
    random[0] = static_cast<unsigned char>(::getpid());
    // The other four bytes stay 0, the letter A: process 300 at attempt 1 gives bytes 44 and 1, so
    // index.html becomes ".index.html.sBAAAA".
    random[1] = static_cast<unsigned char>(attempt);
  }
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string temporary = "." + name + ".";
  // The sizeof counts the closing NUL, hence the - 1: 62 letters, and a byte of 200 picks number
  // 14, "O".
  for (const unsigned char byte : random) temporary += kLetters[byte % (sizeof kLetters - 1)];
  return temporary;
}

}  // namespace

SiteDirectory::SiteDirectory(std::string path) : path_(std::move(path)) {
  // An existing name is accepted here whatever it is; O_DIRECTORY below turns away one that is no
  // directory. Missing parent folders are not made.
  if (::mkdir(path_.c_str(), 0777) != 0 && errno != EEXIST) Fail({}, "cannot make the folder", errno);
  fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) Fail({}, "cannot open the folder", errno);
}

SiteDirectory::~SiteDirectory() {
  if (fd_ >= 0) ::close(fd_);
}

void SiteDirectory::Fail(const std::string& name, std::string_view what, int error) {
  std::string message = path_;
  // Adds a slash only where the path lacks one: "www" and "www/" both give "www/index.html". An
  // error of 0 leaves out the system's reason.
  if (!name.empty()) message += (message.empty() || message.back() != '/' ? "/" : "") + name;
  message += ": ";
  message += what;
  if (error != 0) {
    message += ": ";
    message += std::strerror(error);
  }
  EndRun(kFailureExit, message);
}

// True only for a file with exactly these bytes. False means absent or different, unless
// page.failure is set, so the caller must look at both.
bool SiteDirectory::Holds(const std::string& name, std::string_view bytes, ReadyPage& page) const {
  const auto fail = [&](std::string_view what, int error) {
    page.failure = what;
    page.error = error;
    return false;
  };
  // O_NONBLOCK keeps a FIFO under this name from holding up the open, and O_NOFOLLOW makes a link
  // fail with ELOOP.
  const Descriptor file(::openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (file.fd < 0) {
    if (errno == ENOENT) return false;
    if (errno == ELOOP) return fail("is a symbolic link; refused", 0);
    return fail("cannot open", errno);
  }
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) return fail("cannot read", errno);
  if (!S_ISREG(info.st_mode)) return fail("is no regular file; refused", 0);
  // A different length settles it without reading: 900 bytes on disk cannot equal a page of 901.
  if (static_cast<std::uint64_t>(info.st_size) != bytes.size()) return false;
  std::string old(bytes.size(), '\0');
  std::size_t got = 0;
  while (got < old.size()) {
    const ssize_t n = ::read(file.fd, old.data() + got, old.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("cannot read", errno);
    if (n == 0) return false;  // shorter than it was a moment ago
    got += static_cast<std::size_t>(n);
  }
  return old == bytes;
}

ReadyPage SiteDirectory::Ready(std::string_view name, std::string_view bytes) const {
  ReadyPage page;
  page.name = name;
  page.unchanged = Holds(page.name, bytes, page);
  if (page.unchanged || !page.failure.empty()) return page;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    page.temporary = TemporaryName(page.name, attempt);
    // Readable by the web server as the umask allows, as any file made.
    fd = ::openat(fd_, page.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    // Only a taken name is worth another try; a full disk or a missing permission would fail the
    // same way again.
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    page.error = errno;
    page.failure = "cannot make the temporary file";
    page.name = page.temporary;  // the failure names the file that could not be made
    page.temporary.clear();
    return page;
  }
  bool written = WriteAll(fd, bytes);
  // Saved at once, because close and the unlink in Discard may overwrite errno.
  int error = errno;
  // Some file systems report a failed write only at close, so this counts too, but an earlier
  // write error keeps its own reason.
  if (::close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written) {
    Discard(std::span<ReadyPage>(&page, 1));
    page.failure = "cannot write";
    page.error = error;
  }
  return page;
}

int SiteDirectory::PutInPlace(std::span<ReadyPage> pages) {
  int renamed = 0;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    ReadyPage& page = pages[i];
    if (page.failure.empty() && page.unchanged) continue;
    if (page.failure.empty() && ::renameat(fd_, page.temporary.c_str(), fd_, page.name.c_str()) == 0) {
      page.temporary.clear();
      ++renamed;
      continue;
    }
    const int error = page.failure.empty() ? errno : page.error;
    const std::string_view what = page.failure.empty() ? "cannot write" : page.failure;
    // Starts with the failed page itself: if page 2 of 0 to 4 fails, 0 and 1 stay in place and the
    // temporary files of 2 to 4 go. It must precede Fail, which ends the run.
    Discard(pages.subspan(i));
    Fail(page.name, what, error);
  }
  return renamed;
}

void SiteDirectory::Discard(std::span<ReadyPage> pages) const {
  for (ReadyPage& page : pages) {
    if (!page.temporary.empty()) ::unlinkat(fd_, page.temporary.c_str(), 0);
    page.temporary.clear();
  }
}

// True when the file was replaced, false when it already held these bytes; a failure ends the run
// in PutInPlace.
bool SiteDirectory::PutPage(std::string_view name, std::string_view bytes) {
  ReadyPage page = Ready(name, bytes);
  return PutInPlace(std::span<ReadyPage>(&page, 1)) == 1;
}

}  // namespace traffic::stat
