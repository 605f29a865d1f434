#include "directory_records.h"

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

TEST(DirectoryRecords, SkipsTheHeaderAndEmptySlotsAndSortsByNumber) {
  // Housekeeping moves records; a new message's slot is empty until its
  // record is written; a partial record at the end is still being appended.
  const DirectoryLayout& layout = kLayout64;
  std::string file = DirectoryRecordBytes(layout, 'B', 140, 0, "") +  // header: last number 140
                     DirectoryRecordBytes(layout, 'P', 120, 10, "") + DirectoryRecordBytes(layout, 'B', 105, 20, "WW") +
                     DirectoryRecordBytes(layout, 'B', 130, 30, "EU") +
                     DirectoryRecordBytes(layout, 0, 0, 0, "") +  // a slot not yet written
                     DirectoryRecordBytes(layout, 'B', 140, 40, "WW").substr(0, 100);
  DirectoryScan scan;
  ASSERT_TRUE(ScanDirectory(file, layout, scan));
  EXPECT_EQ(scan.lastNumber, 140U);
  ASSERT_EQ(scan.messages.size(), 3U);
  std::vector<std::uint64_t> numbers;
  for (const DirectoryRecord& record : MessagesAfter(scan, 105)) numbers.push_back(record.number);
  EXPECT_EQ(numbers, (std::vector<std::uint64_t>{120, 130}));
  EXPECT_TRUE(MessagesAfter(scan, 140).empty());
  EXPECT_FALSE(ScanDirectory(file.substr(0, 221), layout, scan));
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
