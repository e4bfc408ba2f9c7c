// Simulated time of the front: civil local time as a plain count, with no time zone.
//
// SimTime counts milliseconds since 1970-01-01 00:00:00 of the exchange's wall clock (the
// calendar arithmetic is proleptic Gregorian, every day 86400 s). Texts are the vendor's:
// dates "YYYYMMDD", times "HH:MM:SS". Pure functions except LocalNow and FromEpochSeconds,
// which read the machine's time zone; all are thread-safe.
#ifndef CTPSIM_FRONT_CIVIL_TIME_H_
#define CTPSIM_FRONT_CIVIL_TIME_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ctpsim {

using SimTime = std::int64_t;

inline constexpr SimTime kMsPerSecond = 1000;
inline constexpr SimTime kMsPerMinute = 60 * kMsPerSecond;
inline constexpr SimTime kMsPerDay = 86400 * kMsPerSecond;

struct CivilDate {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
};

// Days since 1970-01-01 and back.
std::int64_t DaysFromCivil(const CivilDate& date);
CivilDate CivilFromDays(std::int64_t days);
// 0 = Sunday ... 6 = Saturday.
int Weekday(std::int64_t days);

inline std::int64_t DayOf(SimTime t) { return t >= 0 ? t / kMsPerDay : (t - kMsPerDay + 1) / kMsPerDay; }
inline SimTime TimeOfDay(SimTime t) { return t - DayOf(t) * kMsPerDay; }

std::string FormatDate(std::int64_t days);       // "YYYYMMDD"
std::string FormatTimeOfDay(SimTime t);          // "HH:MM:SS" of t's time of day
std::string FormatSimTime(SimTime t);            // "YYYYMMDD-HH:MM:SS"

// "YYYYMMDD" with a valid calendar date.
std::optional<std::int64_t> ParseDate(std::string_view text);
// "HH:MM:SS" (hours 0..23) as milliseconds of the day.
std::optional<SimTime> ParseTimeOfDay(std::string_view text);
// "YYYYMMDD-HH:MM:SS".
std::optional<SimTime> ParseSimTime(std::string_view text);

// The machine's current local time as SimTime (millisecond resolution).
SimTime LocalNow();
// Seconds since the epoch (UTC) to local civil time of this machine.
SimTime FromEpochSeconds(std::int64_t seconds);

}  // namespace ctpsim

#endif  // CTPSIM_FRONT_CIVIL_TIME_H_
