/*
 * Builds one bar from a run of ticks. OpenBar stores the tick's volume and turnover totals as
 * baselines, UpdateBar turns later totals into differences from them, and BarRecord copies the
 * result out without changing the state. OpenBar must therefore run before the first UpdateBar.
 */
#include "bars/kline_state.h"

#include <cmath>
#include <cstring>

#include "bars/tick_clock.h"

namespace torva {
namespace {

// A double cut toward zero to 32 bits; NaN gives 0, values beyond the range saturate.
int32_t TruncateToInt32(double value) {
  if (std::isnan(value)) return 0;
  // The limits are tested before the cast because casting a double outside the target range is
  // undefined.
  if (value <= static_cast<double>(INT32_MIN)) return INT32_MIN;
  if (value >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  return static_cast<int32_t>(value);
}

}  // namespace

uint64_t WholeOpenInterest(double open_interest) {
  if (!(open_interest > 0)) return 0;  // also NaN
  // The constant is 2^64, which a double holds exactly.
  if (open_interest >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<uint64_t>(open_interest);
}

void OpenBar(KlineState& state, int64_t start, const CThostFtdcDepthMarketDataField& tick) {
  state.open = true;
  state.start = start;
  state.open_price = state.high = state.low = state.close = tick.LastPrice;
  // The opening tick only sets the baseline: with totals of 100 and then 130, the bar's volume
  // goes from 0 to 30.
  state.volume = 0;
  state.start_volume = tick.Volume;
  state.turnover = 0;
  state.start_turnover = tick.Turnover;
  state.open_interest_change = 0;
  state.tick_count = 1;
  state.last_open_interest = WholeOpenInterest(tick.OpenInterest);
  static_assert(sizeof(state.trading_day) == sizeof(tick.TradingDay));
  std::memcpy(state.trading_day, tick.TradingDay, 8);
  state.trading_day[8] = '\0';
  state.written = {};
}

void UpdateBar(KlineState& state, const CThostFtdcDepthMarketDataField& tick) {
  const double price = tick.LastPrice;
  state.close = price;
  if (price > state.high) state.high = price;
  if (price < state.low) state.low = price;
  state.volume = static_cast<int64_t>(tick.Volume) - state.start_volume;
  state.turnover = tick.Turnover - state.start_turnover;
  // Measured from the previous tick's whole value, not from the bar's start, so the changes add up
  // tick by tick: 1000 to 1007 adds 7.
  const int32_t change =
      TruncateToInt32(tick.OpenInterest - static_cast<double>(state.last_open_interest));
  // Wraps like the 32-bit field it accumulates into.
  state.open_interest_change =
      static_cast<int32_t>(static_cast<uint32_t>(state.open_interest_change) +
                           static_cast<uint32_t>(change));
  state.last_open_interest = WholeOpenInterest(tick.OpenInterest);
  state.tick_count += 1;
}

KlineData BarRecord(const KlineState& state) {
  KlineData bar{};
  // From 100-ns units to whole seconds: 50,000,000 becomes 5.
  bar.t = static_cast<uint64_t>(state.start / kTicksPerSecond);
  bar.o = state.open_price;
  bar.h = state.high;
  bar.l = state.low;
  bar.c = state.close;
  // A negative volume wraps modulo 2^64.
  bar.v = static_cast<uint64_t>(state.volume);
  bar.to = state.turnover;
  bar.pc = state.open_interest_change;
  bar.tc = state.tick_count;
  return bar;
}

}  // namespace torva
