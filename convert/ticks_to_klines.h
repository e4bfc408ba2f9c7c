// Ticks to bars of one period: the conversion routine shared by DataTicksToKlines (the
// host's array, any order) and GetTickToKlines (a stored trading day, already ordered).
//
// Rules: a tick whose whole-second t is not after the last accepted tick is reported
// (msg::kConvertTicksOutOfOrderPrefix + t) and skipped; buckets are [k*P, (k+1)*P) from
// 1970, a bar is stamped with its bucket's end; v, to and pc are last-minus-first of the
// bar's ticks (pc: low 32 bits of oi, wrapping); empty buckets give no bar.
//
// Threads: the caller's; no shared state. Failure: reported to `host`, never thrown
// except std::bad_alloc from the output list.
#ifndef TORVA_CONVERT_TICKS_TO_KLINES_H_
#define TORVA_CONVERT_TICKS_TO_KLINES_H_

#include <cstdint>
#include <vector>

#include "bars/period_table.h"
#include "core/host_link.h"
#include "torva_ctp/records.h"

namespace torva {

// Converts `count` records of the contiguous array `ticks` in array order. Empties
// `out` first. False (with msg::kConvertTicksInvalidArgs) for null ticks,
// count <= 0 or a period of P <= 0; otherwise whether at least one bar was made.
bool convertTicksToKline(const HostLink& host, const TickData* ticks, int32_t count,
                         const PeriodConfig& period, std::vector<KlineData>* out);

// The same over ordered references to records.
bool convertTicksToKline(const HostLink& host, const TickData* const* ticks, int32_t count,
                         const PeriodConfig& period, std::vector<KlineData>* out);

}  // namespace torva

#endif  // TORVA_CONVERT_TICKS_TO_KLINES_H_
