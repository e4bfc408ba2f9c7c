// Vendor records for the tick-format tests, benchmarks and fuzzer.
#ifndef TORVA_DISPATCH_TICK_TEST_RECORDS_H_
#define TORVA_DISPATCH_TICK_TEST_RECORDS_H_

#include <cstddef>
#include <cstring>
#include <string_view>

#include "ThostFtdcUserApiStruct.h"

namespace torva::testing {

// A night-session update with a distinct value in every field that any format
// carries (so that a swapped column or attribute shows), SettlementPrice at the
// largest double and BandingUpperPrice 0.1:
//   texts: TradingDay 20250808, reserve1 old-rb2510, ExchangeID SHFE, reserve2
//   old-rb2510, UpdateTime 21:30:15, ActionDay 20250807, InstrumentID rb2510,
//   ExchangeInstID rb2510.SHFE; UpdateMillisec 500; level n: bid 3500 - n with
//   volume 10 + n, ask 3500 + n with volume 20 + n. Other values in the .cc.
CThostFtdcDepthMarketDataField SampleTick();

// Sets a vendor text field: `text` (cut to the field), zero bytes after it.
template <size_t N>
void SetText(char (&field)[N], std::string_view text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), text.size() < N ? text.size() : N);
}

}  // namespace torva::testing

#endif  // TORVA_DISPATCH_TICK_TEST_RECORDS_H_
