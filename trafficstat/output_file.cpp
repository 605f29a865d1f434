#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dos_errors.h"
#include "run_end.h"
#include "safe_files.h"
#include "write_all.h"

namespace traffic::stat {
namespace {

constexpr int kFailureExit = 1;
constexpr mode_t kReadableByAll = 0644;

}  // namespace

OutputFile::OutputFile(const std::string& path)
    : TextOutput(storage_, sizeof storage_, path), path_(path), name_(path.substr(path.rfind('/') + 1)) {
  if (name_.empty() || name_ == "." || name_ == "..") Fail("cannot write", EISDIR);
  directory_ = ::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory_ < 0) Fail("cannot write", errno);
  struct stat info {};
  if (::fstatat(directory_, name_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(info.st_mode)) {
    Remove();
    EndRun(kFailureExit, "'" + path + "' is no regular file (a link, directory, FIFO or device): not replaced");
  }
  // Hidden and without FILE's ending, so that the collector, which reads
  // only *.prom, never reads it half written.
  fd_ = MakeTemporaryFileAt(directory_, "." + name_ + ".", temporary_);
  if (fd_ < 0) {
    temporary_.clear();
    Fail("cannot write", errno);
  }
}

OutputFile::~OutputFile() { Remove(); }

int OutputFile::Send(std::string_view bytes) { return WriteAll(fd_, bytes) ? 0 : kDiskWriteError; }

void OutputFile::PutInPlace() {
  Flush();
  if (::fchmod(fd_, kReadableByAll) != 0 || ::fsync(fd_) != 0) Fail("cannot write", errno);
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) Fail("cannot write", errno);
  if (::renameat(directory_, temporary_.c_str(), directory_, name_.c_str()) != 0) Fail("cannot write", errno);
  temporary_.clear();
  // So that the new name lasts across a crash of the system too; the file
  // is in place whether this succeeds or not, so it decides nothing.
  (void)::fsync(directory_);
  Remove();
}

void OutputFile::Fail(std::string_view what, int error) {
  Remove();
  EndRun(kFailureExit, std::string(what) + " '" + path_ + "': " + std::strerror(error));
}

void OutputFile::Remove() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlinkat(directory_, temporary_.c_str(), 0);
  temporary_.clear();
  if (directory_ >= 0) ::close(directory_);
  directory_ = -1;
}

}  // namespace traffic::stat
