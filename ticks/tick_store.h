// The live tick recorder: makes a TickData per depth-market-data update, hands it to
// the host (event 74413), caches it per instrument and trading day and writes the cache
// to binary, XML or JSON tick files by the tick storage mode and the flush interval.
//
// Threads: no lock of its own. RecordTick and the close steps run on the API's callback
// thread (under the handler's lock, except the close after a logout); destruction runs
// on the host's thread after the API object is gone. GetTicks touches no store state.
// Failure: nothing leaves the store; every failure is reported through the host link
// (ReportMessage: event 74400, or the debugger output without a callback).
#ifndef TORVA_TICKS_TICK_STORE_H_
#define TORVA_TICKS_TICK_STORE_H_

#include <cstdint>

#include "ThostFtdcUserApiStruct.h"
#include "service/host_link.h"
#include "service/session_settings.h"
#include "torva_ctp/records.h"

namespace torva {

class TickStore {
 public:
  // `settings` and `host` must outlive the store.
  TickStore(const SessionSettings& settings, const HostLink& host);
  // Runs FinishAllTickFiles, then frees the cache.
  ~TickStore();
  TickStore(const TickStore&) = delete;
  TickStore& operator=(const TickStore&) = delete;

  // The per-tick entry; a null update is reported.
  void RecordTick(const CThostFtdcDepthMarketDataField* tick);
  // The close step for one mode (2 binary, 3 XML, 4 JSON).
  void FinishTickFiles(int32_t mode);
  // FinishTickFiles for 2, 3 and 4, in this order.
  void FinishAllTickFiles();

  // Slot 18: the newest stored ticks of one instrument and trading day, sorted by time.
  // Result: count (> 0) with *out the host-owned array, or 0 with *out null.
  int32_t GetTicks(const char* instrumentID, const char* tradingDay, int32_t maxCount,
                   TickData** out) const;
};

}  // namespace torva

#endif  // TORVA_TICKS_TICK_STORE_H_
