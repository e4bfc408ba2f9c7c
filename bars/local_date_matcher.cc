#include "bars/local_date_matcher.h"

#include <cstdint>
#include <cstdio>
#include <ctime>

#include "platform/platform.h"

namespace torva {
namespace {

constexpr int64_t kSecondsPerDay = 86400;

bool Format(const std::tm& tm, std::string* text) {
  const int year = tm.tm_year + 1900;
  if (year < 0 || year > 9999) return false;
  char buffer[40];
  std::snprintf(buffer, sizeof(buffer), "%04d%02d%02d", year, tm.tm_mon + 1, tm.tm_mday);
  *text = buffer;
  return true;
}

bool IsTimeOfDay(int64_t seconds, int hour, int minute, int second, int mday) {
  std::tm tm{};
  return platform::LocalTimeOf(seconds, &tm) && tm.tm_hour == hour && tm.tm_min == minute &&
         tm.tm_sec == second && tm.tm_mday == mday;
}

}  // namespace

bool LocalDateText(int64_t seconds, std::string* text) {
  std::tm tm{};
  return platform::LocalTimeOf(seconds, &tm) && Format(tm, text);
}

bool LocalDateMatcher::Matches(uint64_t t) {
  // A time at or above 2^63 is on no calendar; as a signed number it would pass for a
  // time before 1970.
  if (t > static_cast<uint64_t>(INT64_MAX)) return false;
  const auto seconds = static_cast<int64_t>(t);
  if (known_ && seconds >= from_ && seconds <= to_) return match_;
  std::tm tm{};
  std::string text;
  if (!platform::LocalTimeOf(seconds, &tm) || !Format(tm, &text)) return false;
  const bool match = text == date_;
  const int64_t from = seconds - (tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec);
  const int64_t to = from + kSecondsPerDay - 1;
  // Remember the stretch only when its ends really are this day's first and last
  // second (no change of the zone's offset within the day).
  known_ = from <= seconds && IsTimeOfDay(from, 0, 0, 0, tm.tm_mday) &&
           IsTimeOfDay(to, 23, 59, 59, tm.tm_mday);
  if (known_) {
    from_ = from;
    to_ = to;
    match_ = match;
  }
  return match;
}

}  // namespace torva
