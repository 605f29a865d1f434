/*
 * Checks the two stamps made from a clock: year, month and day in two digits each, and a longer
 * form with the day first and the time. Fixed clocks supply the readings, so each expected text is
 * exact.
 */
#include "date_stamps.h"

#include <gtest/gtest.h>

#include "board_fixture.h"

namespace traffic {
namespace {

TEST(DateStamps, MakesBothStampsFromOneReading) {
  struct StampCase {
    CalendarDate date;
    TimeOfDay time;
    const char* dateStamp;
    const char* dateTimeStamp;
  };
  // Single digits are padded with a zero, and the year keeps its last two digits, so 2000 gives
  // 00.
  const StampCase cases[] = {
      {{1996, 6, 25}, {14, 5, 9}, "960625", "25/06 1996 14:05:09"},
      {{2003, 1, 5}, {9, 0, 0}, "030105", "05/01 2003 09:00:00"},
      {{2000, 1, 1}, {0, 0, 0}, "000101", "01/01 2000 00:00:00"},
      {{1999, 12, 31}, {23, 59, 59}, "991231", "31/12 1999 23:59:59"},
      {{2026, 12, 22}, {12, 30, 1}, "261222", "22/12 2026 12:30:01"},
  };
  for (const auto& c : cases) {
    testing::FixedClock clock(c.date, c.time);
    EXPECT_EQ(MakeDateStamp(clock).View(), c.dateStamp);
    DateAndTimeStamps stamps = MakeDateTimeStamp(clock);
    EXPECT_EQ(stamps.dateStamp.View(), c.dateStamp);
    EXPECT_EQ(stamps.dateTimeStamp.View(), c.dateTimeStamp);
  }
}

// A clock whose date and time readings fall on two sides of midnight.
class MidnightClock final : public Clock {
 public:
  CalendarDate ReadDate() override {
    ++dateReadings;
    return {1996, 6, 14};
  }
  TimeOfDay ReadTime() override {
    ++timeReadings;
    return {0, 0, 0};
  }
  int dateReadings = 0;
  int timeReadings = 0;
};

TEST(DateStamps, ReadTheDateOnceAndTheTimeOnce) {
  MidnightClock clock;
  DateAndTimeStamps stamps = MakeDateTimeStamp(clock);
  // This clock returns the same values however often it is read, so only the counters can reveal a
  // second reading.
  EXPECT_EQ(clock.dateReadings, 1);
  EXPECT_EQ(clock.timeReadings, 1);
  EXPECT_EQ(stamps.dateStamp.View(), "960614");
  // The old day stays paired with the new day's midnight, just as read.
  EXPECT_EQ(stamps.dateTimeStamp.View(), "14/06 1996 00:00:00");
}

}  // namespace
}  // namespace traffic
