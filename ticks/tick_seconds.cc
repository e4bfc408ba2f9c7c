#include "ticks/tick_seconds.h"

#include <optional>

#include "platform/platform.h"

namespace torva {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The decimal integer at the start of `part`: optional blanks and sign, then at least
// one digit; what follows the digits is ignored.
std::optional<int> LeadingInteger(std::string_view part) {
  size_t i = 0;
  while (i < part.size() && IsBlank(part[i])) ++i;
  bool negative = false;
  if (i < part.size() && (part[i] == '+' || part[i] == '-')) negative = part[i++] == '-';
  if (i >= part.size() || !IsDigit(part[i])) return std::nullopt;
  int value = 0;
  for (; i < part.size() && IsDigit(part[i]); ++i) value = value * 10 + (part[i] - '0');
  return negative ? -value : value;
}

// The local-time conversion of the runtime is slow (it consults the time zone at every
// call), and ticks come minute after minute: the start of the last minute converted on
// this thread is kept, and the seconds are added to it. Local time offsets change on
// whole minutes only, so the sum is what the conversion itself gives.
struct MinuteCache {
  bool valid = false;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  int64_t start = 0;
};

int64_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  thread_local MinuteCache cache;
  if (second < 0 || second > 59) {
    return platform::MakeLocalTime(year, month, day, hour, minute, second);
  }
  if (!cache.valid || cache.year != year || cache.month != month || cache.day != day ||
      cache.hour != hour || cache.minute != minute) {
    const int64_t start = platform::MakeLocalTime(year, month, day, hour, minute, 0);
    if (start == -1) return platform::MakeLocalTime(year, month, day, hour, minute, second);
    cache = MinuteCache{true, year, month, day, hour, minute, start};
  }
  return cache.start + second;
}

}  // namespace

int64_t MakeTickTime(std::string_view trading_day, std::string_view update_time) {
  if (trading_day.size() != 8 || update_time.size() < 8) return 0;
  const auto year = LeadingInteger(trading_day.substr(0, 4));
  const auto month = LeadingInteger(trading_day.substr(4, 2));
  const auto day = LeadingInteger(trading_day.substr(6, 2));
  const auto hour = LeadingInteger(update_time.substr(0, 2));
  const auto minute = LeadingInteger(update_time.substr(3, 2));
  const auto second = LeadingInteger(update_time.substr(6, 2));
  if (!year || !month || !day || !hour || !minute || !second) return 0;
  return LocalTime(*year, *month, *day, *hour, *minute, *second);
}

}  // namespace torva
