// Local wall-clock minutes to seconds since 1970, with a one-day cache.
//
// The conversion is the platform's (MakeLocalTime: daylight saving declared off,
// out-of-range fields normalised). Records of a TDX minute file come day by day, so
// the seconds of a day's midnight are remembered and the minutes added to them. That
// is done only where it is exact: the day's 00:00 and 23:59 have the same
// daylight-saving state and lie exactly 1439 minutes apart. Any other day, and any
// minute count outside 0..1439, goes through the uncached conversion.
//
// The conversion itself is costly (with TZ unset the runtime looks at the zone file on
// every call), so a day is first tried with the standard offset of the last day loaded:
// when the local time of that guess, and of 1439 minutes later, reads back as the day's
// 00:00 and 23:59 in standard time, the guess is what the conversion gives. Right after
// a day so shown, the 23:59 of the next calendar day is all that is read back.
//
// Threads: one clock per conversion; not shared.
#ifndef TORVA_CONVERT_LOCAL_MINUTE_CLOCK_H_
#define TORVA_CONVERT_LOCAL_MINUTE_CLOCK_H_

#include <cstdint>

namespace torva {

class LocalMinuteClock {
 public:
  // Seconds of year-month-day plus `minute_of_day` minutes (second 0), or -1 when the
  // runtime cannot convert it, exactly as the uncached conversion would give.
  int64_t ToSeconds(int year, int month, int day, int minute_of_day) {
    // The common case, inline: another minute of the day already loaded.
    if (exact_ && day == day_ && month == month_ && year == year_ && minute_of_day >= 0 &&
        minute_of_day < kMinutesPerDay) {
      return midnight_ + int64_t{minute_of_day} * 60;
    }
    return ToSecondsSlow(year, month, day, minute_of_day);
  }

  // Loads the day when it is not the one loaded; true, with its midnight in *midnight,
  // when every minute 0..1439 of it may be served as midnight + minute * 60.
  bool ExactMidnight(int year, int month, int day, int64_t* midnight) {
    if (!loaded_ || day != day_ || month != month_ || year != year_) LoadDay(year, month, day);
    *midnight = midnight_;
    return exact_;
  }

  // Days whose midnight came from the cache's verification (for tests).
  int64_t cached_days() const { return cached_days_; }

 private:
  static constexpr int kMinutesPerDay = 1440;

  int64_t ToSecondsSlow(int year, int month, int day, int minute_of_day);
  void LoadDay(int year, int month, int day);

  // The day's midnight from the standard offset of an earlier day, when the local time
  // reads it back (its 23:59 only when `follows`: the day before was shown in standard
  // time with that offset); false leaves the conversion to decide.
  bool LoadFromStandardOffset(int64_t wall_midnight, bool follows);

  bool loaded_ = false;
  int year_ = 0, month_ = 0, day_ = 0;
  bool exact_ = false;      // the loaded day may be served from midnight_
  int64_t midnight_ = -1;
  int64_t cached_days_ = 0;
  bool offset_known_ = false;  // standard_offset_ holds a standard-time day's offset
  int64_t standard_offset_ = 0;  // wall-clock seconds minus UTC seconds
  static constexpr int64_t kNoDay = INT64_MIN;
  // The wall-clock midnight (as WallSeconds gives it) of the day last loaded when its
  // 00:00 and 23:59 both showed standard time with standard_offset_, else kNoDay.
  int64_t standard_day_ = kNoDay;
};

}  // namespace torva

#endif  // TORVA_CONVERT_LOCAL_MINUTE_CLOCK_H_
