// One open bar of the live engine (one instrument and period row) and the three
// steps applied to it: opening from a tick, updating with a tick, forming the record.
//
// The bar keeps the trading day of the tick that opened it: a bar is filed and
// labelled under that day, also when a tick of the next trading day completes it.
// Threads: plain data; the store serialises access.
#ifndef TORVA_BARS_KLINE_STATE_H_
#define TORVA_BARS_KLINE_STATE_H_

#include <array>
#include <cstdint>
#include <optional>

#include "ThostFtdcUserApiStruct.h"
#include "torva_ctp/records.h"

namespace torva {

struct KlineState {
  bool open = false;
  int64_t start = 0;  // 100-ns units; a whole multiple of the row's length
  double open_price = 0, high = 0, low = 0, close = 0;
  int64_t volume = 0;
  int64_t start_volume = 0;
  double turnover = 0;
  int32_t open_interest_change = 0;
  int32_t tick_count = 0;
  uint64_t last_open_interest = 0;
  double start_turnover = 0;
  char trading_day[9] = {};  // TradingDay of the opening tick, zero-terminated
  // The bar as last written to its binary, XML and JSON file while open (index: form
  // number - 2), so that writing it again adds only what came after; reset by OpenBar.
  std::array<std::optional<KlineData>, 3> written;
};

// Starts a bar at `start` (100-ns units) from `tick`, replacing what `state` held.
void OpenBar(KlineState& state, int64_t start, const CThostFtdcDepthMarketDataField& tick);
// Merges `tick` into the open bar.
void UpdateBar(KlineState& state, const CThostFtdcDepthMarketDataField& tick);
// The record of the bar as it stands.
KlineData BarRecord(const KlineState& state);

// OpenInterest cut toward zero to a whole number; NaN and negatives give 0, values
// beyond the range the largest value.
uint64_t WholeOpenInterest(double open_interest);

}  // namespace torva

#endif  // TORVA_BARS_KLINE_STATE_H_
