// The batch operations of slots 20-23 (slot 22 with its export). Each runs on the
// caller's thread, takes no lock, reports through `host` and never throws. Results and
// the rules for *out are those of the host interface (market_service.h); a null `out`
// is reported (msg::kBatchResultPointerNull) and gives 0. Result arrays
// come from AllocateForHost and pass to the caller.
#ifndef TORVA_CONVERT_BATCH_OPERATIONS_H_
#define TORVA_CONVERT_BATCH_OPERATIONS_H_

#include <cstdint>
#include <string>

#include "core/file_io.h"
#include "core/host_link.h"
#include "core/session_settings.h"
#include "torva_ctp/records.h"

namespace torva {

// Slot 20: bars rebuilt from a stored trading day of ticks, optionally also written
// to the binary bar file. *out is written only on success. The tick file is read and
// the bar file written through `files`.
int32_t GetTickToKlines(const SessionSettings& settings, const HostLink& host,
                        const char* instrumentID, const char* tradingDay,
                        const std::string& period, KlineData** out, bool writeFile,
                        FileSystem& files = DefaultFileSystem());

// Slot 21: bars from the host's tick array (any order; the array is not modified).
int32_t DataTicksToKlines(const HostLink& host, const char* period, const TickData* ticks,
                          int32_t count, KlineData** out);

// Slot 22: bars of a TDX ".day", ".lc1" or ".lc5" file; exportMode 2-4 exports them.
int32_t GetTDXKlines(const SessionSettings& settings, const HostLink& host,
                     const char* fileName, KlineData** out, int32_t exportMode);

// Slot 23: bars merged into a longer period.
int32_t ConvertKlines(const HostLink& host, const KlineData* bars, int32_t count,
                      int32_t target, KlineData** out);

}  // namespace torva

#endif  // TORVA_CONVERT_BATCH_OPERATIONS_H_
