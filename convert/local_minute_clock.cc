#include "convert/local_minute_clock.h"

#include <ctime>

#include "platform/platform.h"

namespace torva {
namespace {

constexpr int kLastMinute = 1439;

int64_t Uncached(int year, int month, int day, int minute_of_day) {
  return platform::MakeLocalTime(year, month, day, minute_of_day / 60, minute_of_day % 60, 0);
}

}  // namespace

void LocalMinuteClock::LoadDay(int year, int month, int day) {
  loaded_ = true;
  year_ = year;
  month_ = month;
  day_ = day;
  exact_ = false;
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
