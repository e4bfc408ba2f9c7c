// Reading the stored ticks of one instrument and trading day back from its binary
// tick file: the newest records, up to a maximum count, sorted by time.
//
// Threads: the caller's thread; takes no lock and touches no tick store. It may read a
// file while the store appends to it: the records a header counts are in the file.
// Failure: 0 with *out null and one message reported through `host`; nothing thrown.
#ifndef TORVA_TICKS_GET_TICKS_H_
#define TORVA_TICKS_GET_TICKS_H_

#include <cstdint>
#include <string>

#include "core/file_io.h"
#include "core/host_link.h"
#include "core/session_settings.h"
#include "torva_ctp/records.h"

namespace torva {

// The whole operation: checks the arguments, locates the file with BuildTickFilePath
// (mode 2, for reading: nothing is created), reads it through `files` and reports the
// result. On success *out is a host-owned array (AllocateForHost) of the returned count.
int32_t GetStoredTicks(const SessionSettings& settings, const HostLink& host,
                       const char* instrumentID, const char* tradingDay, int32_t maxCount,
                       TickData** out, FileSystem& files = DefaultFileSystem());

// The reading steps on an open binary file: header checks against the request, the
// last n of the counted records, the sort by t then ms, the success message. A
// recordCount that is negative or beyond the whole records in the file is taken as
// those records, with a warning naming the file; the file is not changed.
// `instrumentID` and `tradingDay` are non-null and non-empty; *out is null on entry.
int32_t ReadStoredTicks(File& file, const char* instrumentID, const char* tradingDay,
                        int32_t maxCount, const HostLink& host, TickData** out);

}  // namespace torva

#endif  // TORVA_TICKS_GET_TICKS_H_
