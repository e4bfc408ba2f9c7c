// The time of a live tick for the bar engine: the feed's trading day and update time
// read as local time (daylight saving declared off), in 100-nanosecond units since
// 1970-01-01 00:00:00 UTC, plus the update's milliseconds.
//
// The date is always the trading day, also for night ticks. A tick whose TradingDay is
// not eight digits, whose UpdateTime lacks the digits of "HH:MM:SS", or whose
// UpdateMillisec is not a millisecond of a second (0 to 999), has no time.
// The conversion of one local minute is remembered, so a feed of ordered ticks calls
// the runtime's conversion about once per minute; the result equals the uncached one.
//
// Threads: one clock per store, used under the store's serialisation; not shared.
#ifndef TORVA_BARS_TICK_CLOCK_H_
#define TORVA_BARS_TICK_CLOCK_H_

#include <cstdint>
#include <optional>

#include "ThostFtdcUserApiStruct.h"

namespace torva {

inline constexpr int64_t kTicksPerSecond = 10'000'000;  // 100-ns units

class TickClock {
 public:
  // The tick time, or none for a malformed date or time or one the runtime cannot
  // convert (or before 1970).
  std::optional<int64_t> TickTime100ns(const CThostFtdcDepthMarketDataField& tick);

 private:
  bool cached_ = false;
  int64_t minute_key_ = 0;     // yyyymmddhhmm of the remembered minute
  int64_t minute_seconds_ = 0; // its seconds since 1970
};

}  // namespace torva

#endif  // TORVA_BARS_TICK_CLOCK_H_
