// One round of fbb-traffic over a large message directory: a scratch board
// whose dirmes.sys holds 2 million records (444 MB on a 64-bit build), the
// service started on it, then rounds that each find one new message and log
// it with BYTELOG.EXE. Prints the time of every kind of round and the
// service's peak memory.
//
//   directory_round_benchmark [RECORDS] [FOLDER]
//
// FOLDER (default: a new folder under /tmp) receives the board; it is
// removed at the end.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "directory_records.h"
#include "sysop_log.h"
#include "traffic_service.h"
#include "write_all.h"

namespace {

using traffic::DirectoryLayout;

std::string Record(const DirectoryLayout& layout, char type, std::uint64_t number, std::int64_t size) {
  std::string bytes(layout.recordSize, '\0');
  bytes[0] = type;
  bytes[1] = 'N';
  for (std::size_t i = 0; i < layout.longSize; ++i) {
    bytes[layout.numberOffset + i] = static_cast<char>((number >> (8 * i)) & 0xff);
    bytes[layout.sizeOffset + i] = static_cast<char>((static_cast<std::uint64_t>(size) >> (8 * i)) & 0xff);
  }
  std::memcpy(bytes.data() + layout.areaOffset, "WW", 2);
  return bytes;
}

void Check(bool ok, const std::string& what) {
  if (ok) return;
  std::fprintf(stderr, "directory_round_benchmark: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

void WriteFile(const std::string& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  Check(fd >= 0 && traffic::WriteAll(fd, bytes) && ::close(fd) == 0, path);
}

// The daemon storing message `number`: its text, its record appended, and
// the header's last number.
void StoreMessage(const std::string& board, const DirectoryLayout& layout, std::uint64_t number) {
  WriteFile(traffic::MessageFilePath(board + "/mail", number), "A bulletin of the benchmark.\r\n");
  int fd = ::open((board + "/data/dirmes.sys").c_str(), O_WRONLY | O_CLOEXEC);
  Check(fd >= 0, "dirmes.sys");
  std::string record = Record(layout, 'B', number, 30);
  std::string header = Record(layout, 'B', number, 0);
  off_t end = ::lseek(fd, 0, SEEK_END);
  Check(::pwrite(fd, record.data(), record.size(), end) == static_cast<ssize_t>(record.size()) &&
            ::pwrite(fd, header.data(), header.size(), 0) == static_cast<ssize_t>(header.size()) && ::close(fd) == 0,
        "dirmes.sys");
}

double Milliseconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

long PeakKiB(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t records = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 2000000;
  std::string board = argc > 2 ? argv[2] : "";
  if (board.empty()) {
    std::string pattern = "/tmp/directory-round-XXXXXX";
    Check(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    board = pattern;
  }
  const DirectoryLayout& layout = traffic::NativeDirectoryLayout();
  for (const char* dir : {"", "/data", "/mail", "/conf"}) ::mkdir((board + dir).c_str(), 0700);
  for (int i = 0; i < 10; ++i) ::mkdir((board + "/mail/mail" + std::to_string(i)).c_str(), 0700);
  WriteFile(board + "/conf/fbb.conf", "data = " + board + "/data\nmessages = " + board + "/mail\nimport = " + board +
                                          "/mail/mail.in\nserver = STAT sizesrv Traffic statistics\n");
  // Messages 1 to RECORDS, written in blocks by a child process, so that its
  // buffers do not count in this process's peak memory.
  pid_t writer = ::fork();
  Check(writer >= 0, "fork");
  if (writer == 0) {
    int fd = ::open((board + "/data/dirmes.sys").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Check(fd >= 0, "dirmes.sys");
    std::string block = Record(layout, 'B', records, 0);
    for (std::uint64_t n = 1; n <= records; ++n) {
      block += Record(layout, n % 7 == 0 ? 'P' : 'B', n, 1000);
      if (block.size() >= (1 << 20) || n == records) {
        Check(traffic::WriteAll(fd, block), "dirmes.sys");
        block.clear();
      }
    }
    Check(::close(fd) == 0, "dirmes.sys");
    std::_Exit(0);
  }
  int written = 0;
  Check(::waitpid(writer, &written, 0) == writer && WIFEXITED(written) && WEXITSTATUS(written) == 0, "writer");

  int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  traffic::SysopLog log(quiet);
  traffic::ServiceSettings settings;
  std::string problem;
  Check(traffic::ReadBoardConfig(board + "/conf/fbb.conf", settings.config, problem), problem);
  settings.programDir = TRAFFIC_BIN_DIR;
  long before = PeakKiB(RUSAGE_SELF);
  traffic::TrafficService service(std::move(settings), log);
  Check(service.Start(problem), problem);

  auto started = std::chrono::steady_clock::now();
  service.RunRound();  // the first start: the whole file, twice
  double first = Milliseconds(started);
  started = std::chrono::steady_clock::now();
  service.RunRound();
  double idle = Milliseconds(started);

  std::vector<double> rounds;
  for (std::uint64_t n = records + 1; n <= records + 21; ++n) {
    StoreMessage(board, layout, n);
    started = std::chrono::steady_clock::now();
    service.RunRound();
    rounds.push_back(Milliseconds(started));
  }
  // The reading alone, without the logger: the last new record once more.
  traffic::DirectoryCursor cursor = service.Cursor();
  cursor.position -= layout.recordSize;
  cursor.anchorNumber = records + 20;
  std::vector<double> reads;
  for (int i = 0; i < 21; ++i) {
    started = std::chrono::steady_clock::now();
    int fd = ::open((board + "/data/dirmes.sys").c_str(), O_RDONLY | O_CLOEXEC);
    struct stat now {};
    traffic::DirectoryRead read;
    bool done = ::fstat(fd, &now) == 0 && traffic::ReadNewRecords(fd, now, layout, cursor, records + 20, 256, read);
    ::close(fd);
    reads.push_back(Milliseconds(started));
    Check(done && read.pending.size() == 1 && !read.fromStart, "reading the new record");
  }
  std::sort(reads.begin(), reads.end());
  std::uint64_t position = service.Cursor().position;
  bool allRead = position == (records + 22) * layout.recordSize;
  std::sort(rounds.begin(), rounds.end());
  long peak = PeakKiB(RUSAGE_SELF);

  // A replaced file (housekeeping) is read whole again: one round.
  struct stat info {};
  ::stat((board + "/data/dirmes.sys").c_str(), &info);
  // Put a copy in its place: a new inode with the same records.
  std::error_code failed;
  std::filesystem::copy_file(board + "/data/dirmes.sys", board + "/data/dirmes.new", failed);
  Check(!failed, "copy dirmes.sys");
  std::filesystem::rename(board + "/data/dirmes.new", board + "/data/dirmes.sys", failed);
  Check(!failed, "rename dirmes.new");
  started = std::chrono::steady_clock::now();
  service.RunRound();
  double whole = Milliseconds(started);

  std::printf("message directory: %llu records, %llu bytes\n", static_cast<unsigned long long>(records + 22),
              static_cast<unsigned long long>(info.st_size));
  std::printf("first start (the whole file read twice): %.1f ms\n", first);
  std::printf("round with nothing new: %.3f ms\n", idle);
  std::printf("round with one new message, logged by BYTELOG.EXE (21 rounds): median %.3f ms, largest %.3f ms\n",
              rounds[rounds.size() / 2], rounds.back());
  std::printf(
      "reading the new record alone (open, fstat, header, record before the cursor, the record): median "
      "%.3f ms\n",
      reads[reads.size() / 2]);
  std::printf("round after the file was replaced (read whole again): %.1f ms\n", whole);
  std::printf("every new record read: %s\n", allRead ? "yes" : "NO");
  std::printf(
      "peak resident memory of this process: %ld KiB; %ld KiB before the service started: the service's "
      "start and rounds added %ld KiB\n",
      peak, before, peak - before);
  std::filesystem::remove_all(board, failed);
  Check(!failed, "remove the board");
  return allRead && rounds[rounds.size() / 2] < 10.0 && peak - before < 4096 ? 0 : 1;
}
