// The time of a tick: the feed's trading day and update time read as local time.
//
// Threads: pure apart from the machine's time zone. Failure: 0 for texts that do not
// hold a date and a time.
#ifndef TORVA_TICKS_TICK_SECONDS_H_
#define TORVA_TICKS_TICK_SECONDS_H_

#include <cstdint>
#include <string_view>

namespace torva {

// Seconds since 1970-01-01 00:00:00 UTC of `trading_day` (exactly 8 characters,
// YYYYMMDD) at `update_time` (at least 8 characters, HH:MM:SS; the separators are not
// looked at), taken as local time with daylight saving declared not in effect; parts
// out of range are normalised. 0 when a length is wrong or a part does not begin with
// a digit (after optional blanks and a sign). The date is the trading day's, so night
// ticks carry the date of the following trading day.
int64_t MakeTickTime(std::string_view trading_day, std::string_view update_time);

}  // namespace torva

#endif  // TORVA_TICKS_TICK_SECONDS_H_
