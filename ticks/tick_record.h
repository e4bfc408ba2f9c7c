// Making the stored tick record from a depth-market-data update.
//
// Threads: the caller owns the last-volume table (the tick store, on the API's thread).
// Failure: none (the table may throw std::bad_alloc).
#ifndef TORVA_TICKS_TICK_RECORD_H_
#define TORVA_TICKS_TICK_RECORD_H_

#include <cstdint>
#include <string>
#include <unordered_map>

#include "ThostFtdcUserApiStruct.h"
#include "torva_ctp/records.h"

namespace torva {

// The cumulative volume of one instrument's previous tick.
struct LastVolume {
  bool seen = false;  // a tick of the instrument has been made
  int32_t volume = 0;
};

// Cumulative volume of the previous tick per instrument; entries are never removed.
// Looked up once per tick and never walked, so hashed.
using LastVolumeTable = std::unordered_map<std::string, int64_t>;

// The TickData of `update`. `v` is the volume since the instrument's previous tick
// (32-bit two's-complement difference; 0 for the instrument's first tick and after a
// tick whose cumulative volume was 0), and `update`'s Volume becomes `last`.
TickData MakeTickData(const CThostFtdcDepthMarketDataField& update, LastVolume* last);
// The same with the instrument's previous tick in `last_volume`.
TickData MakeTickData(const CThostFtdcDepthMarketDataField& update, LastVolumeTable* last_volume);

// The update's open interest cut toward zero to an unsigned 64-bit integer. Values
// outside the range of the conversion (NaN, below -2^63, 2^64 and above) give 2^63.
uint64_t OpenInterestOf(double open_interest);

}  // namespace torva

#endif  // TORVA_TICKS_TICK_RECORD_H_
