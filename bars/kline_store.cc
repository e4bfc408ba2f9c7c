// Interim bar engine: keeps no bars.
#include "bars/kline_store.h"

namespace torva {

KlineStore::KlineStore(const SessionSettings&, const HostLink&) {}
void KlineStore::UpdateKlines(const CThostFtdcDepthMarketDataField*) {}
void KlineStore::FlushKlines() {}

}  // namespace torva
