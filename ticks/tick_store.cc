#include "ticks/tick_store.h"

namespace torva {

TickStore::TickStore(const SessionSettings& settings, const HostLink& host) {}
TickStore::~TickStore() = default;
void TickStore::RecordTick(const CThostFtdcDepthMarketDataField* tick) {}
void TickStore::FinishTickFiles(int32_t mode) {}
void TickStore::FinishAllTickFiles() {}
int32_t TickStore::GetTicks(const char* instrumentID, const char* tradingDay, int32_t maxCount,
                            TickData** out) const {
  if (out != nullptr) *out = nullptr;
  return 0;
}

}  // namespace torva
