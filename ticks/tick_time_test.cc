#include "ticks/tick_time.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"

namespace torva {
namespace {

// The tests run under TZ=CST-8 (UTC+8, no daylight saving).
TEST(MakeTickTime, ReadsTradingDayAndUpdateTimeAsLocalTime) {
  EXPECT_EQ(MakeTickTime("20250801", "09:30:00"), 1754011800);
  // The separators are not looked at, extra characters after 8 are ignored.
  EXPECT_EQ(MakeTickTime("20250801", "09x30y00"), 1754011800);
  EXPECT_EQ(MakeTickTime("20250801", "09:30:00.500"), 1754011800);
  // Parts may start with blanks or a sign; out-of-range parts are normalised.
  EXPECT_EQ(MakeTickTime("20250801", " 9:30:00"), 1754011800);
  EXPECT_EQ(MakeTickTime("20250230", "00:00:00"), platform::MakeLocalTime(2025, 3, 2, 0, 0, 0));
}

TEST(MakeTickTime, NightTicksCarryTheDateOfTheTradingDay) {
  // Friday night 21:05 belongs to Monday's trading day and lies after Monday's day ticks.
  const int64_t night = MakeTickTime("20250804", "21:05:00");
  EXPECT_EQ(night, platform::MakeLocalTime(2025, 8, 4, 21, 5, 0));
  EXPECT_GT(night, MakeTickTime("20250804", "14:59:59"));
}

TEST(MakeTickTime, MalformedTextsGiveZero) {
  struct Case {
    const char* day;
    const char* time;
  };
  for (const Case& c : {Case{"20250801", "9:30:00"}, Case{"2025081", "09:30:00"},
                        Case{"202508011", "09:30:00"}, Case{"", "09:30:00"},
                        Case{"20250801", ""}, Case{"2025AB01", "09:30:00"},
                        Case{"20250801", "09:xx:00"}, Case{"20250801", "--:30:00"}}) {
    EXPECT_EQ(MakeTickTime(c.day, c.time), 0) << c.day << " " << c.time;
  }
}

}  // namespace
}  // namespace torva
