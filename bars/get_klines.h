// Slot 19: reads stored bars back from the binary bar files.
//
// Threads: the caller's; no lock, no live state. Reads through `files` and creates
// nothing; a read that met a write of the file's end on another thread (an append or a
// merge into the last record) is taken again. Result: count (> 0) with *out the
// host-owned array, or 0 with *out null and the reason reported as a message.
#ifndef TORVA_BARS_GET_KLINES_H_
#define TORVA_BARS_GET_KLINES_H_

#include <cstdint>

#include "core/file_io.h"
#include "core/host_link.h"
#include "core/session_settings.h"
#include "torva_ctp/records.h"

namespace torva {

int32_t GetKlines(const SessionSettings& settings, const HostLink& host,
                  const char* instrumentID, const char* tradingDay, const char* period,
                  int32_t maxCount, KlineData** out, FileSystem& files = DefaultFileSystem());

}  // namespace torva

#endif  // TORVA_BARS_GET_KLINES_H_
