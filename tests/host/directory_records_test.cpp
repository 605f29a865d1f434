#include "directory_records.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include <gtest/gtest.h>

#include "host_fixture.h"

namespace traffic {
namespace {

using testing::DirectoryRecordBytes;

TEST(DirectoryRecords, ReadsTheFieldsOfBothBuilds) {
  const struct {
    const DirectoryLayout* layout;
    std::uint64_t number;
    std::int64_t size;
  } cases[] = {
      {&kLayout64, 101, 1234},
      {&kLayout64, 0x123456789ULL, 70000},
      {&kLayout32, 101, 1234},
      {&kLayout32, 0xfffffffeULL, 65536},
  };
  for (const auto& c : cases) {
    std::string bytes = DirectoryRecordBytes(*c.layout, 'B', c.number, c.size, "SWE.EU");
    ASSERT_EQ(bytes.size(), c.layout->recordSize);
    DirectoryRecord record = ParseRecord(bytes, *c.layout, 7);
    EXPECT_EQ(record.type, 'B');
    EXPECT_EQ(record.status, 'N');
    EXPECT_EQ(record.number, c.number);
    EXPECT_EQ(record.size, c.size);
    EXPECT_EQ(std::string(record.area.data(), 6), "SWE.EU");
    EXPECT_EQ(record.position, 7U);
  }
  EXPECT_EQ(&NativeDirectoryLayout(), sizeof(long) == 8 ? &kLayout64 : &kLayout32);
}

// dirmes.sys in a scratch folder, changed the way the daemon and its
// housekeeping change it, and read the way the service reads it.
class DirectoryFile {
 public:
  explicit DirectoryFile(const DirectoryLayout& layout) : layout_(layout), path_(folder_.PathOf("dirmes.sys")) {}
  ~DirectoryFile() { Close(); }
  DirectoryFile(const DirectoryFile&) = delete;
  DirectoryFile& operator=(const DirectoryFile&) = delete;

  // The daemon: appends, and writes records in place.
  void Append(const std::string& bytes) const { Put(bytes, -1); }
  void WriteAt(std::size_t position, const std::string& bytes) const {
    Put(bytes, static_cast<off_t>(position * layout_.recordSize));
  }
  // Housekeeping: the file cut back in place, or a new file put in its place.
  void CutTo(std::size_t records) const {
    ASSERT_EQ(::truncate(path_.c_str(), static_cast<off_t>(records * layout_.recordSize)), 0);
  }
  void Replace(const std::string& bytes) const {
    folder_.Write("new", bytes);
    ASSERT_EQ(::rename(folder_.PathOf("new").c_str(), path_.c_str()), 0);
  }

  // One round's reading from the cursor; the cursor moves on as the service
  // moves it once every message of the batch is logged.
  DirectoryRead Read(std::uint64_t after, std::size_t most = 100) {
    Close();
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    EXPECT_EQ(::fstat(fd_, &info), 0);
    DirectoryRead read;
    EXPECT_TRUE(ReadNewRecords(fd_, info, layout_, cursor_, after, most, read));
    if (!read.more) cursor_ = read.next;
    return read;
  }

