/*
 * Checks text formatting and how a run's ending becomes an exit code. The formatting cases write
 * into a StringOutput and compare the text it gathered, line ends included. The RunGuardedInPlace
 * cases pass a callback that writes, ends the run early through EndRun or EndWithIoError, or
 * simply returns, then compare the returned code and, for a StringOutput, the text.
 */
#include "text_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "board_fixture.h"
#include "run_end.h"
#include "run_in_place.h"
#include "string_output.h"

namespace traffic {
namespace {

TEST(TextOutput, WritesNumbersAndRightAlignedFields) {
  struct FieldCase {
    std::int64_t value;
    std::size_t width;
    const char* expected;
  };
  const FieldCase cases[] = {
      {0, 0, "0"},
      {42, 0, "42"},
      {-7, 0, "-7"},
      {1234, 8, "    1234"},
      {-12, 5, "  -12"},
      {12345, 4, "12345"},
      {1234, 4, "1234"},
      {0, 2, " 0"},
      {INT64_MIN, 0, "-9223372036854775808"},
      {3000000000LL, 11, " 3000000000"},
  };
  for (const auto& c : cases) {
    StringOutput out;
    // The width is a minimum: 1234 in 8 gets four blanks in front, while 12345 in 4 keeps all five
    // digits.
    out.PutRightNumber(c.value, c.width);
    EXPECT_EQ(out.Text(), c.expected);
  }
  EXPECT_EQ(DecimalWidth(0), 1U);
  EXPECT_EQ(DecimalWidth(-7), 2U);
  EXPECT_EQ(DecimalWidth(1259523), 7U);
  // 19 digits and the minus sign. INT64_MIN has no positive counterpart in 64 bits, so its width
  // cannot come from a plain signed negation.
  EXPECT_EQ(DecimalWidth(INT64_MIN), 20U);

  StringOutput out;
  out.PutRight("AMSAT", 9);
  out.PutRight("", 3);
  out.PutRight("INTERNATIONAL", 4);
  out.PutLine("|");
  // Four blanks fill AMSAT to 9, the empty text becomes three blanks, and 13 letters in a width of
  // 4 stay uncut.
  EXPECT_BYTES("    AMSAT   INTERNATIONAL|\r\n", out.Text());
}

TEST(TextOutput, ARecordLargerThanItsBufferIsAFailure) {
  RecordText<64 * 1024> record;
  std::string big(70 * 1024, 'x');
  try {
    record.Put(big);
    FAIL() << "no failure";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.exitCode, 101);
  }
}

TEST(RunGuarded, WritesTheMessageAndReturnsTheCode) {
  StringOutput out;
  int code = testing::RunGuardedInPlace(out, [&] {
    out.PutLine("before");
    EndWithIoError(5, "LookupArea");
  });
  EXPECT_EQ(code, 5);
  EXPECT_BYTES("before\r\nRuntime error 5 at LookupArea.\r\n", out.Text());

  StringOutput quiet;
  EXPECT_EQ(testing::RunGuardedInPlace(quiet, [] { EndRun(102); }), 102);
  EXPECT_EQ(quiet.Text(), "");
  EXPECT_EQ(testing::RunGuardedInPlace(quiet, [&] { quiet.PutLine("done"); }), 0);
  EXPECT_BYTES("done\r\n", quiet.Text());
}

TEST(RunGuarded, AFailedStandardOutputIsTheRunsFailure) {
  // Linux's /dev/full opens normally but refuses writes with ENOSPC, so the failure arises only at
  // writing.
  int fd = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(fd, 0);
  FileOutput full(fd, "StandardOutput");
  // A run that ends with a message of its own, or with none, fails when the
  // message or the rest of its output cannot be written ...
  EXPECT_EQ(testing::RunGuardedInPlace(full, [] { EndRun(0, "cant find BYTELOG.LOG, halt now."); }), 101);
  EXPECT_EQ(testing::RunGuardedInPlace(full, [] { EndRun(2, "cant find TRAFLOG.LOG, halt now."); }), 101);
  EXPECT_EQ(testing::RunGuardedInPlace(full, [&] { full.PutLine("report"); }), 101);
  // ... while an I/O failure keeps its own error number.
  EXPECT_EQ(testing::RunGuardedInPlace(full, [] { EndWithIoError(100, "LookupArea"); }), 100);
  ::close(fd);
}

}  // namespace
}  // namespace traffic
