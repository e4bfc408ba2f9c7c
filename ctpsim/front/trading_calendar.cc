/*
 * Converts between the calendar time of a tick and the trading day it counts for, and tests times
 * against a product's sessions. Both conversions split the clock at 18:00 and 06:00 and must share
 * these two limits, or a night tick would not map back to its own day. Business days are found by
 * stepping over weekends.
 */
#include "trading_calendar.h"

namespace ctpsim {
namespace {

constexpr SimTime kEveningStart = 18 * 60 * kMsPerMinute;
constexpr SimTime kMorningEnd = 6 * 60 * kMsPerMinute;

}  // namespace

bool IsBusinessDay(std::int64_t days) {
  const int w = Weekday(days);
  return w != 0 && w != 6;
}

std::int64_t NextBusinessDay(std::int64_t days) {
  do {
    ++days;
  } while (!IsBusinessDay(days));
  return days;
}

std::int64_t PrevBusinessDay(std::int64_t days) {
  do {
    --days;
  } while (!IsBusinessDay(days));
  return days;
}

std::int64_t TradingDayOf(SimTime t) {
  const std::int64_t day = DayOf(t);
  const SimTime tod = TimeOfDay(t);
  if (tod >= kEveningStart) return NextBusinessDay(day);
  // Starting from day - 1 makes Tuesday 00:30 belong to Tuesday, the business day after Monday's
  // evening.
  if (tod < kMorningEnd) return NextBusinessDay(day - 1);
  // Daytime on a weekend belongs to the coming trading day.
  return IsBusinessDay(day) ? day : NextBusinessDay(day);
}

SimTime CalendarTimeOf(std::int64_t trading_day, SimTime time_of_day) {
  std::int64_t day = trading_day;
  if (time_of_day >= kEveningStart) {
    day = PrevBusinessDay(trading_day);
  } else if (time_of_day < kMorningEnd) {
    // The night began on the previous business day: 00:30 of trading day Monday is Friday + 1, a
    // Saturday.
    day = PrevBusinessDay(trading_day) + 1;
  }
  return day * kMsPerDay + time_of_day;
}

bool IsTradingTime(const TradingHours& hours, SimTime t) {
  const std::int64_t day = DayOf(t);
  // Whole minutes suit the exclusive ends: 11:29:59 is minute 689 and inside a session ending at
  // 690, while 11:30:00 is not.
  const SimTime minute = TimeOfDay(t) / kMsPerMinute;
  if (IsBusinessDay(day)) {
    for (const SessionSpan& s : hours.day) {
      if (minute >= s.begin_minute && minute < s.end_minute) return true;
    }
  }
  if (!hours.night) return false;
  const SessionSpan& n = *hours.night;
  // Evening part on a business day; the part after midnight belongs to the previous day.
  if (IsBusinessDay(day) && minute >= n.begin_minute && minute < n.end_minute) return true;
  // An end of 1590 leaves minutes 0 to 149 here, so trading stops at 02:30.
  return n.end_minute > 1440 && IsBusinessDay(day - 1) && minute < n.end_minute - 1440;
}

}  // namespace ctpsim
