/*
 * Supports runs that load programs or starve them of disk space: it starts them under a time
 * limit, splits their CR LF output, handles board files by path and mounts small tmpfs file
 * systems. StartProgram hands back a running Child whose output goes to files, while RunBounded
 * waits for the end and returns the output with the ending. The board helpers take the board's
 * path on each call and keep no state. TinyFileSystem depends on one move into a private mount
 * namespace, tried at the first construction and remembered for later ones.
 */
#include "reliability_support.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace traffic::testing {

void StayOnOneDay(int seconds) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  // At 23:59:30 this gives 86400 - 86370 = 30. A call with 60 then sleeps 31 seconds, one past
  // midnight; a call with 30 does not sleep.
  int left = 86400 - (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
  if (left < seconds) std::this_thread::sleep_for(std::chrono::seconds(left + 1));
}

Child StartProgram(const std::string& program, const std::vector<std::string>& args, const std::string& directory,
                   const std::string& outFile, const std::string& errFile, std::chrono::milliseconds limit) {
  ChildStart start;
  start.executable = program;
  start.argv = {program};
  start.argv.insert(start.argv.end(), args.begin(), args.end());
  start.directory = directory;
  start.out = Stream::File(outFile);
  start.err = Stream::File(errFile);
  start.limit = limit;
  // The caller owns the running process: a Child destroyed before Wait() kills its process group.
  return Child(std::move(start));
}

BoundedRun RunBounded(const std::string& program, const std::vector<std::string>& args, const std::string& directory) {
  ChildStart start;
  start.executable = program;
  start.argv = {program};
  start.argv.insert(start.argv.end(), args.begin(), args.end());
  start.directory = directory;
  return RunChild(std::move(start));
}

// Splits on the pair alone, so a lone CR or LF stays inside its line. "a\r\nb\r\nc" gives the
// lines a and b and the rest c.
std::vector<std::string> SplitCrLf(std::string_view text, std::string* rest) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (;;) {
    std::size_t end = text.find("\r\n", at);
    if (end == std::string_view::npos) break;
    lines.emplace_back(text.substr(at, end - at));
    at = end + 2;
  }
  // After a final CR LF `at` equals the text's length, which substr accepts, so the rest is empty.
  if (rest != nullptr) *rest = std::string(text.substr(at));
  return lines;
}

// `whole` must not be null. An empty file gives no messages and counts as whole.
std::vector<std::string> SplitMessages(std::string_view replyFile, bool* whole) {
  std::vector<std::string> messages;
  *whole = true;
  std::string message;
  std::string rest;
  for (const std::string& line : SplitCrLf(replyFile, &rest)) {
    // An empty `message` means the last one was closed, so this line has to open the next. A stray
    // line is still collected and comes back as part of a message.
    if (message.empty() && line.rfind("SP ", 0) != 0) *whole = false;
    message += line + "\r\n";
    if (line == "/EX") {
      messages.push_back(message);
      message.clear();
    }
  }
  // A message without its "/EX" is left out of the result and shows only in `whole`.
  if (!message.empty() || !rest.empty()) *whole = false;
  return messages;
}

void WriteBoardFile(const std::string& board, std::string_view name, std::string_view bytes) {
  std::filesystem::path target = std::filesystem::path(board) / std::string(name);
  std::filesystem::create_directories(target.parent_path());
  std::ofstream file(target, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write " + target.string());
}

std::string ReadBoardFile(const std::string& board, std::string_view name) {
  std::ifstream file(std::filesystem::path(board) / std::string(name), std::ios::binary);
  if (!file) return "<missing>";
  std::ostringstream bytes;
  // An empty file inserts nothing and gives "", which keeps it apart from a missing one.
  bytes << file.rdbuf();
  return bytes.str();
}

std::vector<std::string> ListBoard(const std::string& board) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(board))
    names.push_back(entry.path().filename().string());
  // The directory iterator promises no order; sorting lets a test compare the list directly.
  std::sort(names.begin(), names.end());
  return names;
}

long long BoardFileSize(const std::string& board, std::string_view name) {
  std::error_code error;
  // The overload with an error code does not throw, so a missing file can be answered with -1.
  auto size = std::filesystem::file_size(std::filesystem::path(board) / std::string(name), error);
  return error ? -1 : static_cast<long long>(size);
}