 private:
  void Put(const std::string& bytes, off_t at) const {
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | (at < 0 ? O_APPEND : 0) | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ssize_t n = at < 0 ? ::write(fd, bytes.data(), bytes.size()) : ::pwrite(fd, bytes.data(), bytes.size(), at);
    EXPECT_EQ(n, static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  const DirectoryLayout& layout_;
  testing::TempBoard folder_;
  std::string path_;
  DirectoryCursor cursor_;
  int fd_ = -1;
};

std::vector<std::uint64_t> Numbers(const DirectoryRead& read) {
  std::vector<std::uint64_t> numbers;
  for (const DirectoryRecord& record : read.pending) numbers.push_back(record.number);
  return numbers;
}

TEST(DirectoryRecords, ReadsOnlyWhatCanBeNewUntilTheFileIsCompactedOrReplaced) {
  const DirectoryLayout& layout = kLayout64;
  auto record = [&](char type, std::uint64_t number) { return DirectoryRecordBytes(layout, type, number, 10, "WW"); };
  DirectoryFile file(layout);
  // Housekeeping left the records out of number order; a new message's
  // slot is empty until its record is written; a partial record at the end
  // is still being appended.
  file.Append(record('B', 140) + record('P', 120) + record('B', 105) + record('B', 130) + record(0, 0) +
              record('B', 141).substr(0, 100));
  DirectoryRead read = file.Read(105);
  EXPECT_EQ(read.lastNumber, 140U);
  EXPECT_EQ(Numbers(read), (std::vector<std::uint64_t>{120, 130}));
  EXPECT_EQ(read.pending[0].position, 1U);
  EXPECT_EQ(std::string(read.pending[1].area.data(), 2), "WW");
  EXPECT_TRUE(read.writing);
  EXPECT_TRUE(read.fromStart);
  EXPECT_EQ(read.next.position, 4 * layout.recordSize);  // at the empty slot

  // The slot filled, the partial record finished, one more appended, an old
  // record rewritten in place (its status): only the new ones are read.
  // The header gives each number out before its record is written.
  file.WriteAt(0, record('B', 143));
  file.WriteAt(4, record('B', 141));
  file.WriteAt(5, record('B', 142));
  file.Append(record('P', 143));
  file.WriteAt(2, record('K', 105));
  read = file.Read(130);
  EXPECT_FALSE(read.fromStart);
  EXPECT_FALSE(read.writing);
  EXPECT_EQ(Numbers(read), (std::vector<std::uint64_t>{141, 142, 143}));
  read = file.Read(143);
  EXPECT_FALSE(read.fromStart);
  EXPECT_TRUE(read.pending.empty());

  // More new messages than a batch takes: the lowest numbers first, and the
  // cursor stays until all are taken.
  file.WriteAt(0, record('B', 147));
  file.Append(record('B', 147) + record('B', 144) + record('B', 146) + record('B', 145));
  read = file.Read(143, 2);
  EXPECT_TRUE(read.more);
  EXPECT_EQ(Numbers(read), (std::vector<std::uint64_t>{144, 145}));
  read = file.Read(145, 2);
  EXPECT_FALSE(read.more);
  EXPECT_EQ(Numbers(read), (std::vector<std::uint64_t>{146, 147}));

  // Housekeeping: a shorter file, a file cut back and grown again past the
  // cursor, a new file of the same length. Each is read whole again.
  file.CutTo(9);
  read = file.Read(145);
  EXPECT_TRUE(read.fromStart);
  EXPECT_EQ(Numbers(read), (std::vector<std::uint64_t>{147}));
  file.CutTo(3);
  file.WriteAt(0, record('B', 156));
  file.Append(record('B', 150) + record('B', 151) + record('B', 152) + record('B', 153) + record('B', 154) +
              record('B', 155) + record('B', 156));
  read = file.Read(149);
  EXPECT_TRUE(read.fromStart);
  EXPECT_EQ(Numbers(read).size(), 7U);
  file.Replace(record('B', 165) + record('B', 157) + record('B', 158) + record('B', 159) + record('B', 160) +
               record('B', 161) + record('B', 162) + record('B', 163) + record('B', 164) + record('B', 165));
  read = file.Read(156);
  EXPECT_TRUE(read.fromStart);
  EXPECT_EQ(Numbers(read).front(), 157U);
  EXPECT_EQ(Numbers(read).size(), 9U);
}

// What this process has read by read calls so far (the kernel's count).
std::uint64_t BytesReadSoFar() {
  std::ifstream io("/proc/self/io");
  std::string label;
  std::uint64_t value = 0;
  while (io >> label >> value) {
    if (label == "rchar:") return value;
  }
  ADD_FAILURE() << "no rchar in /proc/self/io";
  return 0;
}

TEST(DirectoryRecords, ARecordNumberedPastTheLastGivenOutIsNeverPending) {
  const DirectoryLayout& layout = kLayout64;
  auto record = [&](char type, std::uint64_t number) { return DirectoryRecordBytes(layout, type, number, 10, "WW"); };
  DirectoryFile file(layout);
  file.Append(record('B', 102) + record('B', 101) + record('B', 1ULL << 62) + record('B', 102));
  DirectoryRead read = file.Read(100);
  EXPECT_EQ(Numbers(read), (std::vector<std::uint64_t>{101, 102}));
  EXPECT_TRUE(read.beyond);
  EXPECT_EQ(read.firstBeyond.number, 1ULL << 62);
  EXPECT_EQ(read.firstBeyond.position, 2U);
  // Crowded out of a batch by lower numbers, it is still never taken.
  file.WriteAt(0, record('B', 104));
  file.Append(record('B', 103) + record('B', 104));
  read = file.Read(102, 1);
  EXPECT_EQ(Numbers(read), (std::vector<std::uint64_t>{103}));
  read = file.Read(103, 1);
  EXPECT_EQ(Numbers(read), (std::vector<std::uint64_t>{104}));
  EXPECT_FALSE(read.more);
}

// A hole of a sparse file is empty slots, and is not read; written empty
// slots are read once, and of them only the last kRecheckedSlots again in
// later rounds.
TEST(DirectoryRecords, HolesAndEmptySlotsAreNotReadEveryRound) {
  const DirectoryLayout& layout = kLayout64;
  auto record = [&](char type, std::uint64_t number) { return DirectoryRecordBytes(layout, type, number, 10, "WW"); };
  constexpr std::uint64_t kMostBytes = 1 << 20;
  DirectoryFile file(layout);
  file.Append(record('B', 101) + record('B', 101));
  const std::size_t holeEnd = 2 + (std::size_t{1} << 30) / layout.recordSize;  // 1 GiB of slots
  file.CutTo(holeEnd);
  std::uint64_t before = BytesReadSoFar();
  DirectoryRead read = file.Read(100);
  EXPECT_LT(BytesReadSoFar() - before, kMostBytes);
  EXPECT_EQ(Numbers(read), (std::vector<std::uint64_t>{101}));
  EXPECT_TRUE(read.writing);
  before = BytesReadSoFar();
  read = file.Read(101);
  EXPECT_LT(BytesReadSoFar() - before, kMostBytes);
  EXPECT_TRUE(read.pending.empty());
  EXPECT_FALSE(read.writing);  // no record on its way in: an empty tail as before

  // The daemon appends past the hole: the new record is found.
  file.WriteAt(0, record('B', 103));
  file.Append(record('B', 102) + std::string(layout.recordSize, '\0'));
  before = BytesReadSoFar();
  read = file.Read(101);
  EXPECT_LT(BytesReadSoFar() - before, kMostBytes);
  EXPECT_EQ(Numbers(read), (std::vector<std::uint64_t>{102}));
  EXPECT_TRUE(read.writing);
  // Its empty slot is filled: found at the next round.
  file.WriteAt(holeEnd + 1, record('B', 103));
  read = file.Read(102);
  EXPECT_EQ(Numbers(read), (std::vector<std::uint64_t>{103}));

  // 8 MiB of written empty slots: read once, then no more than a few
  // blocks a round.
  file.Append(std::string(8 << 20, '\0'));
  read = file.Read(103);
  EXPECT_TRUE(read.writing);
  before = BytesReadSoFar();
  read = file.Read(103);
  EXPECT_LT(BytesReadSoFar() - before, kMostBytes);
  EXPECT_TRUE(read.pending.empty());
}

TEST(DirectoryRecords, AFileWithoutItsHeaderRecordIsNotReadYet) {
  testing::TempBoard folder;
  folder.Write("dirmes.sys", std::string(221, 'B'));
  int fd = ::open(folder.PathOf("dirmes.sys").c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  ASSERT_EQ(::fstat(fd, &info), 0);
  DirectoryRead read;
  errno = EINVAL;
  EXPECT_FALSE(ReadNewRecords(fd, info, kLayout64, DirectoryCursor{}, 0, 10, read));
  EXPECT_EQ(errno, 0);
  ::close(fd);
}

TEST(DirectoryRecords, NamesTheTextFileAndPresentsTheAreaToTheLogger) {
  EXPECT_EQ(MessageFilePath("/var/lib/ax25/fbb/mail", 101), "/var/lib/ax25/fbb/mail/mail1/m_000101.mes");
  EXPECT_EQ(MessageFilePath("/m", 1234560), "/m/mail0/m_1234560.mes");
  DirectoryRecord record = ParseRecord(DirectoryRecordBytes(kLayout64, 'B', 7, 1, "INTERNATIONAL"), kLayout64, 1);
  std::string presented = LoggerDirectoryRecord(record);
  ASSERT_EQ(presented.size(), 194U);
  EXPECT_EQ(presented.substr(0, 21), std::string(21, '\0'));
  EXPECT_EQ(presented.substr(21, 41), std::string(record.area.data(), 41));
  EXPECT_EQ(presented.substr(62), std::string(194 - 62, '\0'));
}

}  // namespace
}  // namespace traffic
