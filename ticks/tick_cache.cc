/*
 * Builds the text key under which the cache files ticks, allocating its full length once.
 */
#include "ticks/tick_cache.h"

namespace torva {

std::string MakeCacheKey(std::string_view instrument, std::string_view trading_day) {
  std::string key;
  key.reserve(instrument.size() + 1 + trading_day.size());
  key.append(instrument);
  key.push_back('_');
  key.append(trading_day);
  return key;
}

}  // namespace torva
