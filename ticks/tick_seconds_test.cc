#include "ticks/tick_seconds.h"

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

// Consecutive ticks reuse the conversion of their minute; the result must not depend on
// what was converted before.
TEST(MakeTickTime, AgreesWithTheRuntimeConversionWhateverCameBefore) {
  struct Case {
    const char* day;
    const char* time;
    int parts[6];
  };
  const Case cases[] = {
      {"20250801", "09:30:00", {2025, 8, 1, 9, 30, 0}},
      {"20250801", "09:30:59", {2025, 8, 1, 9, 30, 59}},
      {"20250801", "09:31:00", {2025, 8, 1, 9, 31, 0}},
      {"20250801", "09:30:61", {2025, 8, 1, 9, 30, 61}},
      {"20250802", "09:31:00", {2025, 8, 2, 9, 31, 0}},
      {"20250801", "24:00:00", {2025, 8, 1, 24, 0, 0}},
      {"20250801", "09:31:-5", {2025, 8, 1, 9, 31, -5}},
      {"19700101", "07:59:59", {1970, 1, 1, 7, 59, 59}},
      {"20250801", "09:31:00", {2025, 8, 1, 9, 31, 0}},
  };
  for (const Case& c : cases) {
    const auto& p = c.parts;
    EXPECT_EQ(MakeTickTime(c.day, c.time),
              platform::MakeLocalTime(p[0], p[1], p[2], p[3], p[4], p[5]))
        << c.day << " " << c.time;
  }
}

TEST(MakeTickTime, MalformedTextsGiveZero) {
  struct Case {
    const char* day;
    const char* time;
  };
  for (const Case& c :
       {Case{"20250801", "9:30:00"}, Case{"2025081", "09:30:00"}, Case{"202508011", "09:30:00"},
        Case{"", "09:30:00"}, Case{"20250801", ""}, Case{"2025AB01", "09:30:00"},
        Case{"20250801", "09:xx:00"}, Case{"20250801", "--:30:00"}}) {
    EXPECT_EQ(MakeTickTime(c.day, c.time), 0) << c.day << " " << c.time;
  }
}

}  // namespace
}  // namespace torva
