// Tick format 1: the packed 470-byte DeliveredTick record made from a vendor update.
//
// Texts are copied bounded by their fields (the vendor's fields have the same sizes),
// UpdateMillisec is clamped to 0..999, the two open-interest values are truncated
// toward zero into 64-bit integers, every other value is copied bit for bit.
// Pure functions of the vendor record; safe on any thread.
#ifndef TORVA_DISPATCH_DELIVERED_TICK_RECORD_H_
#define TORVA_DISPATCH_DELIVERED_TICK_RECORD_H_

#include <cstdint>

#include "ThostFtdcUserApiStruct.h"
#include "torva_ctp/records.h"

namespace torva {

// A vendor open-interest double truncated toward zero. NaN and values outside the
// 64-bit signed range give INT64_MIN (what the processor's conversion yields).
int64_t OpenInterestToInt64(double value);

// Fills every byte of `record` from `tick`.
void FillDeliveredTick(const CThostFtdcDepthMarketDataField& tick, DeliveredTick* record);

// A filled record in host-owned memory (core/host_memory.h: the host frees it with
// ReleaseMdMemory), or null when memory runs out. Never throws.
DeliveredTick* MakeDeliveredTick(const CThostFtdcDepthMarketDataField& tick);

}  // namespace torva

#endif  // TORVA_DISPATCH_DELIVERED_TICK_RECORD_H_
