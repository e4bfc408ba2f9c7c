// Runs under a zone with daylight saving (TZ=CET-1CEST,M3.5.0,M10.5.0/3) and, as a
// second test, under Europe/Moscow, whose standard offset moved on 27 March 2011 and
// 26 October 2014 (days on which midnight plus minutes is wrong for hours): the per-day cache must
// agree with the uncached conversion on every minute of the listed days, both in the
// clock and in the TDX minute decoder, which keeps its own day in front of the clock.
#include "convert/local_minute_clock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "convert/tdx_format.h"
#include "convert/tdx_reader.h"
#include "platform/platform.h"
#include "core/host_link.h"

namespace torva {
namespace {

// True when the zone observes daylight saving in `year` (a summer instant shows it).
bool ZoneHasDaylightSaving(int year) {
  std::tm summer{};
  return platform::LocalTimeOf(platform::MakeLocalTime(year, 7, 1, 12, 0, 0), &summer) &&
         summer.tm_isdst > 0;
}

struct Day {
  int year, month, day;
};
// 2025: CEST starts 30 March and ends 26 October; neighbours and ordinary days too;
// 26 October 2014 for the Moscow run, and 27 March 2011, when Moscow's standard offset
// became the one of the day after it, which comes first here (so the day before the
// change day is not the day last shown in standard time).
constexpr Day kDays[] = {{2025, 3, 29}, {2025, 3, 30}, {2025, 3, 31}, {2025, 10, 25},
                         {2025, 10, 26}, {2025, 10, 27}, {2025, 2, 13}, {2025, 7, 1},
                         {2025, 2, 30}, {2024, 12, 31}, {2014, 10, 25}, {2014, 10, 26},
                         {2014, 10, 27}, {2011, 3, 28}, {2011, 3, 27}};

TEST(LocalMinuteClock, AgreesWithUncachedConversionAroundDaylightSavingChanges) {
  LocalMinuteClock clock;
  for (const Day& d : kDays) {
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

// Day after day through years with transitions (each day then tries the offset of the
// day before), and dates the conversion normalises (month 0 or 13-20, day 0 or past the
// month's end), in the order a minute file would bring them.
TEST(LocalMinuteClock, ConsecutiveAndNormalisedDaysAgreeWithUncachedConversion) {
  std::vector<Day> days;
  for (const int year : {2014, 2025}) {
    for (int month = 1; month <= 12; ++month) {
      for (int day = 1; day <= 31; ++day) days.push_back(Day{year, month, day});
    }
  }
  for (const Day odd : {Day{2025, 0, 15}, Day{2025, 13, 2}, Day{2025, 20, 99}, Day{2025, 3, 0},
                        Day{2024, 2, 30}, Day{2025, 4, 31}, Day{2025, 12, 32}}) {
    days.push_back(odd);
  }
  LocalMinuteClock clock;
  for (const Day& d : days) {
    for (const int minute : {0, 1, 59, 120, 179, 719, 1380, 1438, 1439}) {
      ASSERT_EQ(clock.ToSeconds(d.year, d.month, d.day, minute),
                platform::MakeLocalTime(d.year, d.month, d.day, minute / 60, minute % 60, 0))
          << d.year << "-" << d.month << "-" << d.day << " minute " << minute;
    }
  }
}

// Every minute of the days above as packed TDX stamps, with minutes past the day's end
// and a return to an earlier day between them, decoded in two pieces by one decoder.
TEST(TdxMinuteDecoder, AgreesWithUncachedConversionAroundDaylightSavingChanges) {
  std::vector<uint32_t> minutes;
  std::vector<Day> days;
  auto add = [&](const Day& d, uint32_t minute) {
    days.push_back(d);
    minutes.push_back(minute);
  };
  for (const Day& d : kDays) {
    for (uint32_t minute = 0; minute < 1440; ++minute) add(d, minute);
    add(d, 1440);
    add(d, 1500);
    add(kDays[0], 570);
    add(d, 65535);
  }
  std::string bytes(minutes.size() * tdx::kRecordSize, '\0');
  for (size_t i = 0; i < minutes.size(); ++i) {
    const uint32_t stamp =
        tdx::EncodeMinuteStamp(days[i].year, days[i].month, days[i].day, 0, 0) |
        (minutes[i] << 16);
    std::memcpy(&bytes[i * tdx::kRecordSize], &stamp, sizeof(stamp));
  }
  const HostLink silent;
  TdxRecordDecoder decoder(silent, tdx::DateKind::kMinute);
  std::vector<KlineData> bars(minutes.size());
  const auto* records = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t first = 2000;  // the second piece starts inside a day
  decoder.Decode(records, first, bars.data());
  decoder.Decode(records + first * tdx::kRecordSize, bars.size() - first, bars.data() + first);
  for (size_t i = 0; i < bars.size(); ++i) {
    const Day& d = days[i];
    const int64_t expected = platform::MakeLocalTime(
        d.year, d.month, d.day, static_cast<int>(minutes[i] / 60),
        static_cast<int>(minutes[i] % 60), 0);
    ASSERT_EQ(bars[i].t, expected == -1 ? 0 : static_cast<uint64_t>(expected))
        << d.year << "-" << d.month << "-" << d.day << " minute " << minutes[i];
  }
}

// Tells whether the run above really was under daylight saving (the zone comes from
// the environment; a runtime that ignores it makes the check above a weaker one).
TEST(LocalMinuteClock, ZoneObservesDaylightSaving) {
  if (!ZoneHasDaylightSaving(2025)) GTEST_SKIP() << "no daylight saving in this zone";
  SUCCEED();
}

}  // namespace
}  // namespace torva