std::string ReadBoardTail(const std::string& board, std::string_view name, std::size_t n) {
  // Opening at the end makes tellg() give the file's size.
  std::ifstream file(std::filesystem::path(board) / std::string(name), std::ios::binary | std::ios::ate);
  if (!file) return "<missing>";
  auto size = static_cast<std::size_t>(file.tellg());
  // With 10 bytes in the file, n = 4 reads from offset 6, and n = 20 takes all 10.
  std::size_t take = n < size ? n : size;
  file.seekg(static_cast<std::streamoff>(size - take));
  std::string tail(take, '\0');
  file.read(tail.data(), static_cast<std::streamsize>(take));
  return tail;
}

bool CreateEmptyFile(const std::string& board, std::string_view name) {
  // O_EXCL refuses a name that exists already, so false also covers that case and an existing file
  // keeps its content.
  int fd = ::open((std::filesystem::path(board) / std::string(name)).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

void WriteRepeated(const std::string& path, std::string_view head, char fill, std::size_t fillCount,
                   std::string_view tail) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(head.data(), static_cast<std::streamsize>(head.size()));
  const std::string chunk(1 << 20, fill);
  for (std::size_t left = fillCount; left > 0;) {
    // A fill count of 2500000 goes out as 1048576, 1048576 and 402848 bytes. Since n is at most
    // `left`, the unsigned subtraction cannot wrap.
    std::size_t n = left < chunk.size() ? left : chunk.size();
    file.write(chunk.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
  file.write(tail.data(), static_cast<std::streamsize>(tail.size()));
  if (!file) throw std::runtime_error("cannot write " + path);
}

namespace {

// Moves the test process into a mount namespace of its own, once; mounts
// made there vanish with the process.
bool OwnMountNamespace(std::string& whyNot) {
  // -1 means not tried yet, 0 failed, 1 done. A failure is kept with its reason and not tried
  // again.
  static int result = -1;
  static std::string reason;
  if (result < 0) {
    // Needs the right to administer mounts. The new namespace may still pass mounts on to the old
    // one, so the whole tree is made private before anything is mounted.
    if (::unshare(CLONE_NEWNS) != 0) {
      reason = std::string("no mount namespace of its own: ") + std::strerror(errno);
      result = 0;
    } else if (::mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0) {
      reason = std::string("mounts cannot be made private: ") + std::strerror(errno);
      result = 0;
    } else {
      result = 1;
    }
  }
  whyNot = reason;
  return result == 1;
}

}  // namespace

// A failed mount does not throw: the object stays unmounted with a reason, and the test must ask
// Usable() before relying on the size limit.
TinyFileSystem::TinyFileSystem(const std::string& directory, std::size_t bytes, std::size_t inodes)
    : directory_(directory) {
  if (!OwnMountNamespace(whyNot_)) return;
  std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  // With bytes 65536 and inodes 10 the options read "size=65536,mode=0755,nr_inodes=10". Zero
  // inodes leaves the kernel's default limit.
  if (inodes > 0) options += ",nr_inodes=" + std::to_string(inodes);
  if (::mount("tmpfs", directory.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    whyNot_ = std::string("tmpfs cannot be mounted: ") + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

TinyFileSystem::~TinyFileSystem() {
  // MNT_DETACH takes the mount away even while a file on it is open, where a plain unmount would
  // fail as busy.
  if (mounted_) ::umount2(directory_.c_str(), MNT_DETACH);
}

void TinyFileSystem::FillUp(const std::string& fillerName) const {
  int fd = ::open((directory_ + "/" + fillerName).c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) return;  // not even an inode left: full already
  const std::string block(4096, 'f');
  // A short write still counts as progress; the loop ends at the first write that stores nothing.
  // Appending lets a second call with the same name take blocks freed since the first.
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  ::close(fd);
}

bool TinyFileSystem::RemountReadOnly() {
  // Fails while a file on the mount is open for writing, so close such files first.
  return ::mount("tmpfs", directory_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

}  // namespace traffic::testing
