/*
 * Compares tick times with direct calls to the platform's local-time conversion, so the expected
 * values follow whatever time zone the test runs in. Ordinary and night ticks come first, then a
 * sequence that mixes remembered and fresh minutes on one clock, then texts that must give no
 * time.
 */
#include "bars/tick_clock.h"

#include <gtest/gtest.h>

#include "bars/testing/bar_fixtures.h"
#include "platform/platform.h"

namespace torva {
namespace {

TEST(TickTimeTest, TradingDayAndUpdateTimeAsLocalTime) {
  TickClock clock;
  const auto tick = testing::MakeTick("I", "20250102", "09:00:04", 999, 1);
  const auto time = clock.TickTime100ns(tick);
  ASSERT_TRUE(time.has_value());
  // 999 ms are 999 * 10,000 = 9,990,000 units of 100 ns.
  EXPECT_EQ(*time, platform::MakeLocalTime(2025, 1, 2, 9, 0, 4) * kTicksPerSecond + 9'990'000);
  // A night tick after midnight keeps the trading day's date.
  const auto night = clock.TickTime100ns(testing::MakeTick("I", "20250102", "00:30:00", 0, 1));
  EXPECT_EQ(*night, platform::MakeLocalTime(2025, 1, 2, 0, 30, 0) * kTicksPerSecond);
}

TEST(TickTimeTest, RememberedMinutesGiveTheUncachedResult) {
  TickClock clock;
  // 09:00:59 reuses the minute of 09:00:00, while 08:59:59 steps back to another. Seconds 60 and
  // 99 bypass the remembered minute, and hour 24 or minute 61 must still convert.
  const char* times[] = {"09:00:00", "09:00:59", "09:01:00", "08:59:59", "23:59:59",
                         "00:00:00", "09:00:60", "09:00:99", "24:00:00", "12:61:05"};
  for (int pass = 0; pass < 2; ++pass) {
    for (const char* day : {"20250102", "20241231", "20250230"}) {
      for (const char* t : times) {
        const auto tick = testing::MakeTick("I", day, t, 5, 1);
        const auto time = clock.TickTime100ns(tick);
        ASSERT_TRUE(time.has_value()) << day << " " << t;
        const int y = std::stoi(std::string(day, 4)), mo = std::stoi(std::string(day + 4, 2)),
                  d = std::stoi(std::string(day + 6, 2));
        const int h = std::stoi(std::string(t, 2)), mi = std::stoi(std::string(t + 3, 2)),
                  s = std::stoi(std::string(t + 6, 2));
        EXPECT_EQ(*time, platform::MakeLocalTime(y, mo, d, h, mi, s) * kTicksPerSecond + 50'000)
            << day << " " << t;
      }
    }
  }
}

TEST(TickTimeTest, MalformedTextsHaveNoTime) {
  TickClock clock;
  // The split literal keeps "102" out of the \x01 escape, which would take those hex digits too.
  // 19000101 is all digits and fails only after conversion, as a time before 1970.
  const struct { const char* day; const char* time; } cases[] = {
      {"2025010", "09:00:00"}, {"", "09:00:00"}, {"2025-1-2", "09:00:00"},
      {"20250102", "9:00:00"}, {"20250102", "09:00:0"}, {"20250102", "09:00"},
      {"20250102", ""}, {"20250102", "ab:cd:ef"}, {"2025\x01" "102", "09:00:00"},
      {"19000101", "09:00:00"}};
  for (const auto& c : cases) {
    EXPECT_FALSE(clock.TickTime100ns(testing::MakeTick("I", c.day, c.time, 0, 1)).has_value())
        << c.day << " " << c.time;
  }
}

}  // namespace
}  // namespace torva
