// The live bar engine: aggregates every tick into the open bars of the four period
// rows, reports each completed bar to the host (74414-74416) and appends it to a bar
// file by the bar storage mode.
//
// Threads: UpdateKlines runs on the API's callback thread under the handler's lock;
// FlushKlines from the disconnect callback (same thread and lock) or from teardown.
// The store lock serialises binary appends and the flush (order: handler lock, then
// store lock). Failure: file failures are reported as messages; aggregation goes on.
#ifndef TORVA_BARS_KLINE_STORE_H_
#define TORVA_BARS_KLINE_STORE_H_

#include "ThostFtdcUserApiStruct.h"
#include "service/host_link.h"
#include "service/session_settings.h"

namespace torva {

class KlineStore {
 public:
  // `settings` and `host` must outlive the store.
  KlineStore(const SessionSettings& settings, const HostLink& host);
  KlineStore(const KlineStore&) = delete;
  KlineStore& operator=(const KlineStore&) = delete;

  // One tick; null does nothing.
  void UpdateKlines(const CThostFtdcDepthMarketDataField* tick);
  // Writes every open bar to its binary bar file (bars stay open).
  void FlushKlines();
};

}  // namespace torva

#endif  // TORVA_BARS_KLINE_STORE_H_
