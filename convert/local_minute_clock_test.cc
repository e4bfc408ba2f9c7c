// Runs under a zone with daylight saving (TZ=CET-1CEST,M3.5.0,M10.5.0/3) and, as a
// second test, under Europe/Moscow, whose standard offset moved on 26 October 2014
// (a day on which midnight plus minutes is wrong for 22 hours): the per-day cache must
// agree with the uncached conversion on every minute of the listed days.
#include "convert/local_minute_clock.h"

#include <gtest/gtest.h>

#include <ctime>

#include "platform/platform.h"

namespace torva {
namespace {

// True when the zone observes daylight saving in `year` (a summer instant shows it).
bool ZoneHasDaylightSaving(int year) {
  std::tm summer{};
  return platform::LocalTimeOf(platform::MakeLocalTime(year, 7, 1, 12, 0, 0), &summer) &&
         summer.tm_isdst > 0;
}

TEST(LocalMinuteClock, AgreesWithUncachedConversionAroundDaylightSavingChanges) {
  struct Day {
    int year, month, day;
  };
  // 2025: CEST starts 30 March and ends 26 October; neighbours and ordinary days too;
  // 26 October 2014 for the Moscow run.
  const Day days[] = {{2025, 3, 29}, {2025, 3, 30}, {2025, 3, 31}, {2025, 10, 25},
                      {2025, 10, 26}, {2025, 10, 27}, {2025, 2, 13}, {2025, 7, 1},
                      {2025, 2, 30}, {2024, 12, 31}, {2014, 10, 25}, {2014, 10, 26},
                      {2014, 10, 27}};
  LocalMinuteClock clock;
  for (const Day& d : days) {
    for (int minute = 0; minute < 1440; ++minute) {
      ASSERT_EQ(clock.ToSeconds(d.year, d.month, d.day, minute),
                platform::MakeLocalTime(d.year, d.month, d.day, minute / 60, minute % 60, 0))
          << d.year << "-" << d.month << "-" << d.day << " minute " << minute;
    }
  }
  // Minutes beyond the day and a return to an earlier day are exact as well.
  EXPECT_EQ(clock.ToSeconds(2025, 3, 30, 1500), platform::MakeLocalTime(2025, 3, 30, 25, 0, 0));
  EXPECT_EQ(clock.ToSeconds(2025, 3, 29, 570), platform::MakeLocalTime(2025, 3, 29, 9, 30, 0));
  // The cache served the ordinary days.
  EXPECT_GE(clock.cached_days(), 4);
}

// Tells whether the run above really was under daylight saving (the zone comes from
// the environment; a runtime that ignores it makes the check above a weaker one).
TEST(LocalMinuteClock, ZoneObservesDaylightSaving) {
  if (!ZoneHasDaylightSaving(2025)) GTEST_SKIP() << "no daylight saving in this zone";
  SUCCEED();
}

}  // namespace
}  // namespace torva
