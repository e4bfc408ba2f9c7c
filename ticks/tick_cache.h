// The tick store's cache: pending ticks per instrument and trading day.
//
// Threads: owned by one tick store. Failure: std::bad_alloc only.
#ifndef TORVA_TICKS_TICK_CACHE_H_
#define TORVA_TICKS_TICK_CACHE_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "ticks/tick_retry.h"
#include "torva_ctp/records.h"

namespace torva {

struct TickCacheEntry {
  // Ticks not yet written, in arrival order.
  std::vector<TickData> pending;
  // System time (100 ns since 1970) when a tick entered the empty sequence, renewed
  // after every successful flush.
  int64_t oldest_pending_100ns = 0;
  // The file mode (2-4) in force when the latest pending tick was cached: the form the
  // pending ticks go to at the close when the mode in force then names no file.
  int32_t mode = 0;
  // Where a failed write of `pending` began, so that the next one stores it once.
  TickRetry retry;
};

// Keyed by MakeCacheKey; iterates in ascending byte order of the keys. Entries are never
// removed while the store lives, so the keys are every key the store has seen.
using TickCache = std::map<std::string, TickCacheEntry>;

// "<instrument>_<tradingDay>", e.g. rb2510_20250801. SplitAtLastUnderscore (tick_path.h)
// gives the two parts back, also for an instrument that holds an underscore.
std::string MakeCacheKey(std::string_view instrument, std::string_view trading_day);

}  // namespace torva

#endif  // TORVA_TICKS_TICK_CACHE_H_
