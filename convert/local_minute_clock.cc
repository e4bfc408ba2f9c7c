#include "convert/local_minute_clock.h"

#include <ctime>

#include "platform/platform.h"

namespace torva {
namespace {

constexpr int kLastMinute = 1439;

int64_t Uncached(int year, int month, int day, int minute_of_day) {
  return platform::MakeLocalTime(year, month, day, minute_of_day / 60, minute_of_day % 60, 0);
}

int64_t FloorDivide(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

// Seconds from 1970-01-01 00:00 to the wall-clock time given, read as if it were UTC,
// on the proleptic Gregorian calendar. Months outside 1..12 and days past a month's end
// carry over, as the calendar conversion normalises them.
int64_t WallSeconds(int64_t year, int64_t month, int64_t day, int64_t seconds_of_day) {
  year += FloorDivide(month - 1, 12);
  month = month - 1 - 12 * FloorDivide(month - 1, 12) + 1;
  // Days from civil (H. Hinnant): years start in March, so 29 February ends one.
  year -= month <= 2;
  const int64_t era = FloorDivide(year, 400);
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return (era * 146097 + day_of_era - 719468) * 86400 + seconds_of_day;
}

// True when `t` shows the wall-clock time `wall` (as WallSeconds gives it) in standard
// time.
bool ShowsStandardTime(int64_t t, int64_t wall) {
  std::tm local{};
  if (!platform::LocalTimeOf(t, &local) || local.tm_isdst != 0) return false;
  return WallSeconds(int64_t{local.tm_year} + 1900, int64_t{local.tm_mon} + 1, local.tm_mday,
                     int64_t{local.tm_hour} * 3600 + local.tm_min * 60 + local.tm_sec) == wall;
}

}  // namespace

bool LocalMinuteClock::LoadFromStandardOffset(int64_t wall_midnight, bool follows) {
  if (!offset_known_) return false;
  const int64_t midnight = wall_midnight - standard_offset_;
  constexpr int64_t kLastSecond = int64_t{kLastMinute} * 60;
  if ((!follows && !ShowsStandardTime(midnight, wall_midnight)) ||
      !ShowsStandardTime(midnight + kLastSecond, wall_midnight + kLastSecond)) {
    return false;
  }
  midnight_ = midnight;
  exact_ = true;
  standard_day_ = wall_midnight;
  ++cached_days_;
  return true;
}

void LocalMinuteClock::LoadDay(int year, int month, int day) {
  loaded_ = true;
  year_ = year;
  month_ = month;
  day_ = day;
  exact_ = false;
  const int64_t wall_midnight = WallSeconds(year, month, day, 0);
  // The day after one shown in standard time with this offset: its 00:00 lies one
  // minute after that day's 23:59, so once its own 23:59 shows standard time with the
  // same offset, so does its 00:00 (a change there and back within a day is no more
  // assumed away than within the day itself).
  const bool follows = standard_day_ != kNoDay && wall_midnight - standard_day_ == 86400;
  standard_day_ = kNoDay;
  if (LoadFromStandardOffset(wall_midnight, follows)) return;
  midnight_ = Uncached(year, month, day, 0);
  if (midnight_ == -1) return;
  const int64_t last = Uncached(year, month, day, kLastMinute);
  if (last == -1 || last - midnight_ != int64_t{kLastMinute} * 60) return;
  std::tm first_tm{}, last_tm{};
  if (!platform::LocalTimeOf(midnight_, &first_tm) || !platform::LocalTimeOf(last, &last_tm)) {
    return;
  }
  exact_ = first_tm.tm_isdst == last_tm.tm_isdst;
  if (exact_) ++cached_days_;
  if (exact_ && first_tm.tm_isdst == 0) {
    offset_known_ = true;
    standard_offset_ = wall_midnight - midnight_;
    standard_day_ = wall_midnight;
  }
}

int64_t LocalMinuteClock::ToSecondsSlow(int year, int month, int day, int minute_of_day) {
  if (minute_of_day < 0 || minute_of_day > kLastMinute) {
    return Uncached(year, month, day, minute_of_day);
  }
  if (!loaded_ || year != year_ || month != month_ || day != day_) LoadDay(year, month, day);
  if (!exact_) return Uncached(year, month, day, minute_of_day);
  return midnight_ + int64_t{minute_of_day} * 60;
}

}  // namespace torva
